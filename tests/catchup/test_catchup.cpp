// Catching up after the hub comes back, against the test service and a peer
// on a hub connection of its own: what the peer wrote, edited, deleted and
// reacted to while the client's hub was away reaches every loaded list (a
// chat, a channel and a comment thread) and every page of it held, with one
// newest-page request per list and reconnect; gaps of more than a page are
// closed; changes that arrive while a page is on its way are not undone by
// it; a reconnect that missed nothing changes no list. A seeded run drops
// the client's hub at random points and then compares every message the
// store holds with a fresh load of the same range.

#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "service/HubPeer.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/IdsOf.h"
#include "support/ServiceLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kPeer = QStringLiteral("u-peer");
const QString kChat = QStringLiteral("c-chat");
const QString kChannel = QStringLiteral("c-chan");
const QString kPost = QStringLiteral("p-1");
const QString kThreadData = kChannel + QLatin1Char(':') + kPost; // the service's key of the thread
const int kHistory = 60;                                         // messages in the chat at start: more than a page

QJsonObject user(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}};
}

QString at(int second)
{
    return QDateTime::fromMSecsSinceEpoch(1'796'000'000'000 + qint64(second) * 1000, Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

QJsonObject message(const QString &id, const QString &chat, const QString &sender, int second)
{
    return {{"id", id}, {"chatId", chat}, {"senderId", sender}, {"senderUsername", sender.mid(2)},
        {"content", QStringLiteral("текст ") + id}, {"sentAt", at(second)}};
}

QJsonObject world()
{
    const QJsonArray members{user(kMe, "Я"), user(kPeer, "Пётр")};
    QJsonArray messages;
    for (int i = 1; i <= kHistory; ++i)
        messages.append(message(QStringLiteral("h-%1").arg(i), kChat, i % 3 ? kPeer : kMe, i));
    messages.append(message(kPost, kChannel, kMe, 1));
    QJsonArray comments;
    for (int i = 1; i <= 5; ++i) {
        QJsonObject c = message(QStringLiteral("k-%1").arg(i), kChannel, i % 2 ? kPeer : kMe, 10 + i);
        c.insert("parentMessageId", kPost);
        comments.append(c);
    }
    const QJsonObject chat{{"id", kChat}, {"type", "Direct"}, {"members", members}, {"createdAt", at(0)}};
    const QJsonObject channel{{"id", kChannel}, {"type", "Channel"}, {"name", "Канал"}, {"members", members},
        {"allowComments", true}, {"createdAt", at(0)}};
    return {{"users", members}, {"chats", QJsonArray{chat, channel}}, {"messages", messages},
        {"comments", QJsonObject{{kThreadData, comments}}}};
}

// How the store's list and the service's range compare.
struct Comparison {
    int compared = 0;  // messages of the range on the service
    int differing = 0; // on both sides, but content, edited flag, reactions or order differ
    int missing = 0;   // on the service, not in the store
    int stale = 0;     // in the store, no longer on the service
    int cut = 0;       // in the store, not in the load, of a page end's time (left alone)
    bool clean() const { return differing == 0 && missing == 0 && stale == 0; }
};

bool sameShown(const Message &a, const Message &b)
{
    if (a.content != b.content || a.isEdited != b.isEdited || a.reactions.size() != b.reactions.size())
        return false;
    for (qsizetype i = 0; i < a.reactions.size(); ++i) {
        const Reaction &x = a.reactions.at(i);
        const Reaction &y = b.reactions.at(i);
        if (x.emoji != y.emoji || x.count != y.count || x.mine != y.mine)
            return false;
    }
    return true;
}

// `fresh` is a fresh load of the range the store holds (oldest first), and
// `cuts` the oldest time of each of its full pages: the range runs from the
// oldest message held on. A held message that is not in the load but has
// the time of a page's end may have been cut off by that page (the
// service's two clocks, hub and REST, do give equal times; paging on skips
// the rest of that time): the store cannot tell it from a deleted one and
// keeps it, which is right while the service (`onService`, the ids it
// holds) still has it.
Comparison compare(
    const QList<Message> &fresh, const QSet<qint64> &cuts, const QList<Message> &held, const QSet<QString> &onService)
{
    QList<Message> shown;
    for (const Message &m : held) {
        if (!m.pending && !m.isRoot)
            shown.append(m);
    }
    qint64 floor = shown.isEmpty() ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    for (const Message &m : shown)
        floor = std::min(floor, Store::timeKey(m.time));
    QList<Message> service;
    QSet<QString> loaded;
    for (const Message &m : fresh) {
        loaded.insert(m.id);
        if (Store::timeKey(m.time) >= floor)
            service.append(m);
    }
    int cut = 0;
    for (qsizetype i = 0; i < shown.size();) {
        const Message &m = shown.at(i);
        if (!loaded.contains(m.id) && cuts.contains(Store::timeKey(m.time)) && onService.contains(m.id)) {
            qInfo().noquote() << "left alone at a page end:" << m.id << m.sentAt;
            shown.removeAt(i);
            ++cut;
        } else {
            ++i;
        }
    }
    Comparison c;
    c.cut = cut;
    c.compared = int(service.size());
    QHash<QString, Message> byId;
    for (const Message &m : shown)
        byId.insert(m.id, m);
    // Each difference is printed too (the first few), so that a failing
    // seed can be looked into.
    int printed = 0;
    const auto report = [&printed](const char *what, const Message &m) {
        if (printed++ < 10)
            qInfo().noquote() << what << m.id << m.sentAt << m.content;
    };
    QSet<QString> there;
    QStringList order;
    for (const Message &m : service) {
        there.insert(m.id);
        const auto it = byId.constFind(m.id);
        if (it == byId.cend()) {
            ++c.missing;
            report("missing", m);
            continue;
        }
        order.append(m.id);
        if (!sameShown(m, *it)) {
            ++c.differing;
            report("differing", m);
        }
    }
    QStringList heldOrder;
    for (const Message &m : shown) {
        if (there.contains(m.id)) {
            heldOrder.append(m.id);
        } else {
            ++c.stale;
            report("stale", m);
        }
    }
    if (heldOrder != order) {
        ++c.differing;
        qInfo().noquote() << "order differs:" << heldOrder.join(QLatin1Char(' ')) << "against"
                          << order.join(QLatin1Char(' '));
    }
    return c;
}

} // namespace

class CatchUpTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    HubPeer peer;
    Store *store = nullptr;
    Hub *hub = nullptr;
    QStringList events;
    int reconnects = 0;
    const QString thread = Store::commentsKey(kChannel, kPost);

    bool goLive() { return hubwaits::live(hub); }

    // Cuts the client's connection under it (the peer's stays) and waits
    // until the client is back and its catch-up answered.
    bool cutAndReturn()
    {
        const int before = reconnects;
        dropClient();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(reconnects > before && hub->live, 10000); }();
        ServiceLogin::settle();
        return !QTest::currentTestFailed();
    }

    void dropClient()
    {
        for (const TestHub::Connection &c : th->connections()) {
            if (c.userId == kMe)
                th->drop(c.id);
        }
    }

    bool load(const QString &key)
    {
        events.clear();
        store->loadMessages(key);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("messagesChanged:") + key), 10000); }();
        return !QTest::currentTestFailed();
    }

    // The service's messages of a chat, or comments of the thread, oldest first.
    QList<Message> onService(const QString &key)
    {
        QList<Message> out;
        if (key == thread) {
            for (const QJsonValue &v : service.data().value("comments").toObject().value(kThreadData).toArray())
                out.append(Store::commentOf(v.toObject(), kMe));
        } else {
            for (const QJsonValue &v : service.data().value("messages").toArray()) {
                if (v.toObject().value("chatId").toString() == key)
                    out.append(Message::parse(v.toObject(), kMe));
            }
        }
        // In the order of a fresh load: the service pages newest first (its
        // stable order among equal times), the store turns the page round.
        std::stable_sort(
            out.begin(), out.end(), [](const Message &a, const Message &b) { return a.sentAt > b.sentAt; });
        std::reverse(out.begin(), out.end());
        return out;
    }

    // A fresh load of what the store holds of a key over REST: a thread
    // whole; a chat's newest page, then older pages as scrolling asks for
    // them until they reach downTo. cuts gets each full page's oldest time.
    QList<Message> freshLoad(const QString &key, qint64 downTo, QSet<qint64> &cuts)
    {
        QList<Message> out;
        QString before;
        for (;;) {
            const QString path = key == thread
                ? QStringLiteral("/chats/%1/messages/%2/comments").arg(kChannel, kPost)
                : QStringLiteral("/chats/%1/messages?limit=%2").arg(key).arg(Store::kPageSize)
                    + (before.isEmpty() ? QString() : QStringLiteral("&before=") + Api::seg(before));
            auto got = std::make_shared<std::optional<Reply>>();
            Api::get()->authorized(QStringLiteral("GET"), path, [got](const Reply &r) { *got = r; });
            [&] { QTRY_VERIFY_WITH_TIMEOUT(got->has_value(), 10000); }();
            if (!got->has_value() || !(*got)->ok()) {
                qWarning() << "a fresh load failed:" << path;
                return {};
            }
            const QJsonArray page = (*got)->data().toArray();
            if (key == thread) {
                for (const QJsonValue &v : page)
                    out.append(Store::commentOf(v.toObject(), kMe));
                std::stable_sort(out.begin(), out.end(),
                    [](const Message &a, const Message &b) { return Store::timeKey(a.time) < Store::timeKey(b.time); });
                return out;
            }
            QList<Message> older;
            for (qsizetype i = page.size() - 1; i >= 0; --i)
                older.append(Message::parse(page.at(i).toObject(), kMe));
            out = older + out;
            if (page.size() < Store::kPageSize)
                return out;
            const qint64 end = Store::timeKey(older.first().time);
            cuts.insert(end);
            if (end <= downTo)
                return out;
            before = older.first().sentAt;
        }
    }

    // Every message the store holds of the key against a fresh load of
    // the same range.
    Comparison compareKey(const QString &key)
    {
        qint64 oldest = std::numeric_limits<qint64>::max();
        for (const Message &m : store->messages(key)) {
            if (!m.pending && !m.isRoot)
                oldest = std::min(oldest, Store::timeKey(m.time));
        }
        QSet<qint64> cuts;
        const QList<Message> fresh = freshLoad(key, oldest, cuts);
        QSet<QString> ids;
        for (const Message &m : onService(key))
            ids.insert(m.id);
        return compare(fresh, cuts, store->messages(key), ids);
    }

    // Newest-first page requests of a chat (no "before"), or the thread's requests.
    int pageRequests(const QString &key) const
    {
        int n = 0;
        if (key == thread)
            return int(service.requests("GET", QStringLiteral("/api/chats/{id}/messages/{post}/comments")).size());
        for (const TestService::Request &r : service.requests("GET", QStringLiteral("/api/chats/{id}/messages"))) {
            if (r.segments().value(2) == key && r.queryValue(QStringLiteral("before")).isEmpty())
                ++n;
        }
        return n;
    }

    bool peerCall(const QString &target, const QJsonArray &arguments)
    {
        QString error;
        const bool ok = peer.call(target, arguments, &error);
        [&] { QVERIFY2(ok, qPrintable(target + QStringLiteral(": ") + error)); }();
        return ok;
    }

    QJsonObject serviceMessage(const QString &id)
    {
        for (const QJsonValue &v : service.data().value("messages").toArray()) {
            if (v.toObject().value("id").toString() == id)
                return v.toObject();
        }
        return {};
    }

    // The service's newest page of the chat as a reply body, as it stands now.
    QByteArray pageNow(const QString &chat)
    {
        QJsonArray page;
        for (const QJsonValue &v : service.data().value("messages").toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value("chatId").toString() == chat)
                page.append(m);
        }
        QList<QJsonObject> list;
        for (const QJsonValue &v : page)
            list.append(v.toObject());
        std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value("sentAt").toString() > b.value("sentAt").toString();
        });
        QJsonArray out;
        for (qsizetype i = 0; i < list.size() && i < Store::kPageSize; ++i)
            out.append(list.at(i));
        return QJsonDocument(out).toJson(QJsonDocument::Compact);
    }

    void addHistory(const QString &chat, int count, int fromSecond)
    {
        QJsonArray all = service.data().value("messages").toArray();
        for (int i = 0; i < count; ++i)
            all.append(message(QStringLiteral("g-%1").arg(i), chat, kPeer, fromSecond + i));
        service.data().insert("messages", all);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(ServiceLogin::start(service));
        th = new TestHub(&service);
        live = addLiveRoutes(service, *th);
        hub = Hub::get();
        store = Store::get();
        connect(store, &Store::messagesChanged, this,
            [this](const QString &k) { events << QStringLiteral("messagesChanged:") + k; });
        connect(store, &Store::problem, this, [this](const QString &t) { events << QStringLiteral("problem:") + t; });
        connect(hub, &Hub::stateChanged, this, [this](bool up) { reconnects += up ? 1 : 0; });
        store->sweepTimer.stop();
        hub->setTimeScale(50); // reconnects within milliseconds
    }

    void init()
    {
        hub->stop();
        peer.close();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.seed(world());
        store->clear();
        ServiceLogin::signIn(service, kMe);
        QVERIFY(peer.open(service.origin(), service.issueTokens(kPeer).access));
        QVERIFY(goLive());
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(store->chats.size(), 2, 10000);
        QVERIFY(load(kChat));
        QVERIFY(load(kChannel));
        QVERIFY(load(thread)); // opened last: caught up first
        ServiceLogin::settle();
        service.clearLog();
        events.clear();
        reconnects = 0;
    }

    void cleanupTestCase()
    {
        hub->stop();
        peer.close();
    }

    // ---------------------------------------------------------------- one reconnect

    void nothingMissedChangesNothing()
    {
        QVERIFY(cutAndReturn());
        // One chat list and one page per loaded list. The open thread's page is
        // sent first, but parallel connections may deliver it second, so the
        // service's order is not judged.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);
        for (const QString &key : {kChat, kChannel, thread})
            QCOMPARE(pageRequests(key), 1);
        // Nothing changed: no list announces a change, so no row is laid out again.
        QCOMPARE(events, QStringList());
    }

    void missedChangesAreMerged()
    {
        // Older messages loaded and a copy of the user's own still unconfirmed.
        store->loadOlder(kChat);
        QTRY_COMPARE_WITH_TIMEOUT(store->messages(kChat).size(), kHistory, 10000);
        events.clear();
        service.hold("POST", QStringLiteral("/api/chats/*/messages"));
        hub->stop();
        store->send(kChat, QStringLiteral("ещё не дошло"));
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);

        // Meanwhile the peer writes, edits, deletes and reacts, in the chat
        // and under the post.
        const QString newest = QStringLiteral("h-%1").arg(kHistory);
        const QJsonObject edited = serviceMessage(QStringLiteral("h-55"));
        QVERIFY(peerCall("SendMessage", {QJsonObject{{"chatId", kChat}, {"content", "пока тебя не было"}}}));
        QVERIFY(peerCall("SendMessage", {QJsonObject{{"chatId", kChat}, {"content", "и ещё"}}}));
        QVERIFY(peerCall("EditMessage", {kChat, "h-55", edited.value("sentAt"), "исправлено"}));
        QVERIFY(peerCall("DeleteMessageFor", {kChat, newest, serviceMessage(newest).value("sentAt"), true}));
        QVERIFY(peerCall("DeleteMessageFor", {kChat, "h-2", serviceMessage("h-2").value("sentAt"), true}));
        QVERIFY(peerCall("AddReaction", {kChat, "h-50", serviceMessage("h-50").value("sentAt"), "👍"}));
        QVERIFY(peerCall(
            "SendComment", {QJsonObject{{"chatId", kChannel}, {"parentMessageId", kPost}, {"content", "новый"}}}));
        QVERIFY(peerCall("EditComment", {kChannel, kPost, "k-2", "правка"}));
        QVERIFY(peerCall("DeleteComment", {kChannel, kPost, "k-3"}));
        QVERIFY(peerCall("AddCommentReaction", {kChannel, kPost, "k-4", "🔥"}));
        QCOMPARE(events, QStringList({QStringLiteral("messagesChanged:") + kChat})); // only the own copy so far

        events.clear();
        QVERIFY(goLive());
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("messagesChanged:") + kChat)
                && events.contains(QStringLiteral("messagesChanged:") + thread),
            10000);
        QCOMPARE(pageRequests(kChat), 1);
        QCOMPARE(pageRequests(thread), 1);
        for (const QString &key : {kChat, thread}) {
            const Comparison c = compareKey(key);
            QVERIFY2(c.clean(),
                qPrintable(QStringLiteral("%1: differing %2, missing %3, stale %4")
                               .arg(key)
                               .arg(c.differing)
                               .arg(c.missing)
                               .arg(c.stale)));
            QCOMPARE(events.count(QStringLiteral("messagesChanged:") + key), 1);
        }
        const QList<Message> &list = store->messages(kChat);
        QCOMPARE(list.last().content, QStringLiteral("ещё не дошло")); // the copy stays, pending, last
        QVERIFY(list.last().pending);
        QCOMPARE(list.at(list.size() - 2).content, QStringLiteral("и ещё"));
        // The older page held is looked at again: the deletion there shows too.
        QCOMPARE(list.first().id, QStringLiteral("h-1"));
        QCOMPARE(indexOfId(list, QStringLiteral("h-2")), qsizetype(-1));
        QCOMPARE(indexOfId(list, newest), qsizetype(-1));
        const Message &reacted = list.at(indexOfId(list, QStringLiteral("h-50")));
        QCOMPARE(reacted.reactions.size(), 1);
        QVERIFY(!reacted.reactions.first().mine);
        QVERIFY(list.at(indexOfId(list, QStringLiteral("h-55"))).isEdited);
        QVERIFY(store->noOlder.contains(kChat));

        service.clearFaults();
        service.release();
    }

    static qsizetype indexOfId(const QList<Message> &list, const QString &id)
    {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).id == id)
                return i;
        }
        return -1;
    }

    // Events that arrive while the catch-up page is on its way are newer
    // than the page: the page does not undo them.
    void eventsDuringCatchUpSurvive()
    {
        hub->stop();
        QVERIFY(peerCall("SendMessage", {QJsonObject{{"chatId", kChat}, {"content", "пропущено"}}}));
        // The page the service will answer is the one of this moment.
        TestService::Fault f;
        f.method = "GET";
        f.path = QStringLiteral("/api/chats/") + kChat + QStringLiteral("/messages");
        f.hold = true;
        f.status = 200;
        f.body = pageNow(kChat);
        f.times = 1;
        service.fault(f);
        QVERIFY(goLive());
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        // The peer goes on while the page is out; the client hears it live.
        const int heard = int(events.size());
        QVERIFY(peerCall("SendMessage", {QJsonObject{{"chatId", kChat}, {"content", "во время"}}}));
        QVERIFY(peerCall("EditMessage", {kChat, "h-58", serviceMessage("h-58").value("sentAt"), "изменено во время"}));
        QVERIFY(peerCall("DeleteMessageFor", {kChat, "h-57", serviceMessage("h-57").value("sentAt"), true}));
        QVERIFY(peerCall("AddReaction", {kChat, "h-56", serviceMessage("h-56").value("sentAt"), "❤"}));
        QTRY_VERIFY_WITH_TIMEOUT(events.size() >= heard + 4, 10000);
        service.release();
        ServiceLogin::settle();
        const Comparison c = compareKey(kChat);
        QVERIFY2(c.clean(),
            qPrintable(
                QStringLiteral("differing %1, missing %2, stale %3").arg(c.differing).arg(c.missing).arg(c.stale)));
        QCOMPARE(store->messages(kChat).last().content, QStringLiteral("во время"));
        QCOMPARE(store->messages(kChat).at(store->messages(kChat).size() - 2).content, QStringLiteral("пропущено"));
    }

    // ---------------------------------------------------------------- older pages

    // Three pages held, scrolled back to; while the hub is away the peer
    // deletes, edits and reacts to messages in the oldest of them and the
    // newest, and may write more than a page. Every held page then matches
    // a fresh load, and the list keeps its extent: nothing older is added
    // and nothing held is dropped but what the service deleted.
    void olderPagesAreCaughtUp_data()
    {
        QTest::addColumn<int>("written"); // new messages while away
        QTest::addColumn<bool>("lone");   // an edit put a message far older than the pages into the list
        QTest::newRow("nothing new") << 0 << false;
        QTest::newRow("more than a page new") << 70 << false;
        QTest::newRow("a lone older message held") << 5 << true;
    }
    void olderPagesAreCaughtUp()
    {
        QFETCH(int, written);
        QFETCH(bool, lone);
        addHistory(kChat, 150, -200); // g-0 .. g-149, all older than h-1
        QVERIFY(load(kChat));
        for (int i = 0; i < 2; ++i) {
            events.clear();
            store->loadOlder(kChat);
            QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("messagesChanged:") + kChat), 10000);
        }
        QCOMPARE(store->messages(kChat).size(), 3 * Store::kPageSize);
        QCOMPARE(store->messages(kChat).first().id, QStringLiteral("g-60"));
        QString first = QStringLiteral("g-60");
        if (lone) {
            QVERIFY(peerCall("EditMessage", {kChat, "g-5", serviceMessage("g-5").value("sentAt"), "давнее"}));
            QTRY_COMPARE_WITH_TIMEOUT(store->messages(kChat).first().id, QStringLiteral("g-5"), 10000);
            first = QStringLiteral("g-5");
        }
        ServiceLogin::settle();

        hub->stop();
        QVERIFY(peerCall("DeleteMessageFor", {kChat, "g-70", serviceMessage("g-70").value("sentAt"), true}));
        QVERIFY(peerCall("EditMessage", {kChat, "g-100", serviceMessage("g-100").value("sentAt"), "правка"}));
        QVERIFY(peerCall("AddReaction", {kChat, "h-5", serviceMessage("h-5").value("sentAt"), "👍"}));
        QVERIFY(peerCall("DeleteMessageFor", {kChat, "h-30", serviceMessage("h-30").value("sentAt"), true}));
        for (int i = 0; i < written; ++i)
            QVERIFY(
                peerCall("SendMessage", {QJsonObject{{"chatId", kChat}, {"content", QStringLiteral("%1").arg(i)}}}));
        service.clearLog();
        events.clear();
        QVERIFY(goLive());
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("messagesChanged:") + kChat), 10000);
        ServiceLogin::settle();

        const QList<Message> &list = store->messages(kChat);
        QCOMPARE(events.count(QStringLiteral("messagesChanged:") + kChat), 1);
        QCOMPARE(list.first().id, first);
        QCOMPARE(indexOfId(list, QStringLiteral("g-70")), qsizetype(-1));
        QCOMPARE(list.at(indexOfId(list, QStringLiteral("g-100"))).content, QStringLiteral("правка"));
        QCOMPARE(list.at(indexOfId(list, QStringLiteral("h-5"))).reactions.size(), 1);
        QVERIFY(!store->noOlder.contains(kChat));
        // What it asked: the pages back to the first message held, no more.
        const QList<Message> all = onService(kChat);
        const qsizetype range = all.size() - indexOfId(all, first);
        const int asked = int(service.requests("GET", QStringLiteral("/api/chats/") + kChat + "/messages").size());
        QVERIFY2(
            asked <= range / Store::kPageSize + 1, qPrintable(QStringLiteral("%1 pages for %2").arg(asked).arg(range)));
        const Comparison c = compareKey(kChat);
        QVERIFY2(c.clean(),
            qPrintable(
                QStringLiteral("differing %1, missing %2, stale %3").arg(c.differing).arg(c.missing).arg(c.stale)));
        QCOMPARE(c.compared, int(list.size()));
    }

    // ---------------------------------------------------------------- gaps

    void gapIsClosed_data()
    {
        QTest::addColumn<int>("missed");
        QTest::addColumn<bool>("afresh");
        QTest::newRow("two pages and a half") << 120 << false;
        QTest::newRow("more than it pages back") << 400 << true;
    }
    void gapIsClosed()
    {
        QFETCH(int, missed);
        QFETCH(bool, afresh);
        hub->stop();
        addHistory(kChat, missed, 1000);
        QVERIFY(goLive());
        ServiceLogin::settle();
        const QList<Message> &list = store->messages(kChat);
        const QList<Message> all = onService(kChat);
        QStringList expected;
        for (const Message &m : all)
            expected.append(m.id);
        if (afresh) {
            // What it paged through, and older pages load again from there.
            const int fetched = (1 + Store::kCatchUpPages) * Store::kPageSize;
            QCOMPARE(idsOf(list), expected.mid(expected.size() - fetched));
            QVERIFY(!store->noOlder.contains(kChat));
            events.clear();
            store->loadOlder(kChat);
            QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("messagesChanged:") + kChat), 10000);
            QCOMPARE(idsOf(store->messages(kChat)), expected.mid(expected.size() - fetched - Store::kPageSize));
        } else {
            // Everything from the first message held on, without a hole.
            QCOMPARE(idsOf(list), expected.mid(kHistory - Store::kPageSize));
        }
        QCOMPARE(pageRequests(kChat), 1);
    }

    // ---------------------------------------------------------------- reliability

    void seededRun_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {20261212u, 7u, 4242u, 5u, 99u, 424242u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    void seededRun()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        QMap<QString, int> changes;
        int drops = 0;
        auto pick = [&](const QList<Message> &list, bool ownOnly) -> Message {
            QList<Message> usable;
            for (Message const &m : list) {
                if (!m.pending && !m.isRoot && (!ownOnly || m.senderId == kMe))
                    usable.append(m);
            }
            return usable.isEmpty() ? Message() : usable.at(rng.bounded(int(usable.size())));
        };
        auto serviceList = [&](const QString &key) { return onService(key); };
        const QStringList emoji{QStringLiteral("👍"), QStringLiteral("❤"), QStringLiteral("🔥")};

        for (int step = 0; step < 200; ++step) {
            const int roll = int(rng.bounded(100));
            const QString text = QStringLiteral("шаг %1").arg(step);
            if (roll < 6) {
                dropClient();
                ++drops;
                continue;
            }
            if (roll < 68) {
                // The peer, through its own connection.
                const bool inThread = roll >= 52;
                const Message m = pick(serviceList(inThread ? thread : kChat), false);
                if (roll < 30) {
                    QVERIFY(peerCall("SendMessage", {QJsonObject{{"chatId", kChat}, {"content", text}}}));
                    ++changes["peer send"];
                } else if (m.id.isEmpty()) {
                    continue;
                } else if (roll < 38) {
                    QVERIFY(peerCall("EditMessage", {kChat, m.id, m.sentAt, text}));
                    ++changes["peer edit"];
                } else if (roll < 44) {
                    QVERIFY(peerCall("DeleteMessageFor", {kChat, m.id, m.sentAt, true}));
                    ++changes["peer delete"];
                } else if (roll < 52) {
                    QVERIFY(peerCall(rng.bounded(3) ? "AddReaction" : "RemoveReaction",
                        {kChat, m.id, m.sentAt, emoji.at(rng.bounded(3))}));
                    ++changes["peer react"];
                } else if (roll < 58) {
                    QVERIFY(peerCall("SendComment",
                        {QJsonObject{{"chatId", kChannel}, {"parentMessageId", kPost}, {"content", text}}}));
                    ++changes["peer comment"];
                } else if (roll < 62) {
                    QVERIFY(peerCall("EditComment", {kChannel, kPost, m.id, text}));
                    ++changes["peer comment edit"];
                } else if (roll < 65) {
                    QVERIFY(peerCall("DeleteComment", {kChannel, kPost, m.id}));
                    ++changes["peer comment delete"];
                } else {
                    QVERIFY(peerCall(rng.bounded(3) ? "AddCommentReaction" : "RemoveCommentReaction",
                        {kChannel, kPost, m.id, emoji.at(rng.bounded(3))}));
                    ++changes["peer comment react"];
                }
                continue;
            }
            // The user, through the store.
            if (roll < 80) {
                store->send(kChat, text);
                ++changes["own send"];
            } else if (roll < 95) {
                const Message m = pick(store->messages(kChat), roll < 89);
                if (m.id.isEmpty())
                    continue;
                if (roll < 85) {
                    store->edit(kChat, m.id, text);
                    ++changes["own edit"];
                } else if (roll < 89) {
                    store->remove(kChat, m.id, true);
                    ++changes["own delete"];
                } else {
                    store->react(kChat, m.id, emoji.at(rng.bounded(3)));
                    ++changes["own react"];
                }
            } else {
                store->send(thread, text);
                ++changes["own comment"];
            }
            if (rng.bounded(3) == 0)
                QCoreApplication::processEvents();
        }

        // Everything sent has been handled, then one more reconnect.
        ServiceLogin::settle();
        QVERIFY(hubwaits::sync(hub, th));
        ServiceLogin::settle(); // the last catch-up's requests have arrived
        const int reconnectsInRun = reconnects;
        const int pagesInRun = pageRequests(kChat);
        QVERIFY(cutAndReturn());
        const int pagesAfter = pageRequests(kChat);
        const int threadPages = pageRequests(thread);

        const Comparison chat = compareKey(kChat);
        const Comparison comments = compareKey(thread);
        QStringList kinds;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            kinds.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
        qInfo().noquote() << QStringLiteral("seed %1: %2; drops %3, reconnects %4")
                                 .arg(seed)
                                 .arg(kinds.join(QStringLiteral(", ")))
                                 .arg(drops)
                                 .arg(reconnects);
        qInfo().noquote() << QStringLiteral("seed %1: held %2 in the chat (%3 compared), %4 in the thread; "
                                            "differing %5, missing %6, stale %7, left alone at a page end %8")
                                 .arg(seed)
                                 .arg(store->messages(kChat).size())
                                 .arg(chat.compared)
                                 .arg(store->messages(thread).size())
                                 .arg(chat.differing + comments.differing)
                                 .arg(chat.missing + comments.missing)
                                 .arg(chat.stale + comments.stale)
                                 .arg(chat.cut + comments.cut);
        QVERIFY2(chat.clean() && comments.clean(), qPrintable(QStringLiteral("seed %1").arg(seed)));
        QVERIFY2(drops > 0 && reconnects > 1, qPrintable(QStringLiteral("seed %1: no reconnect").arg(seed)));
        // One newest page per loaded list and reconnect, never one per event.
        QVERIFY2(pagesInRun <= reconnectsInRun,
            qPrintable(
                QStringLiteral("seed %1: %2 pages for %3 reconnects").arg(seed).arg(pagesInRun).arg(reconnectsInRun)));
        QCOMPARE(pagesAfter, pagesInRun + 1);
        QCOMPARE(threadPages, pagesAfter);
    }
};

QTEST_GUILESS_MAIN(CatchUpTest)
#include "test_catchup.moc"
