// The music section with long lists. Printed: one scroll step (value change
// and the repaint it makes) with 100 and with 10,000 tracks; the image
// requests one paint starts; the time from a 10,000-track search reply to
// its first paint, and of a tab switch to its paint; paints per second while
// a track plays, with the pointer still and moving.
//
//   bench_musicview                       the figures
//   bench_musicview --callgrind ROWS      scroll steps only, ROWS tracks; for
//       callgrind (see callgrind_scroll.sh beside this file)

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include "core/Session.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "music/Music.h"
#include "music/MusicView.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/PaintCounter.h"
#include "support/ScriptedEngine.h"

namespace {

constexpr int kSteps = 200;

QList<music::Song> songs(int n)
{
    QList<music::Song> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        out << music::Song::parse(
            {{"id", QStringLiteral("s%1").arg(i)}, {"title", QStringLiteral("Трек номер %1").arg(i)},
                {"composerName", "Лира"}, {"genre", "Инди"}, {"plays", 1234 * i}, {"likes", i % 7},
                {"durationMs", 180000 + i}, {"audioUrl", QStringLiteral("/media/bench/a%1.m4a").arg(i)},
                {"coverUrl", QStringLiteral("/media/bench/c%1.png").arg(i)}});
    }
    return out;
}

// Scroll steps of 40 px down from the middle of the list (rows a user
// scrolls to, not the first screen alone), each with its paint; ms per step.
double scrollSteps(MusicView &view, int steps)
{
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    view.viewport()->render(&target); // lays the list out: the range follows
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    view.viewport()->render(&target);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < steps; ++i) {
        bar->setValue(middle + (i % 20) * 40);
        view.viewport()->render(&target);
    }
    return double(t.nsecsElapsed()) / 1e6 / steps;
}

int pendingCovers(const QList<music::Song> &list)
{
    int n = 0;
    for (const music::Song &s : list)
        n += Images::get()->pending(s.coverUrl) ? 1 : 0;
    return n;
}

// Paints of the viewport in one second, the pointer moving over the rows or not.
int paintsPerSecond(MusicView &view, bool moving)
{
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    QElapsedTimer t;
    t.start();
    int step = 0;
    qint64 next = 0;
    while (t.elapsed() < 1000) {
        // One pointer move per 16 ms, as a mouse reports them.
        if (moving && t.elapsed() >= next) {
            next += 16;
            const QPointF at(300 + (step++ % 40) * 5, 300);
            QMouseEvent move(
                QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &move);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    }
    view.viewport()->removeEventFilter(&counter);
    return counter.paints;
}

} // namespace

int main(int argc, char *argv[])
{
    // The covers are not served: their failures are expected, not news.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (!msg.startsWith(QLatin1String("Images:")))
            std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(msg));
    });
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    ScriptedEngine engine;
    MediaEngine::install(&engine);
    TestService service;
    if (!service.start())
        return 1;
    qputenv("TARV_API_BASE", service.origin().toUtf8());
    const TestService::Tokens tokens = service.issueTokens(QStringLiteral("u-bench"));
    Session::get()->save(tokens.access, tokens.refresh, QStringLiteral("u-bench"));

    MusicView view(nullptr);
    view.resize(1000, 800);
    view.show();
    while (!view.windowHandle() || !view.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QStringList args = app.arguments();

    if (args.size() == 3 && args.at(1) == QLatin1String("--callgrind")) {
        view.lists[MusicView::Popular] = songs(args.at(2).toInt());
        view.loaded[MusicView::Popular] = true;
        view.viewport()->repaint();
        scrollSteps(view, 20);
        return 0;
    }

    QList<double> stepMs;
    for (const int n : {100, 10000}) {
        view.lists[MusicView::Popular] = songs(n);
        view.loaded[MusicView::Popular] = true;
        stepMs.append(scrollSteps(view, kSteps));
        std::printf("scroll step from the middle, %5d tracks: %.3f ms (goal <= 4 ms: %s)\n", n, stepMs.last(),
            stepMs.last() <= 4.0 ? "met" : "MISSED");
    }
    const double ratio = stepMs.last() / stepMs.first();
    std::printf("scroll step 10000 against 100 tracks: %.2fx (goal <= 1.2: %s; wall time, see callgrind_scroll.sh "
                "for instructions)\n",
        ratio, ratio <= 1.2 ? "met" : "MISSED");

    QList<music::Song> many = songs(10000);
    for (music::Song &s : many)
        s.coverUrl.replace(QStringLiteral("/bench/"), QStringLiteral("/bench-once/"));
    view.lists[MusicView::Popular] = many;
    view.verticalScrollBar()->setValue(0);
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&target);
    std::printf("image requests started by one paint of 10000 tracks: %d\n", pendingCovers(many));

    // A search answered with 10,000 tracks, from the release of the reply to
    // the paint that shows it.
    QJsonObject tracks;
    for (int i = 0; i < 10000; ++i) {
        tracks.insert(QStringLiteral("s%1").arg(i),
            QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"title", QStringLiteral("Песня %1").arg(i)},
                {"composerName", "Лира"}, {"plays", i}});
    }
    service.data().insert("musicTracks", tracks);
    service.hold("GET", "/api/music/search");
    view.searchEdit->setText(QStringLiteral("Песня"));
    QElapsedTimer wait;
    wait.start();
    while (service.held() == 0 && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    QElapsedTimer reply;
    reply.start();
    service.release();
    while ((view.results.size() < 10000 || counter.paints == 0) && reply.elapsed() < 30000) {
        if (view.results.size() == 10000)
            counter.paints = 0; // from here on a paint shows the results
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (view.results.size() == 10000) {
            while (counter.paints == 0 && reply.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    std::printf("10000-track search reply to its first paint: %.1f ms\n", double(reply.nsecsElapsed()) / 1e6);
    view.viewport()->removeEventFilter(&counter);
    view.searchEdit->clear();
    view.results.clear();
    view.query.clear();

    // A tab switch between two loaded lists of 10,000: the click and its paint.
    view.lists[MusicView::New] = many;
    view.loaded.remove(MusicView::New);
    view.viewport()->repaint();
    QRectF newTab;
    for (const MusicView::Hit &h : std::as_const(view.hits)) {
        if (h.kind == QLatin1String("tab") && h.index == MusicView::New)
            newTab = h.rect;
    }
    QElapsedTimer tab;
    tab.start();
    QMouseEvent release(QEvent::MouseButtonRelease, newTab.center(), view.viewport()->mapToGlobal(newTab.center()),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &release);
    view.viewport()->repaint();
    std::printf("tab switch with 10000 tracks, click to painted: %.3f ms\n", double(tab.nsecsElapsed()) / 1e6);

    // The tab's own reply (the service's 40 tracks) is let in first, then
    // the long list is put back with the playing row on screen.
    QElapsedTimer answered;
    answered.start();
    while (!view.loaded.value(MusicView::New) && answered.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    view.lists[MusicView::New] = many;
    view.verticalScrollBar()->setValue(0);
    music::Player::get()->play(view.shown(), 2);
    // The scroll thumb fades out after the scrolling above; its fading
    // repaints are not the equaliser's.
    QElapsedTimer calm;
    calm.start();
    while (calm.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    std::printf("paints per second while a track plays, pointer still: %d\n", paintsPerSecond(view, false));
    std::printf("paints per second while a track plays, pointer moving: %d\n", paintsPerSecond(view, true));
    return 0;
}
