// Cost of the store's hot paths for 100, 1,000 and 5,000 chats: a chat list
// load (end to end through the local test service, and its parse and sort
// parts alone), chat lookups by id, the GUI thread's longest stop while a
// list that did not change is reloaded, and upserting one message into a
// loaded list of 5,000 messages.
#include "TestService.h"
#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "core/WorkPools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {

const QString kMe = QStringLiteral("u-me");
const QDateTime kBase = QDateTime::fromString(QStringLiteral("2026-12-01T12:00:00Z"), Qt::ISODate);

QString iso(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

QJsonObject member(int i)
{
    return QJsonObject{{"id", QStringLiteral("u-%1").arg(i)}, {"displayName", QStringLiteral("Пользователь %1").arg(i)},
        {"username", QStringLiteral("user%1").arg(i)}};
}

// A chat list like a real account's: mostly direct chats and groups with a
// last message, a few pinned, some without messages.
QJsonArray chatList(int count, std::mt19937 &rng)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("c-%1").arg(i);
        const bool direct = i % 3 != 0;
        QJsonArray members{QJsonObject{{"id", kMe}, {"displayName", "Я"}, {"username", "me"}}, member(i)};
        if (!direct) {
            members.append(member(i + 1));
            members.append(member(i + 2));
        }
        QJsonObject c{{"id", id}, {"type", direct ? "Direct" : "Group"},
            {"name", direct ? "" : QStringLiteral("Группа %1").arg(i)}, {"members", members},
            {"createdAt", iso(kBase.addSecs(-int(rng() % 9000000)))}, {"unreadCount", int(rng() % 4)}};
        if (i % 10 != 9) {
            c.insert("lastMessage",
                QJsonObject{{"id", id + "-last"}, {"chatId", id}, {"senderId", QStringLiteral("u-%1").arg(i)},
                    {"content", QStringLiteral("Последнее сообщение чата %1").arg(i)},
                    {"sentAt", iso(kBase.addSecs(-int(rng() % 5000000)))}});
        }
        if (i % 40 == 0) {
            c.insert("isPinned", true);
            c.insert("pinnedAt", iso(kBase.addSecs(-int(rng() % 100000))));
        }
        out.append(c);
    }
    return out;
}

Message message(int i, const QDateTime &time)
{
    Message m;
    m.id = QStringLiteral("m-%1").arg(i);
    m.chatId = QStringLiteral("c-big");
    m.senderId = i % 2 ? kMe : QStringLiteral("u-1");
    m.content = QStringLiteral("Сообщение номер %1, обычной длины для переписки").arg(i);
    m.text = m.content;
    m.sentAt = iso(time);
    m.time = time;
    return m;
}

template <typename F>
double bestUs(int rounds, F &&f)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1000.0);
    }
    return best;
}

// One chat list load through the service; waits for the store's answer.
double loadOnce(Store *store)
{
    bool done = false;
    const auto c = QObject::connect(store, &Store::chatsChanged, [&done] { done = true; });
    QElapsedTimer t;
    t.start();
    store->loadChats();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(c);
    return double(t.nsecsElapsed()) / 1000.0;
}

// The processor time the calling thread has used, in microseconds.
qint64 threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The longest the GUI thread went without a turn of its event loop.
struct Stop {
    double wallMs = 0; // waits for other threads included
    double cpuMs = 0;  // the processor time of that stretch
};

// One reload through the service until the store has settled (its work on
// the pools done and handed back, the list freed): the GUI thread's longest
// stretch between two turns of its event loop. A 0 ms timer turns with
// every pass of the loop.
Stop reloadStop(Store *store)
{
    Stop worst;
    QElapsedTimer since;
    qint64 cpu = threadCpuUs();
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const double wall = double(since.nsecsElapsed()) / 1e6;
        const qint64 now = threadCpuUs();
        if (wall > worst.wallMs)
            worst = {wall, double(now - cpu) / 1000.0};
        since.restart();
        cpu = now;
    });
    bool changed = false;
    const auto c = QObject::connect(store, &Store::chatsChanged, [&changed] { changed = true; });
    since.start();
    turn.start(0);
    store->loadChats();
    int idleTurns = 0;
    while (idleTurns < 20) {
        QCoreApplication::processEvents();
        idleTurns = changed && workpools::errands()->activeThreadCount() == 0 ? idleTurns + 1 : 0;
    }
    QObject::disconnect(c);
    return worst;
}

// The same request without the store: what the transport costs alone.
double fetchOnce()
{
    bool done = false;
    QElapsedTimer t;
    t.start();
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/chats"), [&done](const Reply &) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(t.nsecsElapsed()) / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    // Session files of the bench go to a folder of its own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    TestService service;
    if (!service.start()) {
        std::fprintf(stderr, "test service did not start\n");
        return 1;
    }
    qputenv("TARV_API_BASE", service.origin().toUtf8());
    TestService::Tokens const t = service.issueTokens(kMe);
    Session::get()->save(t.access, t.refresh, kMe);
    Store *store = Store::get();
    store->sweepTimer.stop();
    std::mt19937 rng(20261212);

    std::printf("store: chat list load, lookups (microseconds, best of several rounds)\n");
    std::printf("%6s  %10s %10s %10s %10s %10s %10s  %10s %10s\n", "chats", "loadChats", "REST", "JSON read", "parse",
        "sort", "sort again", "chat() hit", "chat() miss");
    for (int count : {100, 1000, 5000}) {
        const QJsonArray list = chatList(count, rng);
        service.seed(QJsonObject{{"chats", list}});
        store->contactNames = {
            {QStringLiteral("u-5"), QStringLiteral("Пятый")}, {QStringLiteral("u-50"), QStringLiteral("Пятидесятый")}};

        loadOnce(store); // warm the connection
        double load = 1e300;
        double rest = 1e300;
        for (int r = 0; r < 5; ++r) {
            load = std::min(load, loadOnce(store));
            rest = std::min(rest, fetchOnce());
        }

        // The parts of the reply handling, alone.
        Reply reply;
        reply.status = 200;
        reply.body = QJsonDocument(list).toJson(QJsonDocument::Compact);
        const double json = bestUs(5, [&] { (void)reply.data().toArray().size(); });
        QList<Chat> parsed;
        const double parse = bestUs(5, [&] {
            parsed.clear();
            parsed.reserve(list.size());
            for (QJsonValue const &v : list) {
                Chat c = Chat::parse(v.toObject(), kMe);
                store->applyContactNames(c);
                parsed.append(std::move(c));
            }
        });
        QList<Chat> shuffled = parsed;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        const double sort = bestUs(5, [&] {
            store->chats = shuffled; // a copy of every chat, as a load brings
            store->sortChats();
        });
        const double sortAgain = bestUs(5, [&] { store->sortChats(); }); // already in order

        QStringList ids;
        for (const Chat &c : std::as_const(store->chats))
            ids.append(c.id);
        std::shuffle(ids.begin(), ids.end(), rng);
        int found = 0;
        const double hits = bestUs(3, [&] {
            for (QString const &id : std::as_const(ids))
                found += store->chat(id) != nullptr;
        });
        const double misses = bestUs(3, [&] {
            for (int i = 0; i < 1000; ++i)
                found
                    += store->chat(QStringLiteral("x-%1").arg(i * count / 1000)) != nullptr; // ids as long as real ones
        });
        std::printf("%6d  %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f  %10.3f %10.3f\n", count, load, rest, json, parse,
            sort, sortAgain, hits / ids.size(), misses / 1000.0);
        if (found != 3 * ids.size()) {
            std::fprintf(stderr, "lookups found %d of %lld\n", found, 3LL * ids.size());
            return 1;
        }
    }
    std::printf(
        "(loadChats: request to chatsChanged through the local service; REST: the same request without the "
        "store;\n JSON read: Reply::data of the body; parse: Chat::parse with contact names; sort: a shuffled "
        "list;\n sort again: a list already in order; chat(): per lookup, the whole list scanned on a miss)\n\n");

    // ---- reloading a list that did not change: what the GUI thread gives
    std::printf("store: reloading a chat list that did not change, GUI thread (milliseconds, best and median of 7)\n");
    std::printf("%6s  %12s %12s  %12s\n", "chats", "stop best", "stop median", "its CPU");
    for (int count : {1000, 5000}) {
        service.seed(QJsonObject{{"chats", chatList(count, rng)}});
        loadOnce(store);
        reloadStop(store); // the held list is one the service sent
        std::vector<Stop> stops;
        for (int r = 0; r < 7; ++r)
            stops.push_back(reloadStop(store));
        std::sort(stops.begin(), stops.end(), [](const Stop &a, const Stop &b) { return a.wallMs < b.wallMs; });
        const Stop &median = stops[stops.size() / 2];
        std::printf("%6d  %12.2f %12.2f  %12.2f\n", count, stops.front().wallMs, median.wallMs, median.cpuMs);
    }
    std::printf("(stop: the longest stretch between two turns of the GUI thread's event loop, from the request\n"
                " until the store settled; its CPU: the GUI thread's processor time in the median stretch)\n\n");

    // ---- upsertMessage into a loaded list of 5,000 messages
    const int kMessages = 5000;
    const int kOps = 200;
    QList<Message> base;
    for (int i = 0; i < kMessages; ++i)
        base.append(message(i, kBase.addSecs(i * 60)));
    const QString key = QStringLiteral("c-big");
    auto fresh = [&] {
        store->messageLists.insert(key, base);
        store->messageLists[key].detach();
    };
    auto perOp = [&](auto &&make) {
        double best = 1e300;
        for (int r = 0; r < 3; ++r) {
            fresh();
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < kOps; ++i)
                store->upsertMessage(key, make(i), true);
            best = std::min(best, double(t.nsecsElapsed()) / 1000.0 / kOps);
        }
        return best;
    };
    const double newest = perOp([&](int i) { return message(100000 + i, kBase.addSecs(kMessages * 60 + i)); });
    const double middle = perOp([&](int i) { return message(200000 + i, kBase.addSecs(kMessages * 30 + i)); });
    const double replace = perOp(
        [&](int i) { return message(kMessages - 1 - (i % 50), kBase.addSecs((kMessages - 1 - (i % 50)) * 60)); });
    const double echo = perOp([&](int i) {
        Message m = message(300000 + i, kBase.addSecs(kMessages * 60 + i));
        m.senderId = kMe;
        m.content = QStringLiteral("эхо %1").arg(i);
        return m;
    });
    // What a full stable sort after every insertion would cost, for comparison.
    const double resort = bestUs(3, [&] {
        fresh();
        QList<Message> &list = store->messageLists[key];
        for (int i = 0; i < 20; ++i) {
            list.append(message(400000 + i, kBase.addSecs(kMessages * 60 + i)));
            std::stable_sort(list.begin(), list.end(), [](Message const &a, Message const &b) {
                if (a.pending != b.pending)
                    return !a.pending;
                return Store::timeKey(a.time) < Store::timeKey(b.time);
            });
        }
    }) / 20;
    std::printf("upsertMessage into %d messages (microseconds per call)\n", kMessages);
    std::printf("  newest message, appended      %8.1f\n", newest);
    std::printf("  message in the middle         %8.1f\n", middle);
    std::printf("  replacing a message by id     %8.1f\n", replace);
    std::printf("  own message, no echo pending  %8.1f\n", echo);
    std::printf("  (append + full stable sort    %8.1f)\n", resort);
    return 0;
}
