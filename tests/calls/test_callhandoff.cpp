// The frame and event hand-off under the thread sanitizer: the module's
// thread pushes frames on several tags as fast as it can while the GUI
// thread takes deliveries and reads the store. Built with -fsanitize=thread
// (the bridge and the module too); any race report fails the program. A
// plain program rather than a QtTest one: QtTest's watchdog thread is not
// instrumented and would be reported on its own.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <cstdio>

#include "calls/CallEngine.h"
#include "calls/CallTestKit.h"

#if !defined(__SANITIZE_THREAD__)
#error "this test only means something when built with -fsanitize=thread"
#endif

namespace {

constexpr int kDeliveriesPerTag = 20;
constexpr int kLimitMs = 90000;

int fail(const char *what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Small pictures at a high rate: many hand-offs, little copying.
    qputenv("TARVCALL_REMOTE_VIDEO", "160x90@240");
    QCoreApplication app(argc, argv);
    CallEngine *engine = CallEngine::get();
    calltest::Events events;
    const QStringList tags{"local", "a:t1", "b:t2", "c:t3"};
    QHash<QString, int> delivered;
    int emptyReads = 0;
    QEventLoop loop;
    QObject::connect(engine, &CallEngine::frameReady, &loop, [&](const QString &tag) {
        ++delivered[tag];
        // Reading the store while the module writes it.
        const QImage img = engine->frame(tag);
        if (img.isNull())
            ++emptyReads;
        else
            (void)img.constBits()[img.sizeInBytes() / 2];
        if (std::all_of(tags.begin(), tags.end(), [&](const QString &t) { return delivered.value(t) >= kDeliveriesPerTag; }))
            loop.quit();
    });
    if (!engine->start(true, 1, {}))
        return fail("the module did not start");
    if (!engine->camera(true, QString()))
        return fail("no camera");
    engine->setRemote(0, QStringLiteral("offer"), calltest::remoteSdp({{"a", "t1"}, {"b", "t2"}, {"c", "t3"}}));
    bool late = false;
    QTimer::singleShot(kLimitMs, &loop, [&] {
        late = true;
        loop.quit();
    });
    loop.exec();
    engine->stop();
    if (late)
        return fail("too few deliveries in time");
    if (emptyReads)
        return fail("a delivered tag had no frame");
    if (events.of("track").size() != 3)
        return fail("not three track events");
    std::printf("PASS: %d deliveries on %lld tags, no race reported\n",
        int(std::accumulate(delivered.begin(), delivered.end(), 0)), qlonglong(delivered.size()));
    return 0;
}
