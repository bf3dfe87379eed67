// The chat list and the folder tabs: which chats show where (archive rules,
// archive mode, folders, filter), the index arithmetic across the archive
// row and the search sections, pointer and arrow keys, painting of the
// marks that are easy to miss, incremental scrolling against a full paint,
// and the wheel clamp of the folder tabs. Screenshots of the 20-chat fixture
// in light and dark land in <build>/shots/test_chatlist/.

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "shell/ChatList.h"
#include "shell/FolderBar.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/IdsOf.h"
#include "support/OnScreen.h"
#include "support/PixelsAlike.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtMath>

namespace {

const QString kMe = QStringLiteral("u-me");
const QDateTime kArchived = QDateTime(QDate(2026, 11, 15), QTime(0, 0), Qt::UTC);

Person person(const QString &id, const QString &name)
{
    Person p;
    p.id = id;
    p.displayName = name;
    p.username = id;
    return p;
}

// A group chat; `lastAt` invalid means no last message.
Chat group(const QString &id, const QDateTime &lastAt = kArchived.addDays(-1))
{
    Chat c;
    c.id = id;
    c.type = QStringLiteral("Group");
    c.name = id;
    c.members.insert(kMe, person(kMe, QStringLiteral("Я")));
    c.createdAt = kArchived.addDays(-30);
    if (lastAt.isValid()) {
        c.hasLast = true;
        c.lastMessage.id = id + QStringLiteral("-last");
        c.lastMessage.chatId = id;
        c.lastMessage.senderId = kMe;
        c.lastMessage.text = QStringLiteral("текст");
        c.lastMessage.content = c.lastMessage.text;
        c.lastMessage.time = lastAt;
    }
    return c;
}

Chat archived(const QString &id, bool muted, const QDateTime &lastAt, int unread = 0)
{
    Chat c = group(id, lastAt);
    c.archivedAt = kArchived;
    c.isMuted = muted;
    c.unreadCount = unread;
    return c;
}

void setChats(const QList<Chat> &chats, const QList<Folder> &folders = {})
{
    Store *store = Store::get();
    store->chats = chats;
    store->folders = folders;
    emit store->foldersChanged();
    emit store->chatsChanged();
}

// The rows a list shows, as kinds, for comparing with an expected layout.
QString kinds(const ChatList &list)
{
    QString out;
    for (int i = 0; i < list.rowCount(); ++i) {
        switch (list.kindAt(i)) {
        case ChatList::Kind::Archive:
            out += u'A';
            break;
        case ChatList::Kind::Chat:
            out += u'c';
            break;
        case ChatList::Kind::GlobalHeader:
            out += u'G';
            break;
        case ChatList::Kind::Global:
            out += u'g';
            break;
        case ChatList::Kind::HitHeader:
            out += u'H';
            break;
        case ChatList::Kind::Hit:
            out += u'h';
            break;
        case ChatList::Kind::None:
            out += u'?';
            break;
        }
    }
    return out;
}

QColor pixel(const QImage &image, double x, double y) { return image.pixelColor(int(x), int(y)); }

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Shifts every time stamp of the fixture so that its newest message is a few
// minutes old: the shots then show times of today, yesterday and the week.
void bringToNow(QJsonObject &fixture)
{
    QDateTime newest;
    for (const QJsonValue &v : fixture.value(u"messages").toArray()) {
        const QDateTime t = QDateTime::fromString(v.toObject().value(u"sentAt").toString(), Qt::ISODateWithMs);
        if (!newest.isValid() || t > newest)
            newest = t;
    }
    const qint64 shift = newest.secsTo(QDateTime::currentDateTimeUtc().addSecs(-5 * 60));
    auto moved = [shift](QJsonObject o) {
        for (const char *key : {"sentAt", "createdAt", "archivedAt", "pinnedAt"}) {
            const QString k = QString::fromLatin1(key);
            if (o.value(k).isString()) {
                const QDateTime t = QDateTime::fromString(o.value(k).toString(), Qt::ISODateWithMs);
                o.insert(k, t.addSecs(shift).toString(Qt::ISODateWithMs));
            }
        }
        return o;
    };
    QJsonArray messages;
    for (const QJsonValue &v : fixture.value(u"messages").toArray())
        messages.append(moved(v.toObject()));
    QJsonArray chats;
    for (const QJsonValue &v : fixture.value(u"chats").toArray()) {
        QJsonObject c = moved(v.toObject());
        if (c.value(u"lastMessage").isObject())
            c.insert(QStringLiteral("lastMessage"), moved(c.value(u"lastMessage").toObject()));
        chats.append(c);
    }
    fixture.insert(QStringLiteral("messages"), messages);
    fixture.insert(QStringLiteral("chats"), chats);
}

// A time a few minutes ago, half a minute into its minute: one second
// earlier still has the same short time.
QDateTime inOneMinute()
{
    QDateTime at = QDateTime::currentDateTime().addSecs(-120);
    at.setTime(QTime(at.time().hour(), at.time().minute(), 30));
    return at;
}

// Collects what a widget is asked to paint, in all and paint by paint.
class PaintLog : public QObject {
public:
    QRegion painted;
    QList<QRegion> paints;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            paints.append(static_cast<QPaintEvent *>(event)->region());
        }
        return false;
    }

    qint64 area() const
    {
        qint64 sum = 0;
        for (const QRect &r : painted)
            sum += qint64(r.width()) * r.height();
        return sum;
    }
};

// A chat list of 360 x 500 in a window of its own, shown.
struct Shown {
    QWidget window;
    ChatList list{&window};

    // The list at `at` in its window: as in the client, where what lies
    // above it may place it between two device pixels.
    explicit Shown(QPoint at = QPoint())
    {
        window.resize(360 + at.x(), 500 + at.y());
        list.setGeometry(QRect(at, QSize(360, 500)));
        window.show();
    }
};

// A direct chat with a peer whose avatar ring turns ("default" rings) or
// none (empty ring).
Chat direct(const QString &id, const QDateTime &lastAt, const QString &ring)
{
    Chat c = group(id, lastAt);
    c.type = QStringLiteral("Direct");
    c.peerId = QStringLiteral("u-") + id;
    Person peer = person(c.peerId, QStringLiteral("Собеседник ") + id);
    peer.vipRingColors = ring;
    c.members.insert(c.peerId, peer);
    return c;
}

// Chats every third of which has a turning ring.
QList<Chat> ringedChats(int count)
{
    QList<Chat> chats;
    for (int i = 0; i < count; ++i)
        chats.append(direct(QStringLiteral("r%1").arg(i), kArchived.addSecs(-600 * i),
            i % 3 == 1 ? QStringLiteral("default") : QString()));
    return chats;
}

// The boxes the ring ticker should repaint: the ring and sparkles of every
// ringed avatar that reaches into the viewport (from a row on screen, or
// one just past its edge whose sparkles reach in).
QRegion ringBoxes(const ChatList &list)
{
    QRegion out;
    const Theme *t = Theme::get();
    const int scroll = list.verticalScrollBar()->value();
    for (int i = 0; i < list.rows.size(); ++i) {
        const Chat *c = list.chatAt(i);
        if (!c || c->members.value(c->peerId).vipRingColors.isEmpty())
            continue;
        const int y = list.rowTop(i + (list.special() ? 1 : 0)) - scroll;
        const QRectF avatar(14, y + (t->rowHeight - t->avatarSize) / 2.0, t->avatarSize, t->avatarSize);
        out += paint::ringBox(avatar).toAlignedRect() & list.viewport()->rect();
    }
    return out;
}

// Waits for another paint after `before` paints were seen.
bool painted(const QList<QRegion> &paints, qsizetype before)
{
    return QTest::qWaitFor([&] { return paints.size() > before; }, 5000);
}

} // namespace

class ChatListTest : public QObject {
    Q_OBJECT

private:
    TestService service;

    // Loads the 20-chat fixture through the service into the store.
    void loadFixture()
    {
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/chatlist20.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        bringToNow(fixture);
        service.seed(fixture);
        Store *store = Store::get();
        store->clear();
        QSignalSpy chats(store, &Store::chatsChanged);
        QSignalSpy folders(store, &Store::foldersChanged);
        store->loadChats();
        store->loadFolders();
        QTRY_VERIFY_WITH_TIMEOUT(store->chats.size() == 20, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(store->folders.size() == 3, 10000);
    }

    static void showList(ChatList &list, int width, int height)
    {
        list.resize(width, height);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }

    int rowOf(const ChatList &list, const QString &chatId) const
    {
        for (int i = 0; i < list.rows.size(); ++i) {
            if (list.rows.at(i).id == chatId)
                return i + (list.special() ? 1 : 0);
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
        // A picture for the one avatar of the fixture that has one.
        QImage face(96, 96, QImage::Format_RGB32);
        QPainter p(&face);
        p.fillRect(face.rect(), QColor(0x2E, 0x7D, 0x6B));
        p.setBrush(QColor(0xF4, 0xD0, 0xA8));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(28, 18, 40, 44));
        p.drawEllipse(QRectF(14, 62, 68, 60));
        p.end();
        service.putFile(QStringLiteral("/media/anna.png"), encoded(face), "image/png");

        ServiceLogin::signIn(service, kMe);
    }

    void init()
    {
        Store::get()->typers.clear();
        Theme::get()->setMetric(QStringLiteral("rowHeight"), 72);
        Theme::get()->setMetric(QStringLiteral("avatarSize"), 52);
        prefs::save(QStringLiteral("onlineDot"), QVariant());
        setChats({});
    }

    // Which list a chat belongs to, and what the archive row counts.
    void archiveRules_data()
    {
        QTest::addColumn<Chat>("chat");
        QTest::addColumn<bool>("inArchive");

        QTest::newRow("not archived") << group(QStringLiteral("x")) << false;
        QTest::newRow("archived, muted, newer message stays")
            << archived(QStringLiteral("x"), true, kArchived.addDays(2), 4) << true;
        QTest::newRow("archived, unmuted, newer message returns")
            << archived(QStringLiteral("x"), false, kArchived.addDays(2), 4) << false;
        QTest::newRow("archived, unmuted, older message")
            << archived(QStringLiteral("x"), false, kArchived.addDays(-2), 4) << true;
        QTest::newRow("archived, unmuted, message at the archive time")
            << archived(QStringLiteral("x"), false, kArchived, 4) << true;
        QTest::newRow("archived, no last message") << archived(QStringLiteral("x"), false, QDateTime(), 4) << true;
        QTest::newRow("archived, last message without a time") << [] {
            Chat c = archived(QStringLiteral("x"), false, kArchived, 4);
            c.lastMessage.time = QDateTime();
            return c;
        }() << true;
    }

    void archiveRules()
    {
        QFETCH(Chat, chat);
        QFETCH(bool, inArchive);
        setChats({group(QStringLiteral("a"), kArchived.addDays(5)), chat});
        ChatList list;
        QCOMPARE(list.archivedCount, inArchive ? 1 : 0);
        QCOMPARE(list.archivedUnread, inArchive ? chat.unreadCount : 0);
        QCOMPARE(list.special(), inArchive);
        QCOMPARE(idsOf(list.rows).contains(chat.id), !inArchive);
        list.inArchive = true;
        list.rebuild();
        QCOMPARE(list.inArchive, inArchive);
        const QStringList expected = inArchive ? QStringList{chat.id} : QStringList{QStringLiteral("a"), chat.id};
        QCOMPARE(idsOf(list.rows), expected);
    }

    // Archive mode ends by itself once the last archived chat has left it.
    void archiveModeEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a newer message in an unmuted chat") << QStringLiteral("message");
        QTest::newRow("unarchived") << QStringLiteral("unarchive");
        QTest::newRow("deleted") << QStringLiteral("delete");
    }

    void archiveModeEnds()
    {
        QFETCH(QString, how);
        QList<Chat> chats{group(QStringLiteral("a"), kArchived.addDays(1)),
            archived(QStringLiteral("old"), false, kArchived.addDays(-3), 2)};
        setChats(chats);
        ChatList list;
        showList(list, 360, 600);
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, QPoint(100, 10)); // the archive row
        QVERIFY(list.inArchive);
        QCOMPARE(idsOf(list.rows), QStringList{QStringLiteral("old")});
        QCOMPARE(list.kindAt(0), ChatList::Kind::Archive);

        if (how == QLatin1String("message")) {
            chats[1].lastMessage.time = kArchived.addDays(2);
        } else if (how == QLatin1String("unarchive")) {
            chats[1].archivedAt = QDateTime();
        } else {
            chats.removeLast();
        }
        setChats(chats);
        QVERIFY(!list.inArchive);
        QVERIFY(!list.special());
        QCOMPARE(list.archivedCount, 0);
        const QStringList expected = how == QLatin1String("delete")
            ? QStringList{QStringLiteral("a")}
            : QStringList{QStringLiteral("a"), QStringLiteral("old")};
        QCOMPARE(idsOf(list.rows), expected);
    }

    // Folders narrow the rows; archive mode survives a folder change; a
    // folder id that no longer exists means all chats.
    void folders()
    {
        const QList<Folder> folders{
            {QStringLiteral("f1"), QStringLiteral("Один"), QString(), {QStringLiteral("b"), QStringLiteral("arch")}},
            {QStringLiteral("f2"), QStringLiteral("Два"), QString(), {QStringLiteral("a")}}};
        setChats({group(QStringLiteral("a"), kArchived.addDays(3)), group(QStringLiteral("b"), kArchived.addDays(2)),
                     archived(QStringLiteral("arch"), true, kArchived.addDays(1))},
            folders);
        ChatList list;
        showList(list, 360, 600);
        QCOMPARE(idsOf(list.rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(list.special());

        list.setFolder(QStringLiteral("f1"));
        QCOMPARE(idsOf(list.rows), QStringList{QStringLiteral("b")});
        QVERIFY(!list.special()); // no archive row inside a folder

        list.setFolder(QString());
        list.inArchive = true;
        list.rebuild();
        list.setFolder(QStringLiteral("f1"));
        QVERIFY(list.inArchive);
        QCOMPARE(idsOf(list.rows), QStringList{QStringLiteral("arch")});
        // Back to all chats, still in archive mode: the archive row offers the way back.
        list.setFolder(QString());
        QVERIFY(list.inArchive && list.special());
        QCOMPARE(kinds(list), QStringLiteral("Ac"));
        list.setFolder(QStringLiteral("f1"));
        // A folder without archived chats ends archive mode.
        list.setFolder(QStringLiteral("f2"));
        QVERIFY(!list.inArchive);
        QCOMPARE(idsOf(list.rows), QStringList{QStringLiteral("a")});

        list.setFolder(QStringLiteral("gone"));
        QCOMPARE(idsOf(list.rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // The chosen folder disappears from the store.
        list.setFolder(QStringLiteral("f1"));
        QCOMPARE(idsOf(list.rows), QStringList{QStringLiteral("b")});
        Store::get()->folders.removeFirst();
        emit Store::get()->foldersChanged();
        QCOMPARE(idsOf(list.rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // A filter matches titles in the main list and the archive alike and hides the archive row.
    void filter()
    {
        Chat anna = group(QStringLiteral("a"), kArchived.addDays(3));
        anna.name = QStringLiteral("Анна и Борис");
        Chat arch = archived(QStringLiteral("arch"), true, kArchived.addDays(1));
        arch.name = QStringLiteral("Старые друзья АННЫ");
        Chat other = group(QStringLiteral("o"), kArchived.addDays(2));
        other.name = QStringLiteral("Работа");
        setChats({anna, other, arch});
        ChatList list;
        showList(list, 360, 600);
        list.setFilter(QStringLiteral("  анн "));
        QCOMPARE(list.filter, QStringLiteral("анн"));
        QVERIFY(!list.special());
        QCOMPARE(idsOf(list.rows), (QStringList{QStringLiteral("a"), QStringLiteral("arch")}));
        list.setFilter(QString());
        QVERIFY(list.special());
        QCOMPARE(idsOf(list.rows), (QStringList{QStringLiteral("a"), QStringLiteral("o")}));
    }

    // Indexes, tops and hit rows across the archive row and the two search sections.
    void geometry_data()
    {
        QTest::addColumn<bool>("withArchive");
        QTest::addColumn<int>("globalCount");
        QTest::addColumn<int>("hitCount");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<QString>("layout");

        QTest::newRow("chats only") << false << 0 << 0 << 72 << QStringLiteral("ccc");
        QTest::newRow("archive row") << true << 0 << 0 << 72 << QStringLiteral("Accc");
        QTest::newRow("globals and hits") << false << 2 << 3 << 72 << QStringLiteral("cccGggHhhh");
        QTest::newRow("hits only") << false << 0 << 2 << 72 << QStringLiteral("cccHhh");
        QTest::newRow("globals only, row height 56") << false << 2 << 0 << 56 << QStringLiteral("cccGgg");
    }

    void geometry()
    {
        QFETCH(bool, withArchive);
        QFETCH(int, globalCount);
        QFETCH(int, hitCount);
        QFETCH(int, rowHeight);
        QFETCH(QString, layout);

        // Titles all contain "чат" so a filter keeps every chat row.
        QList<Chat> chats;
        for (int i = 0; i < 3; ++i) {
            Chat c = group(QStringLiteral("c%1").arg(i), kArchived.addDays(3 - i));
            c.name = QStringLiteral("чат %1").arg(i);
            chats.append(c);
        }
        if (withArchive)
            chats.append(archived(QStringLiteral("arch"), true, kArchived));
        setChats(chats);
        Theme::get()->setMetric(QStringLiteral("rowHeight"), rowHeight);
        ChatList list;
        showList(list, 360, 2000);
        if (globalCount || hitCount) {
            for (int i = 0; i < globalCount; ++i)
                list.foundUsers.append(person(QStringLiteral("p%1").arg(i), QStringLiteral("Человек")));
            for (int i = 0; i < hitCount; ++i) {
                ChatList::Found hit;
                hit.chatId = QStringLiteral("c0");
                hit.messageId = QStringLiteral("m%1").arg(i);
                list.messageHits.append(hit);
            }
            list.setFilter(QStringLiteral("чат"));
        }
        QCOMPARE(kinds(list), layout);

        // Tops by summing the heights one by one.
        QList<int> tops{0};
        for (const QChar k : layout)
            tops.append(tops.last() + (k == u'G' || k == u'H' ? ChatList::kHeaderHeight : rowHeight));
        for (int i = 0; i <= layout.size(); ++i)
            QCOMPARE(list.rowTop(i), tops.at(i));
        QCOMPARE(list.rowTop(-3), 0);
        for (int i = 0; i < layout.size(); ++i) {
            QCOMPARE(list.rowAt(tops.at(i)), i);
            QCOMPARE(list.rowAt(tops.at(i + 1) - 1), i);
        }
        QCOMPARE(list.rowAt(-1), -1);
        QCOMPARE(list.rowAt(tops.last()), -1);

        // The same with the list scrolled.
        list.resize(360, 60);
        QScrollBar *bar = list.verticalScrollBar();
        QCOMPARE(bar->maximum(), std::max(0, tops.last() - list.viewport()->height()));
        bar->setValue(tops.at(2) + 5);
        QCOMPARE(list.rowAt(0), 2);
        QCOMPARE(list.rowAt(-6), 1);
        QCOMPARE(list.rowAt(tops.last() - bar->value() - 1), layout.size() - 1);
    }

    // Up and Down walk the chat rows only, clamp at the ends and open each chat.
    void keys_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("Down with nothing highlighted") << QString() << int(Qt::Key_Down) << QStringLiteral("c0");
        QTest::newRow("Up with nothing highlighted") << QString() << int(Qt::Key_Up) << QStringLiteral("c0");
        QTest::newRow("Up on the first") << QStringLiteral("c0") << int(Qt::Key_Up) << QStringLiteral("c0");
        QTest::newRow("Down on the last") << QStringLiteral("c9") << int(Qt::Key_Down) << QStringLiteral("c9");
        QTest::newRow("Down in the middle") << QStringLiteral("c4") << int(Qt::Key_Down) << QStringLiteral("c5");
        QTest::newRow("Up in the middle") << QStringLiteral("c4") << int(Qt::Key_Up) << QStringLiteral("c3");
        QTest::newRow("highlight not in the list")
            << QStringLiteral("gone") << int(Qt::Key_Down) << QStringLiteral("c0");
    }

    void keys()
    {
        QFETCH(QString, selected);
        QFETCH(int, key);
        QFETCH(QString, expected);
        QList<Chat> chats;
        for (int i = 0; i < 10; ++i)
            chats.append(group(QStringLiteral("c%1").arg(i), kArchived.addDays(20 - i)));
        chats.append(archived(QStringLiteral("arch"), true, kArchived));
        setChats(chats);
        ChatList list;
        showList(list, 360, 200);
        list.select(selected);
        QSignalSpy opened(&list, &ChatList::opened);
        QTest::keyClick(&list, Qt::Key(key));
        QCOMPARE(list.selectedId, expected);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), expected);
        // The chat is in view, below the archive row.
        const int row = rowOf(list, expected);
        const int top = list.rowTop(row) - list.verticalScrollBar()->value();
        QVERIFY2(top >= 0 && top + 72 <= list.viewport()->height(), qPrintable(QString::number(top)));
    }

    void keysWithoutChats()
    {
        setChats({archived(QStringLiteral("arch"), true, kArchived)});
        ChatList list;
        QSignalSpy opened(&list, &ChatList::opened);
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(opened.size(), 0);
        QVERIFY(list.selectedId.isEmpty());
    }

    // A chat list that failed to load is not an empty account: the list says
    // so until a load succeeds, and only then that there are no chats.
    void failedLoadIsNotEmpty()
    {
        Store *store = Store::get();
        store->clear();
        ChatList list;
        showList(list, 384, 600);
        QCOMPARE(list.emptyText(), QStringLiteral("Загрузка чатов…"));
        QJsonObject none;
        none.insert(QStringLiteral("chats"), QJsonArray());
        service.seed(none);
        service.fail("GET", QStringLiteral("/api/chats"), 500, QByteArray(), 1);
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Failed, 10000);
        QCOMPARE(list.emptyText(), QStringLiteral("Не удалось загрузить чаты. Пробуем ещё раз…"));
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 20000);
        QCOMPARE(list.emptyText(), QStringLiteral("Здесь пока пусто"));
        service.clearFaults();
    }

    // What a left click does on each kind of row.
    void clicks()
    {
        Chat a = group(QStringLiteral("a"), kArchived.addDays(3));
        a.name = QStringLiteral("чат а");
        setChats({a});
        ChatList list;
        showList(list, 360, 600);
        Person p = person(QStringLiteral("p1"), QStringLiteral("Пётр"));
        Chat channel = group(QStringLiteral("ch1"));
        channel.type = QStringLiteral("Channel");
        channel.name = QStringLiteral("Канал чат");
        Chat known = group(QStringLiteral("a")); // already in the store: not a global row
        list.foundUsers = {p, person(kMe, QStringLiteral("Я"))};
        list.foundChats = {channel, known};
        ChatList::Found hit;
        hit.chatId = QStringLiteral("a");
        hit.messageId = QStringLiteral("m1");
        hit.sentAt = QStringLiteral("2026-12-01T10:00:00Z");
        list.messageHits = {hit};
        list.setFilter(QStringLiteral("чат"));
        QCOMPARE(kinds(list), QStringLiteral("cGggHh"));

        QSignalSpy opened(&list, &ChatList::opened);
        QSignalSpy user(&list, &ChatList::openedUser);
        QSignalSpy join(&list, &ChatList::joinAsked);
        QSignalSpy message(&list, &ChatList::openedMessage);
        auto click = [&list](int row, Qt::MouseButton button = Qt::LeftButton) {
            const int y = list.rowTop(row) + 5 - list.verticalScrollBar()->value();
            QTest::mousePress(list.viewport(), button, {}, QPoint(100, y));
        };
        click(1); // header
        click(4); // header
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, QPoint(100, list.rowTop(6) + 3));
        click(0, Qt::RightButton);
        QVERIFY(opened.isEmpty() && user.isEmpty() && join.isEmpty() && message.isEmpty());
        QVERIFY(list.selectedId.isEmpty());

        click(2);
        QCOMPARE(user.size(), 1);
        QCOMPARE(user.at(0).at(0).toString(), QStringLiteral("p1"));
        click(3);
        QCOMPARE(join.size(), 1);
        QCOMPARE(join.at(0), (QVariantList{QStringLiteral("ch1"), QStringLiteral("Канал чат"), true}));
        QVERIFY(list.selectedId.isEmpty());
        click(5);
        QCOMPARE(message.size(), 1);
        QCOMPARE(message.at(0), (QVariantList{QStringLiteral("a"), QStringLiteral("m1"), hit.sentAt}));
        QCOMPARE(list.selectedId, QStringLiteral("a"));
        list.select(QString());
        click(0);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(list.selectedId, QStringLiteral("a"));
    }

    // Marks that a glance misses: the own chat's amber star, the online dot
    // (never for a bot, and gone with the setting off), the muted pill colour.
    void painting()
    {
        loadFixture();
        Theme::get()->setMode(QStringLiteral("dark"));
        ChatList list;
        showList(list, 380, 20 * 72 + 72);
        // The one picture of the fixture, so that nothing arrives later.
        QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(QStringLiteral("/media/anna.png")).isNull(), 10000);
        const Theme *t = Theme::get();
        const int h = t->rowHeight;
        const int a = t->avatarSize;
        const double r = list.viewport()->width() - 14;
        QImage image = list.viewport()->grab().toImage();
        auto top = [this, &list](const QString &id) { return list.rowTop(rowOf(list, id)); };
        auto dotCentre = [&](const QString &id) {
            const double y = top(id) + (h - a) / 2.0;
            return QPointF(14 + a - 12.5 + 6.5, y + a - 12.5 + 6.5);
        };

        QVERIFY(near(pixel(image, 14 + 6, top(QStringLiteral("c-saved")) + h / 2), QColor(0xFF, 0xB3, 0x00)));
        QVERIFY(near(
            pixel(image, dotCentre(QStringLiteral("c-lena")).x(), dotCentre(QStringLiteral("c-lena")).y()), t->online));
        QVERIFY(!near(
            pixel(image, dotCentre(QStringLiteral("c-bot")).x(), dotCentre(QStringLiteral("c-bot")).y()), t->online));
        QVERIFY(!near(pixel(image, dotCentre(QStringLiteral("c-saved")).x(), dotCentre(QStringLiteral("c-saved")).y()),
            t->online));
        // Pills: sampled inside their right end, clear of the digits.
        const int half = h / 2;
        QVERIFY(near(pixel(image, r - 4, top(QStringLiteral("c-family")) + half + 13), t->badgeMuted));
        QVERIFY(near(pixel(image, r - 4, top(QStringLiteral("c-anna")) + half + 13), t->badge));

        // As the settings page switches it.
        QVERIFY(prefs::save(QStringLiteral("onlineDot"), false));
        image = list.viewport()->grab().toImage();
        QVERIFY(!near(
            pixel(image, dotCentre(QStringLiteral("c-lena")).x(), dotCentre(QStringLiteral("c-lena")).y()), t->online));
    }

    // Scrolling moves what is painted and paints only the new strip: the
    // result must equal a full paint at every step.
    void scrollMatchesFullPaint()
    {
        QList<Chat> chats;
        for (int i = 0; i < 60; ++i) {
            Chat c = group(QStringLiteral("c%1").arg(i), kArchived.addSecs(-600 * i));
            c.name = QStringLiteral("Чат номер %1").arg(i);
            c.unreadCount = i % 4;
            c.isPinned = i % 7 == 0;
            chats.append(c);
        }
        setChats(chats);
        Shown on;
        QWidget &window = on.window;
        ChatList &list = on.list;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *bar = list.verticalScrollBar();
        PaintLog log;
        list.viewport()->installEventFilter(&log);
        const qint64 whole = qint64(list.viewport()->width()) * list.viewport()->height();
        for (int step : {17, 36, 100, -53, 400, -8}) {
            log.painted = QRegion();
            bar->setValue(bar->value() + step);
            QCoreApplication::processEvents();
            // A small step paints the strip that came into view, not the viewport.
            if (qAbs(step) < 60)
                QVERIFY2(log.area() < whole / 3,
                    qPrintable(QStringLiteral("step %1 painted %2 px").arg(step).arg(log.area())));
            const QImage shown = window.screen()
                                     ->grabWindow(window.winId(), 0, 0, 360, 500)
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage full = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.size(), full.size());
            QVERIFY2(shown == full, qPrintable(QStringLiteral("after a step of %1").arg(step)));
        }
    }

    // A tick of the ring ticker repaints the boxes of the turning rings on
    // screen and nothing else, and what it paints is what a whole paint at
    // that moment shows; also after a scroll has moved the rings.
    void ringTickRepaintsOnlyTheRings_data()
    {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("at the top") << 0 << QPoint();
        QTest::newRow("scrolled by 30 px") << 30 << QPoint();
        QTest::newRow("scrolled by 2 rows and 5 px") << 2 * 72 + 5 << QPoint();
        QTest::newRow("placed at 3,57 in its window") << 2 * 72 + 5 << QPoint(3, 57);
    }

    void ringTickRepaintsOnlyTheRings()
    {
        QFETCH(int, scroll);
        QFETCH(QPoint, at);
        setChats(ringedChats(30));
        const qint64 start = 436'000'000LL * 4000;
        paint::setRingClock([start] { return start; });
        Shown on(at);
        QWidget &window = on.window;
        ChatList &list = on.list;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy ticks(paint::ringTicker(), &QTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 2);
        QCoreApplication::processEvents();
        const QRegion before = ringBoxes(list);
        PaintLog log;
        list.viewport()->installEventFilter(&log);

        // Scrolled (the pixels move, the strip that comes in is painted),
        // and the next moment: a third of the way round, the sparkles
        // elsewhere. The first tick then repaints the rings where they are.
        list.verticalScrollBar()->setValue(scroll);
        QCoreApplication::processEvents();
        paint::setRingClock([start] { return start + 1333; });
        const QImage old = onScreen(window, list.viewport());
        const qsizetype seen = log.paints.size();
        ticks.clear();
        QVERIFY(ticks.wait(5000));
        QCoreApplication::processEvents();
        QRegion tick;
        for (qsizetype i = seen; i < log.paints.size(); ++i)
            tick += log.paints.at(i);
        const QRegion expected = ringBoxes(list);
        QVERIFY(!expected.isEmpty());
        // The overlay thumb fades at the right edge meanwhile, on its own.
        const QRegion thumb(QRect(list.viewport()->width() - 12, 0, 12, list.viewport()->height()));
        // Within the rings' boxes (and, scrolled, those noted before the
        // scroll, moved with it), and in every one of them.
        QCOMPARE((tick - thumb) - expected - before.translated(0, -scroll), QRegion());
        for (const QRect &box : expected)
            QVERIFY(tick.intersects(box));

        const QImage shown = onScreen(window, list.viewport());
        QVERIFY(shown != old);
        list.viewport()->removeEventFilter(&log);
        const QImage whole = wholeOnScreen(window, list.viewport());
        QCOMPARE(shown.size(), whole.size());
        // The overlay thumb is a widget of its own over the right edge.
        const QRect left(0, 0, shown.width() - qCeil(12 * window.devicePixelRatioF()), shown.height());
        const QString differs = whereDiffers(shown.copy(left), whole.copy(left));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        paint::setRingClock({});
    }

    // The shared ticker sleeps while no turning ring is drawn (the window
    // hidden, the rings scrolled away) and wakes with the next one drawn.
    void ringTickerSleepsWithoutRings()
    {
        QList<Chat> chats = ringedChats(30);
        for (int i = 0; i < chats.size(); ++i) {
            if (i != 25) // one ring, far down
                chats[i].members[chats.at(i).peerId].vipRingColors.clear();
        }
        setChats(chats);
        QTimer *ticker = paint::ringTicker();
        Shown on;
        QWidget &window = on.window;
        ChatList &list = on.list;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!ticker->isActive());

        // Scrolled into view: it turns.
        list.verticalScrollBar()->setValue(20 * 72);
        QTRY_VERIFY(ticker->isActive());
        PaintLog log;
        list.viewport()->installEventFilter(&log);
        QVERIFY(painted(log.paints, 0));
        QVERIFY(painted(log.paints, log.paints.size()));

        // Hidden: nothing is drawn, and the ticker stops.
        window.hide();
        QTRY_VERIFY(!ticker->isActive());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(ticker->isActive());

        // Scrolled away: the same.
        list.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(!ticker->isActive());
        QSignalSpy ticks(ticker, &QTimer::timeout);
        log.paints.clear();
        QTest::qWait(300); // the ticker would tick six times meanwhile
        QCOMPARE(ticks.size(), 0);
        QCOMPARE(log.paints.size(), 0);
    }

    // A typing line appears and goes away with the store's typing signal,
    // without waiting for another cause to repaint.
    void typingRepaints()
    {
        QList<Chat> chats;
        for (int i = 0; i < 5; ++i) {
            Chat c = group(QStringLiteral("c%1").arg(i), kArchived.addSecs(-600 * i));
            c.members.insert(QStringLiteral("u-ivan"), person(QStringLiteral("u-ivan"), QStringLiteral("Иван Петров")));
            chats.append(c);
        }
        setChats(chats);
        QWidget window;
        window.resize(360, 400);
        ChatList list(&window);
        list.resize(360, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto shown = [&window] {
            return window.screen()
                ->grabWindow(window.winId(), 0, 0, 360, 400)
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage before = shown();
        Store *store = Store::get();
        store->typers[QStringLiteral("c2")].insert(QStringLiteral("u-ivan"), store->now() + 60 * 1000);
        emit store->typingChanged(QStringLiteral("c2"));
        QCoreApplication::processEvents();
        const QImage typing = shown();
        QVERIFY(typing != before);
        QCOMPARE(typing, list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
        // Only the typing chat's row changed.
        const int top = list.rowTop(2);
        for (int y = 0; y < 400; y += 3) {
            if (y >= top && y < top + 72)
                continue;
            for (int x = 0; x < 360; x += 3)
                QCOMPARE(typing.pixel(x, y), before.pixel(x, y));
        }
        store->typers.clear();
        emit store->typingChanged(QStringLiteral("c2"));
        QCoreApplication::processEvents();
        QCOMPARE(shown(), before);
    }

    // The 20-chat fixture in both modes, for a person to look at.
    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        loadFixture();
        Store *store = Store::get();
        // Two people type in a group.
        const qint64 until = store->now() + 60 * 1000;
        store->typers[QStringLiteral("c-typing")].insert(QStringLiteral("u-ivan"), until);
        store->typers[QStringLiteral("c-typing")].insert(QStringLiteral("u-kate"), until);
        Theme::get()->setMode(mode);

        QWidget panel;
        panel.resize(380, 44 + 19 * 72);
        FolderBar folders(&panel);
        folders.setGeometry(0, 0, 380, 44);
        ChatList list(&panel);
        list.setGeometry(0, 44, 380, panel.height() - 44);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        list.select(QStringLiteral("c-vip"));
        // The pointer rests on the bot's row.
        list.hoverRow = rowOf(list, QStringLiteral("c-bot"));
        QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(QStringLiteral("/media/anna.png")).isNull(), 10000);
        QVERIFY(!shot(&panel, QStringLiteral("chatlist-") + mode).isEmpty());

        list.setFolder(QString());
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, QPoint(100, 10));
        QVERIFY(list.inArchive);
        QCOMPARE(list.rows.size(), 2);
        list.setGeometry(0, 44, 380, 4 * 72);
        panel.resize(380, 44 + 4 * 72);
        QVERIFY(!shot(&panel, QStringLiteral("chatlist-archive-") + mode).isEmpty());

        list.setFilter(QStringLiteral("нет такого чата"));
        QCOMPARE(list.rowCount(), 0);
        QVERIFY(!shot(&panel, QStringLiteral("chatlist-nothing-found-") + mode).isEmpty());
    }

    // The folder tabs: labels, the chosen pill and the wheel clamp.
    void folderTabs()
    {
        setChats({},
            {{QStringLiteral("f1"), QStringLiteral("Семья"), QStringLiteral("🏠"), {}},
                {QStringLiteral("f2"), QStringLiteral("Работа"), QString(), {}}});
        FolderBar bar;
        bar.resize(300, 44);
        const QList<FolderBar::Tab> tabs = bar.layoutTabs();
        QCOMPARE(tabs.size(), 3);
        QCOMPARE(tabs.at(0).label, QStringLiteral("Все"));
        QVERIFY(tabs.at(0).id.isEmpty());
        QCOMPARE(tabs.at(1).label, QStringLiteral("🏠 Семья"));
        QCOMPARE(tabs.at(2).label, QStringLiteral("Работа"));
        QCOMPARE(tabs.at(0).rect.left(), 10.0);
        QCOMPARE(tabs.at(0).rect.top(), 6.0);
        QCOMPARE(tabs.at(0).rect.height(), 32.0);
        QCOMPARE(tabs.at(1).rect.left(), tabs.at(0).rect.right() + 4);

        QSignalSpy picked(&bar, &FolderBar::picked);
        const QPoint second = tabs.at(2).rect.center().toPoint();
        QTest::mousePress(&bar, Qt::LeftButton, {}, second);
        QTest::mousePress(&bar, Qt::LeftButton, {}, second);
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(int(tabs.at(2).rect.right()) + 20, 22)); // beyond the last
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.at(1).at(0).toString(), QStringLiteral("f2"));
        QCOMPARE(bar.current, QStringLiteral("f2"));
    }

    void folderWheel_data()
    {
        QTest::addColumn<int>("folderCount");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QString>("expected"); // "0", "end", or a number of pixels

        QTest::newRow("tabs fit: the wheel does nothing") << 1 << QList<int>{-120, -120} << QStringLiteral("0");
        QTest::newRow("one notch toward the end") << 12 << QList<int>{-120} << QStringLiteral("60");
        QTest::newRow("far past the end") << 12 << QList<int>(40, -120) << QStringLiteral("end");
        QTest::newRow("toward the start never below 0") << 12 << QList<int>{-120, 240, 120} << QStringLiteral("0");
        QTest::newRow("half a notch") << 12 << QList<int>{-60, -120, 60} << QStringLiteral("60");
        QTest::newRow("horizontal turn ignored") << 12 << QList<int>{} << QStringLiteral("0");
    }

    void folderWheel()
    {
        QFETCH(int, folderCount);
        QFETCH(QList<int>, deltas);
        QFETCH(QString, expected);
        QList<Folder> folders;
        for (int i = 0; i < folderCount; ++i)
            folders.append({QStringLiteral("f%1").arg(i), QStringLiteral("Папка %1").arg(i), QString(), {}});
        setChats({}, folders);
        FolderBar bar;
        bar.resize(300, 44);
        auto turn = [&bar](QPoint delta) {
            QWheelEvent e(QPointF(100, 20), QPointF(100, 20), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&bar, &e);
        };
        turn(QPoint(-120, 0)); // the horizontal delta is not used
        for (int d : deltas)
            turn(QPoint(0, d));
        if (expected == QLatin1String("end"))
            QCOMPARE(bar.layoutTabs().last().rect.right(), bar.width() - 10.0);
        else
            QCOMPARE(bar.offset, expected.toDouble());
    }

    // A chosen tab is wholly in view, however it was chosen: by a click on
    // a tab half out of view, by the arrow keys, or from elsewhere. The
    // widths are those of the side panel in a window 956 and 1344 px wide.
    void folderTabReveal_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("how");
        for (int width : {280, 384}) {
            for (const char *how : {"keys", "choose", "click"})
                QTest::newRow(qPrintable(QStringLiteral("%1 px, %2").arg(width).arg(QLatin1String(how))))
                    << width << QString::fromLatin1(how);
        }
    }

    void folderTabReveal()
    {
        QFETCH(int, width);
        QFETCH(QString, how);
        setChats({},
            {{QStringLiteral("f-work"), QStringLiteral("Работа"), QStringLiteral("💼"), {}},
                {QStringLiteral("f-family"), QStringLiteral("Семья"), QStringLiteral("🏠"), {}},
                {QStringLiteral("f-study"), QStringLiteral("Учёба и курсы"), QStringLiteral("📚"), {}},
                {QStringLiteral("f-channels"), QStringLiteral("Каналы"), QStringLiteral("📣"), {}}});
        FolderBar bar;
        bar.resize(width, 44);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY2(bar.layoutTabs().last().rect.right() > width, "the tabs must overflow the strip");
        auto whollyShown = [&bar](const QString &id) {
            for (const FolderBar::Tab &tab : bar.layoutTabs()) {
                if (tab.id == id)
                    return tab.rect.left() >= 0 && tab.rect.right() <= bar.width();
            }
            return false;
        };
        QSignalSpy picked(&bar, &FolderBar::picked);
        if (how == QLatin1String("keys")) {
            bar.setFocus();
            for (int i = 0; i < 4; ++i)
                QTest::keyClick(&bar, Qt::Key_Right);
            QCOMPARE(picked.size(), 4);
        } else if (how == QLatin1String("choose")) {
            bar.choose(QStringLiteral("f-channels"));
            QCOMPARE(picked.size(), 0);
        } else {
            // A click on the visible part of the first tab the right edge
            // cuts; a tab that shows nothing yet is first wheeled closer.
            for (int i = 0; i < 8 && bar.current != QLatin1String("f-channels"); ++i) {
                for (const FolderBar::Tab &tab : bar.layoutTabs()) {
                    if (tab.rect.right() <= bar.width())
                        continue;
                    if (tab.rect.left() < bar.width() - 2) {
                        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(int(tab.rect.left() + bar.width()) / 2, 22));
                        QCOMPARE(bar.current, tab.id);
                        QVERIFY(whollyShown(tab.id));
                    } else {
                        QWheelEvent e(QPointF(100, 20), QPointF(100, 20), QPoint(), QPoint(0, -24), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
                        QCoreApplication::sendEvent(&bar, &e);
                    }
                    break;
                }
            }
            QVERIFY(picked.size() >= 1);
        }
        QCOMPARE(bar.current, QStringLiteral("f-channels"));
        QVERIFY(whollyShown(QStringLiteral("f-channels")));
        // Scrolled to the far end, the margin after the last tab stays.
        QCOMPARE(bar.layoutTabs().last().rect.right(), bar.width() - 10.0);

        // Back to the first by keys: it comes back into view in turn.
        bar.setFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(&bar, Qt::Key_Left);
        QVERIFY(bar.current.isEmpty());
        QCOMPARE(bar.offset, 0.0);
        bar.choose(QStringLiteral("f-channels"));
        for (const char *mode : {"light", "dark"}) {
            Theme::get()->setMode(QString::fromLatin1(mode));
            QVERIFY(
                !shot(&bar, QStringLiteral("foldertabs-%1-%2-%3").arg(width).arg(how, QLatin1String(mode))).isEmpty());
        }
    }

    // One chat that changes moves its own row: the rows and the archive
    // counters come out as a full reread would make them, and only the rows
    // between the chat's old and new place are painted again.
    void oneChatChange_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("mode");    // "", "folder", "filter" or "archive"
        QTest::addColumn<int>("paintedRows"); // rows painted again; -1: not checked

        QTest::newRow("message moves a chat up") << "message"
                                                 << "c5"
                                                 << "" << 6;
        QTest::newRow("message to the top chat") << "message"
                                                 << "c0"
                                                 << "" << 1;
        QTest::newRow("message brings an archived chat back") << "message"
                                                              << "arch-open"
                                                              << "" << -1;
        QTest::newRow("message to an archived muted chat") << "message"
                                                           << "arch-muted"
                                                           << "" << -1;
        QTest::newRow("read mark") << "read"
                                   << "c7"
                                   << "" << 1;
        QTest::newRow("peer comes online") << "online"
                                           << "c9"
                                           << "" << 1;
        QTest::newRow("message in a folder") << "message"
                                             << "c6"
                                             << "folder" << -1;
        QTest::newRow("message outside the folder") << "message"
                                                    << "c5"
                                                    << "folder" << 0;
        QTest::newRow("message while filtering") << "message"
                                                 << "c12"
                                                 << "filter" << -1;
        QTest::newRow("message in the archive") << "message"
                                                << "arch-muted"
                                                << "archive" << -1;
        QTest::newRow("a chat leaves the archive") << "message"
                                                   << "arch-open"
                                                   << "archive" << -1;
    }

    void oneChatChange()
    {
        QFETCH(QString, event);
        QFETCH(QString, chatId);
        QFETCH(QString, mode);
        QFETCH(int, paintedRows);
        QList<Chat> chats;
        for (int i = 0; i < 40; ++i) {
            Chat c = group(QStringLiteral("c%1").arg(i), kArchived.addSecs(-600 * (i + 1)));
            c.name = QStringLiteral("Чат %1").arg(i);
            c.unreadCount = i % 3;
            const QString peer = QStringLiteral("u-%1").arg(i);
            c.members.insert(peer, person(peer, QStringLiteral("Человек %1").arg(i)));
            chats.append(c);
        }
        chats.append(archived(QStringLiteral("arch-open"), false, kArchived.addDays(-2), 2));
        chats.append(archived(QStringLiteral("arch-muted"), true, kArchived.addDays(-3), 1));
        Folder folder{QStringLiteral("f1"), QStringLiteral("Папка"), QString(), {}};
        for (int i = 0; i < 40; i += 2)
            folder.chatIds.append(QStringLiteral("c%1").arg(i));
        setChats(chats, {folder});

        auto prepare = [&mode](ChatList &l) {
            if (mode == QLatin1String("folder"))
                l.setFolder(QStringLiteral("f1"));
            else if (mode == QLatin1String("filter"))
                l.setFilter(QStringLiteral("Чат 1"));
            else if (mode == QLatin1String("archive"))
                QTest::mousePress(l.viewport(), Qt::LeftButton, {}, QPoint(100, 10));
        };
        QWidget window;
        window.resize(360, 20 * 72);
        ChatList list(&window);
        list.resize(360, 20 * 72);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        prepare(list);
        QCOMPARE(list.inArchive, mode == QLatin1String("archive"));
        QCoreApplication::processEvents();
        PaintLog log;
        list.viewport()->installEventFilter(&log);

        Store *store = Store::get();
        QSignalSpy named(store, &Store::chatChanged);
        if (event == QLatin1String("message")) {
            store->onEvent(QStringLiteral("ReceiveMessage"),
                QJsonArray{QJsonObject{{"id", chatId + "-new"}, {"chatId", chatId}, {"senderId", "u-1"},
                    {"content", "новое"}, {"sentAt", "2026-12-01T10:00:00.000Z"}}});
        } else if (event == QLatin1String("read")) {
            store->onEvent(QStringLiteral("ChatRead"), QJsonArray{QJsonObject{{"chatId", chatId}}});
        } else {
            store->onEvent(QStringLiteral("UserOnline"), QJsonArray{QStringLiteral("u-") + chatId.mid(1)});
        }
        QCOMPARE(named.size(), 1);
        QCoreApplication::processEvents();

        ChatList fresh;
        fresh.resize(360, 20 * 72);
        prepare(fresh);
        QCOMPARE(idsOf(list.rows), idsOf(fresh.rows));
        QCOMPARE(list.inArchive, fresh.inArchive);
        QCOMPARE(list.archivedCount, fresh.archivedCount);
        QCOMPARE(list.archivedUnread, fresh.archivedUnread);
        QCOMPARE(list.rowCount(), fresh.rowCount());
        if (paintedRows >= 0) {
            const int h = Theme::get()->rowHeight;
            const QRect bounds = log.painted.boundingRect();
            QVERIFY2(bounds.height() <= paintedRows * h + 1 && bounds.top() >= (list.special() ? h : 0),
                qPrintable(QStringLiteral("painted %1 px high from %2").arg(bounds.height()).arg(bounds.top())));
        }
        // What shows is what a full paint shows.
        const QImage shown = window.screen()
                                 ->grabWindow(window.winId(), 0, 0, 360, 20 * 72)
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage full = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(shown == full);
    }

    // A long run of messages, to the chats at the top as well as far down,
    // with chats going into and out of the archive: each row that moves
    // shifts the ones in between, so what the list remembers of their places
    // drifts further with every message. After every message the rows are
    // those of a full reread.
    void messageRunKeepsTheOrder()
    {
        QList<Chat> chats;
        for (int i = 0; i < 60; ++i) {
            Chat c = group(QStringLiteral("c%1").arg(i), kArchived.addSecs(-600 * (i + 1)));
            c.name = QStringLiteral("Чат %1").arg(i);
            chats.append(c);
        }
        for (int i = 0; i < 6; ++i)
            chats.append(archived(QStringLiteral("arch%1").arg(i), i % 2 == 1, kArchived.addDays(-2 - i), 1));
        setChats(chats, {});
        ChatList list;
        list.resize(360, 600);
        QCoreApplication::processEvents();

        // Mostly the first few rows, now and then one from far down or the archive.
        const QStringList targets{"c0", "c1", "c2", "c3", "c1", "c59", "c2", "c4", "arch0", "c0", "c40", "c3", "arch3",
            "c5", "c1", "c30", "c2", "arch2", "c6", "c0"};
        Store *store = Store::get();
        for (int round = 0; round < 6; ++round) {
            for (int k = 0; k < targets.size(); ++k) {
                const QString chatId = targets.at((k + round * 7) % targets.size());
                const QString at = QDateTime(QDate(2026, 12, 2), QTime(8, 0), Qt::UTC)
                                       .addSecs(60 * (round * targets.size() + k))
                                       .toString(Qt::ISODateWithMs);
                store->onEvent(QStringLiteral("ReceiveMessage"),
                    QJsonArray{QJsonObject{{"id", QStringLiteral("%1-m%2-%3").arg(chatId).arg(round).arg(k)},
                        {"chatId", chatId}, {"senderId", "u-1"}, {"content", "новое"}, {"sentAt", at}}});
                QCoreApplication::processEvents();
                ChatList fresh;
                QVERIFY2(idsOf(list.rows) == idsOf(fresh.rows),
                    qPrintable(QStringLiteral("round %1, message %2 to %3").arg(round).arg(k).arg(chatId)));
                QCOMPARE(list.archivedCount, fresh.archivedCount);
            }
        }
    }

    // The rows keep their order through insertions, removals and moves, with
    // the places of removed rows used again: a model list gives the order.
    void rowsKeepTheirOrder()
    {
        ChatRows rows;
        QList<ChatRow> model;
        quint32 seed = 20261216;
        const auto next = [&seed](int n) {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % quint32(n));
        };
        for (int step = 0; step < 2000; ++step) {
            const int op = model.isEmpty() ? 0 : next(4);
            if (op == 0) {
                const ChatRow row{QStringLiteral("r%1").arg(step), step, false, -1};
                const int at = next(int(model.size()) + 1);
                rows.insert(at, row);
                model.insert(at, row);
            } else if (op == 1) {
                const int at = next(int(model.size()));
                rows.remove(at);
                model.remove(at);
            } else {
                const int from = next(int(model.size()));
                const int to = op == 2 ? next(std::min<int>(int(model.size()), 3)) : next(int(model.size()));
                rows[from].time = -step;
                model[from].time = -step;
                rows.move(from, to);
                model.move(from, to);
            }
            QCOMPARE(rows.size(), model.size());
            if (step % 50 == 0 || rows.size() < 4) {
                QCOMPARE(idsOf(rows), idsOf(model));
                for (qsizetype i = 0; i < model.size(); ++i)
                    QCOMPARE(rows.at(i).time, model.at(i).time);
            }
        }
        QCOMPARE(idsOf(rows), idsOf(model));
        rows.clear();
        QVERIFY(rows.isEmpty());
    }

    // Outside text with right-to-left letters or direction controls stays
    // in its own field: the time and the counter of its row are drawn as in
    // a row with a plain title, the title shows in its box from its left
    // edge, and the gap before the time stays empty. The same for a message
    // found by search, whose title and preview are drawn straight onto the list.
    void outsideTextStaysInItsField_data()
    {
        QTest::addColumn<QString>("text");
        const QString tail = QStringLiteral(" и ещё очень длинное продолжение, которое не поместится в строку");
        QTest::newRow("right-to-left override") << QStringLiteral("Отчёт \u202Eexe.txt") + tail;
        QTest::newRow("left-to-right override") << QStringLiteral("\u202Dمجموعة الأصدقاء") + tail;
        QTest::newRow("isolate left open") << QStringLiteral("\u2067Группа") + tail;
        QTest::newRow("Arabic") << QStringLiteral("مجموعة الأصدقاء والعائلة الكبيرة جدا جدا جدا والزملاء");
        QTest::newRow("Hebrew") << QStringLiteral("קבוצת חברים ומשפחה גדולה מאוד מאוד עם עוד הרבה אנשים");
    }

    void outsideTextStaysInItsField()
    {
        QFETCH(QString, text);
        Theme::get()->setMode(QStringLiteral("light"));
        const QDateTime at = inOneMinute();
        auto make = [&at](const QString &id, const QString &title) {
            Chat c = group(id, at);
            c.name = title;
            c.lastMessage.text = title;
            c.lastMessage.content = title;
            c.unreadCount = 7;
            return c;
        };
        Chat plain = make(QStringLiteral("plain"), QStringLiteral("Обычное название"));
        Chat odd = make(QStringLiteral("odd"), text);
        odd.lastMessage.time = at.addSecs(-1); // just below the plain one, same short time
        setChats({plain, odd});
        ChatList list;
        auto hit = [&at](const QString &chatId, const QString &title) {
            ChatList::Found f;
            f.messageId = chatId + QStringLiteral("-m");
            f.chatId = chatId + QStringLiteral("-elsewhere");
            f.chatName = title;
            f.preview = title;
            f.time = at;
            return f;
        };
        list.messageHits
            = {hit(QStringLiteral("plain"), QStringLiteral("Обычное название")), hit(QStringLiteral("odd"), text)};
        showList(list, 380, 6 * 72);
        list.rebuild();
        QCOMPARE(kinds(list), QStringLiteral("ccHhh"));
        const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QVERIFY(!shot(&list, QStringLiteral("outside-text-light-") + tag).isEmpty());

        const Theme *t = Theme::get();
        const int h = t->rowHeight;
        const int w = list.viewport()->width();
        const double r = w - 14;
        const double x = 14 + t->avatarSize + 12;
        const double timeWidth = QFontMetricsF(t->font(12, 400)).horizontalAdvance(paint::shortTime(at));
        const QRgb background = image.pixel(w / 2, 2);
        auto block
            = [&image](int left, int top, int width, int height) { return image.copy(left, top, width, height); };
        auto inked = [&image, background](int left, int top, int width, int height) {
            for (int yy = top; yy < top + height; ++yy)
                for (int xx = left; xx < left + width; ++xx)
                    if (image.pixel(xx, yy) != background)
                        return true;
            return false;
        };
        const int timeLeft = int(r - timeWidth) - 1;
        struct Field {
            int plainTop; // the row of the plain text
            int oddTop;   // the row of the odd one
            double textX; // where the title starts
            bool counter; // a chat row, with its unread counter
        };
        for (const Field &f : {Field{0, h, x, true},
                 Field{2 * h + ChatList::kHeaderHeight, 3 * h + ChatList::kHeaderHeight, 78, false}}) {
            // The time, and in chat rows the counter: as beside a plain title.
            QCOMPARE(block(timeLeft, f.oddTop + h / 2 - 24, w - timeLeft, 22),
                block(timeLeft, f.plainTop + h / 2 - 24, w - timeLeft, 22));
            if (f.counter)
                QCOMPARE(block(int(r) - 20, f.oddTop + h / 2 + 2, w - int(r) + 20, 22),
                    block(int(r) - 20, f.plainTop + h / 2 + 2, w - int(r) + 20, 22));
            // Nothing in the gap between the title's box and the time.
            QVERIFY2(!inked(timeLeft - 7, f.oddTop + 8, 6, h / 2 - 8), "the title ran into the time");
            // The title shows from its box's left edge.
            QVERIFY2(inked(int(f.textX), f.oddTop + h / 2 - 22, 24, 20), "no title at the start of its box");
            QVERIFY2(inked(int(f.textX), f.oddTop + h / 2 + 4, 24, 20), "no preview at the start of its line");
        }
        Theme::get()->setMode(QStringLiteral("dark"));
        QVERIFY(!shot(&list, QStringLiteral("outside-text-dark-") + tag).isEmpty());
    }

    // A status emoji longer than one emoji (as the service may send it) is
    // drawn as its first one only: the row and the search result look as
    // with that one emoji, and the time is never overprinted.
    void longStatusEmoji_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("first");
        QTest::newRow("500 emoji") << QStringLiteral("🔥").repeated(500) << QStringLiteral("🔥");
        QTest::newRow("an emoji then letters") << QStringLiteral("🔥") + QString(499, u'x') << QStringLiteral("🔥");
        QTest::newRow("500 letters") << QString(500, u'w') << QStringLiteral("w");
        QTest::newRow("unknown sequences")
            << QStringLiteral("\u2603\uFE0E").repeated(250) << QStringLiteral("\u2603\uFE0E");
    }

    void longStatusEmoji()
    {
        QFETCH(QString, status);
        QFETCH(QString, first);
        const QDateTime at = inOneMinute();
        auto direct = [&at](const QString &id, const QString &peerStatus, int minute) {
            Chat c = group(id, at.addSecs(-minute));
            c.type = QStringLiteral("Direct");
            c.peerId = QStringLiteral("u-") + id;
            Person peer = person(c.peerId, QStringLiteral("Анна"));
            peer.statusEmoji = peerStatus;
            c.members.insert(peer.id, peer);
            c.unreadCount = 3;
            return c;
        };
        setChats({direct(QStringLiteral("one"), first, 0), direct(QStringLiteral("long"), status, 1)});
        ChatList list;
        list.setFilter(QStringLiteral("Анна"));
        list.searchTimer.stop();
        Person one = person(QStringLiteral("u-g1"), QStringLiteral("Анна Г"));
        one.statusEmoji = first;
        Person many = person(QStringLiteral("u-g2"), QStringLiteral("Анна Г"));
        many.statusEmoji = status;
        list.foundUsers = {one, many};
        list.rebuild();
        showList(list, 380, 6 * 72);
        QCOMPARE(kinds(list), QStringLiteral("ccGgg"));
        const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        for (const char *mode : {"dark", "light"}) {
            Theme::get()->setMode(QString::fromLatin1(mode));
            QVERIFY(!shot(&list, QStringLiteral("long-status-%1-").arg(QLatin1String(mode)) + tag).isEmpty());
        }
        const Theme *t = Theme::get();
        const int h = t->rowHeight;
        const int x = 14 + t->avatarSize + 12;
        const int w = list.viewport()->width() - x;
        // Texts, marks, time and counter of the two rows, and of the two results.
        QCOMPARE(image.copy(x, h, w, h), image.copy(x, 0, w, h));
        const int globals = 2 * h + ChatList::kHeaderHeight;
        QCOMPARE(image.copy(x, globals + h + h / 2 - 24, w, 22), image.copy(x, globals + h / 2 - 24, w, 22));
        // The status takes one mark's room at most.
        QImage canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        QVERIFY(paint::status(p, 0, QRectF(0, 10, 200, 22), status) <= 22);
    }

    // Searching starts the results at their top whatever was scrolled
    // before; ending the search goes back to where the user was.
    void searchScrollsToTop()
    {
        QList<Chat> chats;
        for (int i = 0; i < 300; ++i) {
            Chat c = group(QStringLiteral("c%1").arg(i), kArchived.addSecs(-60 * i));
            c.name = (i % 3 == 0 ? QStringLiteral("Команда %1") : QStringLiteral("Чат %1")).arg(i);
            chats.append(c);
        }
        setChats(chats);
        ChatList list;
        showList(list, 360, 600);
        QScrollBar *bar = list.verticalScrollBar();
        bar->setValue(150 * 72);
        const int where = bar->value();
        QCOMPARE(where, 150 * 72);

        list.setFilter(QStringLiteral("Ком"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(list.rowAt(0), 0);
        bar->setValue(20 * 72);
        list.setFilter(QStringLiteral("Команда 1")); // a new filter: its results from the top again
        QCOMPARE(bar->value(), 0);
        bar->setValue(3 * 72);
        list.setFilter(QStringLiteral("Команда 1 ")); // the same filter once trimmed: nothing moves
        QCOMPARE(bar->value(), 3 * 72);
        list.setFilter(QString());
        QCOMPARE(bar->value(), where);
    }
};

TARV_GUI_TEST_MAIN(ChatListTest)
#include "test_chatlist.moc"
