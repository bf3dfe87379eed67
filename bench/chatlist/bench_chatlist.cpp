// What the chat list costs with many chats: one incoming message (the store
// names the chat and reports the list changed; the list moves that row and
// paints what changed), to a chat far down and to one near the top, a full reread of the list (a reload), a paint of
// every visible row (with the per-row cache cold and warm), one scroll step
// (the strip that comes into view), and the resident memory the list adds
// to the store's own data.
//
//   bench_chatlist                     figures for 100, 2,000 and 10,000 chats
//   bench_chatlist --callgrind N STEPS only the scroll steps, for callgrind
//                                      (see callgrind_scroll.sh beside this file)
//
// Chat i is the same whatever the total, so the visible rows of two runs with
// different totals hold the same content.

#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "shell/ChatList.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

QList<double> g_messageUs;      // per run: the list's own work for one message
QList<double> g_messagePaintUs; // per run: that work and the paint it causes
QList<double> g_nearUs;         // the same for messages to the chats near the top
QList<double> g_nearPaintUs;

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

    // One incoming message: the chat's last message changes, it moves to the
    // top as the store moves it, the store names the chat and reports the
    // change, and the list paints what that changed. Two kinds: messages to
    // chats from the far half of the list, whose rows move the furthest, and
    // to the chats near the top, which most messages go to and which every
    // other message moves down by one.
    const int rounds = 60;
    double messageUs = 0;
    double messagePaintUs = 0;
    double coldPaintUs = 0;
    const auto messages = [&](auto from, double *listUs, double *paintUs, int offset) {
        for (int r = 0; r < rounds; ++r) {
            Chat &c = store->chats[from(r)];
            c.lastMessage.time = kBase.addSecs(3600 + offset + r);
            c.lastMessage.text = QStringLiteral("новое сообщение %1").arg(r);
            c.unreadCount += 1;
            const QString id = c.id;
            store->chats.move(from(r), 0);
            auto t0 = Clock::now();
            emit store->chatChanged(id);
            emit store->chatsChanged();
            *listUs += usSince(t0);
            t0 = Clock::now();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            *paintUs += usSince(t0);
        }
    };
    messages([count](int r) { return count / 2 + r % (count / 2); }, &messageUs, &messagePaintUs, 0);
    double nearUs = 0;
    double nearPaintUs = 0;
    messages([](int r) { return 1 + r % 10; }, &nearUs, &nearPaintUs, rounds);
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
    std::printf("%6d chats  one message: list %6.1f us, with its paint %7.1f us   reload %8.0f us"
                "   paint of ~%d visible rows: cold %6.0f us, warm %6.0f us   scroll step (%d px) %6.0f us\n",
        count, messageUs / rounds, (messageUs + messagePaintUs) / rounds, reloadUs / rounds, visible,
        coldPaintUs / rounds, warmPaintUs, listRef.verticalScrollBar()->singleStep(), stepUs);
    std::printf("%6d chats  one message to a chat near the top: list %6.1f us, with its paint %7.1f us\n", count,
        nearUs / rounds, (nearUs + nearPaintUs) / rounds);
    std::printf("%6d chats  resident: %ld KiB before, store %ld KiB (%.0f B/chat), list adds %ld KiB (%.0f B/chat)\n",
        count, baseKb, storeKb - baseKb, 1024.0 * double(storeKb - baseKb) / count, listKb - storeKb,
        1024.0 * double(listKb - storeKb) / count);
    g_messageUs.append(messageUs / rounds);
    g_messagePaintUs.append((messageUs + messagePaintUs) / rounds);
    g_nearUs.append(nearUs / rounds);
    g_nearPaintUs.append((nearUs + nearPaintUs) / rounds);
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();
    Session::get()->userId = kMe;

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
    std::printf("one message at 10,000 chats against 100: list %.2fx, with its paint %.2fx (goal <= 2)\n",
        g_messageUs.last() / g_messageUs.first(), g_messagePaintUs.last() / g_messagePaintUs.first());
    std::printf("one message to a chat near the top, 10,000 chats against 100: list %.2fx, with its paint %.2fx"
                " (goal <= 2)\n",
        g_nearUs.last() / g_nearUs.first(), g_nearPaintUs.last() / g_nearPaintUs.first());
    return 0;
}
