// What the song card costs on the GUI thread while music plays: it repaints
// on every position change of the player, so one paint with a 3000 x 3000
// cover is measured at that rate (a position step, then a paint). The first
// paint works out the cover colour and the scaled cover; later paints reuse
// both until the picture changes. For scale, the two steps on their own.
//
//   bench_songplayer    the figures

#include "media/Images.h"
#include "media/MediaEngine.h"
#include "music/Music.h"
#include "music/MusicPlayerViews.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

constexpr int kPaints = 200;
// The service, the image cache and the song all use this one path, so the card finds the picture
// that was loaded in advance.
const QString kCover = QStringLiteral("/media/bench-cover.jpg");

// Draws a gradient with eight rings, so that the JPEG has more than one flat colour to encode and
// scale.
QImage artwork(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(90, 40, 160));
    g.setColorAt(1, QColor(240, 140, 60));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 90), side / 60));
    // The radii grow in steps of 5 % of the side up to 40 %. For 3000 px the centre is (1800,
    // 1200) and the largest radius 1200, so the outer ring just reaches the top and right edges.
    for (int i = 1; i <= 8; ++i)
        p.drawEllipse(QPointF(side * 0.6, side * 0.4), side * 0.05 * i, side * 0.05 * i);
    return image;
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    // The buffer writes straight into the byte array, which is therefore complete once save()
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char *argv[])
{
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    ScriptedEngine engine;
    // The engine is installed before the player is first asked for; the search for a
    // ScriptedPlayer below depends on it.
    MediaEngine::install(&engine);

    TestService service;
    if (!service.start())
        return 1;
    qputenv("TARV_API_BASE", service.origin().toUtf8());
    service.putFile(kCover, jpeg(artwork(3000)), "image/jpeg");
    // Raised to 64 MiB before the cover is first requested.
    Images::get()->setMaxBody(64 << 20);
    Images::get()->image(kCover);
    QElapsedTimer wait;
    wait.start();
    // The image is null until it has arrived, so it is asked for again after each turn of the
    // event loop, for up to 30 s. A timeout shows as the null cover tested below.
    while (Images::get()->image(kCover).isNull() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QImage cover = Images::get()->image(kCover);
    if (cover.isNull()) {
        std::fprintf(stderr, "the cover did not load\n");
        return 1;
    }

    music::Song song;
    song.id = QStringLiteral("bench");
    song.title = QStringLiteral("Очень длинное название трека для замера");
    song.composerName = QStringLiteral("Исполнитель");
    song.audioUrl = QStringLiteral("/media/bench.m4a");
    song.coverUrl = kCover;
    song.plays = 123456;
    music::Player *player = music::Player::get();
    player->play({song}, 0);
    ScriptedPlayer *media = player->findChild<ScriptedPlayer *>();
    if (!media)
        return 1;
    // The 200 steps of 250 add up to 50,000, well below this 240,000, so the measured paints stay
    // clear of the end.
    media->load(240000);

    QWidget window;
    window.resize(1280, 900);
    SongPlayer *card = SongPlayer::open(&window);
    // The window is never shown by this code, so the layout is run by hand; the target image takes
    // its size from the body and would otherwise get one from before the layout.
    card->card->layout()->activate();
    SongPlayer::Body *body = card->content;
    QImage target(body->size(), QImage::Format_ARGB32_Premultiplied);

    QElapsedTimer first;
    first.start();
    // Nothing may render the body before this, or the one-time work would be missing from the
    // first figure.
    body->render(&target);
    const double firstMs = ms(first);

    QElapsedTimer run;
    run.start();
    // The time of advance() is part of the average, since in use each such step comes with its
    // paint.
    for (int i = 0; i < kPaints; ++i) {
        media->advance(250); // one progress step
        body->render(&target);
    }
    const double paintMs = ms(run) / kPaints;

    QElapsedTimer colour;
    colour.start();
    const QColor tint = SongPlayer::Body::tint(cover);
    const double tintMs = ms(colour);
    QElapsedTimer scale;
    scale.start();
    // Expanding makes the shorter side 440 px: this square cover becomes 440 x 440, while one of
    // 3000 x 1500 would become 880 x 440.
    const QImage scaled = cover.scaled(440, 440, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const double scaleMs = ms(scale);

    std::printf("cover %dx%d, card %dx%d\n", cover.width(), cover.height(), body->width(), body->height());
    std::printf("song card, first paint (cover colour and scaled cover made): %.2f ms\n", firstMs);
    std::printf("song card, paint per progress step (%d steps): %.3f ms\n", kPaints, paintMs);
    std::printf("  alone: cover colour %.2f ms (%s), cover scaled to 440 px %.2f ms (%dx%d)\n", tintMs,
        qPrintable(tint.name()), scaleMs, scaled.width(), scaled.height());
    card->close();
    return 0;
}
