// The store against the local test service (fixture store.json, one account
// with 120 chats): loading, orders, paging, comment threads, contact names,
// drafts across reloads, and clearing on an account change. Every signal of
// the store is recorded in order.

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "service/TestService.h"
#include "support/IdsOf.h"
#include "support/ServiceLogin.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");

// "<chat>-m001" .. : the ids of a fixture history chat, oldest first.
QStringList history(const QString &chat, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(QStringLiteral("%1-m%2").arg(chat).arg(i, 3, 10, QLatin1Char('0')));
    return out;
}

Message localEcho(const QString &id, const QString &content, const QDateTime &time)
{
    Message m;
    m.id = id;
    m.senderId = kMe;
    m.content = content;
    m.text = content;
    m.time = time;
    m.pending = true;
    return m;
}

Message confirmed(const QString &id, const QString &sender, const QString &content, const QDateTime &time)
{
    Message m;
    m.id = id;
    m.senderId = sender;
    m.content = content;
    m.time = time;
    return m;
}

} // namespace

// Waits for a signal of the store (as recorded in `events`).
#define UNTIL(event) QTRY_VERIFY_WITH_TIMEOUT(events.contains(event), 10000)
// Loads a message list and waits for it.
#define LOAD(key)                                                                                                      \
    do {                                                                                                               \
        events.clear();                                                                                                \
        store->loadMessages(key);                                                                                      \
        UNTIL(QStringLiteral("messagesChanged:") + (key));                                                             \
    } while (false)

class StoreTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    Store *store = nullptr;
    Session *session = nullptr;
    QJsonObject fixture;
    QStringList events; // the store's signals, in order
    QStringList states; // the chat list's states, in order

    void signIn(const QString &user) { ServiceLogin::signIn(service, user); }

    QList<TestService::Request> olderRequests(const QString &chat) const
    {
        QList<TestService::Request> out;
        for (const TestService::Request &r : service.requests("GET", QStringLiteral("/api/chats/{id}/messages"))) {
            if (r.segments().value(2) == chat && !r.queryValue(QStringLiteral("before")).isEmpty())
                out.append(r);
        }
        return out;
    }

    // A reply body in the service's form: a page, newest first.
    QByteArray pageBody(const QString &chat, const QStringList &ids) const
    {
        QJsonArray page;
        for (const QJsonValue &v : fixture.value(QStringLiteral("messages")).toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value(QStringLiteral("chatId")).toString() == chat
                && ids.contains(m.value(QStringLiteral("id")).toString()))
                page.prepend(m);
        }
        return QJsonDocument(page).toJson(QJsonDocument::Compact);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(ServiceLogin::start(service));
        QString problem;
        const QString file = QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/store.json");
        QVERIFY2(service.loadFixtures(file, &problem), qPrintable(problem));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        fixture = QJsonDocument::fromJson(f.readAll()).object();

        session = Session::get();
        store = Store::get();
        connect(store, &Store::chatsChanged, this, [this] { events << QStringLiteral("chatsChanged"); });
        connect(store, &Store::topicsChanged, this,
            [this](const QString &g) { events << QStringLiteral("topicsChanged:") + g; });
        connect(store, &Store::foldersChanged, this, [this] { events << QStringLiteral("foldersChanged"); });
        connect(store, &Store::meChanged, this, [this] { events << QStringLiteral("meChanged"); });
        connect(store, &Store::messagesChanged, this,
            [this](const QString &k) { events << QStringLiteral("messagesChanged:") + k; });
        connect(store, &Store::typingChanged, this,
            [this](const QString &c) { events << QStringLiteral("typingChanged:") + c; });
        connect(store, &Store::remoteDraft, this,
            [this](const QString &c, const QString &) { events << QStringLiteral("remoteDraft:") + c; });
        connect(store, &Store::incoming, this,
            [this](const Chat &c, const Message &) { events << QStringLiteral("incoming:") + c.id; });
        connect(store, &Store::effectArrived, this, [this](const QString &c, const QString &, const QString &, bool) {
            events << QStringLiteral("effectArrived:") + c;
        });
        connect(store, &Store::problem, this, [this](const QString &t) { events << QStringLiteral("problem:") + t; });
        connect(store, &Store::chatsStateChanged, this,
            [this] { states << QStringLiteral("chatsState:%1").arg(int(store->chatsState())); });
        // Nothing in these tests waits for a timer: the sweep and the flush are run by hand.
        store->sweepTimer.stop();
    }

    void init()
    {
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        store->clear();
        store->setClock({});
        service.seed(fixture);
        signIn(kMe);
        service.clearLog();
        events.clear();
        states.clear();
    }

    // ---------------------------------------------------------------- chats and topics

    // Lookups by id stay right whatever writes the list: reorders, a new
    // list of the same size, an entry replaced in place, removals, an id
    // listed twice.
    void chatLookupFollowsEveryWrite()
    {
        auto chat = [](const QString &id, const QString &name = QString()) {
            Chat c;
            c.id = id;
            c.name = name;
            return c;
        };
        ChatVector &chats = store->chats;
        chats = {chat("a"), chat("b"), chat("c")};
        QCOMPARE(store->chat("b"), &chats.at(1));

        std::swap(chats[0], chats[2]);
        QCOMPARE(store->chat("a"), &chats.at(2));
        QCOMPARE(store->chat("c"), &chats.at(0));

        chats = {chat("x"), chat("y"), chat("z")};
        QVERIFY(!store->chat("a"));
        QCOMPARE(store->chat("y"), &chats.at(1));

        chats[1] = chat("w");
        QVERIFY(!store->chat("y"));
        QCOMPARE(store->chat("w"), &chats.at(1));

        chats.removeAt(0);
        QVERIFY(!store->chat("x"));
        QCOMPARE(store->find("z"), &chats[1]);

        chats = {chat("d", "first"), chat("e"), chat("d", "second")};
        QCOMPARE(store->chat("d")->name, QStringLiteral("first"));
        chats.removeFirst();
        QCOMPARE(store->chat("d")->name, QStringLiteral("second"));
        chats.clear();
        QVERIFY(!store->chat("d"));
    }

    // Incoming messages move their chats one at a time, over a long run
    // (more moves than the index logs before it is made anew): after each,
    // the list is what a stable sort gives, every id finds its own entry,
    // and a copy of the list someone held is untouched.
    void incomingMovesKeepOrderAndLookups()
    {
        const QDateTime base(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
        constexpr int kChats = 40;
        ChatVector &chats = store->chats;
        chats.clear();
        for (int i = 0; i < kChats; ++i) {
            Chat c = Chat::parse(
                {{"id", QStringLiteral("m-%1").arg(i)}, {"type", "Group"}, {"name", QStringLiteral("Чат %1").arg(i)}},
                kMe);
            c.hasLast = true;
            c.lastMessage.time = base.addSecs(-60 * i);
            chats.append(c);
        }
        chats[5].isPinned = true;
        chats[5].pinnedAt = base;
        store->sortChats();
        const ChatVector held = chats;
        const QStringList heldIds = idsOf(held);
        std::vector<int> spots{kChats - 1, 1, 0, 20, 39, 2, 30, 10};
        for (int n = 0; n < 1100; ++n) {
            const int at = spots[size_t(n) % spots.size()] % int(chats.size());
            const QString id = chats.at(at).id;
            // Mostly newer than everything; every fifth older than before,
            // every seventh as old as the chat at the place it lands on.
            QDateTime when = base.addSecs(n + 1);
            if (n % 5 == 4)
                when = chats.at(at).lastMessage.time.addSecs(-90);
            else if (n % 7 == 6)
                when = chats.at(std::min(at + 3, kChats - 1)).lastMessage.time;
            QList<Chat> expected = chats.toList();
            expected[at].lastMessage.time = when;
            std::stable_sort(expected.begin(), expected.end(), [](const Chat &a, const Chat &b) {
                auto time = [](const Chat &c) { return Store::timeKey(c.isPinned ? c.pinnedAt : c.lastMessage.time); };
                if (a.isPinned != b.isPinned)
                    return a.isPinned;
                return time(a) > time(b);
            });
            store->onEvent(QStringLiteral("ReceiveMessage"),
                {QJsonObject{{"id", QStringLiteral("x-%1").arg(n)}, {"chatId", id}, {"senderId", "u-peer"},
                    {"content", "ещё"}, {"sentAt", when.toString(Qt::ISODateWithMs)}}});
            QCOMPARE(idsOf(chats), idsOf(expected));
            for (qsizetype i = 0; i < chats.size(); ++i)
                QVERIFY2(store->chat(chats.at(i).id) == &chats.at(i), qPrintable(chats.at(i).id));
        }
        QCOMPARE(idsOf(held), heldIds);
        for (const Chat &c : held)
            QCOMPARE(c.unreadCount, 0);
        chats.clear();
    }

    void chatOrderAndTopics()
    {
        store->loadChats();
        UNTIL(QStringLiteral("topicsChanged:g-forum"));
        // The chat list first, then the topics of the one forum group.
        QCOMPARE(events, QStringList({QStringLiteral("chatsChanged"), QStringLiteral("topicsChanged:g-forum")}));

        QStringList expected;
        for (const QJsonValue &v : fixture.value(QStringLiteral("expectedOrder")).toArray())
            expected.append(v.toString());
        QCOMPARE(expected.size(), 120);
        QCOMPARE(idsOf(store->chats), expected);

        // The general topic (the group's own id) first and renamed, the rest
        // by creation; equal times keep the service's order.
        const QList<Chat> &topics = store->topics.value(QStringLiteral("g-forum"));
        QCOMPARE(idsOf(topics), QStringList({"g-forum", "t-forum-2", "t-forum-1", "t-forum-3"}));
        QCOMPARE(topics.first().name, QStringLiteral("Общее"));

        // Lookups: the chat list answers for the group's id, a topic for its own.
        QVERIFY(store->chat(QStringLiteral("g-forum"))->parentChatId.isEmpty());
        QCOMPARE(store->chat(QStringLiteral("g-forum"))->name, QStringLiteral("Форум"));
        QCOMPARE(store->chat(QStringLiteral("t-forum-1"))->name, QStringLiteral("Первая"));
        QVERIFY(!store->chat(QStringLiteral("nope")));

        store->rollUp(QStringLiteral("g-forum"));
        QCOMPARE(store->chat(QStringLiteral("g-forum"))->unreadCount, 2 + 1 + 4 + 0);
        store->rollUp(QStringLiteral("c-49")); // no topic list: unchanged
        QCOMPARE(store->chat(QStringLiteral("c-49"))->unreadCount, 0);

        // Writing through find() never reaches a copy of the list someone holds.
        const ChatVector held = store->chats;
        store->find(QStringLiteral("c-49"))->unreadCount = 99;
        store->find(QStringLiteral("t-forum-1"))->unreadCount = 99;
        QCOMPARE(store->chat(QStringLiteral("c-49"))->unreadCount, 99);
        QCOMPARE(store->chat(QStringLiteral("t-forum-1"))->unreadCount, 99);
        for (const Chat &c : held)
            QVERIFY(c.unreadCount != 99);

        // Without the chat-list entry the general topic is still never answered.
        store->chats.removeIf([](const Chat &c) { return c.id == QLatin1String("g-forum"); });
        QVERIFY(!store->chat(QStringLiteral("g-forum")));
        QVERIFY(!store->find(QStringLiteral("g-forum")));
    }

    void sortChats_data()
    {
        QTest::addColumn<QString>("json"); // chats in their current order
        QTest::addColumn<QStringList>("order");

        QTest::newRow("pinned without a time after pinned with one, before the rest")
            << R"([{"id":"u","lastMessage":{"id":"m","sentAt":"2026-12-10T00:00:00Z"}},
                   {"id":"p0","isPinned":true},
                   {"id":"p1","isPinned":true,"pinnedAt":"2026-01-01T00:00:00Z"},
                   {"id":"p2","isPinned":true,"pinnedAt":"2026-02-01T00:00:00Z"}])"
            << QStringList({"p2", "p1", "p0", "u"});
        QTest::newRow("equal creation times keep their order")
            << R"([{"id":"b","createdAt":"2026-05-01T00:00:00Z"},{"id":"a","createdAt":"2026-05-01T00:00:00Z"},
                   {"id":"c","createdAt":"2026-06-01T00:00:00Z"},{"id":"d","createdAt":"2026-05-01T00:00:00Z"}])"
            << QStringList({"c", "b", "a", "d"});
        QTest::newRow("the last message counts over creation; no time sinks") << R"([{"id":"none"},
                   {"id":"old","createdAt":"2026-12-01T00:00:00Z","lastMessage":{"id":"m1","sentAt":"2026-01-01T00:00:00Z"}},
                   {"id":"new","createdAt":"2020-01-01T00:00:00Z","lastMessage":{"id":"m2","sentAt":"2026-03-01T00:00:00Z"}},
                   {"id":"made","createdAt":"2026-02-01T00:00:00Z"}])" << QStringList({"new", "made", "old", "none"});
        QTest::newRow("a last message without an id does not count")
            << R"([{"id":"a","createdAt":"2026-01-01T00:00:00Z","lastMessage":{"sentAt":"2026-12-01T00:00:00Z"}},
                   {"id":"b","createdAt":"2026-02-01T00:00:00Z"}])"
            << QStringList({"b", "a"});
    }

    void sortChats()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, order);
        store->chats.clear();
        for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array())
            store->chats.append(Chat::parse(v.toObject(), kMe));
        store->sortChats();
        QCOMPARE(idsOf(store->chats), order);
        QVERIFY(events.isEmpty()); // the caller announces
    }

    // ---------------------------------------------------------------- pages

    void pages_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("olderPages"); // older-page requests until the start is reached

        QTest::newRow("49: short first page, nothing older asked") << "c-49" << 49 << 0;
        QTest::newRow("50: full first page, one empty older page") << "c-50" << 50 << 1;
        QTest::newRow("120: two older pages, the second short") << "c-120" << 120 << 2;
    }

    void pages()
    {
        QFETCH(QString, chat);
        QFETCH(int, total);
        QFETCH(int, olderPages);

        LOAD(chat);
        const int first = std::min(total, 50);
        QCOMPARE(idsOf(store->messages(chat)), history(chat, total - first + 1, total));
        QCOMPARE(store->noOlder.contains(chat), total < 50);

        for (int i = 0; i < 5 && !store->noOlder.contains(chat); ++i) {
            const QString anchor = store->messages(chat).first().sentAt;
            events.clear();
            store->loadOlder(chat);
            QVERIFY(store->loadingOlder.contains(chat));
            UNTIL(QStringLiteral("messagesChanged:") + chat);
            QVERIFY(!store->loadingOlder.contains(chat));
            // The anchor is the oldest message's time exactly as the service wrote it.
            QVERIFY(!olderRequests(chat).isEmpty());
            QCOMPARE(olderRequests(chat).last().queryValue(QStringLiteral("before")), anchor);
        }
        QVERIFY(store->noOlder.contains(chat));
        QCOMPARE(olderRequests(chat).size(), olderPages);
        QCOMPARE(idsOf(store->messages(chat)), history(chat, 1, total));

        // Once the start is known nothing more is asked for.
        store->loadOlder(chat);
        QVERIFY(!store->loadingOlder.contains(chat));
        ServiceLogin::settle();
        QCOMPARE(olderRequests(chat).size(), olderPages);
    }

    void olderPageOverlapping()
    {
        LOAD(QStringLiteral("c-120")); // m071..m120
        // The service answers with m060..m080: eleven of them are new.
        service.fail("GET", QStringLiteral("/api/chats/c-120/messages"), 200,
            pageBody(QStringLiteral("c-120"), history(QStringLiteral("c-120"), 60, 80)), 1);
        events.clear();
        store->loadOlder(QStringLiteral("c-120"));
        UNTIL(QStringLiteral("messagesChanged:c-120"));
        QCOMPARE(idsOf(store->messages(QStringLiteral("c-120"))), history(QStringLiteral("c-120"), 60, 120));
        QVERIFY(store->noOlder.contains(QStringLiteral("c-120"))); // 21 < 50
    }

    void olderPageInFlight()
    {
        const QString key = QStringLiteral("c-120");
        LOAD(key);
        service.hold("GET", QStringLiteral("/api/chats/c-120/messages"), 1);
        store->loadOlder(key);
        QTRY_COMPARE(service.held(), 1);
        store->loadOlder(key); // sends nothing while the first is out

        // Another request after the second call has gone through and back.
        events.clear();
        store->loadMe();
        UNTIL(QStringLiteral("meChanged"));
        QCOMPARE(olderRequests(key).size(), 1);

        service.release();
        UNTIL(QStringLiteral("messagesChanged:") + key);
        QVERIFY(store->loadingOlder.isEmpty());
        QCOMPARE(store->messages(key).size(), 100);

        // A failed older page releases the key and changes nothing else.
        service.fail("GET", QStringLiteral("/api/chats/c-120/messages"), 500, QByteArray(), 1);
        events.clear();
        store->loadOlder(key);
        QTRY_VERIFY(store->loadingOlder.isEmpty());
        ServiceLogin::settle();
        QCOMPARE(store->messages(key).size(), 100);
        QVERIFY(events.isEmpty());
    }

    void pendingEchoSurvivesReload()
    {
        const QString key = QStringLiteral("c-49");
        LOAD(key);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store->upsertMessage(
            key, localEcho(QStringLiteral("local-1"), QStringLiteral("ещё в пути"), now.addSecs(-60)), true);
        // A confirmed message newer than the echo still goes before it.
        store->upsertMessage(
            key, confirmed(QStringLiteral("srv-1"), QStringLiteral("u-040"), QStringLiteral("x"), now), true);
        QStringList ids = idsOf(store->messages(key));
        QCOMPARE(ids.mid(ids.size() - 2), QStringList({"srv-1", "local-1"}));

        LOAD(key);
        ids = idsOf(store->messages(key));
        QCOMPARE(ids.size(), 50);
        QCOMPARE(ids.mid(0, 49), history(key, 1, 49)); // srv-1 is not on the service
        QCOMPARE(ids.last(), QStringLiteral("local-1"));
        QVERIFY(store->messages(key).last().pending);
    }

    void upsertMessage()
    {
        const QString key = QStringLiteral("k");
        const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-12-01T10:00:00Z"), Qt::ISODate);
        store->messageLists.insert(key,
            {
                confirmed(QStringLiteral("a"), QStringLiteral("u-040"), QStringLiteral("a"), t0),
                confirmed(QStringLiteral("b"), QStringLiteral("u-040"), QStringLiteral("b"), t0.addSecs(60)),
                localEcho(QStringLiteral("local-1"), QStringLiteral("привет"), t0.addSecs(120)),
                localEcho(QStringLiteral("local-2"), QStringLiteral("привет"), t0.addSecs(130)),
            });

        // Another user's message with the same text never takes an echo's place.
        store->upsertMessage(key,
            confirmed(QStringLiteral("x"), QStringLiteral("u-040"), QStringLiteral("привет"), t0.addSecs(60)), true);
        QCOMPARE(
            idsOf(store->messages(key)), QStringList({"a", "b", "x", "local-1", "local-2"})); // after the equal time

        // The own copy from the service replaces the first echo with that text.
        store->upsertMessage(
            key, confirmed(QStringLiteral("s1"), kMe, QStringLiteral("привет"), t0.addSecs(300)), true);
        QCOMPARE(idsOf(store->messages(key)), QStringList({"a", "b", "x", "s1", "local-2"}));
        // Without matching it is inserted instead.
        store->upsertMessage(
            key, confirmed(QStringLiteral("s2"), kMe, QStringLiteral("привет"), t0.addSecs(30)), false);
        QCOMPARE(idsOf(store->messages(key)), QStringList({"a", "s2", "b", "x", "s1", "local-2"}));
        // A replaced message keeps its place even with a new time.
        store->upsertMessage(
            key, confirmed(QStringLiteral("a"), QStringLiteral("u-040"), QStringLiteral("a2"), t0.addDays(1)), true);
        QCOMPARE(idsOf(store->messages(key)).first(), QStringLiteral("a"));
        QCOMPARE(store->messages(key).first().content, QStringLiteral("a2"));
        QCOMPARE(events, QStringList(4, QStringLiteral("messagesChanged:k")));

        // A list out of order (replaced times) is put in order on the next insertion.
        store->upsertMessage(
            key, confirmed(QStringLiteral("y"), QStringLiteral("u-040"), QStringLiteral("y"), t0.addSecs(10)), true);
        QCOMPARE(idsOf(store->messages(key)), QStringList({"y", "s2", "b", "x", "s1", "a", "local-2"}));
    }

    // ---------------------------------------------------------------- comment threads

    void commentThread_data()
    {
        QTest::addColumn<bool>("channelLoaded");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("with its post") << true << QStringList({"c-chan-01-p1", "cm-1", "cm-2", "cm-3"});
        QTest::newRow("without its post") << false << QStringList({"cm-1", "cm-2", "cm-3"});
    }

    void commentThread()
    {
        QFETCH(bool, channelLoaded);
        QFETCH(QStringList, ids);
        const QString channel = QStringLiteral("c-chan-01");
        const QString key = Store::commentsKey(channel, QStringLiteral("c-chan-01-p1"));
        QCOMPARE(key, QStringLiteral("c:c-chan-01:c-chan-01-p1"));
        if (channelLoaded)
            LOAD(channel);

        events.clear();
        store->loadMessages(key);
        QVERIFY(store->noOlder.contains(key)); // at once: a thread is loaded whole
        UNTIL(QStringLiteral("messagesChanged:") + key);
        const QList<Message> &thread = store->messages(key);
        QCOMPARE(idsOf(thread), ids);
        QCOMPARE(thread.first().isRoot, channelLoaded);
        QVERIFY(!store->messages(channel).isEmpty() == channelLoaded);
        if (channelLoaded)
            QVERIFY(!store->messages(channel).first().isRoot); // the channel's own copy stays as it was

        const Message &second = thread.at(thread.size() - 2); // cm-2
        QCOMPARE(second.senderUsername, QStringLiteral("Анна 1"));
        QCOMPARE(second.senderAvatarUrl, QStringLiteral("/media/a1.png"));
        QCOMPARE(thread.at(thread.size() - 3).senderUsername, QStringLiteral("user002")); // no display name

        store->loadOlder(key);
        ServiceLogin::settle();
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats/{id}/messages")).size(), channelLoaded ? 1 : 0);
    }

    // ---------------------------------------------------------------- contact names

    void contactNames()
    {
        store->loadChats();
        UNTIL(QStringLiteral("topicsChanged:g-forum"));
        events.clear();
        store->loadContactNames();
        UNTIL(QStringLiteral("chatsChanged"));

        // The own id, blank names and non-strings are left out; names are trimmed.
        const QHash<QString, QString> expected{{QStringLiteral("u-001"), QStringLiteral("Мама")},
            {QStringLiteral("u-sasha1"), QStringLiteral("Саша с работы")}};
        QCOMPARE(store->contactNames, expected);
        QCOMPARE(store->chat(QStringLiteral("c-dm-001"))->title(kMe), QStringLiteral("Мама"));
        QCOMPARE(store->chat(QStringLiteral("t-forum-2"))->members.value(QStringLiteral("u-001")).displayName,
            QStringLiteral("Мама"));

        // Two people called "Саша": only the one with the saved name gets it.
        const Chat *namesake = store->chat(QStringLiteral("c-namesake"));
        QCOMPARE(namesake->members.value(QStringLiteral("u-sasha1")).displayName, QStringLiteral("Саша с работы"));
        QCOMPARE(namesake->members.value(QStringLiteral("u-sasha2")).displayName, QStringLiteral("Саша"));
        QCOMPARE(store->shownName(QStringLiteral("u-sasha1"), QStringLiteral("Саша")), QStringLiteral("Саша с работы"));
        QCOMPARE(store->shownName(QStringLiteral("u-sasha2"), QStringLiteral("Саша")), QStringLiteral("Саша"));
        QCOMPARE(store->shownName(QString(), QStringLiteral("Саша")), QStringLiteral("Саша"));
        QCOMPARE(store->shownName(QStringLiteral("u-040"), QStringLiteral(" Лев 40 ")), QStringLiteral(" Лев 40 "));

        // The same names again change nothing.
        events.clear();
        store->loadContactNames();
        store->loadMe();
        UNTIL(QStringLiteral("meChanged"));
        ServiceLogin::settle();
        QCOMPARE(events, QStringList({QStringLiteral("meChanged")}));

        // A chat list loaded later carries the names at once.
        store->loadChats();
        UNTIL(QStringLiteral("chatsChanged"));
        QCOMPARE(store->chat(QStringLiteral("c-dm-001"))->title(kMe), QStringLiteral("Мама"));
    }

    // ---------------------------------------------------------------- drafts across a reload

    void draftAcrossReload_data()
    {
        QTest::addColumn<qint64>("editedAgo"); // -1: never edited here
        QTest::addColumn<bool>("uploadPending");
        QTest::addColumn<bool>("keepsLocal");
        QTest::newRow("edited 3 s before") << qint64(3000) << false << true;
        QTest::newRow("edited 4.999 s before") << qint64(4999) << false << true;
        QTest::newRow("edited 5 s before") << qint64(5000) << false << false;
        QTest::newRow("edited 6 s before") << qint64(6000) << false << false;
        QTest::newRow("edited 6 s before, upload pending") << qint64(6000) << true << true;
        QTest::newRow("never edited here") << qint64(-1) << false << false;
    }

    void draftAcrossReload()
    {
        QFETCH(qint64, editedAgo);
        QFETCH(bool, uploadPending);
        QFETCH(bool, keepsLocal);
        const QString id = QStringLiteral("c-dm-001");
        const QString local = QStringLiteral("мой черновик");
        const qint64 t = 1'800'000'000'000;
        store->setClock([t] { return t; });
        // The service's drafts as the fixture has them: nothing an earlier
        // row left to upload reaches it.
        store->pendingDrafts.clear();
        store->draftTimer.stop();
        ServiceLogin::settle();
        service.data().remove(QStringLiteral("drafts"));

        store->loadChats();
        UNTIL(QStringLiteral("chatsChanged"));
        QCOMPARE(store->draft(id), QStringLiteral("черновик сервера"));
        store->find(id)->draft = local;
        if (editedAgo >= 0)
            store->draftEditedAt.insert(id, t - editedAgo);
        if (uploadPending)
            store->pendingDrafts.insert(id, local);

        events.clear();
        store->loadChats();
        UNTIL(QStringLiteral("chatsChanged"));
        QCOMPARE(store->draft(id), keepsLocal ? local : QStringLiteral("черновик сервера"));
        QCOMPARE(store->draft(QStringLiteral("c-dm-002")), QStringLiteral("второй черновик сервера"));
    }

    // ---------------------------------------------------------------- account change

    void clearDropsLateReplies()
    {
        // A full account: chats, topics, names, pages, bookkeeping.
        store->loadChats();
        UNTIL(QStringLiteral("topicsChanged:g-forum"));
        store->loadContactNames();
        LOAD(QStringLiteral("c-120"));
        ServiceLogin::settle();
        store->draftEditedAt.insert(QStringLiteral("c-dm-001"), 1);
        store->pendingDrafts.insert(QStringLiteral("c-dm-001"), QStringLiteral("x"));
        store->draftTimer.start();
        store->readMarks.insert(QStringLiteral("c-dm-001"), QStringLiteral("m"));
        store->typers[QStringLiteral("c-dm-001")].insert(QStringLiteral("u-001"), 1);
        QVERIFY(!store->contactNames.isEmpty());

        // Requests of every loader, all still out when the account changes.
        session->userId.clear(); // so that a late profile could claim the session
        service.hold(QByteArray(), QStringLiteral("/api/**"));
        store->loadChats();
        store->loadMe();
        store->loadTopics(QStringLiteral("g-forum"));
        store->loadContactNames();
        store->loadMessages(QStringLiteral("c-49"));
        store->loadMessages(Store::commentsKey(QStringLiteral("c-chan-01"), QStringLiteral("c-chan-01-p1")));
        store->loadOlder(QStringLiteral("c-120"));
        store->loadMessages(QStringLiteral("c-dm-001"));
        // The chat list comes over a connection of its own; the rest share
        // six connections to one host, so the seventh of them waits in the
        // client and goes out after the account change.
        QTRY_COMPARE(service.held(), 7);

        events.clear();
        store->clear();
        QCOMPARE(events, QStringList({QStringLiteral("chatsChanged"), QStringLiteral("foldersChanged")}));
        QVERIFY(store->chats.isEmpty());
        QVERIFY(store->topics.isEmpty());
        QVERIFY(store->messageLists.isEmpty());
        QVERIFY(store->noOlder.isEmpty());
        QVERIFY(store->loadingOlder.isEmpty());
        QVERIFY(store->contactNames.isEmpty());
        QVERIFY(store->draftEditedAt.isEmpty());
        QVERIFY(store->pendingDrafts.isEmpty());
        QVERIFY(!store->draftTimer.isActive());
        QVERIFY(store->readMarks.isEmpty());
        QVERIFY(store->typers.isEmpty());
        QVERIFY(store->profile.id.isEmpty());
        QVERIFY(store->draft(QStringLiteral("c-dm-001")).isEmpty());
        QCOMPARE(store->shownName(QStringLiteral("u-001"), QStringLiteral("Анна 1")), QStringLiteral("Анна 1"));

        // The next account, whose id the session does not know yet.
        TestService::Tokens const two = service.issueTokens(QStringLiteral("u-two"));
        session->access = two.access;
        session->refresh = two.refresh;

        events.clear();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        QCOMPARE(events, QStringList());
        QVERIFY(store->chats.isEmpty());
        QVERIFY(store->topics.isEmpty());
        QVERIFY(store->messageLists.isEmpty());
        QVERIFY(store->loadingOlder.isEmpty());
        QVERIFY(store->contactNames.isEmpty());
        QVERIFY(store->profile.id.isEmpty());
        QVERIFY(session->userId.isEmpty());

        // Its own loads fill the store with its own data only.
        store->loadMe();
        store->loadChats();
        UNTIL(QStringLiteral("chatsChanged"));
        UNTIL(QStringLiteral("meChanged"));
        QCOMPARE(idsOf(store->chats), QStringList({QStringLiteral("c-two-only")}));
        QCOMPARE(session->userId, QStringLiteral("u-two"));
    }

    void staleOlderPageLeavesTheNewOneAlone()
    {
        const QString key = QStringLiteral("c-120");
        LOAD(key);
        // The first account's older page is answered late...
        service.delay("GET", QStringLiteral("/api/chats/c-120/messages"), 800, 1);
        store->loadOlder(key);
        store->clear();

        // ...after the next account asked for the same page itself.
        LOAD(key);
        service.hold("GET", QStringLiteral("/api/chats/c-120/messages"), 1);
        store->loadOlder(key);
        QTRY_COMPARE(service.held(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(Api::get()->net()->findChildren<QNetworkReply *>().size(), 1, 10000);
        QVERIFY(store->loadingOlder.contains(key)); // still the new request's
        QCOMPARE(store->messages(key).size(), 50);  // the late page went nowhere
        store->loadOlder(key);
        events.clear();
        store->loadMe(); // a round trip after the call above
        UNTIL(QStringLiteral("meChanged"));
        QCOMPARE(olderRequests(key).size(), 2); // the late one and the new one, nothing more

        events.clear();
        service.release();
        UNTIL(QStringLiteral("messagesChanged:") + key);
        QCOMPARE(idsOf(store->messages(key)), history(key, 21, 120));
        QVERIFY(store->loadingOlder.isEmpty());
    }

    void loadMe()
    {
        session->userId.clear();
        store->loadMe();
        UNTIL(QStringLiteral("meChanged"));
        QCOMPARE(store->profile.id, kMe);
        QCOMPARE(store->profile.displayName, QStringLiteral("Я Тестов"));
        QCOMPARE(store->phone, QStringLiteral("+79990001122"));
        QCOMPARE(session->userId, kMe);
        QCOMPARE(store->me(), kMe);
    }

    // ---------------------------------------------------------------- failures

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("chat list, 500") << "/api/chats" << 500 << "Сервер не отвечает, попробуйте позже";
        QTest::newRow("page, 403") << "/api/chats/c-49/messages" << 403 << "Не получилось (403)";
        QTest::newRow("thread, 404") << "/api/chats/c-chan-01/messages/c-chan-01-p1/comments" << 404
                                     << "Не получилось (404)";
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, notice);
        const QString key = Store::commentsKey(QStringLiteral("c-chan-01"), QStringLiteral("c-chan-01-p1"));
        store->loadChats();
        UNTIL(QStringLiteral("chatsChanged"));
        LOAD(QStringLiteral("c-49"));
        LOAD(key);

        service.fail(QByteArray(), path, status, QByteArray(), 1);
        events.clear();
        store->loadChats();
        store->loadMessages(QStringLiteral("c-49"));
        store->loadMessages(key);
        ServiceLogin::settle();
        QCOMPARE(events.filter(QStringLiteral("problem:")), QStringList({QStringLiteral("problem:") + notice}));
        // What failed keeps what it had.
        QCOMPARE(store->chats.size(), 120);
        QCOMPARE(store->messages(QStringLiteral("c-49")).size(), 49);
        QCOMPARE(store->messages(key).size(), 3);
    }

    // ---------------------------------------------------------------- keys, paths, timers

    void isComments_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("thread");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("post");
        QTest::newRow("thread") << "c:chan:post" << true << "chan"
                                << "post";
        QTest::newRow("empty parts") << "c::" << true << ""
                                     << "";
        QTest::newRow("two parts") << "c:chan" << false << "-"
                                   << "-";
        QTest::newRow("four parts") << "c:a:b:c" << false << "-"
                                    << "-";
        QTest::newRow("capital C") << "C:chan:post" << false << "-"
                                   << "-";
        QTest::newRow("a chat id") << "c-chan-01" << false << "-"
                                   << "-";
    }

    void isComments()
    {
        QFETCH(QString, key);
        QFETCH(bool, thread);
        QFETCH(QString, chat);
        QFETCH(QString, post);
        QString c = QStringLiteral("-");
        QString p = QStringLiteral("-");
        QCOMPARE(Store::isComments(key, &c, &p), thread);
        QCOMPARE(c, chat);
        QCOMPARE(p, post);
        QCOMPARE(Store::isComments(key), thread);
    }

    void unloadedKeys()
    {
        // Every key without a list shares one empty list; looking never creates one.
        QCOMPARE(&store->messages(QStringLiteral("a")), &store->messages(QStringLiteral("b")));
        store->loadOlder(QStringLiteral("a"));
        QVERIFY(store->messageLists.isEmpty());
        QVERIFY(store->loadingOlder.isEmpty());

        // A chat whose list went away while its older page was out gets none back.
        LOAD(QStringLiteral("c-120"));
        service.hold("GET", QStringLiteral("/api/chats/c-120/messages"), 1);
        store->loadOlder(QStringLiteral("c-120"));
        QTRY_COMPARE(service.held(), 1);
        store->messageLists.remove(QStringLiteral("c-120"));
        events.clear();
        service.release();
        ServiceLogin::settle();
        QVERIFY(!store->messageLists.contains(QStringLiteral("c-120")));
        QVERIFY(store->loadingOlder.isEmpty());
        QVERIFY(events.isEmpty());
    }

    void idsGoIntoPathsAsOneSegment()
    {
        const QString odd = QStringLiteral("x/../y?z=1#&");
        store->loadMessages(odd);
        store->loadTopics(odd);
        store->pendingDrafts.insert(odd, QStringLiteral("черновик"));
        store->flushDrafts();
        QVERIFY(store->pendingDrafts.isEmpty());
        ServiceLogin::settle();
        const QList<TestService::Request> &log = service.log();
        QCOMPARE(log.size(), 3);
        QStringList shapes;
        for (const TestService::Request &r : log)
            shapes.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.segments().join(QLatin1Char('|'))
                + QLatin1Char('?') + QString::fromLatin1(r.query));
        shapes.sort();
        QCOMPARE(shapes,
            QStringList({"GET api|chats|" + odd + "|messages?limit=50", "GET api|chats|" + odd + "|topics?",
                "PATCH api|chats|" + odd + "|draft?"}));
        for (const TestService::Request &r : log) {
            if (r.method == "PATCH")
                QCOMPARE(r.json().value(QStringLiteral("text")).toString(), QStringLiteral("черновик"));
        }
    }

    // ---------------------------------------------------------------- chat-list reloads

    int chatRequests() const { return int(service.requests("GET", QStringLiteral("/api/chats")).size()); }

    void chatListReloadsCoalesce()
    {
        const QJsonObject unpinned{{QStringLiteral("chatId"), QStringLiteral("c-dm-001")}};
        // Twenty events asking for the list within one turn: one request.
        for (int i = 0; i < 20; ++i)
            store->onEvent(QStringLiteral("MessageUnpinned"), {unpinned});
        ServiceLogin::settle();
        QCOMPARE(chatRequests(), 1);
        QCOMPARE(store->chats.size(), 120);

        // Twenty more while one is out, each in a turn of its own: they wait
        // for it and then share one follow-up, which brings the newest list.
        service.clearLog();
        service.hold("GET", QStringLiteral("/api/chats"), 1);
        store->loadChats();
        QTRY_COMPARE(service.held(), 1);
        for (int i = 0; i < 20; ++i) {
            store->onEvent(QStringLiteral("MessageUnpinned"), {unpinned});
            QCoreApplication::processEvents();
        }
        QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
        chats.removeFirst();
        service.data().insert(QStringLiteral("chats"), chats);
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        QCOMPARE(chatRequests(), 2);
        QCOMPARE(store->chats.size(), 119);
    }

    void lateOlderChatListIsDropped()
    {
        qint64 t = 1'800'000'000'000;
        store->setClock([&t] { return t; });
        // The first request hangs and will answer an old list of three chats.
        QJsonArray old;
        for (const QJsonValue &v : service.data().value(QStringLiteral("chats")).toArray()) {
            if (old.size() < 3)
                old.append(v);
        }
        TestService::Fault hung;
        hung.method = "GET";
        hung.path = QStringLiteral("/api/chats");
        hung.hold = true;
        hung.status = 200;
        hung.body = QJsonDocument(old).toJson(QJsonDocument::Compact);
        hung.times = 1;
        service.fault(hung);
        service.hold("GET", QStringLiteral("/api/chats"), 1);
        store->loadChats();
        QTRY_COMPARE(service.held(), 1);

        // Asks while it is out wait for it, until it has been out too long.
        t += Store::kChatsStallMs - 1;
        store->loadChats();
        QCoreApplication::processEvents();
        QCOMPARE(chatRequests(), 1);
        t += 1;
        store->loadChats();
        QTRY_COMPARE(service.held(), 2);

        // Answered in reverse order: the newer list stays.
        QVERIFY(service.releaseLast(QStringLiteral("/api/chats")));
        UNTIL(QStringLiteral("chatsChanged"));
        QCOMPARE(store->chats.size(), 120);
        events.clear();
        QVERIFY(service.releaseLast(QStringLiteral("/api/chats")));
        ServiceLogin::settle();
        QCOMPARE(store->chats.size(), 120);
        QVERIFY(!events.contains(QStringLiteral("chatsChanged")));
        QCOMPARE(chatRequests(), 2); // and no follow-up: the newer one answered every ask
        store->setClock({});
    }

    // A long list is read on the thread pool: the store ends with what
    // reading the reply whole gives, and a reload frees the list it
    // replaces. A reading that ends after the account changed is dropped.
    void longChatListReadOffThread()
    {
        QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
        const QJsonObject model = chats.first().toObject();
        const QString pad(400, QChar(u'ж'));
        for (int i = 0; i < 400; ++i) {
            QJsonObject c = model;
            c.insert(QStringLiteral("id"), QStringLiteral("c-long-%1").arg(i));
            c.insert(QStringLiteral("description"), pad + QString::number(i));
            chats.append(c);
        }
        service.data().insert(QStringLiteral("chats"), chats);
        QByteArray body;
        Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/chats"), [&body](const Reply &r) {
            body = r.body;
        });
        QTRY_VERIFY(!body.isEmpty());
        QVERIFY(body.size() >= chatsparse::kParallelBytes);
        const auto lines = [](const auto &list) {
            QStringList out;
            for (const Chat &c : list) {
                out << QStringList{c.id, c.title(kMe), c.description, c.lastMessage.text,
                           QString::number(c.members.size()), QString::number(c.unreadCount)}
                           .join(u'/');
            }
            out.sort();
            return out;
        };
        const QStringList whole = lines(chatsparse::chats(QJsonDocument::fromJson(body).array(), kMe));
        QCOMPARE(whole.size(), 520);

        store->loadChats();
        UNTIL(QStringLiteral("chatsChanged"));
        QCOMPARE(lines(store->chats), whole);
        QCOMPARE(store->chatsState(), Store::ChatsState::Loaded);

        // Reloaded, a chat that changed is replaced and the one it replaces
        // freed (a long list's on the pool), and the new list is whole.
        const QString kept = store->chat(QStringLiteral("c-long-7"))->description;
        QVERIFY(!kept.isDetached());
        const qsizetype changedAt = chats.size() - 400 + 7;
        QJsonObject changed = chats.at(changedAt).toObject();
        QCOMPARE(changed.value(QStringLiteral("id")).toString(), QStringLiteral("c-long-7"));
        changed.insert(QStringLiteral("description"), pad + QStringLiteral("7 changed"));
        chats.replace(changedAt, changed);
        service.data().insert(QStringLiteral("chats"), chats);
        QStringList wholeAfter = whole;
        for (QString &line : wholeAfter) {
            if (line.startsWith(QStringLiteral("c-long-7/")))
                line.replace(u'/' + pad + QStringLiteral("7/"), u'/' + pad + QStringLiteral("7 changed/"));
        }
        wholeAfter.sort();
        QVERIFY(wholeAfter != whole);
        events.clear();
        store->loadChats();
        UNTIL(QStringLiteral("chatsChanged"));
        QCOMPARE(lines(store->chats), wholeAfter);
        QTRY_VERIFY(kept.isDetached());

        // An answer that lands after clear() belongs to the account before:
        // read, and dropped.
        service.hold("GET", QStringLiteral("/api/chats"), 1);
        store->loadChats();
        QTRY_COMPARE(service.held(), 1);
        QCOMPARE(Api::get()->readsInFlight(), 1);
        store->clear();
        events.clear();
        service.release();
        QTRY_COMPARE(Api::get()->readsInFlight(), 0);
        ServiceLogin::settle();
        QVERIFY(store->chats.isEmpty());
        QVERIFY(!events.contains(QStringLiteral("chatsChanged")));
    }

    // A long first load shows its leading chats before the rest is read,
    // and the rest once they are drawn (or after a short while). Only a
    // first load, only when they come in the chat order, and never as a
    // list left standing after a failure.
    void firstScreenOfALongFirstLoad()
    {
        const QString pad(400, QChar(u'ж'));
        const auto longList = [&pad](bool latestFirst) {
            QJsonArray list;
            const QDateTime base(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
            for (int i = 0; i < 600; ++i) {
                const QString id = QStringLiteral("c-%1").arg(i, 3, 10, QLatin1Char('0'));
                const QDateTime t = base.addSecs(60 * (latestFirst ? -i : i));
                list.append(QJsonObject{{"id", id}, {"type", "Group"}, {"name", id}, {"description", pad},
                    {"members", QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я"}}}},
                    {"createdAt", "2026-11-01T12:00:00.000Z"},
                    {"lastMessage",
                        QJsonObject{{"id", id + "-m"}, {"chatId", id}, {"senderId", kMe}, {"content", id},
                            {"sentAt", t.toString(Qt::ISODateWithMs)}}}});
            }
            return list;
        };
        const QJsonArray inOrder = longList(true);
        QStringList leading;
        for (int i = 0; i < Store::kFirstScreenChats; ++i)
            leading << inOrder.at(i).toObject().value(QStringLiteral("id")).toString();
        QList<QStringList> seen; // the ids at each change, and whether they were a first screen
        QList<bool> partial;
        const auto watch = connect(store, &Store::chatsChanged, this, [&] {
            seen << idsOf(store->chats);
            partial << store->firstScreenOnly();
        });
        const auto load = [&](const QJsonArray &chats) {
            store->clear();
            service.data().insert(QStringLiteral("chats"), chats);
            seen.clear();
            partial.clear();
            store->loadChats();
        };

        load(inOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        QCOMPARE(seen.first(), leading);
        QVERIFY(partial.first());
        QCOMPARE(store->chatsState(), Store::ChatsState::Unloaded);
        store->firstScreenShown();
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 10000);
        QCOMPARE(partial, QList<bool>({true, false}));
        QCOMPARE(store->chats.size(), 600);
        QCOMPARE(store->chats.first().description, pad);
        QCOMPARE(chatRequests(), 1);

        // Not drawn (no list on screen): the rest comes all the same.
        load(inOrder);
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 10000);
        QCOMPARE(partial, QList<bool>({true, false}));
        QCOMPARE(seen.last().size(), 600);

        // A reload of a list on hand replaces it at once.
        seen.clear();
        partial.clear();
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(partial, QList<bool>({false}), 10000);
        QCOMPARE(seen.first().size(), 600);

        // Leading chats out of the chat order are not the list's top.
        load(longList(false));
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 10000);
        QCOMPARE(partial, QList<bool>({false}));
        QCOMPARE(store->chats.first().id, QStringLiteral("c-599"));

        // A list that breaks after its first screen: the failure shows, and
        // the retry brings the whole list.
        QByteArray broken = QJsonDocument(inOrder).toJson(QJsonDocument::Compact);
        broken.chop(broken.size() - broken.lastIndexOf('}'));
        broken.append(",{oops");
        service.fail("GET", QStringLiteral("/api/chats"), 200, broken, 1);
        load(inOrder);
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Failed, 10000);
        QCOMPARE(partial, QList<bool>({true, false}));
        QVERIFY(store->chats.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 20000);
        QCOMPARE(store->chats.size(), 600);
        disconnect(watch);
    }

    // A reload of a long list keeps the chats it brought back unchanged (the
    // very objects held before: the copies just read are freed instead), and
    // takes the fresh ones where anything differs, also where only the held
    // chat was changed here. The comparing is nobody's wait: a chat written
    // here right after the new list showed keeps what was written.
    void reloadKeepsUnchangedChats()
    {
        QJsonArray list;
        for (int i = 0; i < 600; ++i) {
            const QString id = QStringLiteral("c-%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString peer = QStringLiteral("u-%1").arg(i, 3, 10, QLatin1Char('0'));
            list.append(QJsonObject{{"id", id}, {"type", "Direct"}, {"name", ""}, {"unreadCount", i % 3},
                {"members",
                    QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я"}},
                        QJsonObject{{"id", peer}, {"displayName", "Собеседник " + id}, {"username", peer}}}},
                {"createdAt", "2026-11-01T12:00:00.000Z"},
                {"lastMessage",
                    QJsonObject{{"id", id + "-m"}, {"chatId", id}, {"senderId", peer}, {"content", "привет " + id},
                        {"sentAt", QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC)
                                       .addSecs(-60 * i)
                                       .toString(Qt::ISODateWithMs)}}}});
        }
        store->clear();
        service.data().insert(QStringLiteral("chats"), list);
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 10000);
        QCOMPARE(store->chats.size(), 600);
        QHash<QString, const Chat *> before;
        for (const Chat &c : store->chats)
            before.insert(c.id, &c);

        // One chat renamed on the service, one with a new last message (the
        // chats above it move down a place), one read here only.
        QJsonObject renamed = list.at(7).toObject();
        QJsonArray members = renamed.value(QStringLiteral("members")).toArray();
        QJsonObject peer = members.at(1).toObject();
        peer.insert(QStringLiteral("displayName"), QStringLiteral("Новое имя"));
        members.replace(1, peer);
        renamed.insert(QStringLiteral("members"), members);
        list.replace(7, renamed);
        QJsonObject newer = list.at(300).toObject();
        QJsonObject last = newer.value(QStringLiteral("lastMessage")).toObject();
        last.insert(QStringLiteral("id"), QStringLiteral("c-300-m2"));
        last.insert(QStringLiteral("sentAt"), QStringLiteral("2026-12-01T12:05:00.000Z"));
        newer.insert(QStringLiteral("lastMessage"), last);
        list.replace(300, newer);
        service.data().insert(QStringLiteral("chats"), list);
        store->find(QStringLiteral("c-010"))->unreadCount = 0;
        QCOMPARE(store->chat(QStringLiteral("c-010"))->unreadCount, 0);
        before.insert(QStringLiteral("c-010"), store->chat(QStringLiteral("c-010")));

        auto written = std::make_shared<QMetaObject::Connection>();
        *written = connect(
            store, &Store::chatsChanged, this,
            [store = store, written] {
            disconnect(*written);
            store->find(QStringLiteral("c-020"))->unreadCount = 9;
            },
            Qt::QueuedConnection);
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(
            store->chat(QStringLiteral("c-007"))->members.value(QStringLiteral("u-007")).displayName,
            QStringLiteral("Новое имя"), 10000);
        QCOMPARE(store->chats.size(), 600);
        QCOMPARE(store->chat(QStringLiteral("c-010"))->unreadCount, 1);
        QTRY_COMPARE(store->chat(QStringLiteral("c-020"))->unreadCount, 9);
        const auto kept = [&] {
            QStringList out;
            for (const Chat &c : store->chats) {
                if (before.value(c.id) == &c)
                    out << c.id;
            }
            return out;
        };
        // The chat written here is the fresh one or the held one, as the
        // write came before the comparing or after; either way it keeps
        // what was written.
        const auto keptBut20 = [&] {
            QStringList out = kept();
            out.removeAll(QStringLiteral("c-020"));
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(keptBut20().size(), 596, 10000);
        QVERIFY(!kept().contains(QStringLiteral("c-007")));
        QVERIFY(!kept().contains(QStringLiteral("c-010")));
        QVERIFY(!kept().contains(QStringLiteral("c-300")));
        QCOMPARE(store->chat(QStringLiteral("c-020"))->unreadCount, 9);
        QCOMPARE(store->chats.first().id, QStringLiteral("c-300"));
        QCOMPARE(store->chats.at(1).id, QStringLiteral("c-000"));
        QCOMPARE(store->chats.last().id, QStringLiteral("c-599"));
    }

    // A chat list that fails is no empty account: the list on hand stays,
    // the state says so, and it is tried again without anyone asking.
    void failedChatListIsRetried()
    {
        QCOMPARE(store->chatsState(), Store::ChatsState::Unloaded);
        service.fail("GET", QStringLiteral("/api/chats"), 500, QByteArray(), 1);
        service.fail("GET", QStringLiteral("/api/chats"), 200, "{not json", 1);
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Failed, 10000);
        QVERIFY(store->chats.isEmpty());
        QVERIFY(store->chatsRetry.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 20000);
        QCOMPARE(store->chats.size(), 120);
        QCOMPARE(chatRequests(), 3);
        QCOMPARE(events.filter(QStringLiteral("problem:")),
            QStringList({QStringLiteral("problem:Сервер не отвечает, попробуйте позже")})); // one notice for the run
        QCOMPARE(states,
            QStringList({QStringLiteral("chatsState:%1").arg(int(Store::ChatsState::Failed)),
                QStringLiteral("chatsState:%1").arg(int(Store::ChatsState::Loaded))}));

        // A reload that fails keeps the list it had, and comes again.
        events.clear();
        service.fail("GET", QStringLiteral("/api/chats"), 503, QByteArray(), 1);
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Failed, 10000);
        QCOMPARE(store->chats.size(), 120);
        QVERIFY(!events.contains(QStringLiteral("chatsChanged")));
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 20000);
    }

    // ---------------------------------------------------------------- entries without an id

    void entriesWithoutIdAreSkipped_data()
    {
        QTest::addColumn<QString>("list");
        for (const char *list : {"chats", "members", "topics", "page", "older page", "thread"})
            QTest::newRow(list) << QString::fromLatin1(list);
    }
    void entriesWithoutIdAreSkipped()
    {
        QFETCH(QString, list);
        const auto withJunk = [](QJsonArray good) {
            QJsonArray const junk{QJsonValue(), 42, QStringLiteral("c-x"), QJsonArray{}, QJsonObject{},
                QJsonObject{{"id", ""}, {"hasTopics", true}}, QJsonObject{{"id", 7}}, QJsonObject{{"id", QJsonValue()}},
                QJsonObject{{"id", QJsonArray{"a"}}},
                QJsonObject{{"name", "без id"}, {"hasTopics", true}, {"content", "текст"}}};
            for (QJsonValue const &v : junk)
                good.insert(good.size() / 2, v);
            return QJsonDocument(good).toJson(QJsonDocument::Compact);
        };
        const QJsonObject a{{"id", "x-a"}, {"type", "Group"}, {"name", "А"}, {"content", "а"},
            {"sentAt", "2026-12-01T10:00:02.000Z"}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
        QJsonObject b = a;
        b.insert("id", "x-b");
        b.insert("sentAt", "2026-12-01T10:00:01.000Z");
        const QString thread = Store::commentsKey(QStringLiteral("c-chan-01"), QStringLiteral("c-chan-01-p1"));
        if (list == u"chats" || list == u"members") {
            QJsonArray good{a, b};
            if (list == u"members") {
                QJsonObject withMembers = a;
                withMembers.insert("members",
                    QJsonDocument::fromJson(withJunk({QJsonObject{{"id", kMe}}, QJsonObject{{"id", "u-001"}}}))
                        .array());
                good = QJsonArray{withMembers};
            }
            service.fail("GET", QStringLiteral("/api/chats"), 200, withJunk(good), 1);
            store->loadChats();
            UNTIL(QStringLiteral("chatsChanged"));
            if (list == u"members") {
                QStringList members = store->chats.value(0).members.keys();
                members.sort();
                QCOMPARE(members, QStringList({"u-001", kMe}));
                QCOMPARE(store->chats.value(0).memberCount, 2);
            } else {
                QCOMPARE(idsOf(store->chats), QStringList({"x-a", "x-b"}));
            }
        } else if (list == u"topics") {
            service.fail("GET", QStringLiteral("/api/chats/g-forum/topics"), 200, withJunk({a, b}), 1);
            store->loadTopics(QStringLiteral("g-forum"));
            UNTIL(QStringLiteral("topicsChanged:g-forum"));
            QCOMPARE(idsOf(store->topics.value(QStringLiteral("g-forum"))), QStringList({"x-a", "x-b"}));
        } else if (list == u"page") {
            service.fail("GET", QStringLiteral("/api/chats/c-49/messages"), 200, withJunk({a, b}), 1);
            LOAD(QStringLiteral("c-49"));
            QCOMPARE(idsOf(store->messages(QStringLiteral("c-49"))), QStringList({"x-b", "x-a"}));
        } else if (list == u"older page") {
            LOAD(QStringLiteral("c-120"));
            service.fail("GET", QStringLiteral("/api/chats/c-120/messages"), 200, withJunk({a, b}), 1);
            events.clear();
            store->loadOlder(QStringLiteral("c-120"));
            UNTIL(QStringLiteral("messagesChanged:c-120"));
            QCOMPARE(
                idsOf(store->messages(QStringLiteral("c-120"))).mid(0, 3), QStringList({"x-b", "x-a", "c-120-m071"}));
            QCOMPARE(store->messages(QStringLiteral("c-120")).size(), 52);
        } else {
            service.fail(
                "GET", QStringLiteral("/api/chats/c-chan-01/messages/c-chan-01-p1/comments"), 200, withJunk({a, b}), 1);
            LOAD(thread);
            QCOMPARE(idsOf(store->messages(thread)), QStringList({"x-b", "x-a"}));
        }
        ServiceLogin::settle();
        for (const TestService::Request &r : service.log())
            QVERIFY2(!r.segments().contains(QString()), r.path.constData());
    }

    // Operations on an empty id (or a thread key with an empty part) send nothing.
    void noEmptyIdInAPath()
    {
        store->loadChats();
        UNTIL(QStringLiteral("topicsChanged:g-forum"));
        ServiceLogin::settle();
        service.clearLog();
        for (const QString &key : {QString(), Store::commentsKey(QString(), QStringLiteral("p")),
                 Store::commentsKey(QStringLiteral("c-chan-01"), QString())}) {
            store->loadMessages(key);
            store->loadOlder(key);
            store->markRead(key);
            store->send(key, QStringLiteral("текст"));
        }
        store->loadTopics(QString());
        store->setPinned(QString(), true);
        store->setMuted(QString(), true);
        store->setArchived(QString(), true);
        store->deleteChat(QString());
        store->leave(QString());
        store->clearHistory(QString());
        store->readAll(QString());
        store->pendingDrafts.insert(QString(), QStringLiteral("черновик"));
        store->flushDrafts();
        ServiceLogin::settle();
        QCOMPARE(service.log().size(), 0);
        QVERIFY(store->messageLists.isEmpty());
    }

    void typingSweep()
    {
        qint64 t = 1'800'000'000'000;
        store->setClock([&t] { return t; });
        store->typers[QStringLiteral("c1")] = {{QStringLiteral("u1"), t}, {QStringLiteral("u2"), t - 1}};
        store->typers[QStringLiteral("c2")] = {{QStringLiteral("u3"), t + 6000}};

        store->sweepTyping(); // an entry that expires right now survives this sweep
        QCOMPARE(events, QStringList({QStringLiteral("typingChanged:c1")}));
        QCOMPARE(store->typers.value(QStringLiteral("c1")).keys(), QStringList({QStringLiteral("u1")}));

        events.clear();
        t += 1;
        store->sweepTyping();
        QCOMPARE(events, QStringList({QStringLiteral("typingChanged:c1")}));
        QVERIFY(store->typers.contains(QStringLiteral("c1")));
        QVERIFY(store->typers.value(QStringLiteral("c1")).isEmpty());
        QCOMPARE(store->typers.value(QStringLiteral("c2")).size(), 1);
        store->setClock({});
    }
};

QTEST_GUILESS_MAIN(StoreTest)
#include "test_store.moc"
