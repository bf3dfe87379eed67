// What reaction bursts cost the paint pass: a screen of 20 messages, each
// with one reaction chip, comes into view at once, once with VIP reactions
// (each chip starts its burst in that pass) and once with plain ones (the
// pass only asks each chip whether it qualifies). Every round binds a chat
// of its own, so its keys are new; the view's clock stands 1 s after the
// last scroll, so the bursts start in the measured pass.
// bench/messageview/callgrind_bursts.sh counts the instructions of the two
// passes with callgrind (the bench run with --callgrind-bursts N).

#include "bench_bursts.h"

#include "chat/MessageView.h"
#include "core/Store.h"
#include "stickers/ReactionEffects.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstdio>

// The measured passes; callgrind collects inside these functions only, so
// they must stay functions of their own.
[[gnu::noinline]] void paintVipPass(MessageView &view) { view.viewport()->repaint(); }
[[gnu::noinline]] void paintPlainPass(MessageView &view) { view.viewport()->repaint(); }

namespace {

const QString kMe = QStringLiteral("u-me");
const QDateTime kNewest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);
constexpr int kChips = 20;

// A chat of kChips short messages, each with one reaction: VIP-marked, or
// by an ordinary user.
QString fillChat(const QString &chat, bool vip)
{
    QList<Message> list;
    for (int i = kChips - 1; i >= 0; --i) {
        const QJsonObject reaction{{"emoji", "🎉"}, {"userIds", QJsonArray{"u-anna"}}, {"vip", vip}};
        QJsonObject m{{"id", QStringLiteral("%1-%2").arg(chat).arg(i)}, {"chatId", chat}, {"senderId", "u-anna"},
            {"senderUsername", "anna"}, {"content", QStringLiteral("сообщение %1").arg(i)},
            {"sentAt", kNewest.addSecs(-60LL * i).toString(Qt::ISODateWithMs)}, {"reactions", QJsonArray{reaction}}};
        list.append(Message::parse(m, kMe));
    }
    Store::get()->messageLists.insert(chat, list);
    Store::get()->noOlder.insert(chat);
    return chat;
}

void settle(MessageView &view)
{
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([&] { return !view.buildTimer.isActive(); }, 60000))
        std::printf("  (the view kept building for a minute)\n");
}

struct Round {
    qint64 ns = 0;
    int started = 0; // bursts started in the pass
    int writes = 0;  // writes of the played keys it caused
};

// One round: the chat bound and laid out, the list still, one pass.
Round round(MessageView &view, qint64 &clock, const QString &chat, bool vip)
{
    view.setChat(chat);
    settle(view);
    view.layoutAll();
    view.effects->runs.clear();
    clock += 1000;
    QCoreApplication::processEvents();
    const int writes = MessageView::seenBurstWrites();
    QElapsedTimer t;
    t.start();
    if (vip)
        paintVipPass(view);
    else
        paintPlainPass(view);
    Round r;
    r.ns = t.nsecsElapsed();
    r.started = int(view.effects->runs.size());
    QCoreApplication::processEvents();
    r.writes = MessageView::seenBurstWrites() - writes;
    return r;
}

struct Setup {
    MessageView view;
    qint64 clock = 1000000;
    Setup()
    {
        view.resize(800, 1700);
        view.setClock([this] { return clock; });
        view.effects->setClock([this] { return clock; });
        view.show();
        // The played keys are read once per process: not in a measured pass.
        round(view, clock, fillChat(QStringLiteral("burst-warm"), true), true);
    }
};

} // namespace

int burstCallgrind(int rounds)
{
    Setup s;
    for (int k = 0; k < rounds; ++k) {
        round(s.view, s.clock, fillChat(QStringLiteral("burst-vip-%1").arg(k), true), true);
        round(s.view, s.clock, fillChat(QStringLiteral("burst-plain-%1").arg(k), false), false);
    }
    std::printf(
        "%d passes with %d VIP chips coming into view and %d with %d plain chips\n", rounds, kChips, rounds, kChips);
    return 0;
}

void burstFigures()
{
    Setup s;
    constexpr int kRounds = 20;
    qint64 vipNs = 0;
    qint64 plainNs = 0;
    int started = 0;
    int mostWrites = 0;
    for (int k = 0; k < kRounds; ++k) {
        const Round vip = round(s.view, s.clock, fillChat(QStringLiteral("fig-vip-%1").arg(k), true), true);
        const Round plain = round(s.view, s.clock, fillChat(QStringLiteral("fig-plain-%1").arg(k), false), false);
        vipNs += vip.ns;
        plainNs += plain.ns;
        started += vip.started + plain.started;
        mostWrites = std::max({mostWrites, vip.writes, plain.writes});
    }
    std::printf("bursts: paint pass with %d VIP chips coming into view %.0f us, with %d plain chips %.0f us "
                "(%d rounds; %.1f bursts started per VIP pass; callgrind_bursts.sh counts instructions)\n",
        kChips, vipNs / 1e3 / kRounds, kChips, plainNs / 1e3 / kRounds, kRounds, double(started) / kRounds);
    std::printf("bursts: \"reactionSeen\" written at most %d time(s) per paint pass (goal <= 1)\n", mostWrites);
}
