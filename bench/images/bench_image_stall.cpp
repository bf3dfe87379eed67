// How long the GUI thread's event loop stands still while twenty large photos
// arrive at once in the chat on screen: two albums of ten 4000 x 3000 photos,
// shown by the message view, which asks for them as it paints and paints
// them again as they arrive. The test service runs in a thread of its own,
// so only the client's work (reading, decoding, storing, scaling and
// painting the pictures) lands on the loop that is watched. A 1 ms precise timer records the longest gap between two
// of its turns; anything above 16 ms is a dropped frame. Beside each gap it
// notes how much of it the GUI thread itself spent on the processor: a long
// gap the thread was busy through is the client's work, one it sat out
// mostly idle is the scheduler handing the processor to other threads.

#include "ThreadedService.h"
#include "chat/MessageView.h"
#include "core/Api.h"
#include "core/Store.h"
#include "media/Images.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kPictures = 20;
constexpr int kRounds = 3;
constexpr qint64 kFrameMs = 16;
// After the last picture is stored the view still paints it (and scales it
// to its cell): the watch goes on this long.
constexpr int kTailMs = 1500;
const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("stall-chat");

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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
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

struct Round {
    qint64 longestMs = 0;
    qint64 longestBusyUs = 0;
    qint64 longestQueuedUs = 0;
    qint64 longestOwnUs = 0;
    int overFrame = 0;
    qint64 totalMs = 0;
    bool complete = false;
};

// Under a watch, runs ask() and then the event loop until done() holds
// (checked on every ready signal and every 50 ms) or ms have passed.
template <typename Ask, typename Done>
Round watched(Images *images, Ask ask, Done done, int ms)
{
    Round r;
    QElapsedTimer clock;
    clock.start();
    const Watch watch;
    ask();
    QEventLoop loop;
    QObject::connect(images, &Images::ready, &loop, [&] {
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

// A message of the chat holding the album of paths.
Message album(int i, const QStringList &paths)
{
    QString content;
    for (const QString &path : paths)
        content += QStringLiteral("![image](%1)").arg(path);
    QJsonObject m;
    m.insert("id", QStringLiteral("stall-%1").arg(i));
    m.insert("chatId", kChat);
    m.insert("senderId", i % 2 ? kMe : QStringLiteral("u-anna"));
    m.insert("senderUsername", i % 2 ? QStringLiteral("me") : QStringLiteral("anna"));
    m.insert("content", content);
    m.insert("sentAt", QDateTime(QDate(2026, 12, 12), QTime(11, i), Qt::UTC).toString(Qt::ISODateWithMs));
    return Message::parse(m, kMe);
}

// Runs the event loop until ok() holds or ms have passed; whether it held.
template <typename Ok>
bool waitUntil(Ok ok, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!ok() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ok();
}

// With the chat on screen, forgets every picture and has the view paint
// again: its paint asks for all twenty, and the loop is watched until every
// one is stored and painted.
Round measure(MessageView &view, Images *images, const QStringList &paths)
{
    const auto stored
        = [&] { return std::all_of(paths.begin(), paths.end(), [&](QString const &p) { return images->holds(p); }); };
    // The view settled on what it shows.
    if (!waitUntil([&] { return stored() && !view.buildTimer.isActive(); }, 120000))
        std::printf("  (the pictures of the chat did not load)\n");
    waitUntil([] { return false; }, kTailMs);
    // Nothing from an earlier round or run: every picture comes over the network.
    images->clearAll();
    bool all = false;
    QElapsedTimer since;
    const auto done = [&] {
        if (!all && stored()) {
            all = true;
            since.start();
        }
        return all && since.elapsed() >= kTailMs;
    };
    return watched(
        images, [&] { view.viewport()->update(); }, done, 120000);
}
} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    const QByteArray body = photo();
    QStringList paths;
    for (int i = 0; i < kPictures; ++i)
        paths << QStringLiteral("/media/photo%1.jpg").arg(i);

    // The service lives and answers in its own thread.
    ThreadedService service;
    const QString origin = service.origin();
    if (origin.isEmpty()) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    service.run([&](TestService &s) {
        for (QString const &path : std::as_const(paths))
            s.putFile(path, body, "image/jpeg");
    });
    qputenv("TARV_API_BASE", origin.toUtf8());

    Store::get()->messageLists.insert(
        kChat, {album(0, paths.mid(0, kPictures / 2)), album(1, paths.mid(kPictures / 2))});
    Store::get()->noOlder.insert(kChat);

    Images *images = Images::get();
    std::printf("%d pictures of 4000x3000 JPEG, %lld bytes each, arriving in two albums of the chat on screen\n",
        kPictures, static_cast<long long>(body.size()));
    // Tall enough to show both albums whole.
    MessageView view;
    view.resize(800, 1800);
    view.show();
    view.setChat(kChat);
    view.scrollToBottom();
    qint64 worst = 0;
    qint64 worstBusyUs = 0;
    qint64 worstOwnUs = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Round r = measure(view, images, paths);
        if (r.longestMs > worst || (r.longestMs == worst && r.longestBusyUs > worstBusyUs)) {
            worst = r.longestMs;
            worstBusyUs = r.longestBusyUs;
        }
        worstOwnUs = std::max(worstOwnUs, r.longestOwnUs);
        std::printf("round %d: longest event-loop stall %4lld ms (GUI thread busy %5.1f ms of it, waiting for a "
                    "processor %5.1f ms), longest less its wait for a processor %5.1f ms, stalls over %lld ms: %2d, "
                    "all stored after %5lld ms%s\n",
            round + 1, static_cast<long long>(r.longestMs), double(r.longestBusyUs) / 1000.0,
            double(r.longestQueuedUs) / 1000.0, double(r.longestOwnUs) / 1000.0, static_cast<long long>(kFrameMs),
            r.overFrame, static_cast<long long>(r.totalMs - (r.complete ? kTailMs : 0)),
            r.complete ? "" : " (INCOMPLETE)");
    }
    std::printf("longest stall over all rounds: %lld ms, GUI thread busy %.1f ms of it (goal <= %lld ms, one frame: "
                "%s)\n",
        static_cast<long long>(worst), double(worstBusyUs) / 1000.0, static_cast<long long>(kFrameMs),
        worst <= kFrameMs ? "met" : "MISSED");
    std::printf("longest stall less its wait for a processor (the client's part on a busy machine): %.1f ms (goal <= "
                "%lld ms: %s)\n",
        double(worstOwnUs) / 1000.0, static_cast<long long>(kFrameMs),
        worstOwnUs <= kFrameMs * 1000 ? "met" : "MISSED");
    // The same watch over an idle loop: what the machine alone costs, for
    // telling the client's stalls from the scheduler's.
    const Round quiet = watched(
        images, [] {}, [] { return false; }, 5000);
    std::printf(
        "idle loop for comparison, 5000 ms: longest stall %lld ms (GUI thread busy %.1f ms of it, waiting for a "
        "processor %.1f ms), stalls over %lld ms: %d\n",
        static_cast<long long>(quiet.longestMs), double(quiet.longestBusyUs) / 1000.0,
        double(quiet.longestQueuedUs) / 1000.0, static_cast<long long>(kFrameMs), quiet.overFrame);
    return 0;
}
