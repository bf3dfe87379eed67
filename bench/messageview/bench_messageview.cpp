// What the message view costs with many loaded messages: binding, one
// incoming message, bursts of picture/poster/lookup/speech signals, 1,000
// "ReceiveMessage" events pushed by the test hub, the lookups per call, the
// view's heap per loaded message beside the messages' own text, and whether
// binding chats over and over retains memory; then what painting and
// scrolling cost: a full paint and a scroll step, how many paints the burst
// causes per 16 ms frame, whether scrolling three screens down and back lays
// anything out the second time, how many repaint timers a long scripted
// scroll leaves pending, and what one mouse move costs.
//
//   bench_messageview                  figures for 50, 500 and 5,000 messages
//   bench_messageview N                figures for N messages
//   bench_messageview --callgrind N K  K full paints, then K scroll steps, for
//                                      callgrind (see callgrind.sh beside this)
//   bench_messageview --callgrind-bursts K  K paint passes with 20 VIP chips
//                                      coming into view and K with plain ones
//                                      (see callgrind_bursts.sh)
//
// Message i (counted back from the newest) is the same whatever the total,
// so the rows at the bottom of two runs with different totals are the same.

#include "bench_blocks.h"
#include "bench_bursts.h"
#include "bench_pictures.h"
#include "bench_pointer.h"
#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "media/Images.h"
#include "media/Posters.h"
#include "media/Resolver.h"
#include "media/Speech.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("b-chat");
const QStringList kSenders{QStringLiteral("u-anna"), QStringLiteral("u-boris"), kMe};
const QDateTime kNewest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);

QJsonObject person(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}};
}

QJsonArray members() { return {person(kMe, "Я"), person("u-anna", "Анна Петрова"), person("u-boris", "Борис")}; }

// Message i counted back from the newest: a mix of short and long texts,
// links, emoji, quotes, forwards and custom emoji.
QJsonObject messageJson(const QString &chat, int i)
{
    const QString sender = kSenders.at((i / 3) % 3);
    QString content;
    QJsonObject m;
    switch (i % 10) {
    case 0:
        content = QStringLiteral("Короткое %1").arg(i);
        break;
    case 1:
        content = QStringLiteral("Длинное сообщение номер %1, в котором достаточно слов, чтобы оно переносилось на "
                                 "несколько строк в пузыре, как это обычно бывает в живой переписке.")
                      .arg(i);
        break;
    case 2:
        content = QStringLiteral("Смотри https://example.org/page/%1 и скажи, что думаешь").arg(i);
        break;
    case 3:
        content = QStringLiteral("😀👍");
        break;
    case 4:
        content = QStringLiteral("> @anna[id=m-%1]: что было раньше\nответ на %1").arg(i + 1);
        break;
    case 5:
        content = QStringLiteral("Переслано %1").arg(i);
        m.insert("forwardedName", "Борис");
        break;
    case 6:
        content = QStringLiteral("Стикер ![e](sticker-%1) в тексте").arg(i % 7);
        break;
    case 7:
        content = QStringLiteral("Строка один\nстрока два\nстрока три %1").arg(i);
        break;
    case 8:
        content = QStringLiteral("ок");
        break;
    default:
        content = QStringLiteral("Сообщение %1 🙂").arg(i);
        break;
    }
    m.insert("id", QStringLiteral("%1-%2").arg(chat).arg(i, 5, 10, QLatin1Char('0')));
    m.insert("chatId", chat);
    m.insert("senderId", sender);
    m.insert("senderUsername", sender.mid(2));
    m.insert("content", content);
    m.insert("sentAt", kNewest.addSecs(-420LL * i).toString(Qt::ISODateWithMs));
    return m;
}

// The store's list of a chat with count messages, oldest first.
void fill(const QString &chat, int count)
{
    Store *store = Store::get();
    QList<Message> list;
    list.reserve(count);
    for (int i = count - 1; i >= 0; --i)
        list.append(Message::parse(messageJson(chat, i), kMe));
    store->messageLists.insert(chat, list);
    store->noOlder.insert(chat);
}

size_t heap()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // small blocks and mmapped big ones
}

// UTF-16 bytes of what the messages carry: text, names, URLs.
double payload(const QList<Message> &list)
{
    qint64 units = 0;
    for (const Message &m : list) {
        units += m.text.size() + m.senderUsername.size() + m.forwardedName.size() + m.quoteText.size();
        for (const Attachment &a : m.attachments)
            units += a.url.size();
    }
    return double(units * 2);
}

void waitUntil(const std::function<bool()> &fact, int ms = 60000)
{
    if (!QTest::qWaitFor(fact, ms))
        std::printf("  (gave up waiting after %d ms)\n", ms);
}

struct Bench {
    TestService service;
    TestHub *hub = nullptr;

    bool start(int chats)
    {
        QJsonArray list{QJsonObject{{"id", kChat}, {"type", "Group"}, {"name", "Бенч"}, {"members", members()}}};
        for (int k = 0; k < chats; ++k)
            list.append(QJsonObject{{"id", QStringLiteral("b-%1").arg(k)}, {"type", k % 2 ? "Group" : "Direct"},
                {"name", QStringLiteral("Чат %1").arg(k)}, {"members", members()}});
        service.seed({{"users", members()}, {"chats", list}, {"messages", QJsonArray()}});
        if (!ServiceLogin::startSignedIn(service, kMe))
            return false;
        hub = new TestHub(&service);
        bool loaded = false;
        QObject::connect(Store::get(), &Store::chatsChanged, [&loaded] { loaded = true; });
        Store::get()->loadChats();
        waitUntil([&] { return loaded; });
        Hub::get()->start();
        waitUntil([] { return Hub::get()->live; });
        return loaded && Hub::get()->live;
    }
};

void settle(MessageView &view)
{
    QCoreApplication::processEvents();
    waitUntil([&] { return !view.buildTimer.isActive(); });
}

// When each paint event of a widget arrived, in ms since the recorder was made.
class PaintTimes : public QObject {
public:
    explicit PaintTimes(QWidget *widget)
    {
        clock.start();
        widget->installEventFilter(this);
    }
    QElapsedTimer clock;
    QList<double> times;

    double nowMs() const { return clock.nsecsElapsed() / 1e6; }
    // The paints from ms on.
    int since(double ms) const
    {
        return int(std::count_if(times.cbegin(), times.cend(), [ms](double t) { return t >= ms; }));
    }
    // The most paints that fell into one 16 ms frame counted from ms.
    int mostPerFrame(double ms) const
    {
        QHash<qint64, int> frames;
        int most = 0;
        for (double t : times) {
            if (t >= ms)
                most = std::max(most, ++frames[qint64((t - ms) / 16)]);
        }
        return most;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            times.append(nowMs());
        return false;
    }
};

// The measured passes, kept out of line so that callgrind counts them alone.
__attribute__((noinline)) void fullPaints(MessageView &view, int times)
{
    for (int k = 0; k < times; ++k)
        view.viewport()->repaint();
}

// Each step moves the list up by one single step (as a wheel notch does) and
// paints the viewport.
__attribute__((noinline)) void scrollSteps(MessageView &view, int steps)
{
    QScrollBar *bar = view.verticalScrollBar();
    for (int k = 0; k < steps; ++k) {
        bar->setValue(bar->value() - bar->singleStep());
        view.viewport()->repaint();
    }
}

// What callgrind counts: the same passes under names of their own, so that
// the warm-up's passes are left out.
__attribute__((noinline)) void measuredPaints(MessageView &view, int times) { fullPaints(view, times); }
__attribute__((noinline)) void measuredSteps(MessageView &view, int steps) { scrollSteps(view, steps); }

// The measured window: the view at the bottom, the caches warm (the steps
// gone once up and back down).
void warmUp(MessageView &view, int steps)
{
    view.scrollToBottom();
    settle(view);
    fullPaints(view, 2);
    scrollSteps(view, steps);
    view.scrollToBottom();
    settle(view);
    fullPaints(view, 1);
}

// Steps of px from the scroll value to target, each painted.
void scrollTo(MessageView &view, int target, int px)
{
    QScrollBar *bar = view.verticalScrollBar();
    target = std::clamp(target, 0, bar->maximum());
    while (bar->value() != target) {
        const int v = bar->value();
        bar->setValue(v < target ? std::min(target, v + px) : std::max(target, v - px));
        view.viewport()->repaint();
    }
}

// The view's timers that are counting down now: those of the view, of its
// viewport and every other object under it, of its own timer members, and the
// single shots of the thread (QTimer::singleShot parents them to the event
// dispatcher), which nothing else runs while the script scrolls.
int pendingTimers(MessageView &view, int *settling = nullptr)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QList<QObject *> owners = view.findChildren<QObject *>();
    owners << &view << &view.buildTimer << &view.highlightTimer << &view.unreadTimer << &view.settleTimer
           << &view.animTimer;
    owners << dispatcher->children();
    int count = 0;
    for (QObject *o : std::as_const(owners)) {
        const int n = int(dispatcher->registeredTimers(o).size());
        count += n;
        if (settling && o == &view.settleTimer)
            *settling = n;
    }
    return count;
}

// Painting and scrolling with count messages loaded (the view bound, at the
// bottom): a full paint, a scroll step, three screens down and back twice, a
// scripted 5,000 px scroll.
void paintFigures(MessageView &view, QList<double> &paintUs, QList<double> &stepUs)
{
    QScrollBar *bar = view.verticalScrollBar();
    const int h = view.viewport()->height();
    const int steps = 20;
    warmUp(view, steps);
    QElapsedTimer t;
    t.start();
    fullPaints(view, 50);
    paintUs.append(t.nsecsElapsed() / 1e3 / 50);
    t.restart();
    scrollSteps(view, steps);
    stepUs.append(t.nsecsElapsed() / 1e3 / steps);
    std::printf("      full paint %7.1f us, scroll step (40 px, painted) %7.1f us, %d rows\n", paintUs.last(),
        stepUs.last(), int(view.items.size()));

    // Three screens down and back, twice, from the middle of the list (or its
    // top when it is short).
    const int start = std::max(0, std::min(bar->maximum() / 2, bar->maximum() - 3 * h));
    int layouts = view.layouts;
    int reshapes = view.reshapes;
    bar->setValue(start);
    view.viewport()->repaint();
    std::printf(
        "      jump to %d px: %d layouts, %d reshapes\n", start, view.layouts - layouts, view.reshapes - reshapes);
    for (int round = 1; round <= 2; ++round) {
        layouts = view.layouts;
        reshapes = view.reshapes;
        const int builds = view.builds;
        scrollTo(view, start + 3 * h, 40);
        scrollTo(view, start, 40);
        std::printf("      three screens down and back, round %d: %d layouts, %d reshapes, %d builds%s\n", round,
            view.layouts - layouts, view.reshapes - reshapes, view.builds - builds,
            round == 2 ? " (goal 0 layouts, 0 reshapes)" : "");
    }

    // A scripted 5,000 px scroll, one 40 px step every 4 ms through the event
    // loop: the view keeps one repaint timer, restarted by every step.
    view.scrollToBottom();
    settle(view);
    waitUntil([&] { return !view.settleTimer.isActive(); });
    PaintTimes paints(view.viewport());
    int most = 0;
    int settleMost = 0;
    int stepsDone = 0;
    double lastChange = 0;
    QTimer script;
    script.setInterval(4);
    QObject::connect(&script, &QTimer::timeout, [&] {
        if (stepsDone == 125 || bar->value() == 0) {
            script.stop();
            return;
        }
        bar->setValue(bar->value() - 40);
        lastChange = paints.nowMs();
        ++stepsDone;
        int settling = 0;
        most = std::max(most, pendingTimers(view, &settling));
        settleMost = std::max(settleMost, settling);
    });
    const double began = paints.nowMs();
    script.start();
    waitUntil([&] { return !script.isActive(); });
    const double scrollMs = paints.nowMs() - began;
    const int duringScroll = paints.since(began);
    // The repaint after the last change, and what is left counting down.
    waitUntil([&] { return paints.since(lastChange + MessageView::kSettleMs - 5) >= 1; }, 3000);
    const double late = paints.times.isEmpty() ? -1 : paints.times.last() - lastChange;
    int settleAfter = 0;
    const int pendingAfter = pendingTimers(view, &settleAfter);
    std::printf("      scripted scroll of %d px in %.0f ms (%d steps, %d paints): at most %d timers pending for the "
                "view (goal 1), %d of them the settle timer\n",
        stepsDone * 40, scrollMs, stepsDone, duringScroll, most, settleMost);
    std::printf("      repaint %.0f ms after the last change (goal %d), %d paint(s) then; pending afterwards: %d "
                "timers, settle timer %d\n",
        late, MessageView::kSettleMs, paints.since(lastChange + MessageView::kSettleMs - 5), pendingAfter, settleAfter);
    view.scrollToBottom();
    settle(view);
}

// The view's heap after binding a chat of count messages (the list already in
// the store), in bytes.
double bindingHeap(int count)
{
    const QString chat = QStringLiteral("h-%1").arg(count);
    fill(chat, count);
    MessageView view;
    view.resize(800, 900);
    view.show();
    settle(view);
    const size_t before = heap();
    view.setChat(chat);
    settle(view);
    const size_t after = heap();
    Store::get()->messageLists.remove(chat);
    return double(after) - double(before);
}

QList<int> g_counts;     // per run: the loaded messages
QList<double> g_paintUs; // per run: one full paint
QList<double> g_stepUs;  // per run: one scroll step

void run(Bench &bench, int count)
{
    Store *store = Store::get();
    fill(kChat, count);
    MessageView view;
    view.resize(800, 900);
    view.show();
    settle(view);

    QElapsedTimer t;
    t.start();
    view.setChat(kChat);
    const double bindMs = t.nsecsElapsed() / 1e6;
    std::printf("%5d messages  binding %8.2f ms (%d layouts)\n", count, bindMs, view.layouts);

    // One row build with nothing changed (every row kept).
    t.restart();
    view.rebuild(true);
    std::printf("      one build, all rows kept: %6.2f ms\n", t.nsecsElapsed() / 1e6);

    g_counts.append(count);
    paintFigures(view, g_paintUs, g_stepUs);

    // One incoming message.
    int layouts = view.layouts;
    int builds = view.builds;
    QJsonObject incoming = messageJson(kChat, 1);
    incoming.insert("id", "b-new");
    incoming.insert("sentAt", kNewest.addSecs(60).toString(Qt::ISODateWithMs));
    t.restart();
    bench.hub->push(QStringLiteral("ReceiveMessage"), {incoming});
    waitUntil([&] { return view.itemFor(QStringLiteral("b-new")) != nullptr; });
    std::printf("      one incoming message: %6.2f ms to its row, %d build(s), %d layout(s)\n", t.nsecsElapsed() / 1e6,
        view.builds - builds, view.layouts - layouts);

    // 50 each of the lookup signals within a second, spread and in one turn.
    layouts = view.layouts;
    builds = view.builds;
    int emitted = 0;
    QTimer spread;
    spread.setInterval(5);
    QObject::connect(&spread, &QTimer::timeout, [&] {
        switch (emitted % 4) {
        case 0:
            emit Images::get()->ready(QStringLiteral("https://example.org/p%1.png").arg(emitted));
            break;
        case 1:
            emit Posters::get()->ready();
            break;
        case 2:
            emit Resolver::get()->resolved();
            break;
        default:
            emit Speech::get()->changed();
            break;
        }
        if (++emitted == 200)
            spread.stop();
    });
    t.restart();
    spread.start();
    waitUntil([&] { return emitted == 200; });
    settle(view);
    std::printf("      200 lookup signals over %4lld ms: %d builds, %d layouts\n", t.elapsed(), view.builds - builds,
        view.layouts - layouts);
    builds = view.builds;
    for (int k = 0; k < 50; ++k) {
        emit Images::get()->ready(QStringLiteral("https://example.org/q%1.png").arg(k));
        emit Posters::get()->ready();
        emit Resolver::get()->resolved();
        emit Speech::get()->changed();
    }
    settle(view);
    std::printf("      200 lookup signals in one turn: %d build(s)\n", view.builds - builds);

    // 1,000 messages pushed by the hub in a burst.
    const qsizetype had = store->messages(kChat).size();
    layouts = view.layouts;
    builds = view.builds;
    const int paintsBefore = view.paints;
    PaintTimes paintTimes(view.viewport());
    t.restart();
    const double burstStart = paintTimes.nowMs();
    for (int k = 0; k < 1000; ++k) {
        QJsonObject m = messageJson(kChat, k);
        m.insert("id", QStringLiteral("burst-%1").arg(k));
        m.insert("sentAt", kNewest.addSecs(120 + k).toString(Qt::ISODateWithMs));
        bench.hub->push(QStringLiteral("ReceiveMessage"), {m});
    }
    waitUntil([&] { return store->messages(kChat).size() >= had + 1000; });
    settle(view);
    const double burstMs = t.nsecsElapsed() / 1e6;
    std::printf("      1000 ReceiveMessage burst: %6.1f ms, %d builds, %d layouts\n", burstMs, view.builds - builds,
        view.layouts - layouts);
    std::printf("      burst painted: %d paints in %d frames of 16 ms, at most %d in one frame (goal 1), %d row "
                "builds\n",
        view.paints - paintsBefore, int(std::ceil(burstMs / 16)), paintTimes.mostPerFrame(burstStart),
        view.builds - builds);

    // Lookups per call.
    QRandomGenerator rng(7);
    const int h = view.viewport()->height();
    const int calls = 200000;
    QList<QPointF> points;
    QStringList ids;
    for (int k = 0; k < 1000; ++k) {
        points.append(QPointF(rng.bounded(800), rng.bounded(h)));
        ids.append(view.shown.at(rng.bounded(int(view.shown.size()))).id);
    }
    quintptr sink = 0;
    t.restart();
    for (int k = 0; k < calls; ++k)
        sink += quintptr(view.itemAt(points.at(k % 1000)));
    const double atNs = t.nsecsElapsed() / double(calls);
    t.restart();
    for (int k = 0; k < calls; ++k)
        sink += quintptr(view.itemFor(ids.at(k % 1000)));
    const double forNs = t.nsecsElapsed() / double(calls);
    t.restart();
    for (int k = 0; k < calls; ++k)
        sink += quintptr(view.messageAt(points.at(k % 1000)));
    const double msgNs = t.nsecsElapsed() / double(calls);
    std::printf("      per call: itemAt %6.1f ns, itemFor %6.1f ns, messageAt %6.1f ns%s\n", atNs, forNs, msgNs,
        sink == 1 ? " " : "");
    pointerFigures(view);
    store->messageLists.remove(kChat);
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    if (argc >= 4 && qstrcmp(argv[1], "--callgrind") == 0) {
        const int count = std::max(1, std::atoi(argv[2]));
        const int times = std::max(1, std::atoi(argv[3]));
        Bench bench;
        if (!bench.start(0)) {
            std::printf("the test service or its hub did not start\n");
            return 1;
        }
        fill(kChat, count);
        MessageView view;
        view.resize(800, 900);
        view.show();
        settle(view);
        view.setChat(kChat);
        warmUp(view, times);
        // The message rows at the viewport's top and bottom, to show that two
        // counts measure the same rows.
        auto onScreen = [&view] {
            // The first message row met from y on, going by dy.
            auto idNear = [&view](double y, double dy) {
                for (; y >= 0 && y < view.viewport()->height(); y += dy) {
                    const MessageView::Item *row = view.itemAt(QPointF(0, y));
                    if (row && !row->separator && row->message >= 0 && row->message < view.shown.size())
                        return view.shown.at(row->message).id;
                }
                return QStringLiteral("-");
            };
            return idNear(0, 4) + QStringLiteral(" .. ") + idNear(view.viewport()->height() - 1, -4);
        };
        const QString paintRows = onScreen();
        measuredPaints(view, times);
        const int from = view.verticalScrollBar()->value();
        measuredSteps(view, times);
        std::printf("%d messages, %d rows: %d paints of %s; %d steps from %d px up to %s\n", count,
            int(view.items.size()), times, qPrintable(paintRows), times, from, qPrintable(onScreen()));
        Hub::get()->stop();
        return 0;
    }

    QList<int> counts{50, 500, 5000};
    if (argc >= 2 && std::atoi(argv[1]) > 0)
        counts = {std::atoi(argv[1])};

    Bench bench;
    if (!bench.start(20)) {
        std::printf("the test service or its hub did not start\n");
        return 1;
    }
    if (argc >= 3 && QByteArrayView(argv[1]) == "--callgrind-paint")
        return pictureCallgrind(bench.service, std::atoi(argv[2]));
    if (argc >= 3 && QByteArrayView(argv[1]) == "--callgrind-bursts")
        return burstCallgrind(std::atoi(argv[2]));
    for (int count : counts)
        run(bench, count);
    if (g_counts.size() > 1)
        std::printf("%d messages against %d: full paint %.2fx, scroll step %.2fx (goal <= 1.2; callgrind.sh counts "
                    "instructions)\n",
            g_counts.last(), g_counts.first(), g_paintUs.last() / g_paintUs.first(),
            g_stepUs.last() / g_stepUs.first());

    // Heap per loaded message beside the messages' own text.
    const int most = std::max(counts.last(), 5000);
    const double small = bindingHeap(50);
    const double large = bindingHeap(most);
    fill(kChat, most);
    const double perMessage = (large - small) / (most - 50);
    const double text = payload(Store::get()->messages(kChat)) / most;
    std::printf("row record %zu bytes\n", sizeof(MessageView::Item));
    std::printf("heap: %.0f bytes per loaded message (%d minus 50), payload %.0f bytes: %.2fx (goal <= 2x)\n",
        perMessage, most, text, perMessage / text);
    Store::get()->messageLists.remove(kChat);

    // Binding 20 chats ten times over.
    for (int k = 0; k < 20; ++k)
        fill(QStringLiteral("b-%1").arg(k), 100);
    MessageView view;
    view.resize(800, 900);
    view.show();
    settle(view);
    size_t afterFirst = 0;
    QList<long long> rounds;
    const int rounds_ = qEnvironmentVariableIntValue("ROUNDS") > 0 ? qEnvironmentVariableIntValue("ROUNDS") : 10;
    for (int round = 0; round < rounds_; ++round) {
        for (int k = 0; k < 20; ++k) {
            view.setChat(QStringLiteral("b-%1").arg(k));
            settle(view);
        }
        view.setChat(QString());
        settle(view);
        if (round == 0)
            afterFirst = heap();
        rounds.append(static_cast<long long>(heap()) - static_cast<long long>(afterFirst));
    }
    std::printf("binding 20 chats ten times: heap after each round minus after the first:");
    for (long long r : rounds)
        std::printf(" %+lld", r);
    std::printf(" bytes\n");
    pictureFigures(bench.service);
    blockFigures(bench.service, *bench.hub);
    burstFigures();
    Hub::get()->stop();
    return 0;
}
