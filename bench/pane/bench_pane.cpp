// What opening a chat in the conversation pane costs when the store already
// holds its messages: from ChatPane::open until the message view's first
// paint, for 50, 500 and 5,000 loaded messages, and a switch between two such
// chats. The service's message route is held, so no reply changes the list
// while it is measured.
//
//   bench_pane                   figures for 50, 500 and 5,000 messages
//   bench_pane --callgrind N K   K opens of an N-message chat (alternating with
//                                a second one) for callgrind; see callgrind.sh
//
// "Open until first paint" ends when the event loop turn that painted the
// view returns: the paint itself is in it, no waiting helper's sleep is.
//
// Then what an idle window costs over 60 s: the process's wake-ups (context
// switches of all its threads, those that ended meanwhile included), its
// processor time and the GUI thread's timer events, with the window hidden
// (as in the tray) while the composer holds text, shown with an empty
// composer, and the chat list under the side panel's top bar, whose music
// button pulses. The bench itself sleeps through each period in one wait.
// The chat list's period starts once every frame of a pulse has been
// painted, as in a client that has shown the bar for a few seconds.
//
//   bench_pane --wakeups S       only these, over S seconds each
//   bench_pane --idle-list S     the chat list's alone; see callgrind_idle.sh
//
// And the same on data of the demo's shape (`make demo`: its chats, its
// avatar pictures, several people and the user with animated avatar rings):
// the side panel's top bar over the chat list, shown and then hidden as in
// the tray, against the goals of an idle client.
//
//   bench_pane --idle-demo S [shown|tray]   both (or one) over S seconds
//
// And one tick of the avatar rings on that panel: what the GUI thread spends
// on N ticks and the paints they ask for (the music button held between two
// of its pulses), and how much of the viewport they repaint beside the
// turning rings' boxes; see callgrind_idle.sh --ticks.
//
//   bench_pane --ring-ticks N
//
// The platform is offscreen unless QT_QPA_PLATFORM says otherwise; run with
// QT_QPA_PLATFORM=xcb under Xvfb to count what painting to a display costs.

#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "shell/ChatList.h"
#include "shell/SideTop.h"
#include "support/DemoFixtures.h"
#include "support/GuiFixture.h"
#include "support/PaintCounter.h"
#include "support/ServiceLogin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

const QString kMe = QStringLiteral("u-me");

QJsonObject person(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}};
}

QJsonArray members() { return {person(kMe, "Я"), person("u-anna", "Анна Петрова"), person("u-boris", "Борис")}; }

void fill(const QString &chat, int count)
{
    static const QDateTime newest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);
    QList<Message> list;
    list.reserve(count);
    for (int i = count - 1; i >= 0; --i) {
        const QString sender = members().at(i % 3).toObject().value("id").toString();
        list.append(Message::parse(
            {{"id", QStringLiteral("%1-%2").arg(chat).arg(i)}, {"chatId", chat}, {"senderId", sender},
                {"senderUsername", sender.mid(2)},
                {"content",
                    i % 4 ? QStringLiteral("Сообщение %1 🙂").arg(i)
                          : QStringLiteral("Длинное сообщение %1, которое переносится на несколько строк "
                                           "в пузыре, как это бывает в живой переписке.")
                                .arg(i)},
                {"sentAt", newest.addSecs(-420LL * i).toString(Qt::ISODateWithMs)}},
            kMe));
    }
    Store::get()->messageLists.insert(chat, list);
    Store::get()->noOlder.insert(chat);
}

// Turns of the event loop, without sleeping between them, until the view
// has painted (the turn that paints returns after the paint); false after
// 10 s.
bool untilPainted(ChatPane &pane, int before)
{
    QElapsedTimer limit;
    limit.start();
    while (pane.view->paints == before) {
        if (limit.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Opens the chat and runs the event loop until the view's first paint after it.
void openAndPaint(ChatPane &pane, const QString &chat)
{
    const int before = pane.view->paints;
    pane.open(chat);
    if (!untilPainted(pane, before))
        std::printf("  (no paint of %s within 10 s)\n", qPrintable(chat));
}

// What the whole process used so far: the kernel sums every thread's, and
// keeps the counts of threads that have ended.
struct Usage {
    long long switches = 0; // voluntary and involuntary context switches
    double cpuMs = 0;       // user and system time
};

Usage usage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {u.ru_nvcsw + u.ru_nivcsw, ms(u.ru_utime) + ms(u.ru_stime)};
}

// Counts the timer events the GUI thread handles.
struct TimerCount : QObject {
    long long timers = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        return false;
    }
};

} // namespace

// Kept out of line so that callgrind can collect inside the idle alone.
__attribute__((noinline)) void measuredIdle(QEventLoop &loop) { loop.exec(); }

// Kept out of line so that callgrind can collect inside the ticks alone.
__attribute__((noinline)) void measuredTicks(QEventLoop &loop) { loop.exec(); }

namespace {

// Idles for `seconds` in one wait and prints the wake-ups and processor
// time; goals, when given (>= 0), are printed beside them.
void idle(const char *what, int seconds, double goalPerSecond = -1, double goalCpu = -1)
{
    // Let what the last change started (fades, first frames) end first.
    QTest::qWait(1500);
    TimerCount count;
    qApp->installEventFilter(&count);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    const Usage before = usage();
    clock.start();
    measuredIdle(loop);
    const Usage after = usage();
    const double wallMs = double(clock.nsecsElapsed()) / 1e6;
    qApp->removeEventFilter(&count);
    const double perSecond = double(after.switches - before.switches) * 1000.0 / wallMs;
    const double cpu = 100.0 * (after.cpuMs - before.cpuMs) / wallMs;
    std::printf("%s: %.1f wake-ups/s, %.2f %% of one core, %.1f timer events/s over %d s", what, perSecond, cpu,
        double(count.timers) * 1000.0 / wallMs, seconds);
    if (goalPerSecond >= 0 && goalCpu >= 0)
        std::printf(" (goal <= %.0f wake-ups/s and <= %.1f %%: %s)", goalPerSecond, goalCpu,
            perSecond <= goalPerSecond && cpu <= goalCpu ? "met" : "MISSED");
    else if (goalPerSecond >= 0)
        std::printf(" (goal <= %.0f wake-ups/s: %s)", goalPerSecond, perSecond <= goalPerSecond ? "met" : "MISSED");
    std::printf("\n");
}

// Draws every frame of the music button's pulse once: each is drawn once
// and then only copied, and which of them a wait happens to meet varies.
void warmPulse(SideTop *top)
{
    for (qint64 t = 0; t < SideTop::kPulsePeriodMs; t += 5) {
        SideTop::setClock([t] { return t; });
        top->repaint(top->musicSquare());
    }
    SideTop::setClock({});
}

// The side panel's top bar over the chat list, in `side`.
void buildSide(QWidget &side, int height, SideTop **top, ChatList **list)
{
    side.resize(380, height);
    auto *layout = new QVBoxLayout(&side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *top = new SideTop(&side);
    layout->addWidget(*top);
    *list = new ChatList(&side);
    layout->addWidget(*list);
}

// The chat list under the side panel's top bar, as the client shows it
// when nothing happens; the music button pulses every few seconds.
void chatListIdle(int seconds)
{
    QWidget side;
    SideTop *top = nullptr;
    ChatList *list = nullptr;
    buildSide(side, 900, &top, &list);
    side.show();
    if (!QTest::qWaitForWindowExposed(&side))
        std::printf("  (the side panel was not shown)\n");
    warmPulse(top);
    idle("chat list with the top bar, idle", seconds, 15, 0.3);
}

// The area of a region, in logical pixels.
qint64 areaOf(const QRegion &region)
{
    qint64 sum = 0;
    for (const QRect &r : region)
        sum += qint64(r.width()) * r.height();
    return sum;
}

// `count` ticks of the rings' ticker on the demo's side panel and the paints
// they ask for, the music button held between two of its pulses: what the
// ticks repaint of the list beside the boxes of its turning rings.
void ringTicks(int count, SideTop *top, ChatList *list)
{
    SideTop::setClock([] { return 436'000'000LL * SideTop::kPulsePeriodMs + 2000; });
    top->update();
    QTest::qWait(500);
    QRegion boxes;
    const Theme *t = Theme::get();
    for (int i = 0; i < list->rows.size(); ++i) {
        const Chat *c = list->chatAt(i);
        const int y = list->rowTop(i + (list->special() ? 1 : 0)) - list->verticalScrollBar()->value();
        if (!c || !c->isDirect() || c->members.value(c->peerId).vipRingColors.isEmpty()
            || y >= list->viewport()->height())
            continue;
        const QRectF avatar(14, y + (t->rowHeight - t->avatarSize) / 2.0, t->avatarSize, t->avatarSize);
        boxes += paint::ringBox(avatar).toAlignedRect() & list->viewport()->rect();
    }
    PaintRegions painted;
    list->viewport()->installEventFilter(&painted);
    QEventLoop loop;
    int seen = 0;
    // Connected last: the views have asked for their paints when it quits,
    // and those of the last tick are not counted.
    QObject::connect(paint::ringTicker(), &QTimer::timeout, &loop, [&] {
        if (seen++ == 0)
            painted.regions.clear();
        if (seen > count)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    measuredTicks(loop);
    list->viewport()->removeEventFilter(&painted);
    SideTop::setClock({});
    qint64 area = 0;
    for (const QRegion &region : std::as_const(painted.regions))
        area += areaOf(region);
    const double perTick = double(area) / std::max(1, seen - 1);
    std::printf("ring ticks: %d measured; the list repainted %.0f px per tick, its turning rings' boxes cover %lld px "
                "(goal: no more than the boxes: %s)\n",
        seen - 1, perTick, qlonglong(areaOf(boxes)), perTick <= double(areaOf(boxes)) ? "met" : "MISSED");
}

// The side panel as the demo shows it, idle, then hidden as in the tray.
int demoIdle(int seconds, const QString &only, int ticks)
{
    QTemporaryDir dir;
    const QString fixtures = demoFixtures(dir);
    TestService service;
    QString problem;
    if (fixtures.isEmpty() || !service.loadFixtures(fixtures, &problem)) {
        std::printf("the demo data could not be made: %s\n", qPrintable(problem));
        return 1;
    }
    if (!ServiceLogin::startSignedIn(service, kMe)) {
        std::printf("the test service did not start\n");
        return 1;
    }
    Store *store = Store::get();
    QSignalSpy me(store, &Store::meChanged);
    store->loadMe();
    store->loadChats();
    if (!QTest::qWaitFor([&] { return !store->chats.isEmpty() && !store->profile.id.isEmpty(); }, 10000)) {
        std::printf("the demo's chats did not load\n");
        return 1;
    }

    QWidget side;
    SideTop *top = nullptr;
    ChatList *list = nullptr;
    buildSide(side, 860, &top, &list);
    side.show();
    if (!QTest::qWaitForWindowExposed(&side)) {
        std::printf("the side panel was not shown\n");
        return 1;
    }
    // The pictures of the rows on screen and the user's own, as a client
    // that has been open for a while has them.
    QStringList urls{store->profile.avatarUrl};
    int rings = 0;
    const int shown = std::min<int>(int(list->rows.size()), list->viewport()->height() / Theme::get()->rowHeight + 1);
    for (int i = 0; i < shown; ++i) {
        if (const Chat *c = list->chatAt(i)) {
            urls.append(c->shownAvatar());
            rings += c->isDirect() && !c->members.value(c->peerId).vipRingColors.isEmpty() ? 1 : 0;
        }
    }
    if (!holdPictures(urls))
        std::printf("  (not every avatar picture arrived)\n");
    warmPulse(top);
    std::printf("demo data: %lld chats, %d rows on screen, %d of them with an animated ring, the user's own ring %s\n",
        qlonglong(store->chats.size()), shown, rings, store->profile.vipRingColors.isEmpty() ? "off" : "on");
    if (ticks > 0) {
        ringTicks(ticks, top, list);
        service.release();
        return 0;
    }
    if (only.isEmpty() || only == QLatin1String("shown"))
        idle("demo side panel, shown, idle", seconds, 25, 1.0);
    side.hide();
    if (only.isEmpty() || only == QLatin1String("tray"))
        idle("demo side panel, hidden as in the tray", seconds, 2);
    service.release();
    return 0;
}

void wakeups(QWidget &window, ChatPane &pane, const QString &chat, int seconds)
{
    pane.open(chat);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("  (the window was not shown)\n");
    pane.input->setMarkup(QStringLiteral("черновик"));
    window.hide();
    idle("hidden window, text in the composer", seconds);
    pane.input->clear();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("  (the window was not shown)\n");
    idle("shown window, empty composer", seconds);
    window.hide();
    chatListIdle(seconds);
}

} // namespace

// Kept out of line so that callgrind can collect inside it alone.
__attribute__((noinline)) void measuredOpens(ChatPane &pane, const QString &a, const QString &b, int times)
{
    for (int i = 0; i < times; ++i)
        openAndPaint(pane, i % 2 ? b : a);
}

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    const int demoArg = app.arguments().indexOf(QStringLiteral("--idle-demo"));
    if (demoArg > 0) {
        return demoIdle(std::max(1, app.arguments().value(demoArg + 1).toInt()), app.arguments().value(demoArg + 2), 0);
    }
    const int ticksArg = app.arguments().indexOf(QStringLiteral("--ring-ticks"));
    if (ticksArg > 0)
        return demoIdle(1, QString(), std::max(1, app.arguments().value(ticksArg + 1).toInt()));

    const bool callgrind = argc >= 4 && qstrcmp(argv[1], "--callgrind") == 0;
    QList<int> counts{50, 500, 5000};
    if (callgrind)
        counts = {std::max(1, std::atoi(argv[2]))};
    const int times = callgrind ? std::max(1, std::atoi(argv[3])) : 20;

    TestService service;
    QJsonArray chats;
    for (int n : counts) {
        for (const char *side : {"a", "b"})
            chats.append(QJsonObject{{"id", QStringLiteral("p%1-%2").arg(n).arg(side)}, {"type", "Group"},
                {"name", QStringLiteral("Чат %1").arg(n)}, {"members", members()}});
    }
    service.seed({{"users", members()}, {"chats", chats}, {"messages", QJsonArray()}});
    if (!ServiceLogin::startSignedIn(service, kMe)) {
        std::printf("the test service did not start\n");
        return 1;
    }
    service.hold("GET", QStringLiteral("/api/chats/{id}/messages"));
    bool loaded = false;
    QObject::connect(Store::get(), &Store::chatsChanged, [&loaded] { loaded = true; });
    Store::get()->loadChats();
    if (!QTest::qWaitFor([&] { return loaded; }, 10000)) {
        std::printf("the chat list did not load\n");
        return 1;
    }

    QWidget window;
    window.resize(1000, 800);
    ChatPane pane(&window);
    pane.resize(1000, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::printf("the window was not shown\n");
        return 1;
    }

    const int wakeArg = app.arguments().indexOf(QStringLiteral("--wakeups"));
    const int listArg = app.arguments().indexOf(QStringLiteral("--idle-list"));
    if (listArg > 0) {
        window.hide();
        chatListIdle(std::max(1, app.arguments().value(listArg + 1).toInt()));
        service.release();
        return 0;
    }
    if (wakeArg > 0) {
        wakeups(window, pane, QStringLiteral("p50-a"), std::max(1, app.arguments().value(wakeArg + 1).toInt()));
        service.release();
        return 0;
    }

    double first = 0;
    for (int n : counts) {
        const QString a = QStringLiteral("p%1-a").arg(n);
        const QString b = QStringLiteral("p%1-b").arg(n);
        fill(a, n);
        fill(b, n);
        // Warm: fonts, emoji images and the layouts' caches of the first open.
        openAndPaint(pane, a);
        openAndPaint(pane, b);
        pane.open(QString());
        QTest::qWait(0);
        if (callgrind) {
            measuredOpens(pane, a, b, times);
            std::printf("%d messages: %d opens measured\n", n, times);
            continue;
        }
        QElapsedTimer clock;
        double openMs = 0;
        for (int i = 0; i < times; ++i) {
            pane.open(QString());
            QTest::qWait(0);
            clock.start();
            openAndPaint(pane, a);
            openMs += clock.nsecsElapsed() / 1e6;
        }
        openMs /= times;
        clock.start();
        measuredOpens(pane, a, b, times);
        const double switchMs = clock.nsecsElapsed() / 1e6 / times;
        // The message view's own share: binding it alone until its paint.
        double viewMs = 0;
        for (int i = 0; i < times; ++i) {
            const int before = pane.view->paints;
            clock.start();
            pane.view->setChat(i % 2 ? b : a);
            if (!untilPainted(pane, before))
                std::printf("  (no paint within 10 s)\n");
            viewMs += clock.nsecsElapsed() / 1e6;
        }
        viewMs /= times;
        if (first == 0)
            first = openMs;
        std::printf("%5d messages: open until first paint %7.2f ms (%.2fx the first), switch %7.2f ms, "
                    "of which the message view binding alone %7.2f ms\n",
            n, openMs, openMs / first, switchMs, viewMs);
    }
    if (!callgrind)
        wakeups(window, pane, QStringLiteral("p%1-a").arg(counts.first()), 60);
    service.release();
    return 0;
}
