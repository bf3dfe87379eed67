// How long the GUI thread's event loop stands still while twenty large photos
// arrive in the chat on screen of the focused main window, as a user has it:
// the demo's chats in the side panel with the stories bar above them and the
// chat open in the pane. The photos come as messages through the hub, from
// the chat's other member: twenty messages of one 4000 x 3000 photo each,
// and two albums of ten. Each message moves the chat in the list, changes
// its preview and its unread mark, is read at once (the chat is on screen)
// and laid out in the message view, which then asks for its photos and
// paints them as they arrive.
//
// The test service (and its hub) runs in a thread of its own, so only the
// client's work lands on the loop that is watched. A 1 ms precise timer
// records the longest gap between two of its turns; anything above 16 ms is
// a dropped frame. Beside each gap it notes how much of it the GUI thread
// itself spent on the processor and how long it waited for one: a long gap
// the thread was busy through is the client's work, one it sat out waiting
// is the scheduler handing the processor to other threads. Each round also
// counts the paints of the window's parts, for telling what the rest of the
// window adds to the message view's own work.
//
//   bench_image_stall            three rounds of each shape
//   bench_image_stall N          N rounds of each
//
// Without a display it paints offscreen; for the presentation a user has
// (the window's pictures handed to an X server), run it under X:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24" bench_image_stall

#include "ThreadedService.h"
#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "media/Images.h"
#include "service/Ledger.h"
#include "service/TestHub.h"
#include "shell/ChatList.h"
#include "shell/MainWindow.h"
#include "shell/SideTop.h"
#include "stories/StoriesBar.h"
#include "support/DemoFixtures.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

constexpr int kPictures = 20;
constexpr qint64 kFrameMs = 16;
// After the last picture is stored the view still paints it (and scales it
// to its cell): the watch goes on this long.
constexpr int kTailMs = 1500;
const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("d-maria");
const QString kSender = QStringLiteral("u-maria");

// A photo-like 4000 x 3000 JPEG: smooth shapes under fine noise, so it
// compresses like a camera picture (a few MB), not like a flat fill.
QByteArray photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(230, 190, 120));
    QPainter p(&image);
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(40, 90, 50));
    p.drawEllipse(QRect(500, 1800, 3000, 2000));
    p.end();
    QRandomGenerator rng(26);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
    return encoded(image, "JPEG", 85);
}

// The processor time the calling thread has used, in microseconds.
qint64 threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// How long the calling thread has waited, runnable, for a processor, in
// microseconds (the kernel's scheduler statistics; 0 where there are none).
qint64 threadQueuedUs()
{
    static thread_local QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.isOpen() && !stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    char text[96] = {};
    stat.seek(0);
    if (stat.read(text, sizeof text - 1) <= 0)
        return 0;
    const QList<QByteArray> fields = QByteArray(text).split(' ');
    return fields.size() >= 2 ? fields.at(1).trimmed().toLongLong() / 1000 : 0;
}

// Watches the event loop from its construction on: a 1 ms precise timer
// notes the longest gap between two of its turns, how long the GUI thread
// was busy within it, and how long it waited for a processor. The rest of
// the gap it slept, waiting on something (such as Qt's painting threads).
class Watch {
public:
    Watch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            qint64 const gap = since.restart();
            qint64 const cpu = threadCpuUs();
            qint64 const queued = threadQueuedUs();
            if (gap > longestMs) {
                longestMs = gap;
                longestBusyUs = cpu - cpuBefore;
                longestQueuedUs = queued - queuedBefore;
            }
            longestOwnUs = std::max(longestOwnUs, gap * 1000 - (queued - queuedBefore));
            cpuBefore = cpu;
            queuedBefore = queued;
            if (gap > kFrameMs)
                ++overFrame;
        });
        since.start();
        cpuBefore = threadCpuUs();
        queuedBefore = threadQueuedUs();
        timer.start();
    }

    qint64 longestMs = 0;
    qint64 longestBusyUs = 0;   // the GUI thread's processor time within the longest gap
    qint64 longestQueuedUs = 0; // its wait for a processor within it
    // The longest gap less the thread's wait for a processor: what the
    // client's own work and waits cost, apart from a machine short of
    // processors.
    qint64 longestOwnUs = 0;
    int overFrame = 0;

private:
    QTimer timer;
    QElapsedTimer since;
    qint64 cpuBefore = 0;
    qint64 queuedBefore = 0;
};

// Counts the paints of the widgets it watches, by name.
struct Paints : QObject {
    std::map<QObject *, int> counts;
    void watch(QWidget *w)
    {
        counts[w] = 0;
        w->installEventFilter(this);
    }
    int of(QWidget *w) const
    {
        const auto it = counts.find(w);
        return it == counts.end() ? 0 : it->second;
    }
    void clear()
    {
        for (auto &[widget, count] : counts)
            count = 0;
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto it = counts.find(object);
            if (it != counts.end())
                ++it->second;
        }
        return false;
    }
};

// The application, timing the events it hands out: the longest handled at
// the top of the event loop (with what they reached one level down), for
// naming the work behind a stall.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;

    struct Handled {
        qint64 us = 0;
        QString what;
    };
    bool timing = false;
    QList<Handled> longest; // the longest top-level events, longest first

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Other threads deliver their events through here too.
        if (!timing || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        ++depth;
        const bool done = QApplication::notify(receiver, event);
        --depth;
        const qint64 us = clock.nsecsElapsed() / 1000;
        if (depth == 1 && us >= 2000)
            inner.append({us, describe(receiver, event)});
        if (depth == 0) {
            if (us >= 4000) {
                std::sort(inner.begin(), inner.end(), [](const Handled &a, const Handled &b) { return a.us > b.us; });
                QString what = describe(receiver, event);
                for (qsizetype i = 0; i < std::min<qsizetype>(inner.size(), 3); ++i)
                    what += QStringLiteral("\n          %1 ms in %2")
                                .arg(inner.at(i).us / 1000.0, 0, 'f', 1)
                                .arg(inner.at(i).what);
                longest.append({us, what});
                std::sort(
                    longest.begin(), longest.end(), [](const Handled &a, const Handled &b) { return a.us > b.us; });
                if (longest.size() > 5)
                    longest.removeLast();
            }
            inner.clear();
        }
        return done;
    }

private:
    static QString describe(QObject *receiver, QEvent *event)
    {
        QString name = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            name += QLatin1Char('"') + receiver->objectName() + QLatin1Char('"');
        if (receiver->parent())
            name += QStringLiteral(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className());
        if (event->type() == QEvent::MetaCall)
            return QStringLiteral("a queued call to %1").arg(name);
        return QStringLiteral("event %1 to %2").arg(int(event->type())).arg(name);
    }
    int depth = 0;
    QList<Handled> inner; // within the top-level event under way
};

struct Round {
    qint64 longestMs = 0;
    qint64 longestBusyUs = 0;
    qint64 longestQueuedUs = 0;
    qint64 longestOwnUs = 0;
    int overFrame = 0;
    qint64 totalMs = 0;
    bool complete = false;
};

// Under a watch, runs send() and then the event loop until done() holds
// (checked on every picture stored and every 50 ms) or ms have passed.
template <typename Send, typename Done>
Round watched(Send send, Done done, int ms)
{
    Round r;
    QElapsedTimer clock;
    clock.start();
    const Watch watch;
    send();
    QEventLoop loop;
    QObject::connect(Images::get(), &Images::ready, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    r.longestMs = watch.longestMs;
    r.longestBusyUs = watch.longestBusyUs;
    r.longestQueuedUs = watch.longestQueuedUs;
    r.longestOwnUs = watch.longestOwnUs;
    r.overFrame = watch.overFrame;
    r.totalMs = clock.elapsed();
    r.complete = done();
    return r;
}

// The messages of one round: each photo alone, or albums of ten.
QList<QJsonObject> messages(const QStringList &paths, bool albums)
{
    QList<QStringList> groups;
    for (int i = 0; i < paths.size(); i += albums ? 10 : 1)
        groups.append(paths.mid(i, albums ? 10 : 1));
    QList<QJsonObject> out;
    for (const QStringList &group : std::as_const(groups)) {
        QString content;
        for (const QString &path : group)
            content += QStringLiteral("![image](%1)").arg(path);
        out.append(QJsonObject{
            {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("chatId"), kChat},
            {QStringLiteral("senderId"), kSender},
            {QStringLiteral("senderUsername"), QStringLiteral("masha_sokol")},
            {QStringLiteral("content"), content},
        });
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    TimedApp app(argc, argv);
    GuiFixture::setUp();
    QStandardPaths::setTestModeEnabled(true);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;

    QTemporaryDir dir;
    const QString fixtures = demoFixtures(dir);
    if (fixtures.isEmpty()) {
        std::fprintf(stderr, "the demo data could not be made\n");
        return 1;
    }
    const QByteArray body = photo();

    // The service and its hub live and answer in their own thread.
    ThreadedService service;
    if (service.origin().isEmpty()) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    TestHub *hub = nullptr;
    QString problem;
    bool loaded = false;
    TestService::Tokens tokens;
    service.run([&](TestService &s) {
        loaded = s.loadFixtures(fixtures, &problem);
        hub = new TestHub(&s);
        tokens = s.issueTokens(kMe);
    });
    if (!loaded) {
        std::fprintf(stderr, "the demo data did not load: %s\n", qPrintable(problem));
        return 1;
    }
    qputenv("TARV_API_BASE", service.origin().toUtf8());
    Session::get()->save(tokens.access, tokens.refresh, kMe);

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    Store *store = Store::get();
    if (!QTest::qWaitFor([&] { return Hub::get()->live && !window.chatList->rows.isEmpty(); }, 20000)) {
        std::fprintf(stderr, "the demo's chats did not load\n");
        return 1;
    }
    window.openChat(kChat);
    if (!QTest::qWaitFor([&] { return !store->messages(kChat).isEmpty(); }, 20000)) {
        std::fprintf(stderr, "the chat did not open\n");
        return 1;
    }
    const bool active = QTest::qWaitForWindowActive(&window, 5000);
    // What the window shows settles: avatars, stories, the chat's pictures.
    QTest::qWait(kTailMs);

    Paints paints;
    MessageView *view = window.chatPane->view;
    const QList<QPair<const char *, QWidget *>> parts{
        {"message view", view->viewport()},
        {"chat list", window.chatList->viewport()},
        {"stories bar", window.storiesBar},
        {"side bar top", window.sideTop},
        {"chat header", window.chatPane->header},
    };
    for (const auto &part : parts)
        paints.watch(part.second);

    std::printf("%d pictures of 4000x3000 JPEG, %lld bytes each, arriving through the hub in the chat \"%s\" "
                "shown in the main window (demo data, %lld chats; window %s)\n",
        kPictures, static_cast<long long>(body.size()), qPrintable(store->chat(kChat)->title(kMe)),
        qlonglong(store->chats.size()), active ? "focused" : "NOT FOCUSED");
    // How often each part painted over ms, a second.
    const auto rates = [&](qint64 ms) {
        QString out;
        for (const auto &part : parts) {
            out += QStringLiteral("%1%2 %3")
                       .arg(out.isEmpty() ? "" : ", ", part.first)
                       .arg(paints.of(part.second) * 1000.0 / double(std::max<qint64>(ms, 1)), 0, 'f', 0);
        }
        return out;
    };
    qint64 worst = 0;
    qint64 worstBusyUs = 0;
    qint64 worstOwnUs = 0;
    int serial = 0;
    for (int round = 0; round < rounds * 2; ++round) {
        const bool albums = round % 2 == 1;
        QStringList paths;
        for (int i = 0; i < kPictures; ++i)
            paths << QStringLiteral("/media/stall/%1-%2.jpg").arg(serial).arg(i);
        ++serial;
        const QList<QJsonObject> sent = messages(paths, albums);
        service.run([&](TestService &s) {
            for (const QString &path : std::as_const(paths))
                s.putFile(path, body, "image/jpeg");
        });
        const auto arrived = [&] {
            const QList<Message> &shown = store->messages(kChat);
            return std::all_of(sent.cbegin(), sent.cend(), [&](const QJsonObject &m) {
                const QString id = m.value(QStringLiteral("id")).toString();
                return std::any_of(shown.cbegin(), shown.cend(), [&](const Message &s) { return s.id == id; });
            });
        };
        // The view asks for the pictures it shows: with twenty single photos
        // the earlier ones are scrolled out of sight and never asked for.
        const auto stored = [&] {
            const Images *images = Images::get();
            return std::none_of(paths.cbegin(), paths.cend(), [&](const QString &p) { return images->pending(p); })
                && images->holds(paths.last());
        };
        bool all = false;
        QElapsedTimer since;
        const auto done = [&] {
            if (!all && arrived() && stored()) {
                all = true;
                since.start();
            }
            return all && since.elapsed() >= kTailMs;
        };
        paints.clear();
        app.timing = true;
        const Round r = watched(
            [&] {
            service.run([&](TestService &s) {
                for (QJsonObject m : sent) {
                    m.insert(QStringLiteral("sentAt"), ledger::stamp());
                    ledger::announce(s, kChat, QStringLiteral("ReceiveMessage"), {ledger::post(s, m)});
                }
            });
            },
            done, 120000);
        app.timing = false;
        if (r.longestMs > worst || (r.longestMs == worst && r.longestBusyUs > worstBusyUs)) {
            worst = r.longestMs;
            worstBusyUs = r.longestBusyUs;
        }
        worstOwnUs = std::max(worstOwnUs, r.longestOwnUs);
        std::printf("round %d, %s: longest event-loop stall %4lld ms (GUI thread busy %5.1f ms of it, waiting for "
                    "a processor %5.1f ms), less its wait %5.1f ms, stalls over %lld ms: %2d, all shown after %5lld "
                    "ms%s\n",
            round + 1, albums ? "two albums of ten" : "20 single photos", static_cast<long long>(r.longestMs),
            double(r.longestBusyUs) / 1000.0, double(r.longestQueuedUs) / 1000.0, double(r.longestOwnUs) / 1000.0,
            static_cast<long long>(kFrameMs), r.overFrame,
            static_cast<long long>(r.totalMs - (r.complete ? kTailMs : 0)), r.complete ? "" : " (INCOMPLETE)");
        std::printf("    paints a second during the round: %s\n", qPrintable(rates(r.totalMs)));
        for (const TimedApp::Handled &h : std::as_const(app.longest))
            std::printf("    %5.1f ms: %s\n", h.us / 1000.0, qPrintable(h.what));
        app.longest.clear();
    }
    std::printf("longest stall over all rounds: %lld ms, GUI thread busy %.1f ms of it (goal <= %lld ms, one frame: "
                "%s)\n",
        static_cast<long long>(worst), double(worstBusyUs) / 1000.0, static_cast<long long>(kFrameMs),
        worst <= kFrameMs ? "met" : "MISSED");
    std::printf("longest stall less its wait for a processor (the client's part on a busy machine): %.1f ms (goal <= "
                "%lld ms: %s)\n",
        double(worstOwnUs) / 1000.0, static_cast<long long>(kFrameMs),
        worstOwnUs <= kFrameMs * 1000 ? "met" : "MISSED");
    // The same watch over the idle window: what the machine and the
    // window's own clocks (turning rings, the pulse) cost, for telling the
    // pictures' stalls from the rest.
    paints.clear();
    const Round quiet = watched([] {}, [] { return false; }, 5000);
    std::printf("idle window for comparison, 5000 ms: longest stall %lld ms (GUI thread busy %.1f ms of it, waiting "
                "for a processor %.1f ms), stalls over %lld ms: %d\n",
        static_cast<long long>(quiet.longestMs), double(quiet.longestBusyUs) / 1000.0,
        double(quiet.longestQueuedUs) / 1000.0, static_cast<long long>(kFrameMs), quiet.overFrame);
    std::printf("    paints a second while idle: %s\n", qPrintable(rates(quiet.totalMs)));
    service.run([&](TestService &) { delete hub; });
    return 0;
}
