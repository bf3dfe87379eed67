// The call window while talking with video: the module of this tree (beside
// this program) sends a 1280x720 remote picture and the own camera. Printed:
// the time of one full paint with the remote frame and the preview, and the
// wake-ups of the window (timer events and paints) over a few seconds while
// ringing, and after the call, once the window has hidden itself.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cstdio>

#include "calls/CallEngine.h"
#include "calls/CallWindow.h"
#include "calls/Calls.h"
#include "look/Theme.h"

namespace {

constexpr int kPaints = 300;
constexpr int kWatchMs = 3000;

// Counts the events that wake the window: its timers firing and its paints.
class Wakes : public QObject {
public:
    QList<const QObject *> watched;
    int timers = 0;
    int paints = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (watched.contains(o)) {
            if (e->type() == QEvent::Timer)
                ++timers;
            else if (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest)
                ++paints;
        }
        return false;
    }
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVCALL_REMOTE_VIDEO", "1280x720@30");
    QApplication app(argc, argv);
    Theme::get();
    CallWindow::install();
    CallEngine *engine = CallEngine::get();
    if (!engine->available() || !engine->start(true, 1, {})) {
        std::fprintf(stderr, "no call module: %s\n", qPrintable(engine->lastError));
        return 1;
    }
    engine->camera(true, QString());
    engine->setRemote(0, QStringLiteral("offer"),
        QStringLiteral("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\n"
                       "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=sendrecv\r\na=msid:vera cam\r\n"));
    Calls *calls = Calls::get();
    calls->preview(QStringLiteral("ringing"), QStringLiteral("Вера Лебедева"), QString());
    CallWindow *window = CallWindow::instance();

    Wakes wakes;
    wakes.watched = {window, &window->frameTimer, &window->pollTimer};
    app.installEventFilter(&wakes);
    spin(kWatchMs);
    std::printf("ringing, shown: %d timer events, %d paints in %d ms\n", wakes.timers, wakes.paints, kWatchMs);

    calls->state = Calls::Talking;
    calls->talkTimer.start();
    calls->hasVideo = calls->camera = calls->remoteVideo = true;
    calls->remoteTag = QStringLiteral("vera:cam");
    QElapsedTimer waited;
    waited.start();
    while ((engine->frame(calls->remoteTag).isNull() || engine->frame(QStringLiteral("local")).isNull()) &&
        waited.elapsed() < 5000)
        spin(20);
    const QImage remote = engine->frame(calls->remoteTag);
    std::printf("remote frame %dx%d, local frame %dx%d\n", remote.width(), remote.height(),
        engine->frame(QStringLiteral("local")).width(), engine->frame(QStringLiteral("local")).height());

    QImage target(window->size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kPaints; ++i) {
        target.fill(Qt::transparent);
        window->render(&target);
    }
    std::printf("talking paint with 720p remote and preview: %.3f ms per paint (%d paints)\n",
        double(t.nsecsElapsed()) / 1e6 / kPaints, kPaints);

    calls->state = Calls::Connecting; // so the hang-up ends a call
    calls->hangup();
    waited.restart();
    while (window->isVisible() && waited.elapsed() < 5000)
        spin(50);
    std::printf("hidden %lld ms after the end\n", qint64(waited.elapsed()));
    wakes.timers = wakes.paints = 0;
    spin(kWatchMs);
    std::printf("after the call, hidden: %d timer events, %d paints in %d ms\n", wakes.timers, wakes.paints,
        kWatchMs);
    app.removeEventFilter(&wakes);
    calls->quietForExit();
    return 0;
}
