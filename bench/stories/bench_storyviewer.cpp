// What one paint of the story viewer costs at 1920 x 1080 (it repaints every
// 16 ms while open): a 1080p video frame under the Glow effect with three
// texts, two stickers and ten strokes of 1,000 points; and a 4032 x 3024
// photo with fit off and on (the viewer has the photo shrunk per card size
// on the thread pool: the first paint of a size draws it as it is, the
// others the copy);
// and a paint with five comment bubbles holding custom emoji, with what the
// cache of emoji pictures as data URLs grows by per distinct emoji; and the
// worst frame of a shown viewer playing the largest overlay the reader keeps
// (its items drawn once off the GUI thread), through a resize.

#include "core/WorkPools.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "service/TestService.h"
#include "stories/StoryText.h"
#include "stories/StoryViewer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"

#include "best.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

story::Markup busy()
{
    story::Markup m;
    m.effect = {story::Effect::Glow, 0.8, false};
    for (int i = 0; i < 3; ++i) {
        story::Item t;
        t.kind = story::Item::Text;
        t.text = QStringLiteral("Надпись %1 над морем").arg(i + 1);
        t.x = 0.5;
        t.y = 0.2 + i * 0.25;
        t.s = 0.05;
        t.r = 0.1 * i;
        m.items.append(t);
    }
    for (int i = 0; i < 2; ++i) {
        story::Item s;
        s.kind = story::Item::Sticker;
        s.url = QStringLiteral("/stickers/bench-%1.webp").arg(i);
        s.x = 0.3 + 0.4 * i;
        s.y = 0.7;
        m.items.append(s);
    }
    for (int k = 0; k < 10; ++k) {
        story::Item d;
        d.kind = story::Item::Draw;
        d.color = QColor::fromHsv(k * 36, 200, 255);
        for (int i = 0; i < 1000; ++i)
            d.pts.append(QPointF(0.5 + 0.4 * std::sin(i * 0.04 + k), 0.5 + 0.4 * std::cos(i * 0.052 + k)));
        m.items.append(d);
    }
    return m;
}

story::StoryUser user(bool video)
{
    story::Story s;
    s.id = video ? QStringLiteral("bench-video") : QStringLiteral("bench-photo");
    s.userId = QStringLiteral("u-bench");
    s.mediaUrl = video ? QStringLiteral("/media/bench.mp4") : QStringLiteral("/media/bench-never.jpg");
    s.isVideo = video;
    s.duration = 15;
    s.text = QStringLiteral("Подпись под историей");
    story::StoryUser u;
    u.userId = s.userId;
    u.name = QStringLiteral("Пользователь");
    u.stories = {s};
    return u;
}

QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(20, 80, 160));
    g.setColorAt(1, QColor(220, 140, 60));
    p.fillRect(image.rect(), g);
    return image;
}

double paintMs(StoryViewer *v, QImage &target, int rounds)
{
    return best(rounds, [&] { v->render(&target); }) / 1000.0;
}

// Milliseconds of CPU the calling thread has used: a paint's own cost,
// without the time the machine gave to other work meanwhile.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The largest overlay the reader keeps, sent as twice as many items and ten
// times the text: every item kind at its bound, strokes wide and winding,
// texts at the composer's largest size, stickers of a large picture.
QString largestOverlay(const QString &stickerUrl)
{
    QJsonArray items;
    for (int k = 0; k < story::kMaxPoints / story::kMaxStrokePoints * 2; ++k) {
        QJsonArray pts;
        for (int i = 0; i < story::kMaxStrokePoints; ++i)
            pts.append(QJsonArray{0.5 + 0.45 * std::sin(i * 0.05 + k), 0.5 + 0.45 * std::cos(i * 0.031 + k * 0.7)});
        items.append(QJsonObject{{"t", "draw"}, {"color", "#FF3B30"}, {"w", 0.05}, {"pts", pts}});
    }
    QString words;
    while (words.size() < story::kMaxTextLength * 10)
        words += QStringLiteral("Надпись над морем ");
    for (int k = 0; k < 40; ++k) {
        items.append(QJsonObject{{"t", "text"}, {"text", words}, {"s", 0.2}, {"x", 0.5}, {"y", 0.2 * (k % 5)},
            {"r", 0.3 * k}, {"color", "#FFFFFF"}});
    }
    for (int k = 0; items.size() < story::kMaxItems * 2; ++k) {
        items.append(QJsonObject{{"t", "sticker"}, {"url", stickerUrl}, {"s", 0.3}, {"x", 0.1 * (k % 10)},
            {"y", 0.1 * (k / 10 % 10)}, {"r", 0.2 * k}});
    }
    QJsonObject top{{"v", 1}, {"items", items}, {"effect", QJsonObject{{"t", "wave"}, {"i", 1.0}, {"m", false}}}};
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

// Every paint of a shown viewer over 300 frames: the frame shows, its overlay
// is read and drawn aside, the window is resized at frame 100 and 200 (a new
// drawing of the overlay each time); the best of three such runs.
void worstFrame(QWidget &window, TestService &service)
{
    const QString stickerUrl = QStringLiteral("/media/bench-sticker.png");
    QImage sticker(512, 512, QImage::Format_ARGB32);
    sticker.fill(QColor(250, 200, 40));
    service.putFile(stickerUrl, encoded(sticker), "image/png");
    const QString photoUrl = QStringLiteral("/media/bench-worst.jpg");
    service.putFile(photoUrl, encoded(gradient(4032, 3024)), "image/png");
    for (const QString &url : {stickerUrl, photoUrl}) {
        QElapsedTimer wait;
        wait.start();
        while (Images::get()->image(url).isNull() && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    story::StoryUser u = user(false);
    u.stories[0].mediaUrl = photoUrl;
    u.stories[0].overlaysJson = largestOverlay(stickerUrl);
    window.show();
    // Three runs from a fresh viewer each; the machine may be busy with
    // other work, so the run it disturbed least counts, as in best().
    struct Run {
        double worst = 0;     // GUI thread time of the costliest paint
        double worstWall = 0; // wall time of the slowest paint
        int worstAt = -1;
        double openMs = 0;
        double shownAt = -1;
        qsizetype items = 0;
    };
    QList<Run> runs;
    for (int round = 0; round < 3; ++round) {
        window.resize(1920, 1080);
        QCoreApplication::processEvents();
        Run run;
        QElapsedTimer clock;
        clock.start();
        StoryViewer *v = StoryViewer::open(&window, {u}, QStringLiteral("u-bench"), false, QString(), false);
        run.openMs = clock.nsecsElapsed() / 1e6;
        v->pause();
        for (int frame = 0; frame < 300; ++frame) {
            if (frame == 100)
                window.resize(1600, 1000);
            if (frame == 200)
                window.resize(1920, 1080);
            QCoreApplication::processEvents();
            QElapsedTimer paint;
            paint.start();
            const double cpuFrom = threadCpuMs();
            v->repaint();
            const double ms = threadCpuMs() - cpuFrom;
            run.worstWall = std::max(run.worstWall, paint.nsecsElapsed() / 1e6);
            if (ms > run.worst) {
                run.worst = ms;
                run.worstAt = frame;
            }
            if (run.shownAt < 0 && v->overlayShown())
                run.shownAt = clock.nsecsElapsed() / 1e6;
            // About a frame's time, so the drawing aside can finish as it would.
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < 16)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
        }
        run.items = v->markup.items.size();
        v->close();
        QCoreApplication::processEvents();
        runs.append(run);
    }
    const Run best
        = *std::min_element(runs.cbegin(), runs.cend(), [](const Run &a, const Run &b) { return a.worst < b.worst; });
    std::printf("viewer, largest kept overlay (%lld items: 20 strokes of 1000 points, 4 texts of 1000 characters, "
                "stickers) sent as %lld KB of %d items: opening %.2f ms, overlay shown after %.0f ms\n",
        static_cast<long long>(best.items), static_cast<long long>(u.stories[0].overlaysJson.size() / 1024),
        story::kMaxItems * 2, best.openMs, best.shownAt);
    std::printf("viewer worst frame over 300 paints of a shown viewer with it, two resizes: %.2f ms of GUI thread "
                "time at paint %d (goal <= 16 ms; runs %.2f, %.2f, %.2f ms); %.2f ms of wall time with whatever else "
                "the machine ran\n",
        best.worst, best.worstAt, runs.at(0).worst, runs.at(1).worst, runs.at(2).worst, best.worstWall);
}

} // namespace

int main(int argc, char *argv[])
{
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    ScriptedEngine engine;
    MediaEngine::install(&engine);

    QWidget window;
    window.resize(1920, 1080);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);

    story::StoryUser clip = user(true);
    clip.stories[0].overlaysJson = story::toJson(busy());
    StoryViewer *v = StoryViewer::open(&window, {clip}, QStringLiteral("u-bench"), true, QString(), false);
    engine.players.last()->load(15000);
    engine.players.last()->show(gradient(1920, 1080), 1000);
    // The items are drawn once aside; each paint composes them.
    QElapsedTimer aside;
    aside.start();
    do {
        v->render(&target);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (!v->overlayShown() && aside.elapsed() < 20000);
    std::printf("viewer paint, 1080p video frame, Glow, 3 texts, 2 stickers, 10 strokes of 1000 points: %.2f ms\n",
        paintMs(v, target, 10));
    v->close();

    const QImage photo = gradient(4032, 3024);
    for (bool fit : {false, true}) {
        v = StoryViewer::open(&window, {user(false)}, QStringLiteral("u-bench"), true, QString(), false);
        v->still = photo;
        v->ready = true;
        v->markup.fit = fit;
        QElapsedTimer first;
        first.start();
        v->render(&target);
        const double firstMs = first.nsecsElapsed() / 1e6;
        // The smooth copy for the card's size is made aside; then it is drawn.
        workpools::errands()->waitForDone();
        QCoreApplication::processEvents();
        std::printf("viewer paint, 4032x3024 photo, fit %s: first %.2f ms, then %.2f ms\n", fit ? "on" : "off", firstMs,
            paintMs(v, target, 10));
        v->close();
    }

    // Five bubbles over a live photo frame, each with two custom emoji of
    // its own (the pictures come from a local service first).
    TestService service;
    if (!service.start())
        return 1;
    qputenv("TARV_API_BASE", service.origin().toUtf8());
    constexpr int kEmoji = 10;
    QStringList urls;
    for (int i = 0; i < kEmoji; ++i) {
        QImage e(128, 128, QImage::Format_ARGB32);
        e.fill(QColor::fromHsv(i * 36, 200, 230));
        urls << QStringLiteral("/media/bench-emoji-%1.png").arg(i);
        service.putFile(urls.last(), encoded(e), "image/png");
        Images::get()->image(urls.last());
    }
    QElapsedTimer wait;
    wait.start();
    const auto loaded = [&] {
        return std::all_of(
            urls.cbegin(), urls.cend(), [](const QString &u) { return !Images::get()->image(u).isNull(); });
    };
    while (!loaded() && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!loaded())
        return 1;
    story::StoryUser live = user(false);
    live.stories[0].text.clear();
    v = StoryViewer::open(&window, {live}, QStringLiteral("u-bench"), false, QString(), false);
    v->still = photo;
    v->ready = true;
    for (int i = 0; i < 5; ++i) {
        StoryViewer::Bubble b;
        b.id = QStringLiteral("c%1").arg(i);
        b.name = QStringLiteral("Зритель %1").arg(i);
        b.text = QStringLiteral("Красиво ![e](%1) и ![e](%2)!").arg(urls.at(2 * i), urls.at(2 * i + 1));
        v->bubbles.append(b);
    }
    const qsizetype before = story::emojiCacheBytes();
    v->render(&target);
    const qsizetype after = story::emojiCacheBytes();
    std::printf(
        "viewer paint, 4032x3024 photo, five bubbles with two custom emoji each: %.2f ms\n", paintMs(v, target, 10));
    std::printf("emoji data URL cache: %lld bytes after %d distinct emoji, %.0f bytes per emoji\n",
        static_cast<long long>(after), kEmoji, double(after - before) / kEmoji);
    v->close();

    worstFrame(window, service);
    return 0;
}
