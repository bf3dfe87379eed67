// Video frames from the call module to the GUI thread. The module of this
// tree (beside this program) pushes 1280x720 frames at 60 fps on 1, 4 and 9
// remote tags, once with the GUI thread free and once blocked for 200 ms.
// Printed per case: GUI-thread time per delivered frame (the delivery and a
// receiver reading the frame, as a call window does), delivered frameReady
// per second, the most frameReady ever waiting, and the frames held.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "calls/CallEngine.h"
#include "calls/CallTestKit.h"

namespace {

constexpr int kMeasureMs = 3000;
constexpr int kBlockMs = 200;
constexpr int kFps = 60;

// Times every event the GUI thread hands to the engine: those are the
// queued frame deliveries (and the module's few events).
class TimedApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    qint64 engineNs = 0;
    QObject *engine = nullptr; // set once the engine exists
    bool notify(QObject *receiver, QEvent *e) override
    {
        if (!engine || receiver != engine)
            return QCoreApplication::notify(receiver, e);
        QElapsedTimer t;
        t.start();
        const bool done = QCoreApplication::notify(receiver, e);
        engineNs += t.nsecsElapsed();
        return done;
    }
};

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : 0;
}

struct Sample {
    qsizetype pending = 0;
    qsizetype frames = 0;
    qint64 bytes = 0;
};

Sample sample(CallEngine *engine)
{
    QMutexLocker lock(&engine->mutex);
    Sample s{engine->pending.size(), engine->frames.size(), 0};
    for (const QImage &img : std::as_const(engine->frames))
        s.bytes += img.sizeInBytes();
    return s;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void runCase(TimedApp &app, int tags, bool block)
{
    CallEngine *engine = CallEngine::get();
    QList<QPair<QString, QString>> videos;
    for (int i = 0; i < tags; ++i)
        videos.append({QStringLiteral("PA_%1").arg(i), QStringLiteral("TR_%1").arg(i)});

    qint64 delivered = 0;
    qint64 emptyReads = 0;
    const QMetaObject::Connection link = QObject::connect(engine, &CallEngine::frameReady, engine,
        [&](const QString &tag) {
            ++delivered;
            // What a tile does on delivery: take the newest frame.
            if (engine->frame(tag).isNull())
                ++emptyReads;
        });

    if (!engine->start(true, 1, {})) {
        std::printf("the call module did not start: %s\n", qPrintable(engine->lastError));
        return;
    }
    engine->setRemote(0, QStringLiteral("offer"), calltest::remoteSdp(videos));
    // Warm up until every tag has a frame.
    QElapsedTimer warm;
    warm.start();
    while (sample(engine).frames < tags && warm.elapsed() < 10000)
        spin(20);

    Sample most;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        const Sample s = sample(engine);
        most.pending = qMax(most.pending, s.pending);
        most.frames = qMax(most.frames, s.frames);
        most.bytes = qMax(most.bytes, s.bytes);
    });
    sampler.start(2);

    const long rssBefore = residentKb();
    delivered = 0;
    app.engineNs = 0;
    QElapsedTimer clock;
    clock.start();
    qsizetype pendingAfterBlock = -1;
    qint64 burst = -1;
    if (block) {
        // The GUI thread busy elsewhere: frames keep coming, notifications do not pile up.
        QThread::msleep(kBlockMs);
        pendingAfterBlock = sample(engine).pending;
        const qint64 before = delivered;
        QCoreApplication::sendPostedEvents(engine);
        burst = delivered - before;
    }
    spin(kMeasureMs - (block ? kBlockMs : 0));
    const double seconds = clock.nsecsElapsed() / 1e9;
    sampler.stop();
    const long rssAfter = residentKb();
    engine->stop();
    QObject::disconnect(link);

    const double perFrameUs = delivered ? app.engineNs / 1e3 / double(delivered) : 0.0;
    std::printf("%4d tags %-13s  %7.1f us/frame  %7.1f frameReady/s (module %d/s)  "
                "most waiting %lld (limit %d)  frames held %lld, %.1f MB  rss %+ld KB",
        tags, block ? "blocked 200ms" : "free", perFrameUs, double(delivered) / seconds, tags * kFps,
        qlonglong(most.pending), tags, qlonglong(most.frames), double(most.bytes) / (1024.0 * 1024.0),
        rssAfter - rssBefore);
    if (block)
        std::printf("  after the block: %lld waiting, %lld delivered at once", qlonglong(pendingAfterBlock),
            qlonglong(burst));
    std::printf("  empty reads %lld\n", qlonglong(emptyReads));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("TARVCALL_REMOTE_VIDEO", QByteArray::number(1280) + "x720@" + QByteArray::number(kFps));
    TimedApp app(argc, argv);
    CallEngine *engine = CallEngine::get();
    app.engine = engine;
    if (!engine->available()) {
        std::printf("no call module: %s\n", qPrintable(engine->lastError));
        return 1;
    }
    std::printf("1280x720 frames at %d fps per tag, %d ms per case; one frame is %.1f MB\n", kFps, kMeasureMs,
        1280.0 * 720 * 4 / (1024 * 1024));
    for (int tags : {1, 4, 9}) {
        runCase(app, tags, false);
        runCase(app, tags, true);
    }
    return 0;
}
