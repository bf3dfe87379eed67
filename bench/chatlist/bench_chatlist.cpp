// What the chat list costs with many chats: the rebuild that one incoming
// message causes, a paint of every visible row (with the per-row cache cold
// and warm), and one scroll step (the strip that comes into view).
//
//   bench_chatlist                     figures for 2,000 and 10,000 chats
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
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
const QString kMe = QStringLiteral("u-me");
const QDateTime kBase = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

const char *const kWords[] = {"привет", "завтра", "встреча", "документы", "смотри", "отлично", "🙂", "созвон",
                              "фото", "договорились", "в", "на", "после", "обеда", "👍", "когда"};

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
    fill(count);
    ChatList list;
    list.resize(380, 900);
    list.show();
    settle();
    Store *store = Store::get();

    // One incoming message: the chat's last message changes, it moves to the
    // top, and the store reports the change.
    const int rounds = 30;
    double rebuildUs = 0;
    double coldPaintUs = 0;
    for (int r = 0; r < rounds; ++r) {
        Chat *c = &store->chats[count / 2 + r];
        c->lastMessage.time = kBase.addSecs(3600 + r);
        c->lastMessage.text = QStringLiteral("новое сообщение %1").arg(r);
        c->unreadCount += 1;
        store->sortChats();
        auto t0 = Clock::now();
        emit store->chatsChanged();
        rebuildUs += usSince(t0);
        t0 = Clock::now();
        list.viewport()->repaint();
        coldPaintUs += usSince(t0);
    }

    const int paints = 200;
    auto t0 = Clock::now();
    for (int r = 0; r < paints; ++r)
        list.viewport()->repaint();
    const double warmPaintUs = usSince(t0, paints);

    const int steps = 400;
    list.verticalScrollBar()->setValue(0);
    settle();
    t0 = Clock::now();
    scrollSteps(list, steps);
    const double stepUs = usSince(t0, steps);

    const int visible = list.viewport()->height() / Theme::get()->rowHeight + 1;
    std::printf("%6d chats  rebuild on one message %8.0f us   paint of ~%d visible rows: cold %6.0f us, warm %6.0f us"
                "   scroll step (%d px) %6.0f us\n",
                count, rebuildUs / rounds, visible, coldPaintUs / rounds, warmPaintUs,
                list.verticalScrollBar()->singleStep(), stepUs);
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

    for (int count : {2000, 10000})
        run(count);
    return 0;
}
