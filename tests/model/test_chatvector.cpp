#include <QtTest>

#include "model/ChatVector.h"

#include <algorithm>

namespace {

Chat chat(int i)
{
    Chat c;
    c.id = QStringLiteral("c-%1").arg(i);
    c.name = QStringLiteral("Чат %1").arg(i);
    c.unreadCount = i;
    return c;
}

template <class List>
QStringList digest(const List &list)
{
    QStringList out;
    for (const Chat &c : list)
        out << QStringLiteral("%1/%2/%3").arg(c.id, c.name).arg(c.unreadCount);
    return out;
}

// One write, the same on a plain list of chats and on a ChatVector.
template <class List>
void write(List &list, const QString &op)
{
    if (op == u"index")
        list[1].name = QStringLiteral("новое");
    else if (op == u"loop") {
        for (Chat &c : list)
            ++c.unreadCount;
    } else if (op == u"ends") {
        list.first().unreadCount = 40;
        list.last().unreadCount = 50;
    } else if (op == u"append")
        list.append(chat(9));
    else if (op == u"insert")
        list.insert(2, chat(8));
    else if (op == u"replace")
        list.replace(3, chat(7));
    else if (op == u"removeAt")
        list.removeAt(1);
    else if (op == u"removeIf")
        list.removeIf([](const Chat &c) { return c.unreadCount % 2 == 1; });
    else if (op == u"moveUp")
        list.move(4, 0);
    else if (op == u"moveDown")
        list.move(0, 3);
    else if (op == u"sort")
        std::stable_sort(list.begin(), list.end(), [](const Chat &a, const Chat &b) { return a.name > b.name; });
    else if (op == u"clear")
        list.clear();
    else
        QFAIL(qPrintable(op));
}

} // namespace

// ChatVector stands for a list of chat values: every write gives what it
// gives on QList<Chat>, and a copy made before it, written or not, never
// sees it; the chats the write does not touch stay shared.
class TestChatVector : public QObject {
    Q_OBJECT
private slots:
    void copiesKeepTheirValues_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("onCopy"); // write the copy rather than the original
        for (const char *op : {"index", "loop", "ends", "append", "insert", "replace", "removeAt", "removeIf", "moveUp",
                 "moveDown", "sort", "clear"}) {
            QTest::addRow("%s on the original", op) << QString::fromLatin1(op) << false;
            QTest::addRow("%s on the copy", op) << QString::fromLatin1(op) << true;
        }
    }
    void copiesKeepTheirValues()
    {
        QFETCH(QString, op);
        QFETCH(bool, onCopy);
        ChatVector original{chat(0), chat(1), chat(2), chat(3), chat(4)};
        ChatVector copy = original;
        QList<Chat> plain = original.toList();
        const QStringList before = digest(original);

        ChatVector &written = onCopy ? copy : original;
        const ChatVector &kept = onCopy ? original : copy;
        write(written, op);
        write(plain, op);
        QCOMPARE(digest(written), digest(plain));
        QCOMPARE(digest(kept), before);
    }

    // Only the chat written is copied; the others stay shared with the copy.
    void writeCopiesOnlyItsChat()
    {
        ChatVector original{chat(0), chat(1), chat(2)};
        const ChatVector held = original;
        original[1].unreadCount = 99;
        QCOMPARE(held.at(1).unreadCount, 1);
        QVERIFY(&original.at(1) != &held.at(1));
        QCOMPARE(&original.at(0), &held.at(0));
        QCOMPARE(&original.at(2), &held.at(2));
        // A chat no other list holds is written in place.
        const Chat *at = &original.at(1);
        original[1].unreadCount = 100;
        QCOMPARE(&original.at(1), at);
    }

    // A move shifts handles: each chat stays where it is in memory.
    void moveKeepsChatsInPlace_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("far down to the top") << 4 << 0 << QStringList{"c-4", "c-0", "c-1", "c-2", "c-3"};
        QTest::newRow("top to far down") << 0 << 4 << QStringList{"c-1", "c-2", "c-3", "c-4", "c-0"};
        QTest::newRow("within") << 3 << 1 << QStringList{"c-0", "c-3", "c-1", "c-2", "c-4"};
        QTest::newRow("in place") << 2 << 2 << QStringList{"c-0", "c-1", "c-2", "c-3", "c-4"};
    }
    void moveKeepsChatsInPlace()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, ids);
        ChatVector list{chat(0), chat(1), chat(2), chat(3), chat(4)};
        QHash<QString, const Chat *> where;
        for (const Chat &c : std::as_const(list))
            where.insert(c.id, &c);
        const ChatVector held = list;
        list.move(from, to);
        QStringList got;
        for (const Chat &c : std::as_const(list)) {
            got << c.id;
            QCOMPARE(&c, where.value(c.id));
        }
        QCOMPARE(got, ids);
        QCOMPARE(held.at(from).id, QStringLiteral("c-%1").arg(from));
    }

    // Taken from a list someone else holds too, the chats are copied, not moved away.
    void fromSharedList()
    {
        QList<Chat> plain{chat(0), chat(1)};
        const QList<Chat> other = plain;
        ChatVector taken(std::move(plain));
        QCOMPARE(digest(taken), digest(other));
        QCOMPARE(other.at(1).name, QStringLiteral("Чат 1"));
    }
};

QTEST_GUILESS_MAIN(TestChatVector)
#include "test_chatvector.moc"
