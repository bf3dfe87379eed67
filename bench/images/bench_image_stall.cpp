// How long the GUI thread's event loop stands still while twenty large photos
// arrive at once. The test service runs in a thread of its own, so only the
// client's work (reading, decoding, storing the pictures) lands on the loop
// that is watched. A 1 ms precise timer records the longest gap between two
// of its turns; anything above 16 ms is a dropped frame. Beside each gap it
// notes how much of it the GUI thread itself spent on the processor: a long
// gap the thread was busy through is the client's work, one it sat out
// mostly idle is the scheduler handing the processor to other threads.

#include "ThreadedService.h"
#include "core/Api.h"
#include "media/Images.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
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

// Watches the event loop from its construction on: a 1 ms precise timer
// notes the longest gap between two of its turns, and how long the GUI
// thread was busy within it.
class Watch {
public:
    Watch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            qint64 const gap = since.restart();
            qint64 const cpu = threadCpuUs();
            if (gap > longestMs) {
                longestMs = gap;
                longestBusyUs = cpu - cpuBefore;
            }
            cpuBefore = cpu;
            if (gap > kFrameMs)
                ++overFrame;
        });
        since.start();
        cpuBefore = threadCpuUs();
        timer.start();
    }

    qint64 longestMs = 0;
    qint64 longestBusyUs = 0; // the GUI thread's processor time within the longest gap
    int overFrame = 0;

private:
    QTimer timer;
    QElapsedTimer since;
    qint64 cpuBefore = 0;
};

struct Round {
    qint64 longestMs = 0;
    qint64 longestBusyUs = 0;
    int overFrame = 0;
    qint64 totalMs = 0;
    bool complete = false;
};

// Under a watch, runs ask() and then the event loop until done() holds
// (checked on every ready signal) or ms have passed.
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
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    r.longestMs = watch.longestMs;
    r.longestBusyUs = watch.longestBusyUs;
    r.overFrame = watch.overFrame;
    r.totalMs = clock.elapsed();
    r.complete = done();
    return r;
}

// Asks for every path in one turn of the loop and watches the loop, that
// turn included, until all of them are decoded.
Round measure(Images *images, const QStringList &paths)
{
    return watched(
        images,
        [&] {
        for (const QString &path : paths)
            images->image(path);
        },
        [&] { return std::all_of(paths.begin(), paths.end(), [&](QString const &p) { return images->holds(p); }); },
        120000);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-bench-image-stall"));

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

    Images *images = Images::get();
    std::printf("%d pictures of 4000x3000 JPEG, %lld bytes each, asked for in one turn\n", kPictures,
        static_cast<long long>(body.size()));
    qint64 worst = 0;
    qint64 worstBusyUs = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Nothing from an earlier round or run: every picture comes over the network.
        images->clearAll();
        const Round r = measure(images, paths);
        if (r.longestMs > worst || (r.longestMs == worst && r.longestBusyUs > worstBusyUs)) {
            worst = r.longestMs;
            worstBusyUs = r.longestBusyUs;
        }
        std::printf("round %d: longest event-loop stall %4lld ms (GUI thread busy %5.1f ms of it), stalls over %lld "
                    "ms: %2d, all decoded after %5lld ms%s\n",
            round + 1, static_cast<long long>(r.longestMs), double(r.longestBusyUs) / 1000.0,
            static_cast<long long>(kFrameMs), r.overFrame, static_cast<long long>(r.totalMs),
            r.complete ? "" : " (INCOMPLETE)");
    }
    std::printf("longest stall over all rounds: %lld ms, GUI thread busy %.1f ms of it (goal <= %lld ms, one frame: "
                "%s)\n",
        static_cast<long long>(worst), double(worstBusyUs) / 1000.0, static_cast<long long>(kFrameMs),
        worst <= kFrameMs ? "met" : "MISSED");
    // The same watch over an idle loop: what the machine alone costs, for
    // telling the client's stalls from the scheduler's.
    const Round quiet = watched(
        images, [] {}, [] { return false; }, 5000);
    std::printf(
        "idle loop for comparison, 5000 ms: longest stall %lld ms (GUI thread busy %.1f ms of it), stalls over %lld "
        "ms: %d\n",
        static_cast<long long>(quiet.longestMs), double(quiet.longestBusyUs) / 1000.0, static_cast<long long>(kFrameMs),
        quiet.overFrame);
    return 0;
}
