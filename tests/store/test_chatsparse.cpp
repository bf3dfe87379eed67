// Reading a long chat list in parts on the thread pool gives exactly what
// reading it whole gives, whatever the text holds between and inside its
// elements, and fails exactly where reading it whole fails.

#include <QtTest>

#include "core/ChatsParse.h"
#include "core/ChatsStream.h"
#include "core/ReadGate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kMe = QStringLiteral("u-me");

// What a chat row and its lookups rest on, as one comparable line.
template <class List>
QStringList digest(const List &chats)
{
    QStringList out;
    for (const Chat &c : chats) {
        out << QStringList{c.id, c.title(kMe), c.members.keys().join(u'|'), c.lastMessage.text,
                   QString::number(c.unreadCount), c.createdAt.toString(Qt::ISODateWithMs), c.peerId}
                   .join(u'/');
    }
    return out;
}

// Chats whose texts hold what a careless cut would trip over: commas,
// brackets and braces, escaped quotes and backslashes, escapes of those,
// next to entries the reader skips.
QByteArray trickyList(int count)
{
    const QStringList texts{QStringLiteral("a, b, c"), QStringLiteral("[не массив], {и не объект}"),
        QStringLiteral("кавычка \" и \\ обратная черта"), QStringLiteral("\\\",]}"), QStringLiteral("\u005d\u007d,")};
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("c-%1").arg(i);
        const QString text = texts.at(i % texts.size());
        QJsonArray members{QJsonObject{{"id", kMe}, {"displayName", "Я"}}};
        if (i % 2)
            members.append(QJsonObject{{"id", QStringLiteral("u-%1").arg(i)}, {"displayName", text}});
        list.append(QJsonObject{{"id", id}, {"type", i % 2 ? "Direct" : "Group"}, {"name", text + id},
            {"members", members}, {"unreadCount", i % 7}, {"createdAt", "2026-11-01T12:00:00.000Z"},
            {"lastMessage", QJsonObject{{"id", id + "-m"}, {"chatId", id}, {"senderId", kMe},
                                {"content", text}, {"sentAt", "2026-12-01T12:00:00Z"}}},
            {"nested", QJsonArray{QJsonArray{1, 2}, QJsonObject{{"k", "]"}}}}});
        if (i % 50 == 7) {
            list.append(QJsonValue());                          // null
            list.append(5);                                     // not an object
            list.append(QJsonObject{{"name", "без id"}});      // no id
            list.append(QJsonObject{{"id", ""}});               // empty id
        }
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented); // whitespace between everything
}

QList<Chat> readWhole(const QByteArray &body)
{
    return chatsparse::chats(QJsonDocument::fromJson(body).array(), kMe);
}

// The body handed to a stream as it would arrive: in pieces of piece bytes,
// each call seeing everything so far, then finished.
chatsparse::Parsed streamed(const QByteArray &body, qsizetype piece, qint64 expected, qsizetype runBytes,
    bool *inRuns = nullptr)
{
    ChatsStream stream(kMe, 3, runBytes, 0, 0);
    QByteArray sofar;
    sofar.reserve(body.size());
    for (qsizetype at = 0; at < body.size(); at += piece) {
        sofar.append(body.mid(at, piece));
        stream.arrived(sofar, expected);
    }
    chatsparse::Parsed out = stream.finish(body);
    if (inRuns)
        *inRuns = stream.readInRuns();
    return out;
}

} // namespace

class TestChatsParse : public QObject {
    Q_OBJECT

private slots:
    void partsEqualWhole_data()
    {
        QTest::addColumn<int>("parts");
        for (int parts : {1, 2, 3, 4, 8, 64})
            QTest::newRow(qPrintable(QStringLiteral("%1 parts").arg(parts))) << parts;
    }

    void partsEqualWhole()
    {
        QFETCH(int, parts);
        const QByteArray body = trickyList(400);
        const QList<Chat> whole = readWhole(body);
        QCOMPARE(whole.size(), 400);
        QList<QByteArrayView> runs;
        QList<qsizetype> counts;
        QVERIFY(chatsparse::split(body, parts, &runs, &counts));
        QVERIFY(runs.size() <= parts);
        if (parts > 1)
            QVERIFY(runs.size() > 1);
        // The counts are the runs' element counts, skipped entries included:
        // each part fills exactly that many slots of the one list.
        QCOMPARE(counts.size(), runs.size());
        qsizetype elements = 0;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const QByteArray text = '[' + runs.at(i).toByteArray() + ']';
            QCOMPARE(counts.at(i), QJsonDocument::fromJson(text).array().size());
            elements += counts.at(i);
        }
        QCOMPARE(elements, QJsonDocument::fromJson(body).array().size());
        const chatsparse::Parsed read = chatsparse::parse(body, kMe, parts);
        QVERIFY(read.ok);
        QCOMPARE(digest(read.chats), digest(whole));
        QCOMPARE(read.chats.at(1).lastMessage.text, QStringLiteral("[не массив], {и не объект}"));
    }

    // Whatever reading the text whole refuses, reading it in parts refuses;
    // the envelope the service may wrap a list in is read too.
    void faultsAsWhole_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        const QByteArray a = "{\"id\":\"c-1\",\"type\":\"Group\",\"name\":\"a,b\"}";
        const QByteArray b = "{\"id\":\"c-2\",\"type\":\"Group\",\"name\":\"x]\"}";
        QTest::newRow("two chats") << "[" + a + "," + b + "]" << true << 2;
        QTest::newRow("spaces around") << " \n[ " + a + " ,\n " + b + " ]\n" << true << 2;
        QTest::newRow("empty list") << QByteArray("[]") << true << 0;
        QTest::newRow("in data") << "{\"data\":[" + a + "," + b + "]}" << true << 2;
        QTest::newRow("trailing comma") << "[" + a + "," + b + ",]" << false << 0;
        QTest::newRow("leading comma") << "[," + a + "," + b + "]" << false << 0;
        QTest::newRow("double comma") << "[" + a + ",," + b + "]" << false << 0;
        QTest::newRow("open brace") << "[" + a + "," + "{\"id\":\"c-2\"" + "]" << false << 0;
        QTest::newRow("unterminated string") << "[" + a + "," + "{\"id\":\"c-2}" + "]" << false << 0;
        QTest::newRow("text after") << "[" + a + "," + b + "] x" << false << 0;
        QTest::newRow("not JSON") << QByteArray("{not json") << false << 0;
        QTest::newRow("an object") << QByteArray("{\"x\":1}") << false << 0;
        QTest::newRow("nothing") << QByteArray() << false << 0;
        QTest::newRow("bad element") << "[" + a + ", tru ," + b + "]" << false << 0;
        // Long enough for each part to read several runs: the fault lies in
        // one of them and the chats the others made are dropped with it.
        QByteArray longList = trickyList(400);
        const qsizetype element = longList.indexOf("\n    {\n", longList.size() * 2 / 3); // one of the array's own
        QVERIFY(element > 0);
        longList.insert(element + 1, "    tru,\n");
        QTest::newRow("bad element in a long list") << longList << false << 0;
        QTest::newRow("long list") << trickyList(400) << true << 400;
    }

    void faultsAsWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, count);
        for (int parts : {1, 2, 3, 4}) {
            const chatsparse::Parsed read = chatsparse::parse(body, kMe, parts);
            QCOMPARE(read.ok, ok);
            QCOMPARE(read.chats.size(), count);
        }
    }

    // A list read while it arrives gives what reading it whole gives, and
    // fails where that fails (a fault is left to the whole reading): for every way its bytes may come (one at a
    // time, so that every escape and bracket lands on an edge, or in odd
    // pieces), with a stated length that is right, far too short (most runs
    // past the list's room) or missing, and runs of one element or many.
    void streamEqualsWhole_data()
    {
        faultsAsWhole_data();
    }

    void streamEqualsWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, count);
        const chatsparse::Parsed whole = chatsparse::parse(body, kMe, 1);
        QCOMPARE(whole.ok, ok);
        const bool longList = body.size() > 10000;
        for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4093), body.size()}) {
            if (piece == 1 && longList)
                continue; // a byte at a time over a long list is slow and adds nothing
            for (qint64 expected : {qint64(body.size()), qint64(body.size() / 8), qint64(-1)}) {
                for (qsizetype runBytes : {qsizetype(1), qsizetype(3000)}) {
                    bool inRuns = false;
                    const chatsparse::Parsed read = streamed(body, piece, expected, runBytes, &inRuns);
                    const QByteArray where = QStringLiteral("piece %1, stated %2, run %3")
                                                 .arg(piece)
                                                 .arg(expected)
                                                 .arg(runBytes)
                                                 .toUtf8();
                    QVERIFY2(read.ok == ok, where.constData());
                    QVERIFY2(read.chats.size() == count, where.constData());
                    QVERIFY2(digest(read.chats) == digest(whole.chats), where.constData());
                    // A sound list of several elements was read in runs, not
                    // handed on whole.
                    if (ok && body.trimmed().startsWith('[') && count > 1 && (runBytes == 1 || longList))
                        QVERIFY2(inRuns, where.constData());
                }
            }
        }
    }

    // A list that arrives at once is not looked at before its end: the
    // early reading starts only once the transfer has lasted a while, and
    // then takes up what came meanwhile. Either way the list comes out as
    // reading it whole gives.
    void streamStartsWhenSlow()
    {
        const QByteArray body = trickyList(400);
        const QList<Chat> whole = readWhole(body);
        const QByteArray half = body.left(body.size() / 2); // outlives the streams, which read in it
        {
            ChatsStream fast(kMe, 3, 3000, 0, 3600 * 1000);
            fast.arrived(half, body.size());
            fast.arrived(body, body.size());
            QVERIFY(!fast.started());
            const chatsparse::Parsed read = fast.finish(body);
            QVERIFY(read.ok);
            QVERIFY(fast.readInRuns());
            QCOMPARE(digest(read.chats), digest(whole));
        }
        ChatsStream slow(kMe, 3, 3000, 0, 30);
        slow.arrived(half, body.size());
        QVERIFY(!slow.started());
        QTRY_VERIFY((slow.arrived(half, body.size()), slow.started()));
        slow.arrived(body, body.size());
        const chatsparse::Parsed read = slow.finish(body);
        QVERIFY(read.ok);
        QCOMPARE(digest(read.chats), digest(whole));
    }

    // A first screen: the leading elements are read as soon as they have
    // come, on the thread the bytes arrive on, and handed over once; the
    // whole list still comes out as reading it whole gives, also when the
    // text fails after the first screen or holds fewer elements than one.
    void firstScreen_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("clean"); // whose leading elements are the body's
        const QByteArray list = trickyList(400);
        QByteArray broken = list;
        broken.chop(broken.size() - broken.lastIndexOf('}'));
        broken.append(",{oops");
        QTest::newRow("long list") << list << 5 << true << true << list;
        QTest::newRow("skipped entries inside it") << list << 10 << true << true << list;
        QTest::newRow("a fault after it") << broken << 10 << true << false << list;
        QTest::newRow("fewer elements than a screen") << trickyList(5) << 50 << false << true << QByteArray();
        QTest::newRow("a fault inside it") << QByteArray("[{\"id\":\"a\"},{\"id\":,{\"id\":\"c\"},{\"id\":\"d\"}]") << 3
                                           << false << false << QByteArray();
    }

    void firstScreen()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(bool, shown);
        QFETCH(bool, ok);
        QFETCH(QByteArray, clean);
        const chatsparse::Parsed whole = chatsparse::parse(body, kMe, 1);
        QCOMPARE(whole.ok, ok);
        // What the first count elements hold, read whole.
        QList<QByteArrayView> runs;
        QList<qsizetype> counts;
        QList<Chat> leading;
        if (shown) {
            QVERIFY(chatsparse::split(clean, int(clean.size()), &runs, &counts)); // one element a run
            QByteArray head = "[";
            for (int i = 0; i < count; ++i)
                head.append(runs.at(i).toByteArray()).append(i + 1 < count ? "," : "]");
            leading = readWhole(head);
        }
        for (qsizetype piece : {qsizetype(7), qsizetype(4093), body.size()}) {
            ReadGate rest;
            auto gate = std::shared_ptr<ReadGate>(&rest, [](ReadGate *) {});
            ChatsStream stream(kMe, 3, 3000, 0, 0);
            int calls = 0;
            QList<Chat> first;
            stream.showFirst(
                count,
                [&](QList<Chat> chats) {
                ++calls;
                first = std::move(chats);
                rest.open(); // drawn at once
                },
                gate, 3600 * 1000);
            QByteArray sofar;
            sofar.reserve(body.size());
            for (qsizetype at = 0; at < body.size(); at += piece) {
                sofar.append(body.mid(at, piece));
                stream.arrived(sofar, body.size());
            }
            const chatsparse::Parsed read = stream.finish(body);
            const QByteArray where = QByteArray::number(piece);
            QVERIFY2(calls == (shown ? 1 : 0), where.constData());
            QVERIFY2(digest(first) == digest(leading), where.constData());
            QVERIFY2(read.ok == ok, where.constData());
            QVERIFY2(digest(read.chats) == digest(whole.chats), where.constData());
        }
    }

    // The rest of the list waits for the first screen to be drawn: the
    // reading ends only once the gate opens, and at the latest after the
    // hold, when nobody opens it.
    void restWaitsForTheFirstScreen()
    {
        const QByteArray body = trickyList(400);
        const QList<Chat> whole = readWhole(body);
        {
            auto rest = std::make_shared<ReadGate>();
            ChatsStream stream(kMe, 3, 3000, 0, 0);
            QAtomicInt shown = 0;
            stream.showFirst(
                20, [&](QList<Chat>) { shown = 1; }, rest, 3600 * 1000);
            stream.arrived(body, body.size());
            QCOMPARE(shown.loadRelaxed(), 1);
            QFuture<chatsparse::Parsed> reading = QtConcurrent::run([&] { return stream.finish(body); });
            rest->open();
            const chatsparse::Parsed read = reading.result(); // an hour's hold would fail the test's time limit
            QVERIFY(read.ok);
            QCOMPARE(digest(read.chats), digest(whole));
        }
        // Nobody draws it: the hold runs out.
        auto rest = std::make_shared<ReadGate>();
        ChatsStream stream(kMe, 3, 3000, 0, 0);
        stream.showFirst(
            20, [](QList<Chat>) {}, rest, 300);
        QElapsedTimer held;
        held.start();
        stream.arrived(body, body.size());
        const chatsparse::Parsed read = stream.finish(body);
        QVERIFY(held.elapsed() >= 300);
        QVERIFY(read.ok);
        QCOMPARE(digest(read.chats), digest(whole));
    }

    // A stream given up halfway (the transfer failed) drops what its runs
    // made, including runs still waiting for a reader, and waits for none
    // of them to finish later on memory that is gone.
    void streamGivenUp()
    {
        const QByteArray body = trickyList(400);
        for (qsizetype share : {body.size() / 3, body.size() - 2}) {
            const QByteArray part = body.left(share); // outlives the stream, which reads in it
            ChatsStream stream(kMe, 4, 1, 0, 0);
            stream.arrived(part, body.size());
        }
        // A stream whose reader stopped early still reads the next one right.
        const chatsparse::Parsed read = streamed(body, 4093, body.size(), 1);
        QVERIFY(read.ok);
        QCOMPARE(read.chats.size(), 400);
    }

    // Cuts come only between top-level elements, never inside a string or
    // a nested value (asked for more parts than elements: every element
    // its own run).
    void cutsBetweenElements()
    {
        const QByteArray body = "[{\"id\":\"a\",\"t\":\"x,y\"},[1,[2,3]],\"s,\\\"t\",7,{\"id\":\"b\"}]";
        QList<QByteArrayView> runs;
        QVERIFY(chatsparse::split(body, 64, &runs));
        QCOMPARE(runs.size(), 5);
        const QList<QByteArray> expected{"{\"id\":\"a\",\"t\":\"x,y\"}", "[1,[2,3]]", "\"s,\\\"t\"", "7", "{\"id\":\"b\"}"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(runs.at(i).toByteArray(), expected.at(i));
    }
};

QTEST_GUILESS_MAIN(TestChatsParse)
#include "test_chatsparse.moc"
