// What the chat list costs with many chats: one incoming message as the hub
// pushes it (the store takes it, moves the chat and names it; the list moves
// that row; then the paint of what changed; the store's part, the list's and
// the paint printed apart), to a chat far down and to one near the top, a
// full reread of the list (a reload), a paint of every visible row (with the
// per-row cache cold and warm), one scroll step (the strip that comes into
// view), and the resident memory the list adds to the store's own data.
//
//   bench_chatlist                     figures for 100, 2,000 and 10,000 chats
//   bench_chatlist --callgrind N STEPS only the scroll steps, for callgrind
//                                      (see callgrind_scroll.sh beside this file)
//   bench_chatlist --callgrind-message N ROUNDS
//                                      only incoming messages, for callgrind
//                                      (see callgrind_message.sh beside this file)
//
// Chat i is the same whatever the total, so the visible rows of two runs with
// different totals hold the same content.

#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "shell/ChatList.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
const QString kMe = QStringLiteral("u-me");
const QDateTime kBase = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

const char *const kWords[] = {"привет", "завтра", "встреча", "документы", "смотри", "отлично", "🙂", "созвон", "фото",
    "договорились", "в", "на", "после", "обеда", "👍", "когда"};

Person person(const QString &id, const QString &name, bool online)
{
    Person p;
    p.id = id;
    p.displayName = name;
    p.username = id;
    p.isOnline = online;
    return p;
}

Chat makeChat(int i)
{
    Chat c;
    c.id = QStringLiteral("c-%1").arg(i, 5, 10, QLatin1Char('0'));
    c.members.insert(kMe, person(kMe, QStringLiteral("Я"), true));
    const bool direct = i % 3 != 0;
    if (direct) {
        c.type = QStringLiteral("Direct");
        c.peerId = QStringLiteral("u-%1").arg(i);
        Person peer = person(c.peerId, QStringLiteral("Собеседник %1").arg(i), i % 5 == 0);
        if (i % 11 == 0)
            peer.statusEmoji = QStringLiteral("🔥");
        c.members.insert(peer.id, peer);
    } else {
        c.type = QStringLiteral("Group");
        c.name = QStringLiteral("Группа номер %1 с длинным названием").arg(i);
        for (int k = 0; k < 3; ++k) {
            const QString id = QStringLiteral("u-%1-%2").arg(i).arg(k);
            c.members.insert(id, person(id, QStringLiteral("Участник %1").arg(k), false));
        }
    }
    c.createdAt = kBase.addDays(-60);
    c.hasLast = true;
    Message &m = c.lastMessage;
    m.id = c.id + QStringLiteral("-m");
    m.chatId = c.id;
    m.senderId = direct ? c.peerId : QStringLiteral("u-%1-1").arg(i);
    QString text;
    for (int k = 0; k < 4 + i % 9; ++k)
        text += QString::fromUtf8(kWords[(i * 7 + k * 3) % 16]) + QLatin1Char(' ');
    m.content = text.trimmed();
    m.text = m.content;
    m.time = kBase.addSecs(-60 * i);
    c.unreadCount = i % 4 == 0 ? i % 17 : 0;
    c.isMuted = i % 6 == 0;
    if (i % 13 == 0)
        c.draft = QStringLiteral("черновик ответа");
    if (i % 50 == 7)
        c.archivedAt = kBase.addDays(1); // archived, stays there
    return c;
}

void fill(int count)
{
    Store *store = Store::get();
    store->chats.clear();
    store->chats.reserve(count);
    for (int i = 0; i < count; ++i)
        store->chats.append(makeChat(i));
    store->sortChats();
    emit store->chatsChanged();
}

// Resident memory of the process in KiB (Linux), 0 when unknown.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Per size: one incoming message from the hub event to the list's update,
// split into the store's part and the list's, and the paint it causes.
struct MessageCost {
    double storeUs = 0;
    double listUs = 0;
    double paintUs = 0;
    double whole() const { return storeUs + listUs; }
};
QList<MessageCost> g_far;  // messages to chats of the far half of the list
QList<MessageCost> g_near; // messages to the chats near the top

double usSince(Clock::time_point t0, int times = 1)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / times;
}

// The measured scroll steps: each moves the list by one single step and
// paints what came into view. Kept out of line so callgrind can count it alone.
__attribute__((noinline)) void scrollSteps(ChatList &list, int steps)
{
    QScrollBar *bar = list.verticalScrollBar();
    for (int i = 0; i < steps; ++i) {
        bar->setValue(bar->value() + bar->singleStep());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The payload of a message the hub pushes into the chat: newer than every
// message of the list, from the chat's other member, so the chat moves to
// the top and its unread count rises.
QJsonArray receivePayload(const Chat &chat, int serial)
{
    QString sender;
    for (auto it = chat.members.cbegin(); it != chat.members.cend() && sender.isEmpty(); ++it) {
        if (it.key() != kMe)
            sender = it.key();
    }
    return {QJsonObject{{"id", QStringLiteral("m-new-%1").arg(serial)}, {"chatId", chat.id}, {"senderId", sender},
        {"senderUsername", sender}, {"content", QStringLiteral("новое сообщение %1").arg(serial)},
        {"sentAt", kBase.addSecs(3600 + serial).toString(Qt::ISODateWithMs)}}};
}

// When the store names the moved chat: the end of its own part.
Clock::time_point g_named;

// One hub event through the store and the list (no paint). Out of line so
// that callgrind can count it alone.
__attribute__((noinline)) void deliver(const QJsonArray &payload)
{
    emit Hub::get()->event(QStringLiteral("ReceiveMessage"), payload);
}

// The paint the message caused. Out of line for the same reason.
__attribute__((noinline)) void paintPending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

int g_serial = 0;

// `rounds` messages, each to the chat that stands at place(r) of the list.
MessageCost messages(int rounds, const std::function<int(int)> &place)
{
    Store *store = Store::get();
    MessageCost sum;
    for (int r = 0; r < rounds; ++r) {
        const QJsonArray payload = receivePayload(store->chats.at(place(r)), ++g_serial);
        g_named = {};
        const auto t0 = Clock::now();
        deliver(payload);
        const auto t1 = Clock::now();
        paintPending();
        const auto t2 = Clock::now();
        const auto named = g_named == Clock::time_point{} ? t1 : g_named;
        sum.storeUs += std::chrono::duration<double, std::micro>(named - t0).count();
        sum.listUs += std::chrono::duration<double, std::micro>(t1 - named).count();
        sum.paintUs += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    sum.storeUs /= rounds;
    sum.listUs /= rounds;
    sum.paintUs /= rounds;
    return sum;
}

void run(int count)
{
    Store::get()->chats.clear();
    Store::get()->chats.squeeze();
    malloc_trim(0);
    const long baseKb = residentKb();
    fill(count);
    malloc_trim(0);
    const long storeKb = residentKb();
    auto list = std::make_unique<ChatList>();
    list->resize(380, 900);
    list->show();
    settle();
    list->viewport()->repaint();
    malloc_trim(0);
    const long listKb = residentKb();
    Store *store = Store::get();

    // One incoming message as the hub pushes it: the store takes it, moves
    // the chat to the top and names it, the list moves its row, then the
    // paint. Two kinds: messages to chats from the far half of the list,
    // which move the furthest, and to the chats near the top, which most
    // messages go to and which every other message moves down by one.
    const int rounds = 60;
    double coldPaintUs = 0;
    const MessageCost far = messages(rounds, [count](int r) { return count / 2 + r % (count / 2); });
    const MessageCost near = messages(rounds, [](int r) { return 1 + r % 10; });
    // A reload: the whole list read again.
    double reloadUs = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        emit store->chatsChanged();
        reloadUs += usSince(t0);
        t0 = Clock::now();
        list->viewport()->repaint();
        coldPaintUs += usSince(t0);
    }
    ChatList &listRef = *list;

    const int paints = 200;
    auto t0 = Clock::now();
    for (int r = 0; r < paints; ++r)
        listRef.viewport()->repaint();
    const double warmPaintUs = usSince(t0, paints);

    const int steps = std::min(400, count * Theme::get()->rowHeight / listRef.verticalScrollBar()->singleStep() / 2);
    listRef.verticalScrollBar()->setValue(0);
    settle();
    t0 = Clock::now();
    scrollSteps(listRef, steps);
    const double stepUs = usSince(t0, steps);

    const int visible = listRef.viewport()->height() / Theme::get()->rowHeight + 1;
    std::printf("%6d chats  one message to a chat far down: store %7.1f us + list %6.1f us = %7.1f us,"
                " its paint %7.1f us\n",
        count, far.storeUs, far.listUs, far.whole(), far.paintUs);
    std::printf("%6d chats  one message to a chat near the top: store %7.1f us + list %6.1f us = %7.1f us,"
                " its paint %7.1f us\n",
        count, near.storeUs, near.listUs, near.whole(), near.paintUs);
    std::printf("%6d chats  reload %8.0f us   paint of ~%d visible rows: cold %6.0f us, warm %6.0f us"
                "   scroll step (%d px) %6.0f us\n",
        count, reloadUs / rounds, visible, coldPaintUs / rounds, warmPaintUs, listRef.verticalScrollBar()->singleStep(),
        stepUs);
    std::printf("%6d chats  resident: %ld KiB before, store %ld KiB (%.0f B/chat), list adds %ld KiB (%.0f B/chat)\n",
        count, baseKb, storeKb - baseKb, 1024.0 * double(storeKb - baseKb) / count, listKb - storeKb,
        1024.0 * double(listKb - storeKb) / count);
    g_far.append(far);
    g_near.append(near);
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();
    Session::get()->userId = kMe;

    // The moved chat is named once the store has placed it.
    QObject::connect(Store::get(), &Store::chatChanged, [] {
        if (g_named == Clock::time_point{})
            g_named = Clock::now();
    });

    if (argc >= 4 && qstrcmp(argv[1], "--callgrind-message") == 0) {
        const int count = std::atoi(argv[2]);
        const int rounds = std::atoi(argv[3]);
        fill(count);
        ChatList list;
        list.resize(380, 900);
        list.show();
        settle();
        messages(4, [count](int r) { return count / 2 + r; }); // warm
        messages(rounds, [count](int r) { return count / 2 + r % (count / 2); });
        messages(rounds, [](int r) { return 1 + r % 10; });
        std::printf("%d chats, %d messages far down and %d near the top\n", count, rounds, rounds);
        return 0;
    }

    if (argc >= 4 && qstrcmp(argv[1], "--callgrind") == 0) {
        const int count = std::atoi(argv[2]);
        const int steps = std::atoi(argv[3]);
        fill(count);
        ChatList list;
        list.resize(380, 900);
        list.show();
        settle();
        // Start where both totals have rows well below, and warm the caches.
        list.verticalScrollBar()->setValue(2000);
        settle();
        scrollSteps(list, 0);
        QScrollBar *bar = list.verticalScrollBar();
        for (int i = 0; i < 8; ++i) {
            bar->setValue(bar->value() + bar->singleStep());
            settle();
        }
        scrollSteps(list, steps);
        std::printf("%d chats, %d steps from %d\n", count, steps, bar->value());
        return 0;
    }

    for (int count : {100, 2000, 10000})
        run(count);
    for (const auto &[what, costs] :
        {std::pair{"a chat far down", &g_far}, std::pair{"a chat near the top", &g_near}}) {
        const MessageCost &small = costs->first();
        const MessageCost &large = costs->last();
        const double ratio = large.whole() / small.whole();
        std::printf("one message to %s, 10,000 chats against 100: store + list %.2fx (goal <= 1.5: %s);"
                    " store %.2fx, list %.2fx, with its paint %.2fx\n",
            what, ratio, ratio <= 1.5 ? "met" : "MISSED", large.storeUs / small.storeUs, large.listUs / small.listUs,
            (large.whole() + large.paintUs) / (small.whole() + small.paintUs));
    }
    return 0;
}
