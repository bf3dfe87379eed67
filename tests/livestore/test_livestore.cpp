// The live store against the test service and its hub: sending (echo, REST
// fallback, failures, time-outs, resending), the hub's events, the message
// actions, and a reliability run that cuts the hub and the REST route at
// seeded random points while 200 messages go out.

#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/IdsOf.h"
#include "support/ServiceLogin.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The tests lean on the two-character prefix of the user ids: user() and message() cut it off to
// get the username, so "u-peer" becomes "peer".
const QString kMe = QStringLiteral("u-me");
const QString kPeer = QStringLiteral("u-peer");
const QString kDirect = QStringLiteral("c-direct");
const QString kOlder = QStringLiteral("c-older");
const QString kForum = QStringLiteral("g-forum");
const QString kTopic = QStringLiteral("t-1");
const QString kChannel = QStringLiteral("c-chan");
// The quote line that opens a reply. It names the peer by username and points at m-1; world() puts
// it on top of m-4, and editKeepsQuoteLine expects it to survive an edit.
const QString kQuote = QStringLiteral("> @peer[id=m-1]: привет");

// The username is the id without its first two characters, so an id without such a prefix would
// lose part of its name.
QJsonObject user(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}};
}

// The minute is the only part of the send time that varies, padded to two digits: 5 gives
// 10:05:00.000Z. Keep it within 0 to 59, or the string is no valid time and the tests on order
// lose their meaning.
QJsonObject message(const QString &id, const QString &chat, const QString &sender, const QString &content, int minute)
{
    return {{"id", id}, {"chatId", chat}, {"senderId", sender}, {"senderUsername", sender.mid(2)}, {"content", content},
        {"sentAt", QStringLiteral("2026-12-01T10:%1:00.000Z").arg(minute, 2, 10, QLatin1Char('0'))}};
}

// An empty last message leaves the key out altogether, which is how
// unknownChatIsReloadedOnceAndShown builds a chat without any message.
QJsonObject chat(const QString &id, const QString &type, const QString &name, const QJsonObject &last)
{
    QJsonObject c{{"id", id}, {"type", type}, {"name", name},
        {"members", QJsonArray{user(kMe, "Я"), user(kPeer, "Пётр")}}, {"createdAt", "2026-11-01T10:00:00.000Z"}};
    if (!last.isEmpty())
        c.insert("lastMessage", last);
    return c;
}

// A small world: a direct chat with a reply and a few own messages, an older
// group, a forum with one topic and a channel with one post.
QJsonObject world()
{
    // Many tests rely on positions and on the size of this list: the direct chat holds five
    // messages, so m-4 is at index 3 and the first message a test sends lands at index 5. The post
    // p-1 belongs to the channel and does not count there.
    const QJsonArray messages{
        message("m-1", kDirect, kPeer, "привет", 1),
        message("m-2", kDirect, kMe, "раз", 2),
        message("m-3", kDirect, kMe, "два", 3),
        message("m-4", kDirect, kMe, kQuote + "\nответ", 4),
        message("m-5", kDirect, kPeer, "последнее", 5),
        message("p-1", kChannel, kMe, "пост", 1),
    };
    // Its last message has the same minute 0 as the older group's, so the seeded world already
    // holds a tie for the sorting tests.
    QJsonObject forum = chat(kForum, "Group", "Форум", message("gf-1", kForum, kPeer, "в общем", 0));
    forum.insert("hasTopics", true);
    const QJsonObject topicOne{{"id", kTopic}, {"type", "Group"}, {"name", "Тема"}, {"parentChatId", kForum},
        {"unreadCount", 2}, {"createdAt", "2026-11-02T10:00:00.000Z"}};
    // The general topic carries the forum's own id, both as its id and as its parent. Its 1 unread
    // and the 2 of the other topic make the 3 that topicMessageRollsUp starts from.
    const QJsonObject general{{"id", kForum}, {"type", "Group"}, {"name", "general"}, {"parentChatId", kForum},
        {"unreadCount", 1}, {"createdAt", "2026-11-01T10:00:00.000Z"}};
    QJsonObject channel = chat(kChannel, "Channel", "Канал", message("p-1", kChannel, kMe, "пост", 1));
    channel.insert("allowComments", true);
    return {{"users", QJsonArray{user(kMe, "Я"), user(kPeer, "Пётр")}},
        {"chats",
            QJsonArray{chat(kDirect, "Direct", "", message("m-5", kDirect, kPeer, "последнее", 5)),
                chat(kOlder, "Group", "Старый", message("o-1", kOlder, kPeer, "давно", 0)), forum, channel}},
        {"messages", messages}, {"topics", QJsonObject{{kForum, QJsonArray{topicOne, general}}}},
        {"comments", QJsonObject{{"c-chan:p-1", QJsonArray{}}}}};
}

// A copy that timed out is failed and still pending, as unconfirmedCopyTimesOut checks, so it is
// counted here too. Waiting for zero therefore means that nothing is on its way and no timed-out
// copy is left.
int pendingIn(const QList<Message> &list)
{
    int n = 0;
    for (const Message &m : list)
        n += m.pending ? 1 : 0;
    return n;
}

} // namespace

// A macro and not a function, because on a time-out the QTRY macro returns from the function it
// stands in, which has to be the test itself. Clear the events before the step that triggers the
// wait, or an older entry ends it at once.
#define UNTIL(event) QTRY_VERIFY_WITH_TIMEOUT(events.contains(event), 10000)

// The tests share one service, one hub and one store, which initTestCase sets up once. Before each
// test and each data row init brings all three back to the seeded world with live hub, loaded
// lists and empty logs, so a test may change what it likes. The store's signals are written to one
// list of strings, and tests compare that list or wait for an entry in it. Time-outs are reached
// by moving a clock the test owns, not by waiting.
class LiveStoreTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    Store *store = nullptr;
    Hub *hub = nullptr;
    // The store's signals in the order they came, as the signal's name followed by its arguments
    // after colons. Several tests compare the whole list, so connecting a further signal or
    // changing the text of one changes what they must expect.
    QStringList events;
    // Copies of what the incoming signal carried, for the tests that need more than the chat id
    // kept in the events.
    QList<QPair<Chat, Message>> incomings;
    // Read by the lambdas that tests hand to setClock. It moves only when a test adds to it, so
    // limits can be hit to the millisecond; init takes the lambda out of the store again.
    qint64 clockMs = 0;

    bool goLive() { return hubwaits::live(hub); }

    // The hub has to be down on return, without any wait, since callers send right after it and
    // count on the path for a missing connection. A failing check leaves only this helper; the
    // test goes on but is marked as failed.
    void goDown()
    {
        hub->stop();
        QVERIFY(!hub->live);
    }

    // The chat list comes first, and the forum's topics serve as the sign that it has arrived.
    // Then the lists load one after the other, with the events cleared before each load so that an
    // earlier change is not taken for its result.
    bool loadAll()
    {
        store->loadChats();
        // On a time-out the macro does a plain return, which would not compile in a function
        // returning bool. The lambda takes that return, and currentTestFailed below turns it into
        // the result.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("topicsChanged:") + kForum), 10000); }();
        // Only these two lists are loaded. The older group and the topic stay unloaded on purpose:
        // eventsForUnloadedKeysCreateNoList and topicMessageRollsUp need keys the store holds no
        // list for.
        for (const QString &key : {kDirect, kChannel}) {
            events.clear();
            store->loadMessages(key);
            [&] { QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("messagesChanged:") + key), 10000); }();
        }
        events.clear();
        return !QTest::currentTestFailed();
    }

    // Pushes an event and waits until the client's hub delivered it.
    void push(const QString &target, const QJsonObject &payload) { pushArgs(target, {payload}); }
    // The listener is connected before the push, so the event cannot slip by unseen. Only the
    // target is compared, not the payload: another event of the same target that is still on its
    // way would end the wait too.
    void pushArgs(const QString &target, const QJsonArray &args)
    {
        bool seen = false;
        const auto link = connect(hub, &Hub::event, this, [&](const QString &t) { seen = seen || t == target; });
        QCOMPARE(th->push(target, args), 1);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 10000);
        disconnect(link);
    }

    bool sync() { return hubwaits::sync(hub, th); }

    // The cast gives QCOMPARE an int to hold against the int literals of the tests, as it wants
    // both sides to be of one type.
    int invocations(const QString &target) const { return int(th->invocations(target).size()); }

private slots:
    // Runs once, before the first init. The signals are connected here and not in init because the
    // store lives on through all tests: connecting again for each one would log a signal several
    // times.
    void initTestCase()
    {
        // Sends the standard locations to Qt's test directories, so the run does not touch the
        // user's own settings and data. It has to come before anything that asks for such a path.
        QStandardPaths::setTestModeEnabled(true);
        service.seed(world());
        QVERIFY(ServiceLogin::start(service));
        th = new TestHub(&service);
        live = addLiveRoutes(service, *th);
        hub = Hub::get();
        store = Store::get();
        connect(store, &Store::chatsChanged, this, [this] { events << QStringLiteral("chatsChanged"); });
        connect(store, &Store::topicsChanged, this,
            [this](const QString &g) { events << QStringLiteral("topicsChanged:") + g; });
        connect(store, &Store::messagesChanged, this,
            [this](const QString &k) { events << QStringLiteral("messagesChanged:") + k; });
        connect(store, &Store::typingChanged, this,
            [this](const QString &c) { events << QStringLiteral("typingChanged:") + c; });
        connect(store, &Store::remoteDraft, this,
            [this](const QString &c, const QString &t) { events << QStringLiteral("remoteDraft:%1:%2").arg(c, t); });
        connect(store, &Store::incoming, this, [this](const Chat &c, const Message &m) {
            events << QStringLiteral("incoming:") + c.id;
            incomings.append({c, m});
        });
        // The signal's second argument is left out of the log; the flag at the end tells the
        // user's own effect from one of somebody else.
        connect(store, &Store::effectArrived, this,
            [this](const QString &c, const QString &, const QString &e, bool mine) {
            events << QStringLiteral("effectArrived:%1:%2:%3").arg(c, e, mine ? "mine" : "theirs");
        });
        connect(store, &Store::problem, this, [this](const QString &t) { events << QStringLiteral("problem:") + t; });
        // With the timer stopped no sweep runs in between, and typingExpiresAtNextSweep decides
        // itself when one happens by calling sweepTyping.
        store->sweepTimer.stop();
        hub->setTimeScale(50); // reconnects within milliseconds
    }

    // The order matters. First the leftovers of the last test are ended: hub, faults, held
    // requests, late replies. Only then are the service's data and the store replaced, so that no
    // old reply lands in the new world. The logs are cleared last, after the sign-in and the
    // loading, because tests count requests and events from zero.
    void init()
    {
        hub->stop();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.seed(world());
        // Tests that switch the echo off do not all switch it on again, lateEchoReplacesFailedCopy
        // for one.
        live->echo = true;
        store->clear();
        // Takes out the lambda of an earlier test, so that a clock standing still does not reach
        // into tests that do not ask for one.
        store->setClock({});
        ServiceLogin::signIn(service, kMe);
        QVERIFY(goLive());
        QVERIFY(loadAll());
        // Traffic that the loading set off has to run out before the logs are cleared, or it would
        // show up in the counts of the test.
        ServiceLogin::settle();
        service.clearLog();
        th->clearLog();
        events.clear();
        incomings.clear();
    }

    void cleanupTestCase() { hub->stop(); }

    // ---------------------------------------------------------------- sending

    void sendConfirmedOnceByEcho()
    {
        // The blanks and the line break around the text are there to be trimmed: the copy, the
        // invocation and the confirmed message all have to read "здравствуй".
        store->send(kDirect, QStringLiteral("  здравствуй \n"));
        // The copy shows at once, pending, under a local id.
        const QList<Message> &now = store->messages(kDirect);
        QCOMPARE(now.last().content, QStringLiteral("здравствуй"));
        QVERIFY(now.last().pending);
        // The prefix followed by a version 4 UUID in lower case without braces; the 4 at the start
        // of the third group is the version. Other tests tell a local copy from a confirmed
        // message by that prefix.
        QVERIFY(
            QRegularExpression(QStringLiteral("^local-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                .match(now.last().id)
                .hasMatch());
        // Kept as a string of its own, because the copy it belongs to is gone from the list once
        // the echo has taken its place.
        const QString localId = now.last().id;
        store->send(kDirect, QStringLiteral("здравствуй")); // the same text again

        QTRY_COMPARE_WITH_TIMEOUT(pendingIn(store->messages(kDirect)), 0, 10000);
        const QList<Message> list = store->messages(kDirect);
        // Five seeded messages and the two just sent. One echo standing for both copies, or an
        // echo added beside its copy, would show up in this size or in the comparison of the two
        // ids below.
        QCOMPARE(list.size(), 7);
        for (const Message &m : list.mid(5)) {
            QCOMPARE(m.content, QStringLiteral("здравствуй"));
            QVERIFY(!m.id.startsWith(QStringLiteral("local-")));
            QVERIFY(!m.failed);
        }
        QVERIFY(list.at(5).id != list.at(6).id);
        QVERIFY(!idsOf(list).contains(localId));
        QCOMPARE(invocations(QStringLiteral("SendMessage")), 2);
        // The full payload is compared: the text is trimmed, silent is sent although it was not
        // given, and there is no effect key when no effect was chosen.
        QCOMPARE(th->invocations(QStringLiteral("SendMessage")).first().arguments.at(0).toObject(),
            QJsonObject({{"chatId", kDirect}, {"content", "здравствуй"}, {"silent", false}}));
        QVERIFY(service.requests("POST", QStringLiteral("/api/chats/{id}/messages")).isEmpty());
        QVERIFY(!events.contains(QStringLiteral("incoming:") + kDirect)); // own messages are not announced
        QCOMPARE(store->chat(kDirect)->unreadCount, 0);
        // Nothing waits any more: the time-out check finds nothing to fail.
        store->expireSends();
        // The check was called by hand and not by the timer. With no copy waiting it has to leave
        // the timer stopped, or it would go on firing for nothing.
        QVERIFY(!store->sendTimer.isActive());
    }

    // The text is empty once trimmed and the send ends before a copy is made, so there is not even
    // a messagesChanged.
    void blankTextSendsNothing()
    {
        store->send(kDirect, QStringLiteral(" \n\t "));
        QVERIFY(events.isEmpty());
        QCOMPARE(store->messages(kDirect).size(), 5);
    }

    void hubDownPostsOverRest()
    {
        goDown();
        // Two identical texts: each reply stands for its own copy.
        store->send(kDirect, QStringLiteral("без хаба"), true, QStringLiteral("confetti"));
        store->send(kDirect, QStringLiteral("без хаба"));
        QTRY_COMPARE_WITH_TIMEOUT(pendingIn(store->messages(kDirect)), 0, 10000);
        ServiceLogin::settle();
        // The request log is asked with a route template such as {id}, while the calls that set up
        // faults take * in the same place.
        const QList<TestService::Request> posts = service.requests("POST", QStringLiteral("/api/chats/{id}/messages"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.first().path, QByteArray("/api/chats/c-direct/messages"));
        // The effect travels over the hub only.
        QCOMPARE(posts.first().json(), QJsonObject({{"content", "без хаба"}, {"silent", true}}));
        // Five seeded messages and two confirmed ones. The different ids show that each reply
        // settled one copy, although the texts could not tell them apart.
        const QList<Message> list = store->messages(kDirect);
        QCOMPARE(list.size(), 7);
        QCOMPARE(list.at(5).content, QStringLiteral("без хаба"));
        QCOMPARE(list.at(6).content, QStringLiteral("без хаба"));
        QVERIFY(list.at(5).id != list.at(6).id);
        QVERIFY(!list.at(5).id.startsWith(QStringLiteral("local-")));
        QVERIFY(!events.join(' ').contains(QStringLiteral("problem:")));
    }

    // Comments have no REST route to fall back on, unlike messages. The copy is shown, taken out
    // again and reported, all before send returns, which is why the events are compared without a
    // wait.
    void commentWithHubDownIsTakenBack()
    {
        const QString key = Store::commentsKey(kChannel, QStringLiteral("p-1"));
        store->loadMessages(key);
        UNTIL(QStringLiteral("messagesChanged:") + key);
        const int before = int(store->messages(key).size());
        goDown();
        events.clear();
        store->send(key, QStringLiteral("комментарий"));
        // The first messagesChanged is the copy appearing, the second its removal; the notice
        // comes after the list is back to its old state.
        QCOMPARE(events,
            QStringList({QStringLiteral("messagesChanged:") + key, QStringLiteral("messagesChanged:") + key,
                QStringLiteral("problem:Нет связи — комментарий не ушёл")}));
        QCOMPARE(store->messages(key).size(), before);
    }

    // A comment goes out as SendComment with the post's id as parent, not as SendMessage with a
    // thread key. Its echo changes two lists: the thread, where it replaces the copy, and the
    // channel, whose post gets a new count and commenter.
    void commentEchoReplacesCopy()
    {
        const QString key = Store::commentsKey(kChannel, QStringLiteral("p-1"));
        store->loadMessages(key);
        UNTIL(QStringLiteral("messagesChanged:") + key);
        store->send(key, QStringLiteral("комментарий"));
        QTRY_COMPARE_WITH_TIMEOUT(pendingIn(store->messages(key)), 0, 10000);
        QCOMPARE(store->messages(key).last().content, QStringLiteral("комментарий"));
        // The post under the thread counts it, the newest commenter first.
        QCOMPARE(store->messages(kChannel).first().commentCount, 1);
        QCOMPARE(store->messages(kChannel).first().commenters.first().first, QStringLiteral("Я"));
        QCOMPARE(th->invocations(QStringLiteral("SendComment")).first().arguments.at(0).toObject(),
            QJsonObject({{"chatId", kChannel}, {"parentMessageId", "p-1"}, {"content", "комментарий"}}));
    }

    // Three ways for a POST to fail: refused by the service, broken off, and answered with 200 but
    // without a message id. The last one counts as a failure because nothing in the reply can take
    // the copy's place. The status 0 of the second row is not used, since reset chooses the other
    // call.
    void refusedPostFailsVisiblyAndResends_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("notice");
        QTest::newRow("server error") << 503 << false << QStringLiteral("Сервер не отвечает, попробуйте позже");
        QTest::newRow("no connection") << 0 << true << QStringLiteral("Нет связи с сервером");
        QTest::newRow("no id") << 200 << false << QStringLiteral("Сообщение не ушло");
    }
    void refusedPostFailsVisiblyAndResends()
    {
        QFETCH(int, status);
        QFETCH(bool, reset);
        QFETCH(QString, notice);
        // The hub has to be down before the send, or the message would go out over it and miss the
        // faults set on the REST route.
        goDown();
        // Until cleared: the network layer may try a reset request once more.
        if (reset)
            service.reset("POST", QStringLiteral("/api/chats/*/messages"));
        else
            service.fail("POST", QStringLiteral("/api/chats/*/messages"), status, "{}");
        store->send(kDirect, QStringLiteral("не дошло"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            events.contains(QStringLiteral("problem:") + notice), qPrintable(events.join('|')), 10000);
        // Taken by value, since its id is needed for the resend after further events may have
        // changed the list.
        const Message failed = store->messages(kDirect).last();
        QVERIFY(failed.failed);
        QCOMPARE(failed.content, QStringLiteral("не дошло")); // kept with its text

        // Cleared before the hub is started, so that the resend meets no fault whichever requests
        // it makes.
        service.clearFaults();
        QVERIFY(goLive());
        store->resend(kDirect, failed.id);
        QTRY_COMPARE_WITH_TIMEOUT(pendingIn(store->messages(kDirect)), 0, 10000);
        const QList<Message> list = store->messages(kDirect);
        // Five seeded messages and one more: the resent message replaces the failed copy instead
        // of standing beside it.
        QCOMPARE(list.size(), 6);
        QCOMPARE(list.last().content, QStringLiteral("не дошло"));
        QVERIFY(!list.last().failed);
        // The POST did not go over the hub, so this one is the resend. It also shows that the look
        // back for an earlier stored message found none.
        QCOMPARE(invocations(QStringLiteral("SendMessage")), 1);
    }

    // Follows one copy from sent to overdue to confirmed. The limit itself still counts as in
    // time: at an age of exactly kSendTimeoutMs the copy waits on, one millisecond later it fails.
    void unconfirmedCopyTimesOut()
    {
        clockMs = QDateTime::currentMSecsSinceEpoch();
        store->setClock([this] { return clockMs; });
        live->echo = false; // the service takes it, the echo never comes
        // Read before the send, so the wait for one more proves that the service has stored the
        // message. What is missing afterwards is the echo alone, and the later resend relies on
        // this.
        const int stored = live->stored;
        store->send(kDirect, QStringLiteral("в пустоту"));
        QTRY_COMPARE_WITH_TIMEOUT(live->stored, stored + 1, 10000);
        QVERIFY(store->sendTimer.isActive());
        clockMs += Store::kSendTimeoutMs;
        store->expireSends();
        QVERIFY(!store->messages(kDirect).last().failed); // not yet overdue
        clockMs += 1;
        store->expireSends();
        QVERIFY(store->messages(kDirect).last().failed);
        // Failing does not end pending, so the copy still counts in pendingIn, and the wait after
        // the resend below really waits for its confirmation.
        QVERIFY(store->messages(kDirect).last().pending);
        QVERIFY(events.contains(QStringLiteral("problem:Сообщение не ушло")));
        // This was the only copy waiting, so the check has nothing more to watch for and stops its
        // timer.
        QVERIFY(!store->sendTimer.isActive());

        // Sending it again first looks at the newest messages: the service
        // has it, so it is confirmed from there and not sent twice.
        live->echo = true;
        store->resend(kDirect, store->messages(kDirect).last().id);
        QTRY_COMPARE_WITH_TIMEOUT(pendingIn(store->messages(kDirect)), 0, 10000);
        QCOMPARE(store->messages(kDirect).size(), 6);
        QCOMPARE(store->messages(kDirect).last().content, QStringLiteral("в пустоту"));
        // The one invocation is the first send. A second would mean that the resend had not found
        // the stored message and had doubled it.
        QCOMPARE(invocations(QStringLiteral("SendMessage")), 1);
        // Only a failed copy is sent again.
        store->resend(kDirect, store->messages(kDirect).last().id);
        store->resend(kDirect, QStringLiteral("local-nothing"));
        // That something was not sent can only be told after the traffic has run out, so the count
        // follows the settling.
        ServiceLogin::settle();
        QCOMPARE(invocations(QStringLiteral("SendMessage")), 1);
    }

    // A copy marked as failed can still be matched: when the echo turns up after the time-out, it
    // replaces the copy instead of being added as a second message.
    void lateEchoReplacesFailedCopy()
    {
        clockMs = QDateTime::currentMSecsSinceEpoch();
        store->setClock([this] { return clockMs; });
        live->echo = false;
        const int stored = live->stored;
        store->send(kDirect, QStringLiteral("поздно"));
        QTRY_COMPARE_WITH_TIMEOUT(live->stored, stored + 1, 10000);
        clockMs += Store::kSendTimeoutMs + 1;
        store->expireSends();
        QVERIFY(store->messages(kDirect).last().failed);
        // The newest message the service stored is the one just sent. Pushing that very object
        // gives the late echo the id and time the service chose.
        const QJsonObject late = service.data().value("messages").toArray().last().toObject();
        push(QStringLiteral("ReceiveMessage"), late);
        QCOMPARE(store->messages(kDirect).size(), 6);
        QCOMPARE(store->messages(kDirect).last().id, late.value("id").toString());
        QVERIFY(!store->messages(kDirect).last().failed);
    }

    void reloadSettlesCopies()
    {
        // The service stored it, the echo got lost: the next load confirms it.
        live->echo = false;
        // Two copies are set up that the same load has to treat differently. The first is stored
        // on the service with its echo lost; the second has not been accepted yet but has the text
        // of the old m-2.
        const int stored = live->stored;
        store->send(kDirect, QStringLiteral("эхо потерялось"));
        QTRY_COMPARE_WITH_TIMEOUT(live->stored, stored + 1, 10000);
        // A copy of a text the chat already holds, still on its way over REST.
        goDown();
        // The held request keeps the second copy in flight across the load. The hub was stopped
        // first because only then does the send take this route.
        service.hold("POST", QStringLiteral("/api/chats/*/messages"));
        store->send(kDirect, QStringLiteral("раз"));
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);

        events.clear();
        store->loadMessages(kDirect);
        UNTIL(QStringLiteral("messagesChanged:") + kDirect);
        const QList<Message> list = store->messages(kDirect);
        // Five seeded messages, the one the load brought in place of its copy, and the copy still
        // waiting.
        QCOMPARE(list.size(), 7);
        QCOMPARE(list.at(5).content, QStringLiteral("эхо потерялось"));
        QVERIFY(!list.at(5).pending);
        // The old "раз" is no echo of the new copy: the copy stays until its reply.
        QCOMPARE(list.at(6).content, QStringLiteral("раз"));
        QVERIFY(list.at(6).pending);
        service.clearFaults();
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(pendingIn(store->messages(kDirect)), 0, 10000);
        // Still seven: the reply replaced the waiting copy, and the old message with the same text
        // was left alone.
        QCOMPARE(store->messages(kDirect).size(), 7);
    }

    // ---------------------------------------------------------------- events

    void topicMessageRollsUp()
    {
        // The topic's message counts for the topic and for the forum above it: both unread counts
        // rise, the forum takes it as its last message and moves up. Minute 50 is later than all
        // seeded messages, so the forum ends at the top.
        push(QStringLiteral("ReceiveMessage"), message("tm-1", kTopic, kPeer, "в теме", 50));
        QCOMPARE(events,
            QStringList({QStringLiteral("topicsChanged:") + kForum, QStringLiteral("chatsChanged"),
                QStringLiteral("incoming:") + kTopic}));
        const Chat *group = store->chat(kForum);
        QCOMPARE(group->lastMessage.id, QStringLiteral("tm-1"));
        QCOMPARE(group->unreadCount, 3 + 1); // the topic's 2 + 1 new, and the general topic's 1
        QCOMPARE(store->chat(kTopic)->unreadCount, 3);
        QCOMPARE(store->chats.first().id, kForum); // newest last message first
        QCOMPARE(incomings.size(), 1);
        QCOMPARE(incomings.first().first.id, kTopic);
        // The chat handed to the signal carries the group's name in front of the topic's, since a
        // topic name alone would not say where the message came from.
        QCOMPARE(incomings.first().first.name, QStringLiteral("Форум · Тема"));
        QVERIFY(!store->messageLists.contains(kTopic)); // never loaded: nothing stored
    }

    // An incoming message moves its chat to where a stable sort puts it,
    // equal times keeping their earlier order.
    void incomingKeepsChatOrder_data()
    {
        // The seeded last messages stand at minute 5 for the direct chat, 1 for the channel and 0
        // for the older group and the forum. Minute 30 therefore puts the older group first,
        // minute 5 ties it with the direct chat, and minute 0 lets the channel tie with the two at
        // the bottom.
        QTest::addColumn<QString>("chat");
        QTest::addColumn<int>("minute");
        QTest::addColumn<bool>("pin");
        QTest::newRow("to the top") << kOlder << 30 << false;
        QTest::newRow("tie with the top") << kOlder << 5 << false;
        QTest::newRow("tie further down") << kChannel << 0 << false;
        QTest::newRow("older than before") << kDirect << 0 << false;
        QTest::newRow("below a pinned chat") << kOlder << 59 << true;
    }
    void incomingKeepsChatOrder()
    {
        QFETCH(QString, chat);
        QFETCH(int, minute);
        QFETCH(bool, pin);
        if (pin) {
            // The fields are changed behind the store's back, so sortChats has to be called to
            // bring the list into the order the push then starts from. The message at minute 59 is
            // the newest, yet must stay below the pinned channel.
            Chat *pinned = store->find(kChannel);
            pinned->isPinned = true;
            pinned->pinnedAt = QDateTime::currentDateTimeUtc();
            store->sortChats();
        }
        // Taken before the push, because the order before it is what decides ties. Taken later,
        // the test would compare the store's result with itself.
        QList<Chat> expected = store->chats.toList();
        push(QStringLiteral("ReceiveMessage"), message(QStringLiteral("x-1"), chat, kPeer, "x", minute));
        // Only the last message is taken over from the store; the position still comes from the
        // old list. The sort below thus works on the times the store shows now.
        for (Chat &c : expected) {
            if (c.id == chat)
                c.lastMessage = store->chat(chat)->lastMessage;
        }
        // Pinned chats come first, sorted by when they were pinned, the others by their last
        // message, newest first. The strict comparison makes equal times equivalent, and the
        // stable sort then keeps them as they stood.
        std::stable_sort(expected.begin(), expected.end(), [](const Chat &a, const Chat &b) {
            auto time = [](Chat const &c) { return Store::timeKey(c.isPinned ? c.pinnedAt : c.lastMessage.time); };
            if (a.isPinned != b.isPinned)
                return a.isPinned;
            return time(a) > time(b);
        });
        QStringList want;
        for (const Chat &c : expected)
            want.append(c.id);
        QStringList got;
        for (const Chat &c : store->chats)
            got.append(c.id);
        QCOMPARE(got, want);
    }

    // The effect is announced last, when the message is already in the list and has been reported
    // as incoming, so a listener finds it there.
    void effectComesAfterIncoming()
    {
        QJsonObject m = message("fx-1", kDirect, kPeer, "ура", 51);
        m.insert("effect", "confetti");
        push(QStringLiteral("ReceiveMessage"), m);
        QCOMPARE(events,
            QStringList({QStringLiteral("chatsChanged"), QStringLiteral("messagesChanged:") + kDirect,
                QStringLiteral("incoming:") + kDirect, QStringLiteral("effectArrived:c-direct:confetti:theirs")}));
        QCOMPARE(store->chat(kDirect)->unreadCount, 1);
    }

    void typingExpiresAtNextSweep()
    {
        // A small round number makes the steps easy to follow: typing starts at 1,000,000 and
        // again at 1,003,000, so the expiry moves to 1,003,000 plus kTypingMs.
        clockMs = 1'000'000;
        store->setClock([this] { return clockMs; });
        const QJsonObject typing{{"chatId", kDirect}, {"userId", kPeer}};
        push(QStringLiteral("TypingStarted"), typing);
        clockMs += 3000;
        push(QStringLiteral("TypingStarted"), typing); // moves the expiry on
        QCOMPARE(events,
            QStringList({QStringLiteral("typingChanged:") + kDirect, QStringLiteral("typingChanged:") + kDirect}));
        push(QStringLiteral("TypingStarted"), {{"chatId", kDirect}, {"userId", kMe}}); // own: ignored
        QCOMPARE(events.size(), 2);
        events.clear();
        // Now exactly at the moved expiry, and 3000 ms past the one the first event had set. If
        // the second event had not moved it, this sweep would already drop the peer.
        clockMs += Store::kTypingMs;
        store->sweepTyping(); // exactly at the expiry: still typing
        QVERIFY(store->typers.value(kDirect).contains(kPeer));
        QVERIFY(events.isEmpty());
        // One sweep interval later the time is past the expiry and not just at it, so this sweep
        // removes the peer and reports the change once.
        clockMs += Store::kSweepMs;
        store->sweepTyping();
        QVERIFY(!store->typers.value(kDirect).contains(kPeer));
        QCOMPARE(events, QStringList({QStringLiteral("typingChanged:") + kDirect}));
    }

    // Reading a message marks the own messages up to it. Naming m-3 ticks m-2 and m-3 but not m-4.
    // With an id that is not loaded the payload's time decides: 10:03:30 lies between m-3 at 10:03
    // and m-4 at 10:04 and gives the same ticks. With neither nothing is marked.
    void messageReadGivesTicks_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QList<bool>>("read"); // m-2, m-3, m-4
        const QJsonObject base{{"chatId", kDirect}};
        QJsonObject named = base;
        named.insert("messageId", "m-3");
        QJsonObject unknown = base;
        unknown.insert("messageId", "m-x");
        QJsonObject timed = unknown;
        timed.insert("sentAt", "2026-12-01T10:03:30.000Z");
        QTest::newRow("named") << named << QList<bool>{true, true, false};
        QTest::newRow("not loaded, no time") << unknown << QList<bool>{false, false, false};
        QTest::newRow("not loaded, with its time") << timed << QList<bool>{true, true, false};
    }
    void messageReadGivesTicks()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QList<bool>, read);
        push(QStringLiteral("MessageRead"), payload);
        const QList<Message> &list = store->messages(kDirect);
        QCOMPARE((QList<bool>{list.at(1).isRead, list.at(2).isRead, list.at(3).isRead}), read);
        QVERIFY(!list.at(0).isRead); // the peer's own message is not ours to mark
        // The list is reported as changed exactly when some message got its tick; a payload that
        // marks nothing stays silent.
        QCOMPARE(events.contains(QStringLiteral("messagesChanged:") + kDirect), read.contains(true));
    }

    // A draft that comes back from this device must change nothing, or it could overwrite what the
    // user is typing. Only one from another device is taken over, reported and traced.
    void remoteDraftFromOtherDevicesOnly()
    {
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace.txt"));
        // Names the file the trace goes to. It is set before the first push so that the own echo
        // could leave a trace if it were wrongly taken, which the check for a missing file would
        // catch.
        qputenv("TARV_TRACE_DRAFT", QFile::encodeName(trace));
        const QString device = Session::get()->device;
        QVERIFY(!device.isEmpty());
        push(QStringLiteral("ChatStateChanged"),
            {{"chatId", kDirect}, {"draftChanged", true}, {"fromDevice", device}, {"draft", "своё эхо"}});
        QVERIFY(events.isEmpty());
        QVERIFY(store->draft(kDirect).isEmpty());
        QVERIFY(!QFile::exists(trace));

        const QString text = QStringLiteral("секрет");
        push(QStringLiteral("ChatStateChanged"),
            {{"chatId", kDirect}, {"draftChanged", true}, {"fromDevice", "other-device-1234"}, {"draft", text}});
        // Removed as soon as the push is handled, so the later tests do not write to a file in a
        // directory that is gone by then.
        qunsetenv("TARV_TRACE_DRAFT");
        QCOMPARE(events, QStringList({QStringLiteral("chatsChanged"), QStringLiteral("remoteDraft:c-direct:") + text}));
        QCOMPARE(store->draft(kDirect), text);
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(f.readAll());
        // The device is cut to its first eight characters, "other-device-1234" to "other-de". The
        // drafts appear as length and hash only: the old one is empty, hence 0, and the new one
        // has 6 characters.
        const QRegularExpression shape(QStringLiteral(
            "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} remote c-direct from=other-de old=0:(\\d+) new=6:(\\d+)\n$"));
        const QRegularExpressionMatch match = shape.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // Seed 0 makes the hash the same in every run, so the trace can be held against a value
        // worked out here.
        QCOMPARE(match.captured(2).toULongLong(), qulonglong(qHash(text, 0)));
        QVERIFY(!line.contains(text));
    }

    void unknownChatIsReloadedOnceAndShown()
    {
        QJsonObject w = world();
        QJsonArray chats = w.value("chats").toArray();
        chats.append(chat(QStringLiteral("c-new"), "Group", "Новый", {}));
        // The chat is added on the service alone, after the store has loaded its list. To the
        // store it stays unknown until it asks again.
        service.data().insert("chats", chats);
        service.hold("GET", QStringLiteral("/api/chats"));
        // The messages get the minutes 41 to 43, so n-3 is the newest. All three arrive while the
        // reload is held and must be kept until it is answered.
        for (int i = 1; i <= 3; ++i)
            push(QStringLiteral("ReceiveMessage"),
                message(QStringLiteral("n-%1").arg(i), "c-new", kPeer, "новое", 40 + i));
        QVERIFY(incomings.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000); // one reload for the burst
        service.clearFaults();
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(incomings.size(), 3, 10000);
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);
        // The new chat was seeded without unread count and without last message, so both values
        // come from the three messages that had waited. They were also announced in the order they
        // arrived.
        QCOMPARE(store->chat(QStringLiteral("c-new"))->unreadCount, 3);
        QCOMPARE(store->chat(QStringLiteral("c-new"))->lastMessage.id, QStringLiteral("n-3"));
        QCOMPARE(incomings.last().second.id, QStringLiteral("n-3"));
    }

    // A chat list that failed loads again as soon as the hub is back, not
    // only when its back-off runs out.
    void failedChatListReloadsWhenHubComesBack()
    {
        goDown();
        store->clear();
        // No limit on the number of requests is given here, so the route keeps failing until
        // clearFaults; further attempts by the store do not slip through.
        service.fail("GET", QStringLiteral("/api/chats"), 500);
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Failed, 10000);
        QVERIFY(store->chats.isEmpty());
        store->chatsRetry.stop(); // only the hub may bring it now
        ServiceLogin::settle();
        service.clearFaults();
        // Drops the failed attempts from the log, so that the single request counted at the end is
        // the one the returning hub caused.
        service.clearLog();
        QVERIFY(goLive());
        QTRY_COMPARE_WITH_TIMEOUT(store->chatsState(), Store::ChatsState::Loaded, 10000);
        QCOMPARE(store->chats.size(), 4);
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);
    }

    // The older group is a known chat whose messages were not loaded, and p-9 is a post that does
    // not exist. Creating an empty list for either would make it look loaded although nothing was
    // fetched.
    void eventsForUnloadedKeysCreateNoList()
    {
        const QString never = kOlder;
        push(QStringLiteral("MessageRead"), {{"chatId", never}, {"messageId", "o-1"}});
        push(QStringLiteral("MessageReacted"), {{"chatId", never}, {"messageId", "o-1"}, {"reactions", QJsonArray{}}});
        push(QStringLiteral("MessageDeleted"), {{"chatId", never}, {"messageId", "o-9"}});
        push(QStringLiteral("CommentReacted"), {{"chatId", kChannel}, {"parentMessageId", "p-9"}, {"commentId", "x"}});
        push(QStringLiteral("CommentDeleted"), {{"chatId", kChannel}, {"parentMessageId", "p-9"}, {"commentId", "x"}});
        QVERIFY(!store->messageLists.contains(never));
        QVERIFY(!store->messageLists.contains(Store::commentsKey(kChannel, QStringLiteral("p-9"))));
    }

    // The steps build on each other: what one leaves in the store is what the next starts from,
    // such as the presence checks that count the same chatsChanged. Keep the order when adding to
    // them.
    void otherEvents()
    {
        // Presence: a plain string for online, an object for offline.
        pushArgs(QStringLiteral("UserOnline"), {kPeer});
        QVERIFY(store->chat(kDirect)->members.value(kPeer).isOnline);
        QCOMPARE(events.count(QStringLiteral("chatsChanged")), 1);
        pushArgs(QStringLiteral("UserOnline"), {kPeer}); // already so: no signal
        QCOMPARE(events.count(QStringLiteral("chatsChanged")), 1);
        // The payload differs in shape from the one for online, a plain string there and an object
        // here, and both have to lead to the same member.
        push(QStringLiteral("UserOffline"), {{"userId", kPeer}});
        QVERIFY(!store->chat(kDirect)->members.value(kPeer).isOnline);

        // Pins: a single pin without a list.
        push(QStringLiteral("MessagePinned"),
            {{"chatId", kDirect}, {"messageId", "m-1"}, {"content", "привет"}, {"sentAt", "x"}});
        QCOMPARE(store->chat(kDirect)->pins.size(), 1);
        QCOMPARE(store->chat(kDirect)->pins.first().messageId, QStringLiteral("m-1"));

        // Reactions replace the message's list; "mine" by the own id.
        push(QStringLiteral("MessageReacted"),
            {{"chatId", kDirect}, {"messageId", "m-1"},
                {"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"userIds", QJsonArray{kMe, kPeer}}}}}});
        QCOMPARE(store->messages(kDirect).first().reactions.size(), 1);
        // The payload lists user ids only. The count is the length of that list, 2 here, and the
        // own id among them makes the reaction the user's own.
        QVERIFY(store->messages(kDirect).first().reactions.first().mine);
        QCOMPARE(store->messages(kDirect).first().reactions.first().count, 2);

        // An edit of the last message reaches the chat list too.
        QJsonObject edited = message("m-5", kDirect, kPeer, "исправлено", 5);
        // m-5 is the last message of the direct chat, so its text is held twice, in the message
        // list and as the chat's last message, and both have to change.
        push(QStringLiteral("MessageEdited"), edited);
        QCOMPARE(store->chat(kDirect)->lastMessage.content, QStringLiteral("исправлено"));
        QCOMPARE(store->messages(kDirect).last().content, QStringLiteral("исправлено"));

        // The own profile.
        events.clear();
        push(QStringLiteral("UserUpdated"), {{"id", kMe}, {"displayName", "Новое имя"}});
        // The new name has to reach the profile and also the user's own entry among the members of
        // the chats.
        QCOMPARE(store->profile.displayName, QStringLiteral("Новое имя"));
        QCOMPARE(store->chat(kDirect)->members.value(kMe).displayName, QStringLiteral("Новое имя"));

        // Read elsewhere.
        store->find(kDirect)->unreadCount = 4;
        push(QStringLiteral("ChatRead"), {{"chatId", kDirect}});
        QCOMPARE(store->chat(kDirect)->unreadCount, 0);

        // Topics reload.
        service.clearLog();
        push(QStringLiteral("TopicDeleted"), {{"chatId", kForum}});
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("GET", QStringLiteral("/api/chats/{id}/topics")).size(), 1, 10000);
    }

    // Malformed pushes of every target: nothing breaks, and a payload that
    // names no chat changes nothing.
    void malformedEventsAreHarmless()
    {
        const QStringList targets{"UserOnline", "UserOffline", "UserUpdated", "ReceiveComment", "CommentEdited",
            "CommentDeleted", "CommentReacted", "TopicCreated", "TopicUpdated", "TopicDeleted", "ReceiveMessage",
            "MessageEdited", "MessageDeleted", "MessageReacted", "MessagePinned", "MessageUnpinned", "ChatStateChanged",
            "ChatRead", "MessageRead", "TypingStarted", "TypingStopped"};
        // No argument at all, a null, a number, an array, and an object whose known keys all hold
        // the wrong type. With 21 targets this makes 105 calls.
        const QList<QJsonArray> junk{
            QJsonArray{},
            QJsonArray{QJsonValue()},
            QJsonArray{42},
            QJsonArray{QJsonArray{1, 2}},
            QJsonArray{QJsonObject{{"chatId", 7}, {"messageId", QJsonArray{}}, {"userId", QJsonObject{}},
                {"reactions", "many"}, {"pins", 3}, {"draftChanged", "yes"}}},
        };
        // Ids and unread counts in list order, so a chat that was moved, added, dropped or counted
        // up shows in a single comparison.
        const QStringList before = [this] {
            QStringList out;
            for (Chat const &c : store->chats)
                out.append(c.id + QString::number(c.unreadCount));
            return out;
        }();
        const int lists = int(store->messageLists.size());
        for (const QString &target : targets) {
            // Called on the store directly and not through the hub, so the event is handled when
            // the call returns and no wait is needed.
            for (const QJsonArray &args : junk)
                store->onEvent(target, args);
        }
        QStringList after;
        for (const Chat &c : store->chats)
            after.append(c.id + QString::number(c.unreadCount));
        QCOMPARE(after, before);
        QCOMPARE(int(store->messageLists.size()), lists);
        // On a list contains looks for the whole entry, so this finds an announcement with an
        // empty chat id. The next line joins the entries and thus finds any messagesChanged.
        QVERIFY(!events.contains(QStringLiteral("incoming:")));
        QVERIFY(!events.join(' ').contains(QStringLiteral("messagesChanged:")));
        ServiceLogin::settle();
    }

    // ---------------------------------------------------------------- actions

    void editKeepsQuoteLine()
    {
        // The caller gives only the reply's own text. The store trims it and puts the quote line
        // of the old content back in front; otherwise an edit would cut the reply from what it
        // answers.
        store->edit(kDirect, QStringLiteral("m-4"), QStringLiteral("  новый ответ "));
        QCOMPARE(events, QStringList({QStringLiteral("messagesChanged:") + kDirect}));
        const Message &m = store->messages(kDirect).at(3);
        QCOMPARE(m.content, kQuote + QStringLiteral("\nновый ответ"));
        QCOMPARE(m.text, QStringLiteral("новый ответ"));
        QVERIFY(m.isEdited);
        QTRY_COMPARE_WITH_TIMEOUT(invocations(QStringLiteral("EditMessage")), 1, 10000);
        const QJsonArray args = th->invocations(QStringLiteral("EditMessage")).first().arguments;
        // The hub gets the chat, the message's id and send time, and the full content including
        // the quote line.
        QCOMPARE(args, QJsonArray({kDirect, "m-4", "2026-12-01T10:04:00.000Z", kQuote + "\nновый ответ"}));
        // The service's version comes back as the event and keeps it.
        QTRY_VERIFY_WITH_TIMEOUT(events.count(QStringLiteral("messagesChanged:") + kDirect) == 2, 10000);
        QCOMPARE(store->messages(kDirect).at(3).content, kQuote + QStringLiteral("\nновый ответ"));

        // Custom emoji in the new text are shown as emoji at once, not as
        // their tokens until the service's copy arrives.
        store->edit(kDirect, QStringLiteral("m-4"), QStringLiteral("ок ![e](77) \uE000"));
        const Message &withEmoji = store->messages(kDirect).at(3);
        // In the shown text a custom emoji is the single character U+E000, and its id is kept
        // apart in emojiIds. The text is "ок ", the emoji at index 3, a space, and at index 5 a
        // U+E000 the user typed. emojiAt tells the two apart: 0 is the place in emojiIds, -1 means
        // an ordinary character.
        QCOMPARE(withEmoji.text, QStringLiteral("ок \uE000 \uE000"));
        QCOMPARE(withEmoji.emojiIds, QStringList{QStringLiteral("77")});
        QCOMPARE(withEmoji.emojiAt(3), 0);
        QCOMPARE(withEmoji.emojiAt(5), -1); // the one the user typed stays a character
        // The plain copy drops the emoji, which leaves two spaces side by side, but keeps the
        // typed character. textWithMarks gives back the token the user entered.
        QCOMPARE(withEmoji.plainCopy(), QStringLiteral("ок  \uE000"));
        QCOMPARE(withEmoji.textWithMarks(), QStringLiteral("ок ![e](77) \uE000"));
        // Two edits with two changes each, the one shown at once and the service's version.
        QTRY_VERIFY_WITH_TIMEOUT(events.count(QStringLiteral("messagesChanged:") + kDirect) == 4, 10000);

        events.clear();
        store->edit(kDirect, QStringLiteral("m-2"), QStringLiteral("   "));
        goDown();
        store->edit(kDirect, QStringLiteral("m-2"), QStringLiteral("три"));
        // The only entry comes from the second edit. The blank one ended without any signal, and
        // the one with the hub down changed no text: unlike a message, an edit is refused and not
        // kept for later.
        QCOMPARE(events, QStringList({QStringLiteral("problem:Нет связи — правка не ушла")}));
        QCOMPARE(store->messages(kDirect).at(1).content, QStringLiteral("раз"));
    }

    void deletingLastMessageReloadsChats()
    {
        store->remove(kDirect, QStringLiteral("m-2"), true);
        // The message leaves the list at once, before the service has answered.
        QCOMPARE(idsOf(store->messages(kDirect)), QStringList({"m-1", "m-3", "m-4", "m-5"}));
        QTRY_COMPARE_WITH_TIMEOUT(invocations(QStringLiteral("DeleteMessageFor")), 1, 10000);
        QCOMPARE(th->invocations(QStringLiteral("DeleteMessageFor")).first().arguments,
            QJsonArray({kDirect, "m-2", "2026-12-01T10:02:00.000Z", true}));
        ServiceLogin::settle();
        // m-2 was not the chat's last message, so the chat list is still right and is not fetched.
        // Removing m-5 below takes away what the list shows and needs the reload.
        QVERIFY(service.requests("GET", QStringLiteral("/api/chats")).isEmpty());

        store->remove(kDirect, QStringLiteral("m-5"), false);
        // Reloaded at once (and once more when the service's event arrives).
        QCOMPARE(Api::get()->readsInFlight(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests("GET", QStringLiteral("/api/chats")).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(store->chat(kDirect)->lastMessage.id, QStringLiteral("m-5"), 10000);

        goDown();
        events.clear();
        store->remove(kDirect, QStringLiteral("m-1"), true);
        // With the hub down nothing is taken out of the list: the notice is the only event and m-1
        // stays.
        QCOMPARE(events, QStringList({QStringLiteral("problem:Нет связи — сообщение не удалено")}));
        QCOMPARE(store->messages(kDirect).first().id, QStringLiteral("m-1"));
    }

    // Whether a reaction is added or removed depends on whether the list already shows the user's
    // own. The list changes only with the service's event, so two quick calls both see none and
    // both add.
    void twoQuickReactionsBothAdd()
    {
        store->react(kDirect, QStringLiteral("m-1"), QStringLiteral("👍"));
        store->react(kDirect, QStringLiteral("m-1"), QStringLiteral("👍"));
        QVERIFY(events.isEmpty()); // nothing changes before the event
        QTRY_COMPARE_WITH_TIMEOUT(invocations(QStringLiteral("AddReaction")), 2, 10000);
        QCOMPARE(invocations(QStringLiteral("RemoveReaction")), 0);
        // Once the event marks it as the user's own, the next one removes it.
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(kDirect).first().reactions.isEmpty(), 10000);
        store->react(kDirect, QStringLiteral("m-1"), QStringLiteral("👍"));
        QTRY_COMPARE_WITH_TIMEOUT(invocations(QStringLiteral("RemoveReaction")), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(kDirect).first().reactions.isEmpty(), 10000);
    }

    // The store remembers the last message it reported as read and skips the call when nothing
    // newer has come. The mark must not move before the read went out, or a refused one would be
    // lost.
    void markReadOnceAndNeverLost()
    {
        store->find(kDirect)->unreadCount = 2;
        store->markRead(kDirect);
        store->markRead(kDirect); // nothing new: not sent again
        QTRY_COMPARE_WITH_TIMEOUT(invocations(QStringLiteral("MarkRead")), 1, 10000);
        QCOMPARE(th->invocations(QStringLiteral("MarkRead")).first().arguments,
            QJsonArray({kDirect, "m-5", "2026-12-01T10:05:00.000Z"}));
        QCOMPARE(store->chat(kDirect)->unreadCount, 0);

        // With the hub down the read goes over REST and is remembered only
        // once it went out.
        push(QStringLiteral("ReceiveMessage"), message("m-6", kDirect, kPeer, "ещё", 6));
        goDown();
        // The last argument limits the fault to one request, so the first read is refused and the
        // next one gets through.
        service.fail("POST", QStringLiteral("/api/chats/*/messages/*/read"), 503, "{}", 1);
        store->markRead(kDirect);
        ServiceLogin::settle();
        // The mark still stands at m-5 although m-6 was tried. That lets the second markRead below
        // send it again.
        QCOMPARE(store->readMarks.value(kDirect), QStringLiteral("m-5"));
        store->markRead(kDirect); // the refused read is asked for again
        ServiceLogin::settle();
        const QList<TestService::Request> posts
            = service.requests("POST", QStringLiteral("/api/chats/{id}/messages/{m}/read"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.last().path, QByteArray("/api/chats/c-direct/messages/m-6/read"));
        QCOMPARE(store->readMarks.value(kDirect), QStringLiteral("m-6"));
    }

    void readAllAndThreads()
    {
        goDown();
        // A time with an offset instead of the usual Z. Its plus sign has to be percent-encoded in
        // the query, since a bare + is commonly read there as a space.
        store->find(kForum)->lastMessage.sentAt = QStringLiteral("2026-12-01T10:00:00+03:00");
        store->readAll(kForum);
        ServiceLogin::settle();
        const QList<TestService::Request> posts
            = service.requests("POST", QStringLiteral("/api/chats/{id}/messages/{m}/read"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().query, QByteArray("sentAt=2026-12-01T10%3A00%3A00%2B03%3A00"));

        const QString key = Store::commentsKey(kChannel, QStringLiteral("p-1"));
        store->loadMessages(key);
        UNTIL(QStringLiteral("messagesChanged:") + key);
        store->markRead(key); // only the root post: nothing to read
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", QStringLiteral("/api/chats/{id}/messages/{m}/comments/read")).isEmpty());
    }

    // ---------------------------------------------------------------- reliability

    void noMessageLost_data()
    {
        // The flag picks the side that is cut and also the seed, so each row has its own fixed
        // sequence of rolls.
        QTest::addColumn<bool>("cutHub");
        QTest::newRow("hub cut") << true;
        QTest::newRow("REST cut") << false;
    }
    void noMessageLost()
    {
        QFETCH(bool, cutHub);
        // The clock stands still through the whole run, so no copy can expire while messages are
        // going out. Overdue copies come only from the jump after the loop.
        clockMs = QDateTime::currentMSecsSinceEpoch();
        store->setClock([this] { return clockMs; });
        QRandomGenerator rng(cutHub ? 20261212 : 20261213);
        const int total = 200;
        for (int i = 0; i < total; ++i) {
            const int roll = int(rng.bounded(100));
            // The roll runs from 0 to 99. In this branch 0 to 5 drops the connection and 6 to 8
            // switches the echo on or off. In the other, 0 to 9 stops a live hub, while 0 to 15
            // starts one that is down, because a low roll falls through to the second condition.
            if (cutHub) {
                // The connection dies under the client (it notices later and reconnects).
                if (roll < 6)
                    th->drop();
                else if (roll < 9)
                    live->echo = !live->echo;
            } else {
                // The hub is down for stretches; the REST route fails or vanishes.
                if (roll < 10 && hub->live)
                    hub->stop();
                else if (roll < 16 && !hub->live)
                    hub->start();
                // Rolls 80 to 87 refuse one POST and 88 to 93 break one off. They do not overlap
                // with the rolls that switch the hub, so one round does at most one of the two.
                if (roll >= 80 && roll < 88)
                    service.fail("POST", QStringLiteral("/api/chats/*/messages"), 503, "{}", 1);
                else if (roll >= 88 && roll < 94)
                    service.reset("POST", QStringLiteral("/api/chats/*/messages"), 1);
            }
            // The number makes each text unique, and the counting below relies on that to find a
            // message again by its content.
            store->send(kDirect, QStringLiteral("сообщение %1").arg(i));
            // About one round in four waits 0 to 4 ms. In the others the next send follows without
            // the event loop running, so messages pile up in flight.
            if (rng.bounded(4) == 0)
                QTest::qWait(int(rng.bounded(5))); // let some replies and events in between
        }
        // The rolls may have left the echo off. It is switched on before the sync, which also
        // starts the hub if the last roll left it stopped.
        live->echo = true;
        ServiceLogin::settle();
        QVERIFY(sync()); // echoes still on their way have arrived

        // Whatever has not been confirmed by now is overdue.
        clockMs += Store::kSendTimeoutMs + 1;
        // As the clock has not moved since the first send, this one step makes all unconfirmed
        // copies overdue together and turns them into failed ones.
        store->expireSends();

        // Sorts the sent texts by how often each shows as confirmed and as failed. 1 and 0 is
        // confirmed, 0 and 1 is failed, 1 and 1 or 2 and 0 is a duplicate, 0 and 0 is lost. A copy
        // still pending adds to stillPending, and its text counts as lost if it shows nowhere
        // else.
        auto count = [&](int &confirmed, int &failed, int &duplicates, int &lost, int &stillPending) {
            confirmed = failed = duplicates = lost = stillPending = 0;
            QHash<QString, int> shown;
            QHash<QString, int> failedCopies;
            for (Message const &m : store->messages(kDirect)) {
                // Failed is asked first because a failed copy can be pending as well and would
                // otherwise be counted as still waiting.
                if (m.failed)
                    ++failedCopies[m.content];
                else if (m.pending)
                    ++stillPending;
                else
                    ++shown[m.content];
            }
            for (int i = 0; i < total; ++i) {
                QString const text = QStringLiteral("сообщение %1").arg(i);
                int const n = shown.value(text);
                if (n == 1 && failedCopies.value(text) == 0)
                    ++confirmed;
                else if (n == 0 && failedCopies.value(text) == 1)
                    ++failed;
                else if (n + failedCopies.value(text) > 1)
                    ++duplicates;
                else
                    ++lost;
            }
        };
        int confirmed = 0, failed = 0, duplicates = 0, lost = 0, stillPending = 0;
        count(confirmed, failed, duplicates, lost, stillPending);
        qInfo().noquote() << QStringLiteral("%1: sent %2, confirmed %3, failed %4, duplicates %5, lost %6")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(total)
                                 .arg(confirmed)
                                 .arg(failed)
                                 .arg(duplicates)
                                 .arg(lost);
        // Each message must be in one of two states the user can see: confirmed once, or failed
        // and ready to be sent again.
        QCOMPARE(stillPending, 0);
        QCOMPARE(duplicates, 0);
        QCOMPARE(lost, 0);
        QCOMPARE(confirmed + failed, total);
        QVERIFY(failed > 0); // the cuts did hit something

        // Every failed copy can be sent again, and then everything is confirmed once.
        QVERIFY(goLive());
        service.clearFaults();
        // The ids are collected first, because a resend changes the list that would be looped
        // over.
        QStringList failedIds;
        for (const Message &m : store->messages(kDirect)) {
            if (m.failed)
                failedIds.append(m.id);
        }
        for (const QString &id : failedIds)
            store->resend(kDirect, id);
        QTRY_COMPARE_WITH_TIMEOUT(pendingIn(store->messages(kDirect)), 0, 20000);
        count(confirmed, failed, duplicates, lost, stillPending);
        qInfo().noquote() << QStringLiteral("%1, after resending: confirmed %2, failed %3, duplicates %4, lost %5")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(confirmed)
                                 .arg(failed)
                                 .arg(duplicates)
                                 .arg(lost);
        QCOMPARE(confirmed, total);

        // What the service holds. Before sending a copy again the store looks
        // back through the service's pages for it; only a message hidden by a
        // page cut between two equal send times could still be stored twice
        // (the protocol has no idempotency key), so this is reported, not
        // asserted.
        QHash<QString, int> held;
        // Counted by text over the service's own data, for the direct chat only. The seeded
        // messages do no harm, as none of them has a text of this form.
        for (const QJsonValue &v : service.data().value("messages").toArray()) {
            if (v.toObject().value("chatId").toString() == kDirect)
                ++held[v.toObject().value("content").toString()];
        }
        int storedOnce = 0, storedTwice = 0;
        for (int i = 0; i < total; ++i) {
            const int n = held.value(QStringLiteral("сообщение %1").arg(i));
            storedOnce += n == 1 ? 1 : 0;
            storedTwice += n > 1 ? 1 : 0;
        }
        qInfo().noquote() << QStringLiteral("%1, on the service: stored once %2, stored more than once %3")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(storedOnce)
                                 .arg(storedTwice);
        // A message the service does not hold adds to neither number, so the sum reaches the total
        // only if all were stored at least once.
        QCOMPARE(storedOnce + storedTwice, total);
    }
};

// The test class has its Q_OBJECT in this source file and not in a header, so the moc output has
// to be included below it for the slots to be found.
QTEST_MAIN(LiveStoreTest)
#include "test_livestore.moc"
