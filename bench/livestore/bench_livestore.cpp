// Cost of one incoming message ("ReceiveMessage" through Store::onEvent) with
// 100, 1,000 and 5,000 chats loaded: the chat update, the re-sort and the
// signals, for a chat whose messages are not loaded and for one with a loaded
// page of 50. After every run the chat order is checked against a plain
// reference sort, so speed never comes from a wrong order.
#include "core/Session.h"
#include "core/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Used as the session's user, as a member of every chat and as the sender of half the loaded page,
// so these must stay the same id.
const QString kMe = QStringLiteral("u-me");
// A fixed base time keeps the generated times independent of the clock.
const QDateTime kBase = QDateTime::fromString(QStringLiteral("2026-12-01T12:00:00Z"), Qt::ISODate);

QString iso(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Builds chats through Chat::parse from JSON. The values depend only on count and the generator's
// state, so a fixed seed repeats them.
QList<Chat> chatList(int count, std::mt19937 &rng)
{
    QList<Chat> out;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("c-%1").arg(i);
        // Every third chat is a group. The remainder is taken while the number is unsigned and
        // cast to int before the minus, since negating an unsigned value would wrap. Creation
        // falls up to about 104 days before the base.
        QJsonObject c{{"id", id}, {"type", i % 3 ? "Direct" : "Group"}, {"name", QStringLiteral("Чат %1").arg(i)},
            {"members", QJsonArray{QJsonObject{{"id", kMe}}, QJsonObject{{"id", QStringLiteral("u-%1").arg(i)}}}},
            {"createdAt", iso(kBase.addSecs(-int(rng() % 9000000)))}};
        // Chats 9, 19, 29 and so on get no last message, so the order has to fall back to their
        // creation time.
        if (i % 10 != 9) {
            c.insert("lastMessage",
                QJsonObject{{"id", id + "-last"}, {"chatId", id}, {"senderId", QStringLiteral("u-%1").arg(i)},
                    {"content", "последнее"}, {"sentAt", iso(kBase.addSecs(-int(rng() % 5000000)))}});
        }
        // Pins chats 0, 40, 80 and so on: 3 of 100, 25 of 1000, 125 of 5000.
        if (i % 40 == 0) {
            c.insert("isPinned", true);
            c.insert("pinnedAt", iso(kBase.addSecs(-int(rng() % 100000))));
        }
        out.append(Chat::parse(c, kMe));
    }
    return out;
}

// The chat order written out plainly: pinned first by pin time, then by last
// message (else creation) time, latest first; stable.
bool orderHolds(const ChatVector &chats, const QStringList &before)
{
    // Works on a copy, so the store's own list stays as the event left it.
    QList<Chat> ref = chats.toList();
    // Restore the order the store had before the event, then sort it plainly.
    std::stable_sort(ref.begin(), ref.end(),
        [&before](const Chat &a, const Chat &b) { return before.indexOf(a.id) < before.indexOf(b.id); });
    auto sortTime = [](const Chat &c) {
        // A pinned chat counts by its pin time even when it has a newer message, so an incoming
        // message must not move it.
        return Store::timeKey(c.isPinned ? c.pinnedAt : c.hasLast ? c.lastMessage.time : c.createdAt);
    };
    std::stable_sort(ref.begin(), ref.end(), [&](const Chat &a, const Chat &b) {
        if (a.isPinned != b.isPinned)
            return a.isPinned;
        // Strictly greater, so equal times compare as ties and the stable sort keeps their earlier
        // order.
        return sortTime(a) > sortTime(b);
    });
    for (qsizetype i = 0; i < ref.size(); ++i) {
        if (ref.at(i).id != chats.at(i).id)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Session::get()->userId = kMe;
    Store *store = Store::get();
    store->sweepTimer.stop();
    // One fixed seed serves all three sizes in turn, so changing a size or the number of draws
    // also changes the data that follows.
    std::mt19937 rng(7);

    std::printf("one ReceiveMessage (best and median of the runs, microseconds)\n");
    std::printf("%8s %22s %22s %8s\n", "chats", "list not loaded", "50 messages loaded", "order");
    for (const int n : {100, 1000, 5000}) {
        store->clear();
        store->chats = chatList(n, rng);
        // Each size starts from a sorted list, as the order before an event also settles ties in
        // the check.
        store->sortChats();
        // The middle chat is c-50, c-500 or c-2500; none is a multiple of 40, so it is unpinned
        // and a new message can move it.
        const QString loaded = QStringLiteral("c-%1").arg(n / 2);
        QList<Message> page;
        for (int i = 0; i < 50; ++i) {
            Message m;
            m.id = QStringLiteral("p-%1").arg(i);
            m.chatId = loaded;
            m.senderId = i % 2 ? kMe : QStringLiteral("u-1");
            m.content = QStringLiteral("сообщение %1").arg(i);
            // One minute apart, oldest first, and all far older than the incoming messages.
            m.time = kBase.addSecs(-6000000 + i * 60);
            page.append(m);
        }
        store->messageLists.insert(loaded, page);

        bool orderOk = true;
        int seq = 0;
        auto run = [&](bool toLoaded) {
            QString const chatId = toLoaded ? loaded : QStringLiteral("c-%1").arg(int(rng() % unsigned(n)));
            // The growing number gives each message a new id and a time one second later than the
            // one before, newer than everything seeded.
            QJsonObject const m{{"id", QStringLiteral("in-%1").arg(++seq)}, {"chatId", chatId}, {"senderId", "u-x"},
                {"content", "новое сообщение"}, {"sentAt", iso(kBase.addSecs(seq))}};
            QStringList before;
            for (Chat const &c : std::as_const(store->chats))
                before.append(c.id);
            QElapsedTimer t;
            t.start();
            store->onEvent(QStringLiteral("ReceiveMessage"), QJsonArray{m});
            double const us = double(t.nsecsElapsed()) / 1000.0;
            // Checked after the time is taken. 400 events per size give 16 checks, and as odd
            // numbers are plain runs and even ones go to the loaded chat, 25, 50, 75 alternate
            // between the two.
            if (seq % 25 == 0)
                orderOk = orderOk && orderHolds(store->chats, before);
            return us;
        };
        std::vector<double> plain;
        std::vector<double> withList;
        for (int r = 0; r < 200; ++r) {
            plain.push_back(run(false));
            withList.push_back(run(true));
        }
        // Once sorted, the front is the best run and index 100 of 200 is the upper median.
        std::sort(plain.begin(), plain.end());
        std::sort(withList.begin(), withList.end());
        std::printf("%8d %10.1f / %9.1f %10.1f / %9.1f %8s\n", n, plain.front(), plain[plain.size() / 2],
            withList.front(), withList[withList.size() / 2], orderOk ? "kept" : "WRONG");
        if (!orderOk)
            return 1;
    }
    return 0;
}
