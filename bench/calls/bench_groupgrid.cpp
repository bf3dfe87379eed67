// The group call window's tile grid: for 1, 4, 16 and 49 participants with
// video, at 980x660 and 1920x1080, with frames sized to each tile's reported
// size (what the server sends for it) and again at a full 1280x720. Printed
// per case: milliseconds of layout(), of one full paint, and of one frame
// arrival for one tile (its frameReady and the repaint that follows). The
// device pixel ratio comes from QT_SCALE_FACTOR; without an argument the
// program runs itself again at 2.
//
//   bench_groupgrid                          the table, at DPR 1 and 2
//   bench_groupgrid --callgrind OP N W H F   OP (layout|paint|frame) a few
//       times only, N tiles, a W x H window, F = tile or 720 frames; for
//       callgrind (see callgrind_grid.sh beside this file)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QProcess>

#include <cstdio>

#include "calls/CallEngine.h"
#include "calls/GroupCall.h"
#include "calls/GroupCallWindow.h"
#include "look/Theme.h"

namespace {

constexpr int kRounds = 20;

class Paints : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QImage picture(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((seed * 37) % 360, 160, 200));
    QPainter p(&img);
    p.fillRect(QRect(0, 0, size.width() / 2, size.height() / 3), QColor(20, 20, 40));
    return img;
}

void putFrame(const QString &tag, const QImage &img)
{
    CallEngine *engine = CallEngine::get();
    QMutexLocker lock(&engine->mutex);
    engine->frames.insert(tag, img);
}

// n remote tiles with video and the own one, frames sized to the reported
// tile sizes or at 720p.
void setUp(GroupCallWindow *window, int n, QSize size, bool full720)
{
    GroupCall *call = GroupCall::get();
    call->mode = GroupCall::Call;
    call->title = QStringLiteral("Планёрка");
    call->tileMap.clear();
    call->order.clear();
    for (int i = 0; i < n; ++i) {
        GroupCall::Tile t;
        t.id = i == 0 ? QStringLiteral("me") : QStringLiteral("p%1").arg(i);
        t.userId = QStringLiteral("u-%1").arg(i);
        t.name = QStringLiteral("Участник %1").arg(i);
        t.video = true;
        t.videoTag = i == 0 ? QStringLiteral("local") : QStringLiteral("p%1:cam").arg(i);
        t.speaking = i % 5 == 1;
        t.muted = i % 3 == 2;
        call->tileMap.insert(t.id, t);
        call->order.append(t.id);
    }
    window->resize(size);
    QApplication::processEvents();
    emit call->changed(); // reports the sizes
    const QList<QRectF> rects = window->layout(n);
    const double d = window->devicePixelRatioF();
    for (int i = 0; i < n; ++i) {
        const GroupCall::Tile &t = call->tileMap.value(call->order.at(i));
        const QSize tile = call->sizes.value(t.id, QSize(qRound(rects.at(i).width() * d), qRound(rects.at(i).height() * d)));
        putFrame(t.videoTag, picture(full720 ? QSize(1280, 720) : tile, i));
    }
    QApplication::processEvents();
}

// The measured operations, kept out of line so callgrind can count them alone.
__attribute__((noinline)) qsizetype gridLayout(GroupCallWindow *window, int n) { return window->layout(n).size(); }

__attribute__((noinline)) void gridPaint(GroupCallWindow *window) { window->repaint(); }

__attribute__((noinline)) void gridFrame(const QString &tag)
{
    emit CallEngine::get()->frameReady(tag);
    QApplication::processEvents();
}

double msPer(const std::function<void()> &f, int rounds)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::get();
    GroupCallWindow::install();
    emit GroupCall::get()->opened();
    GroupCallWindow *window = GroupCallWindow::instance();
    Paints paints;
    window->installEventFilter(&paints);
    QApplication::processEvents();

    if (argc >= 7 && qstrcmp(argv[1], "--callgrind") == 0) {
        const QByteArray op = argv[2];
        const int n = atoi(argv[3]);
        setUp(window, n, QSize(atoi(argv[4]), atoi(argv[5])), qstrcmp(argv[6], "720") == 0);
        // Warm caches (glyphs, scaled avatars) before the counted rounds.
        gridPaint(window);
        for (int i = 0; i < 5; ++i) {
            if (op == "layout")
                gridLayout(window, n);
            else if (op == "paint")
                gridPaint(window);
            else
                gridFrame(n > 1 ? QStringLiteral("p1:cam") : QStringLiteral("local"));
        }
        return 0;
    }

    const double dpr = window->devicePixelRatioF();
    std::printf("device pixel ratio %.0f\n", dpr);
    std::printf("%5s %10s %6s %12s %12s %14s %8s\n", "tiles", "window", "frames", "layout ms", "paint ms",
        "frame ms", "repaints");
    for (const QSize size : {QSize(980, 660), QSize(1920, 1080)}) {
        for (const bool full720 : {false, true}) {
            for (const int n : {1, 4, 16, 49}) {
                setUp(window, n, size, full720);
                gridPaint(window);
                const double layoutMs = msPer([&] { gridLayout(window, n); }, 2000);
                const double paintMs = msPer([&] { gridPaint(window); }, kRounds);
                const QString tag = n > 1 ? QStringLiteral("p1:cam") : QStringLiteral("local");
                const int before = paints.paints;
                const double frameMs = msPer([&] { gridFrame(tag); }, kRounds * 5);
                std::printf("%5d %5dx%-4d %6s %12.4f %12.3f %14.3f %8d\n", n, size.width(), size.height(),
                    full720 ? "720p" : "tile", layoutMs, paintMs, frameMs, paints.paints - before);
            }
        }
    }
    std::fflush(stdout);
    if (argc == 1 && qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(-1);
    }
    return 0;
}
