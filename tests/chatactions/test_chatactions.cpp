// Chat actions, folders, drafts and typing of the store against the local
// test service: optimistic flags undone by a reload when the service refuses,
// removals applied only after confirmation, creation callbacks, folder
// saves, the draft debounce with its trace file, drafts that survive
// switching chats, accounts and quitting, and the names of typing users.
// Every signal of the store is recorded in order.

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "service/TestService.h"
#include "support/IdsOf.h"
#include "support/ServiceLogin.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Two accounts of the test service. The fixture's folders belong to kMe, and init() signs in as
// kMe before each test. kTwo comes into play only when a test switches accounts.
const QString kMe = QStringLiteral("u-me");
const QString kTwo = QStringLiteral("u-two");
const qint64 kNoon = 1'797'000'000'000; // a fixed "now" for the pin and archive times

// An empty name leaves the displayName member out of the JSON altogether, rather than sending an
// empty string. typingNames() relies on such a person to reach the fallback name.
QJsonObject person(const QString &id, const QString &name)
{
    QJsonObject p{{QStringLiteral("id"), id}};
    if (!name.isEmpty())
        p.insert(QStringLiteral("displayName"), name);
    return p;
}

// The chat's name equals its id. lastAt becomes the time of the last message, and that time
// decides where an unpinned chat stands in the list. Without members the key is absent from the
// JSON.
QJsonObject chatJson(const QString &id, const QString &lastAt, const QJsonArray &members = {})
{
    QJsonObject c{
        {QStringLiteral("id"), id},
        {QStringLiteral("type"), QStringLiteral("Group")},
        {QStringLiteral("name"), id},
        {QStringLiteral("createdAt"), QStringLiteral("2026-10-01T00:00:00.000Z")},
        {QStringLiteral("lastMessage"),
            QJsonObject{{QStringLiteral("id"), id + QStringLiteral("-last")}, {QStringLiteral("chatId"), id},
                {QStringLiteral("senderId"), QStringLiteral("u-ann")},
                {QStringLiteral("content"), QStringLiteral("привет")}, {QStringLiteral("sentAt"), lastAt}}},
    };
    if (!members.isEmpty())
        c.insert(QStringLiteral("members"), members);
    return c;
}

// The seed that init() loads before each test. Tests compare exact ids, counts and orders with it:
// six chats, three messages in c-middle, one folder. A change to a date or an added chat therefore
// breaks expectations in several tests.
QJsonObject fixture()
{
    const QJsonObject me = person(kMe, QStringLiteral("Я Тестов"));
    const QJsonObject ann = person(QStringLiteral("u-ann"), QStringLiteral("Анна Каренина"));
    const QJsonObject nameless = person(QStringLiteral("u-nameless"), QString());
    const QJsonArray all{me, ann, nameless, person(kTwo, QStringLiteral("Второй"))};

    // The two pinned chats have their times crossed. c-pin-old has the newer last message (1
    // December against 2 November) but the older pin (1 November against 10 November), so a sort
    // by the wrong time puts them in the wrong order.
    QJsonObject pinOld = chatJson(QStringLiteral("c-pin-old"), QStringLiteral("2026-12-01T08:00:00.000Z"));
    pinOld.insert(QStringLiteral("isPinned"), true);
    pinOld.insert(QStringLiteral("pinnedAt"), QStringLiteral("2026-11-01T00:00:00.000Z"));
    QJsonObject pinNew = chatJson(QStringLiteral("c-pin-new"), QStringLiteral("2026-11-02T08:00:00.000Z"));
    pinNew.insert(QStringLiteral("isPinned"), true);
    pinNew.insert(QStringLiteral("pinnedAt"), QStringLiteral("2026-11-10T00:00:00.000Z"));

    // Only c-middle gets messages, mid-1 to mid-3, sent at 01:00, 02:00 and 03:00. clearHistory()
    // counts these three before removing them.
    QJsonArray messages;
    for (int i = 1; i <= 3; ++i) {
        messages.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("mid-%1").arg(i)},
            {QStringLiteral("chatId"), QStringLiteral("c-middle")},
            {QStringLiteral("senderId"), QStringLiteral("u-ann")},
            {QStringLiteral("content"), QStringLiteral("сообщение %1").arg(i)},
            {QStringLiteral("sentAt"), QStringLiteral("2026-12-03T0%1:00:00.000Z").arg(i)}});
    }

    return QJsonObject{
        {QStringLiteral("users"), all},
        {QStringLiteral("chats"),
            QJsonArray{
                pinOld,
                pinNew,
                chatJson(QStringLiteral("c-old"), QStringLiteral("2026-12-01T00:00:00.000Z")),
                chatJson(QStringLiteral("c-middle"), QStringLiteral("2026-12-03T00:00:00.000Z"),
                    QJsonArray{me, ann, nameless}),
                chatJson(QStringLiteral("c-recent"), QStringLiteral("2026-12-05T00:00:00.000Z")),
                chatJson(QStringLiteral("c-long-chat-identifier"), QStringLiteral("2026-11-20T00:00:00.000Z")),
            }},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("folders"),
            QJsonObject{{kMe,
                QJsonArray{QJsonObject{
                    {QStringLiteral("id"), QStringLiteral("f-work")},
                    {QStringLiteral("name"), QStringLiteral("Работа")},
                    {QStringLiteral("emoji"), QStringLiteral("💼")},
                    {QStringLiteral("chatIds"), QJsonArray{QStringLiteral("c-old"), 5, QStringLiteral("c-recent")}},
                }}}}},
        {QStringLiteral("drafts"), QJsonObject()},
    };
}

// Length and hash of a draft as the trace writes them.
QString print(const QString &text)
{
    // The size counts UTF-16 units, so "Привет" gives "6:" and then its hash. The seed is passed
    // as 0 so that the hash does not depend on any seed of the process, and the store's trace must
    // use the same one for the lines to match.
    return QString::number(text.size()) + QLatin1Char(':') + QString::number(quint64(qHash(text, 0)));
}

// Lets one test body run for three setters: act() picks the setter and flagOf() reads back the
// matching field of the chat.
enum class Flag { Pin, Mute, Archive };

} // namespace

// QTest keeps column values by meta-type, so addColumn<Flag> and QFETCH need the enum declared.
// The macro specialises a Qt template and has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Flag)

// Waits for a signal of the store (as recorded in `events`).
#define UNTIL(event) QTRY_VERIFY_WITH_TIMEOUT(events.contains(event), 10000)

class ChatActionsTest : public QObject {
    Q_OBJECT

private:
    // One service, store and session serve the whole run. Tests are kept apart only by init(),
    // which resets and reseeds them.
    TestService service;
    Store *store = nullptr;
    Session *session = nullptr;
    QStringList events; // the store's signals, in order
    // Holds the trace files and is removed with the test object. Its own path also serves as a
    // trace target that cannot be opened as a file.
    QTemporaryDir scratch;

    void signIn(const QString &user) { ServiceLogin::signIn(service, user); }

    // Gives positions in the service's log instead of copies of the requests, in order of arrival.
    // They are valid only until the next clearLog().
    QList<qsizetype> indexes(const QByteArray &method, const QString &pattern) const
    {
        QList<qsizetype> out;
        const QList<TestService::Request> &log = service.log();
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (log.at(i).method == method && TestService::matches(pattern, log.at(i).segments()))
                out.append(i);
        }
        return out;
    }

    QString serviceDraft(const QString &user, const QString &chatId)
    {
        const QJsonObject all = service.data().value(QStringLiteral("drafts")).toObject();
        return all.value(user).toObject().value(chatId).toString(QStringLiteral("<none>"));
    }

    void act(Flag flag, const QString &id, bool on)
    {
        switch (flag) {
        case Flag::Pin:
            store->setPinned(id, on);
            break;
        case Flag::Mute:
            store->setMuted(id, on);
            break;
        case Flag::Archive:
            store->setArchived(id, on);
            break;
        }
    }

    // The chat must exist, as the pointer is used unchecked. Archiving has no boolean of its own:
    // a valid archivedAt is what marks a chat as archived.
    static bool flagOf(Flag flag, const Chat *c)
    {
        switch (flag) {
        case Flag::Pin:
            return c->isPinned;
        case Flag::Mute:
            return c->isMuted;
        case Flag::Archive:
            return c->archivedAt.isValid();
        }
        return false;
    }

    // A file that is missing or cannot be opened reads as no lines. Splitting text that ends in a
    // newline leaves an empty last piece, which is dropped: three written lines count as 3, not 4.
    QStringList traceLines(const QString &file) const
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void initTestCase()
    {
        // Has to come before Session::get() and Store::get(), so that standard paths asked for
        // from here on lead to the test locations and not to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(scratch.isValid());
        QVERIFY(ServiceLogin::start(service));

        session = Session::get();
        store = Store::get();
        // Connected once for the whole run. A signal with an argument is recorded as its name, a
        // colon and the argument, for example "problem:Имя занято", so tests can compare the
        // complete sequence as plain strings.
        connect(store, &Store::chatsChanged, this, [this] { events << QStringLiteral("chatsChanged"); });
        connect(store, &Store::foldersChanged, this, [this] { events << QStringLiteral("foldersChanged"); });
        connect(store, &Store::messagesChanged, this,
            [this](const QString &k) { events << QStringLiteral("messagesChanged:") + k; });
        connect(store, &Store::problem, this, [this](const QString &t) { events << QStringLiteral("problem:") + t; });
        // Stopped for the whole run, so that nothing it triggers can fall between the steps of a
        // test or add entries to events.
        store->sweepTimer.stop();
    }

    // A clock a test pinned to one of its locals must not outlive it.
    void cleanup() { store->setClock({}); }

    // The order matters: first the leftovers of the previous test are brought to an end, then the
    // data is replaced, and only then does a new sign-in load it.
    void init()
    {
        // A trace file named by an earlier draft test would otherwise go on collecting lines from
        // later tests.
        qunsetenv("TARV_TRACE_DRAFT");
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        // Clearing the store sends drafts that are still waiting, and draftNoOps() leaves one
        // behind. The second settle lets that upload finish before seed(), so it cannot land in
        // the fresh data or in the new log.
        store->clear();
        ServiceLogin::settle();
        store->setClock({});
        service.seed(fixture());
        signIn(kMe);
        store->loadChats();
        ServiceLogin::settle();
        // Stops a test early if the starting state is wrong, since later checks count from these
        // six chats.
        QCOMPARE(store->chats.size(), 6);
        // Drops the traces of signing in and of the first load. From here on, a test can expect
        // exact request counts and an exact list of events.
        service.clearLog();
        events.clear();
    }

    // ---------------------------------------------------------------- pin, mute, archive

    void flags_data()
    {
        // The path column is the last segment of the request's URL. Pinning has only its refused
        // row here, because pinTimes() covers pins that succeed.
        QTest::addColumn<Flag>("flag");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fails");
        QTest::newRow("mute refused") << Flag::Mute << "mute" << true;
        QTest::newRow("pin refused") << Flag::Pin << "pin" << true;
        QTest::newRow("archive refused") << Flag::Archive << "archive" << true;
        QTest::newRow("mute") << Flag::Mute << "mute" << false;
        QTest::newRow("archive") << Flag::Archive << "archive" << false;
    }

    // Each row switches a flag on for c-middle, which starts with none set, and follows the change
    // through the request to either a confirmed or an undone state.
    void flags()
    {
        QFETCH(Flag, flag);
        QFETCH(QString, path);
        QFETCH(bool, fails);
        const QString id = QStringLiteral("c-middle");
        const QString pattern = QStringLiteral("/api/chats/*/") + path;
        if (fails)
            service.fail("PUT", pattern, 500, R"({"error":"Сбой на сервере"})");

        act(flag, id, true);
        // Changed and announced at once, before any answer.
        QVERIFY(flagOf(flag, store->chat(id)));
        // The comparison covers the whole list, so a second signal or an early notice fails here
        // as well.
        QCOMPARE(events, QStringList({QStringLiteral("chatsChanged")}));

        // Spins the event loop until the request reaches the service. The setter itself returns
        // before anything has been sent and answered.
        QTRY_COMPARE(service.requests("PUT", pattern).size(), 1);
        // For /api/chats/c-middle/mute the segments are api, chats, c-middle and mute, so index 2
        // is the chat's id.
        QCOMPARE(service.requests("PUT", pattern).first().segments().value(2), id);
        // The JSON member is not the path segment: the request to .../pin carries "pinned",
        // .../mute carries "muted" and .../archive carries "archived".
        const QString member = flag == Flag::Pin ? QStringLiteral("pinned")
            : flag == Flag::Mute                 ? QStringLiteral("muted")
                                                 : QStringLiteral("archived");
        QCOMPARE(service.requests("PUT", pattern).first().json(), QJsonObject({{member, true}}));
        if (fails) {
            // The notice, then the service's state through a reload.
            QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);
            // The first entry is the optimistic change, then comes the notice with the text of the
            // answer's "error" member, and last the signal of the reload that brings the old state
            // back.
            QCOMPARE(events, QStringList({"chatsChanged", "problem:Сбой на сервере", "chatsChanged"}));
            QVERIFY(!flagOf(flag, store->chat(id)));
            // Exactly one reload: the log was emptied after the initial load in init().
            QCOMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);
        } else {
            ServiceLogin::settle();
            QCOMPARE(events, QStringList({QStringLiteral("chatsChanged")}));
            QVERIFY(flagOf(flag, store->chat(id)));
            // A confirmed change is not followed by a reload. The explicit loadChats() below then
            // replaces the local state with the service's, which shows that the flag was really
            // stored there.
            QVERIFY(service.requests("GET", QStringLiteral("/api/chats")).isEmpty());
            store->loadChats();
            ServiceLogin::settle();
            QVERIFY(flagOf(flag, store->chat(id))); // the service keeps it too
        }
    }

    // Checks the order of the list together with the times behind it. The clock reads a local
    // variable, so the times are exact and move only when the test moves them.
    void pinTimes()
    {
        qint64 t = kNoon;
        store->setClock([&t] { return t; });
        const QStringList before
            = {"c-pin-new", "c-pin-old", "c-recent", "c-middle", "c-old", "c-long-chat-identifier"};
        // Pinned chats come first, the latest pin on top (10 November before 1 November). The
        // others follow by last message, newest first: 5 December, 3 December, 1 December, 20
        // November.
        QCOMPARE(idsOf(store->chats), before);

        store->setPinned(QStringLiteral("c-old"), true);
        // kNoon falls in December 2026, later than both pins of the fixture, so the newly pinned
        // chat goes straight to the top.
        QCOMPARE(idsOf(store->chats),
            QStringList({"c-old", "c-pin-new", "c-pin-old", "c-recent", "c-middle", "c-long-chat-identifier"}));
        // The time comes from the store's own clock, which the test has pinned, and not from the
        // system.
        QCOMPARE(store->chat(QStringLiteral("c-old"))->pinnedAt, QDateTime::fromMSecsSinceEpoch(t, Qt::UTC));

        // Pinning a pinned chat again moves it to the top of the pinned block.
        t += 1000;
        store->setPinned(QStringLiteral("c-pin-old"), true);
        QCOMPARE(idsOf(store->chats).mid(0, 3), QStringList({"c-pin-old", "c-old", "c-pin-new"}));

        // Unpinning stamps the time as well; the chat falls back among the
        // unpinned ones by its last message.
        t += 1000;
        store->setPinned(QStringLiteral("c-old"), false);
        const Chat *old = store->chat(QStringLiteral("c-old"));
        QVERIFY(!old->isPinned);
        // pinnedAt stays valid after unpinning, so it cannot be used to tell whether a chat is
        // pinned. Only isPinned says that.
        QCOMPARE(old->pinnedAt, QDateTime::fromMSecsSinceEpoch(t, Qt::UTC));
        QCOMPARE(idsOf(store->chats),
            QStringList({"c-pin-old", "c-pin-new", "c-recent", "c-middle", "c-old", "c-long-chat-identifier"}));
        // One signal for each of the three calls, counted before the loop runs and any answer can
        // add to it.
        QCOMPARE(events.count(QStringLiteral("chatsChanged")), 3);

        ServiceLogin::settle();
        const QList<TestService::Request> puts = service.requests("PUT", QStringLiteral("/api/chats/*/pin"));
        QCOMPARE(puts.size(), 3);
        QCOMPARE(puts.last().json(), QJsonObject({{"pinned", false}}));
        QVERIFY(!events.contains(QStringLiteral("problem:"), Qt::CaseSensitive));
    }

    // A setter called with an id the store does not hold still sends its request. The local step
    // is skipped, and the service's refusal is handled as for a known chat.
    void unknownChatStillAsks()
    {
        // The slash, the dots, the question mark and the hash would each change the meaning of a
        // URL if they were inserted as they are. The id has to be encoded to come back whole from
        // segments().
        const QString odd = QStringLiteral("c-gone/../x?y=1#");
        store->setMuted(odd, true);
        store->setArchived(QStringLiteral("c-gone"), false);
        QVERIFY(events.isEmpty()); // nothing local to change, nothing announced
        ServiceLogin::settle();
        // An id stays one path segment, whatever it holds.
        const QList<TestService::Request> mutes = service.requests("PUT", QStringLiteral("/api/chats/*/mute"));
        QCOMPARE(mutes.size(), 1);
        QCOMPARE(mutes.first().segments().value(2), odd);
        QCOMPARE(service.requests("PUT", QStringLiteral("/api/chats/c-gone/archive")).size(), 1);
        // The service does not know it either: the notice and a reload each.
        QCOMPARE(events.count(QStringLiteral("problem:chat not found")), 2);
    }

    // ---------------------------------------------------------------- delete, leave, clear

    void removals_data()
    {
        // Status 0 stands for no fault at all; any other value is the status with which the
        // service refuses.
        QTest::addColumn<bool>("leaving");
        QTest::addColumn<int>("status");
        QTest::newRow("delete") << false << 0;
        QTest::newRow("delete refused") << false << 500;
        QTest::newRow("leave") << true << 0;
        QTest::newRow("leave forbidden") << true << 403;
    }

    // Deleting and leaving share one rule: the store keeps the chat until the service confirms,
    // then drops the chat and its messages. A refusal leaves both in place.
    void removals()
    {
        QFETCH(bool, leaving);
        QFETCH(int, status);
        const QString id = QStringLiteral("c-middle");
        // The messages are loaded first so that the store has a list for this chat, and the test
        // can tell whether the list was dropped or kept.
        store->loadMessages(id);
        UNTIL(QStringLiteral("messagesChanged:") + id);
        // The folder and the topics are planted directly in the store, without the service
        // knowing. Whether they are still there afterwards depends on the store's own code alone.
        Folder f;
        f.id = QStringLiteral("f");
        f.chatIds = QStringList{id};
        store->folders = {f};
        store->topics.insert(id, {});
        if (status)
            service.fail(
                QByteArray(), QStringLiteral("/api/chats/c-middle/**"), status, R"({"message":"Недостаточно прав"})");
        // Leaving posts to a longer path, /api/chats/c-middle/leave, which the wildcard fault
        // covers. Deleting goes to the chat's bare path and gets a fault of its own.
        if (status && !leaving)
            service.fail("DELETE", QStringLiteral("/api/chats/c-middle"), status, R"({"message":"Недостаточно прав"})");
        // Loading the messages has recorded a signal, which must not count among those of the
        // removal.
        events.clear();

        if (leaving)
            store->leave(id);
        else
            store->deleteChat(id);
        QVERIFY(store->chat(id)); // nothing changes before the service answers
        QVERIFY(events.isEmpty());
        ServiceLogin::settle();

        if (status) {
            // Just the notice and no reload, unlike a refused flag: nothing was changed
            // beforehand, so there is nothing to undo.
            QCOMPARE(events, QStringList({QStringLiteral("problem:Недостаточно прав")}));
            QVERIFY(store->chat(id));
            QVERIFY(store->messageLists.contains(id));
        } else {
            QCOMPARE(events, QStringList({QStringLiteral("chatsChanged")}));
            QVERIFY(!store->chat(id));
            QCOMPARE(store->chats.size(), 5);
            QVERIFY(!store->messageLists.contains(id));
            QCOMPARE(store->folders.size(), 1); // folders and topics are the service's to fix
            QVERIFY(store->topics.contains(id));
        }
        const QList<TestService::Request> sent = leaving
            ? service.requests("POST", QStringLiteral("/api/chats/*/leave"))
            : service.requests("DELETE", QStringLiteral("/api/chats/*"));
        QCOMPARE(sent.size(), 1);
        // The leave request has nothing to say but still carries an empty JSON object as its body.
        if (leaving)
            QCOMPARE(sent.first().body, QByteArray("{}"));
    }

    // History is cleared in two stages: the service removes the messages, and only after its
    // answer does the store fetch the messages and the chat list again. Until then the old
    // messages stay visible.
    void clearHistory()
    {
        const QString id = QStringLiteral("c-middle");
        store->loadMessages(id);
        UNTIL(QStringLiteral("messagesChanged:") + id);
        QCOMPARE(store->messages(id).size(), 3);
        service.clearLog();
        events.clear();

        store->clearHistory(id);
        QVERIFY(events.isEmpty());
        QCOMPARE(store->messages(id).size(), 3);
        // Waits for the reloaded chat list, then settles, because the reloaded messages may arrive
        // after it.
        UNTIL(QStringLiteral("chatsChanged"));
        ServiceLogin::settle();
        // The removal first, then the messages and the chat list, which go
        // out together over connections of their own: either may come first.
        QStringList order;
        for (const TestService::Request &r : service.log())
            order.append(QString::fromLatin1(r.method + ' ' + r.path));
        QCOMPARE(order.size(), 3);
        // Takes the removal off the front, where it has to be. The two reloads that remain are
        // sorted before comparing, so either order of arrival passes.
        QCOMPARE(order.takeFirst(), QStringLiteral("DELETE /api/chats/c-middle/messages"));
        order.sort();
        QCOMPARE(order, QStringList({"GET /api/chats", "GET /api/chats/c-middle/messages"}));
        QVERIFY(store->messages(id).isEmpty());
        // The reload also updates the chat's entry in the list, which no longer shows a last
        // message.
        QVERIFY(!store->chat(id)->hasLast);

        // Refused: the notice only.
        service.fail("DELETE", QStringLiteral("/api/chats/*/messages"), 403, R"({"title":"Нельзя"})");
        service.clearLog();
        events.clear();
        store->clearHistory(QStringLiteral("c-recent"));
        ServiceLogin::settle();
        QCOMPARE(events, QStringList({QStringLiteral("problem:Нельзя")}));
        // The refused removal is the only request, so a refusal sets off no reload.
        QCOMPARE(service.log().size(), 1);
    }

    // ---------------------------------------------------------------- creating

    void create_data()
    {
        // Status 0 means the service answers normally. Otherwise fail() replaces the answer with
        // the given status and body, which is also how a 200 without an id is produced.
        QTest::addColumn<bool>("channel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        QTest::newRow("group") << false << 0 << QByteArray() << QString();
        QTest::newRow("channel") << true << 0 << QByteArray() << QString();
        QTest::newRow("group answered without id")
            << false << 200 << QByteArray(R"({"name":"x"})") << QStringLiteral("Не получилось (200)");
        QTest::newRow("channel refused") << true << 400 << QByteArray(R"({"error":"Имя занято"})")
                                         << QStringLiteral("Имя занято");
    }

    // The callback has to run once whether creation works or not. It gets the new chat's id on
    // success and an empty string on failure, so a caller can tell the two apart without watching
    // for the notice.
    void create()
    {
        QFETCH(bool, channel);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        const QString path = channel ? QStringLiteral("/api/chats/channel") : QStringLiteral("/api/chats/group");
        if (status)
            service.fail("POST", path, status, body);

        // Collects every call of the callback. The lambda holds a reference to this local list, so
        // the answer must arrive before the test returns; the wait and the settle below see to
        // that.
        QStringList answers;
        auto done = [&answers](const QString &id) { answers.append(id); };
        if (channel)
            store->createChannel(QStringLiteral("Канал"), QStringLiteral("О канале"), done);
        else
            store->createGroup(QStringLiteral("Группа"), {QStringLiteral("u-nameless"), QStringLiteral("u-ann")}, done);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
        ServiceLogin::settle();

        const QList<TestService::Request> posts = service.requests("POST", path);
        QCOMPARE(posts.size(), 1);
        if (channel) {
            QCOMPARE(posts.first().json(), QJsonObject({{"name", "Канал"}, {"description", "О канале"}}));
        } else {
            // createGroup() takes only a name and members, yet the request is complete: an empty
            // description and isPublic set to false. The member ids keep the order in which they
            // were passed.
            QCOMPARE(posts.first().json(),
                QJsonObject({{"name", "Группа"}, {"description", ""}, {"memberIds", QJsonArray{"u-nameless", "u-ann"}},
                    {"isPublic", false}}));
        }
        // The chat list is reloaded in every case.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);
        QVERIFY(events.contains(QStringLiteral("chatsChanged")));
        if (notice.isEmpty()) {
            QVERIFY(!answers.first().isEmpty());
            // By now the reload has finished, so the id handed to the callback can be looked up in
            // the store.
            QVERIFY(store->chat(answers.first()));
            QCOMPARE(store->chat(answers.first())->type, channel ? QStringLiteral("Channel") : QStringLiteral("Group"));
            QCOMPARE(events.filter(QStringLiteral("problem:")).size(), 0);
        } else {
            // Comparing the whole list also shows that the callback was not called again while the
            // requests settled. A 200 without an id counts as a failure, and its notice falls back
            // to the status: "Не получилось (200)".
            QCOMPARE(answers, QStringList({QString()}));
            QCOMPARE(events.filter(QStringLiteral("problem:")), QStringList({QStringLiteral("problem:") + notice}));
            QCOMPARE(store->chats.size(), 6);
        }
    }

    // ---------------------------------------------------------------- folders

    void folders()
    {
        // A failed load changes nothing and says nothing.
        service.fail("GET", QStringLiteral("/api/folders"), 500, QByteArray(), 1);
        // The fault was set with a count of 1: this load runs into it, and the next one gets
        // through.
        store->loadFolders();
        ServiceLogin::settle();
        QVERIFY(events.isEmpty());
        QVERIFY(store->folders.isEmpty());

        store->loadFolders();
        UNTIL(QStringLiteral("foldersChanged"));
        QCOMPARE(store->folders.size(), 1);
        QCOMPARE(store->folders.first().name, QStringLiteral("Работа"));
        QCOMPARE(store->folders.first().emoji, QStringLiteral("💼"));
        // A member that is not a string keeps its place as an empty id.
        QCOMPARE(store->folders.first().chatIds, QStringList({"c-old", "", "c-recent"}));

        // A new folder: a fresh random id, appended and announced at once.
        events.clear();
        // Left without an id, which is what makes saveFolder() treat it as new and give it one.
        Folder fresh;
        fresh.name = QStringLiteral("Новая");
        fresh.chatIds = {QStringLiteral("c-middle")};
        store->saveFolder(fresh);
        QCOMPARE(events, QStringList({QStringLiteral("foldersChanged")}));
        QCOMPARE(store->folders.size(), 2);
        const QString id = store->folders.last().id;
        // The pattern is that of a random (version 4) UUID in lower case and without braces: the
        // third group starts with 4 and the fourth with 8, 9, a or b.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(id)
                .hasMatch(),
            qPrintable(id));
        ServiceLogin::settle();
        // The id made on the client travels with the folder, and the emoji that was never set goes
        // out as an empty string.
        QCOMPARE(service.requests("POST", QStringLiteral("/api/folders")).last().json(),
            QJsonObject({{"id", id}, {"name", "Новая"}, {"emoji", ""}, {"chatIds", QJsonArray{"c-middle"}}}));
        // Still only the signal from the save itself: a confirmed save does not announce the
        // folders again.
        QCOMPARE(events.size(), 1);

        // An existing folder changes in place; a refused save is undone by a reload.
        Folder renamed = store->folders.first();
        // The copy keeps its id, and by that id saveFolder() finds the folder to replace. The
        // count stays at 2 below.
        renamed.name = QStringLiteral("Дела");
        service.fail("POST", QStringLiteral("/api/folders"), 500, R"({"error":"Не сохранилось"})");
        events.clear();
        store->saveFolder(renamed);
        QCOMPARE(store->folders.size(), 2);
        QCOMPARE(store->folders.first().name, QStringLiteral("Дела"));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);
        // The same course as for a refused flag: the local change, the notice, then the reload
        // that restores "Работа".
        QCOMPARE(events, QStringList({"foldersChanged", "problem:Не сохранилось", "foldersChanged"}));
        QCOMPARE(store->folders.first().name, QStringLiteral("Работа"));
        // The folder saved earlier comes back from the reload under the id the client chose, so
        // the service has stored it under that id.
        QCOMPARE(store->folders.last().id, id);
    }

    // ---------------------------------------------------------------- drafts

    void draftDebounceAndTrace()
    {
        // Setting the variable switches the trace on. init() removes it again before the next
        // test.
        const QString trace = scratch.filePath(QStringLiteral("drafts.trace"));
        qputenv("TARV_TRACE_DRAFT", QFile::encodeName(trace));
        const QString id = QStringLiteral("c-long-chat-identifier");
        const QStringList typed = {QStringLiteral("П"), QStringLiteral("При"), QStringLiteral("Привет")};

        // A word typed over half a second of the store's clock: each change
        // restarts the pause, so nothing goes out until a whole pause after
        // the last one.
        qint64 t = kNoon;
        store->setClock([&t] { return t; });
        for (const QString &text : typed) {
            store->setDraft(id, text);
            QCOMPARE(store->draft(id), text);
            QVERIFY(store->draftTimer.isActive());
            store->draftTick(); // the timer looking early finds the pause still running
            QVERIFY(store->pendingDrafts.contains(id));
            t += 250;
        }
        // The edits fell at 0, 250 and 500 ms, and the loop left the clock at 750. Adding the
        // pause less 251 gives 500 plus the pause less 1, one millisecond short of a whole pause
        // after the last edit.
        t += Store::kDraftDebounceMs - 250 - 1;
        store->draftTick();
        QCOMPARE(store->pendingDrafts.value(id), QStringLiteral("Привет"));
        QVERIFY(store->draftTimer.isActive());
        // One signal per changed text. The early ticks have added none.
        QCOMPARE(events.count(QStringLiteral("chatsChanged")), 3);
        QVERIFY(service.requests("PATCH", QStringLiteral("/api/chats/*/draft")).isEmpty());
        // A whole pause after the last edit the timer, firing on its own, sends it.
        t += 1;
        // The timer runs on real time but decides by the store's clock, which now shows a whole
        // pause. The test does not call draftTick() here, so the upload has to come from the timer
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("PATCH", QStringLiteral("/api/chats/*/draft")).size(), 1, 5000);
        ServiceLogin::settle();
        const QList<qsizetype> patches = indexes("PATCH", QStringLiteral("/api/chats/*/draft"));
        QCOMPARE(patches.size(), 1);
        // Three edits end in a single upload with the last text; the steps "П" and "При" are never
        // sent.
        QCOMPARE(service.log().at(patches.first()).json(), QJsonObject({{"text", "Привет"}}));
        QVERIFY(store->pendingDrafts.isEmpty());

        // One line per change: lengths and hashes, never the text.
        QStringList lines = traceLines(trace);
        QCOMPARE(lines.size(), 3);
        // The chat's id is cut to its first eight characters in the trace:
        // "c-long-chat-identifier" becomes "c-long-c".
        const QRegularExpression shape(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} setDraft c-long-c old=\\d+:\\d+ new=\\d+:\\d+$"));
        QString old;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(shape.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
            // Each line's old text is the new text of the line before. The sizes run 0 to 1, 1 to
            // 3 and 3 to 6.
            QVERIFY(lines.at(i).endsWith(
                QStringLiteral(" old=") + print(old) + QStringLiteral(" new=") + print(typed.at(i))));
            // Each of the typed texts starts with this letter, so finding it in a line would mean
            // that the text itself had been written.
            QVERIFY(!lines.at(i).contains(QStringLiteral("П")));
            old = typed.at(i);
        }
        QVERIFY(lines.first().endsWith(QStringLiteral("old=0:") + QString::number(quint64(qHash(QString(), 0)))
            + QStringLiteral(" new=1:") + QString::number(quint64(qHash(QStringLiteral("П"), 0)))));

        // The same text again: no signal, no line, no upload.
        events.clear();
        // The comparison is with the current draft, which stays in the store after its upload. An
        // unchanged text therefore does not start the timer.
        store->setDraft(id, QStringLiteral("Привет"));
        QVERIFY(events.isEmpty());
        QVERIFY(!store->draftTimer.isActive());
        QCOMPARE(traceLines(trace).size(), 3);

        // Clearing goes out on the next pass of the event loop, the clock
        // standing still.
        store->setDraft(id, QString());
        QVERIFY(store->draftTimer.isActive());
        // An interval of 0 skips the usual pause. Since the pinned clock does not move, waiting
        // for the pause would never end here.
        QCOMPARE(store->draftTimer.interval(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("PATCH", QStringLiteral("/api/chats/*/draft")).size(), 2, 5000);
        const QList<qsizetype> both = indexes("PATCH", QStringLiteral("/api/chats/*/draft"));
        QCOMPARE(service.log().at(both.last()).json(), QJsonObject({{"text", ""}}));
        QVERIFY(traceLines(trace).last().endsWith(
            QStringLiteral(" new=0:") + QString::number(quint64(qHash(QString(), 0)))));
        ServiceLogin::settle();
        QCOMPARE(serviceDraft(kMe, id), QString());
    }

    void draftNoOps()
    {
        // An unknown chat: nothing at all.
        const QString trace = scratch.filePath(QStringLiteral("noop.trace"));
        // The file is created only when a line is written, so its absence below proves that an
        // unknown chat is turned away before the trace.
        qputenv("TARV_TRACE_DRAFT", QFile::encodeName(trace));
        store->setDraft(QStringLiteral("c-gone"), QStringLiteral("текст"));
        QVERIFY(events.isEmpty());
        QVERIFY(store->pendingDrafts.isEmpty());
        QVERIFY(!QFile::exists(trace));

        // A trace that cannot be written is skipped; the draft still counts.
        qputenv("TARV_TRACE_DRAFT", QFile::encodeName(scratch.path()));
        // The trace now points at a directory, which cannot be opened for writing.
        store->setDraft(QStringLiteral("c-old"), QStringLiteral("текст"));
        QCOMPARE(store->draft(QStringLiteral("c-old")), QStringLiteral("текст"));
        QCOMPARE(store->pendingDrafts.value(QStringLiteral("c-old")), QStringLiteral("текст"));
        // The time of the edit is noted as well; the pause is measured from it. This draft is
        // still waiting when the test ends, and the next init() sends it off.
        QVERIFY(store->draftEditedAt.contains(QStringLiteral("c-old")));
    }

    // Typing in one chat, then in another within the pause: the first
    // chat's text is not lost and both go out together.
    void draftsOfTwoChats()
    {
        // The edits fall at 0 and 400 ms. One pause is shared by all waiting drafts and counts
        // from the latest edit, so the first tick below comes 1 ms too early for both, although
        // the first chat has waited 399 ms longer than a pause.
        qint64 t = kNoon;
        store->setClock([&t] { return t; });
        store->setDraft(QStringLiteral("c-old"), QStringLiteral("первый"));
        t += 400;
        store->setDraft(QStringLiteral("c-recent"), QStringLiteral("второй"));
        // The first chat's pause is over, the second's is not: neither goes yet.
        t += Store::kDraftDebounceMs - 1;
        store->draftTick();
        QCOMPARE(store->pendingDrafts.size(), 2);
        t += 1;
        store->draftTick();
        // The waiting list is emptied as soon as the uploads are started, before the service has
        // answered.
        QVERIFY(store->pendingDrafts.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("PATCH", QStringLiteral("/api/chats/*/draft")).size(), 2, 5000);
        ServiceLogin::settle();
        QCOMPARE(serviceDraft(kMe, QStringLiteral("c-old")), QStringLiteral("первый"));
        QCOMPARE(serviceDraft(kMe, QStringLiteral("c-recent")), QStringLiteral("второй"));
        QVERIFY(store->pendingDrafts.isEmpty());
    }

    // An account change within the pause: the session switches first, then
    // the store is cleared. The draft goes out as the account that wrote it.
    void draftAcrossAccountSwitch_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("accepted") << false;
        QTest::newRow("old token refused") << true;
    }

    // A draft has to be sent with the access token it was written under, even though the session
    // already belongs to someone else when clear() sends it.
    void draftAcrossAccountSwitch()
    {
        QFETCH(bool, refused);
        // Copied now, because save() below replaces the session's token and the check needs the
        // old one.
        const QString oldAccess = session->access;
        store->setDraft(QStringLiteral("c-recent"), QStringLiteral("недописанное"));
        if (refused)
            service.fail("PATCH", QStringLiteral("/api/chats/*/draft"), 401);

        TestService::Tokens const two = service.issueTokens(kTwo);
        // This order makes the case: the session already holds the second account's tokens when
        // clear() flushes the draft. A flush that read the current token would store the text
        // under the wrong user.
        session->save(two.access, two.refresh, kTwo);
        store->clear();
        QVERIFY(store->pendingDrafts.isEmpty());
        QVERIFY(!store->draftTimer.isActive());
        ServiceLogin::settle();

        const QList<TestService::Request> patches = service.requests("PATCH", QStringLiteral("/api/chats/*/draft"));
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().header("Authorization"), "Bearer " + oldAccess.toUtf8());
        QCOMPARE(patches.first().json(), QJsonObject({{"text", "недописанное"}}));
        // A refusal is not answered by renewing the next account's token.
        QVERIFY(service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
        // A refused upload is given up rather than tried again, so the service has no draft for
        // the chat.
        QCOMPARE(serviceDraft(kMe, QStringLiteral("c-recent")),
            refused ? QStringLiteral("<none>") : QStringLiteral("недописанное"));
        QCOMPARE(serviceDraft(kTwo, QStringLiteral("c-recent")), QStringLiteral("<none>"));
        // Neither the late upload nor its refusal may touch the new account's session.
        QCOMPARE(session->access, two.access);
    }

    // ---------------------------------------------------------------- typing

    void typingNames()
    {
        // typing() gives the first word of a known member's name, so "Анна Каренина" becomes
        // "Анна". A stranger and a member without a name both come out as "кто-то".
        const QString id = QStringLiteral("c-middle");
        QVERIFY(store->typing(id).isEmpty());
        QHash<QString, qint64> &who = store->typers[id];
        who.insert(QStringLiteral("u-stranger"), 1);
        who.insert(QStringLiteral("u-ann"), 1);
        who.insert(QStringLiteral("u-nameless"), 1);
        QStringList expected;
        // The order of a QHash is not specified, so the expected names are gathered by walking the
        // same hash that typing() reads. A fixed list could fail by chance.
        for (auto it = who.cbegin(); it != who.cend(); ++it)
            expected.append(it.key() == QLatin1String("u-ann") ? QStringLiteral("Анна") : QStringLiteral("кто-то"));
        QCOMPARE(store->typing(id), expected);

        // In a chat the store does not hold, nobody has a name.
        store->typers[QStringLiteral("c-gone")].insert(QStringLiteral("u-ann"), 1);
        QCOMPARE(store->typing(QStringLiteral("c-gone")), QStringList({QStringLiteral("кто-то")}));
        // The entries were planted directly in the store, so the test takes them away itself.
        store->typers.clear();
    }

    // ---------------------------------------------------------------- quitting (last: it runs the application's loop)

    void draftOnQuit()
    {
        store->setDraft(QStringLiteral("c-middle"), QStringLiteral("до выхода"));
        // The draft is still waiting at this point, so only the shutdown can bring it to the
        // service in time.
        QVERIFY(store->draftTimer.isActive());
        // Calling quit() before exec() would have no effect. The zero timer fires once the loop is
        // running and ends it at once, long before the draft's pause is over.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        // Delivered before the application's loop gave control back.
        QCOMPARE(serviceDraft(kMe, QStringLiteral("c-middle")), QStringLiteral("до выхода"));
        QVERIFY(store->pendingDrafts.isEmpty());
    }
};

// The guiless main creates a QCoreApplication, which gives timers and network requests their event
// loop without a display. The moc file is included because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(ChatActionsTest)
#include "test_chatactions.moc"
