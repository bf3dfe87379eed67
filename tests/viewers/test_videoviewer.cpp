// The full-window video viewer over a plain window, on the scripted media
// engine: the test loads, plays, ends and delivers frames by hand.

#include "attach/VideoViewer.h"
#include "core/Api.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "media/Player.h"
#include "media/Posters.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "Viewing.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Outlives the leaked media services made on it.
ScriptedEngine &engine()
{
    // The object is never deleted, so no destructor runs at exit while something made on it may
    // still point to it.
    static auto *e = new ScriptedEngine;
    return *e;
}

// A frame of one flat colour lets a test recognise it on screen from a single pixel, whatever size
// it is scaled to.
QImage frameOf(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Delivers a move synchronously with exactly the given position and held buttons. The event's own
// button is NoButton, as Qt expects for moves; a drag and a plain hover differ only in the buttons
// argument.
void move(QWidget *w, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

Attachment video(const QString &url, const QString &name = QStringLiteral("clip.mp4"))
{
    return Attachment{QStringLiteral("video"), url, name};
}

} // namespace

// Each test opens a viewer over the stage window, finds the scripted player among the viewer's
// children and drives it by hand. Results are read in three places: the player's state and
// position, the viewer's geometry getters, and pixels of the painted window. No media is decoded,
// so positions can be compared exactly.
class TestVideoViewer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before everything else, the _data functions included, so
    // those may use the service and the directory. init and cleanup run around every data row, not
    // just every test function.
    void initTestCase();
    void init();
    void cleanup();
    void stopsInlinePlayerAndPlays();
    void opensOnlyAllowedSources_data();
    void opensOnlyAllowedSources();
    void posterUntilFirstFrame();
    void togglesPlayback();
    void endPausesAtStart();
    void stepKeys_data();
    void stepKeys();
    void seekBarDrag();
    void pressesOutsideControls_data();
    void pressesOutsideControls();
    void fitsTheFrame_data();
    void fitsTheFrame();
    void shortensNameInMiddle();
    void clock_data();
    void clock();
    void screenshots_data();
    void screenshots();

private:
    // The viewer belongs to the window it covers. Most tests leave it open at the end and let
    // cleanup close the stage.
    VideoViewer *open(const QString &url, const QString &name = QStringLiteral("clip.mp4"));
    // Looks the player up in the viewer's object tree. The result is null when there is none.
    static ScriptedPlayer *playerOf(VideoViewer *viewer) { return viewer->findChild<ScriptedPlayer *>(); }

    TestService service;
    QTemporaryDir dir;
    Stage stage;
    // Put into a URL so that it names a clip for which the test has saved no poster.
    int serial = 0;
};

void TestVideoViewer::initTestCase()
{
    QVERIFY(dir.isValid());
    MediaEngine::install(&engine()); // before any media service is made
    QVERIFY(ServiceLogin::start(service));
}

void TestVideoViewer::init() { QVERIFY(stage.open()); }

void TestVideoViewer::cleanup() { stage.close(); }

VideoViewer *TestVideoViewer::open(const QString &url, const QString &name)
{
    // The inner widget is passed, yet the viewer has to end up as a child of the whole window;
    // stopsInlinePlayerAndPlays checks that.
    return VideoViewer::show(stage.inner, video(url, name));
}

void TestVideoViewer::stopsInlinePlayerAndPlays()
{
    Player *inline_ = Player::get();
    inline_->toggle(QStringLiteral("/media/voice.ogg"));
    QVERIFY(inline_->busy());

    VideoViewer *viewer = open(QStringLiteral("/media/clip.mp4"));
    // Checked without waiting: the inline player has to be stopped by the time show() returns, so
    // the two are never heard together.
    QVERIFY(!inline_->busy());
    QVERIFY(!inline_->current(QStringLiteral("/media/voice.ogg")));
    QCOMPARE(viewer->parentWidget(), stage.window);
    QCOMPARE(viewer->geometry(), stage.window->rect());
    ScriptedPlayer *player = playerOf(viewer);
    QVERIFY(player);
    // A path from the service is completed with its origin, and the player is told to open it
    // exactly once.
    QCOMPARE(player->opened, QList<QUrl>{QUrl(service.origin() + QStringLiteral("/media/clip.mp4"))});
    QCOMPARE(player->playbackState(), MediaPlayback::PlayingState);
    QVERIFY(viewer->playing());
    // sounds and players share their indexes. value() gives false for an index that does not
    // exist, so a player unknown to the engine fails here instead of asserting.
    QCOMPARE(engine().sounds.value(engine().players.indexOf(player)), true); // with sound

    // Closing deletes the player with the viewer.
    QPointer<ScriptedPlayer> gone = player;
    QTest::keyClick(viewer, Qt::Key_Escape);
    // Waits, because the deletion may only happen once the event loop runs. The QPointer turns
    // null when the player is destroyed.
    QTRY_VERIFY(!gone);
}

void TestVideoViewer::opensOnlyAllowedSources_data()
{
    const QString picked = dir.filePath(QStringLiteral("picked.mp4"));
    QFile f(picked);
    f.open(QIODevice::WriteOnly);
    f.write("not really a video");
    f.close();
    // Only this file is registered. The copy made next has the same bytes and lies in the same
    // directory, so registration is the one thing that tells the two apart.
    Api::markLocal(picked);
    const QString stranger = dir.filePath(QStringLiteral("stranger.mp4"));
    QFile::copy(picked, stranger);

    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("opened"); // empty: nothing opened
    // The space has to reach the player as %20, which is why the expected URLs are written in
    // encoded form.
    QTest::newRow("service path") << QStringLiteral("/media/a b.mp4")
                                  << service.origin() + QStringLiteral("/media/a%20b.mp4");
    QTest::newRow("https") << QStringLiteral("https://cdn.example.org/v.mp4")
                           << QStringLiteral("https://cdn.example.org/v.mp4");
    QTest::newRow("registered file") << picked << QUrl::fromLocalFile(picked).toString(QUrl::FullyEncoded);
    QTest::newRow("registered file URL") << QUrl::fromLocalFile(picked).toString()
                                         << QUrl::fromLocalFile(picked).toString(QUrl::FullyEncoded);
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://example.org/v.mp4") << QString();
    QTest::newRow("file nobody registered") << QUrl::fromLocalFile(stranger).toString() << QString();
    // An absolute path the client did not register is a path on the service, never a local file.
    QTest::newRow("path nobody registered")
        << stranger << QUrl(service.origin() + stranger).toString(QUrl::FullyEncoded);
    QTest::newRow("ftp") << QStringLiteral("ftp://example.org/v.mp4") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestVideoViewer::opensOnlyAllowedSources()
{
    QFETCH(QString, url);
    QFETCH(QString, opened);
    VideoViewer *viewer = open(url);
    ScriptedPlayer *player = playerOf(viewer);
    // A refused source still gets a viewer with a player in it; the player is just never told to
    // open anything.
    if (opened.isEmpty()) {
        QVERIFY(player->opened.isEmpty());
        QVERIFY(!viewer->playing());
        QVERIFY(viewer->frame().isNull()); // "Загружаем…" stays
        return;
    }
    QCOMPARE(player->opened.size(), 1);
    // Compared fully encoded, since the default string form of a QUrl may show %20 as a plain
    // space.
    QCOMPARE(player->opened.first().toString(QUrl::FullyEncoded), opened);
    QVERIFY(viewer->playing());
}

void TestVideoViewer::posterUntilFirstFrame()
{
    // A poster made in an earlier run lies on disk.
    const QString url = QStringLiteral("/media/with-poster.mp4");
    // diskPath() takes the full URL with the origin and gives a name without extension. The file
    // has to exist before the viewer opens, as the poster is expected in frame() right after.
    const QString base = Posters::get()->diskPath(service.origin() + url);
    QVERIFY(frameOf(320, 180, QColor(0, 200, 0)).save(base + QStringLiteral(".jpg"), "JPEG", 95));
    VideoViewer *viewer = open(url);
    QCOMPARE(viewer->frame().size(), QSize(320, 180));
    const QImage withPoster = seen(stage.window);
    // The poster was painted with green 200, but JPEG is lossy and the picture is scaled, so the
    // check leaves a margin.
    QVERIFY(qGreen(withPoster.pixel(viewer->frameRect().center())) > 150);

    ScriptedPlayer *player = playerOf(viewer);
    player->show(QImage(), 10); // a frame that could not be converted changes nothing
    QCOMPARE(viewer->frame().size(), QSize(320, 180));
    player->show(frameOf(640, 360, QColor(220, 0, 0)), 40);
    QCOMPARE(viewer->frame().size(), QSize(640, 360));
    // The poster has no red at all, so red above 150 can only come from the new frame. Each retry
    // looks at the window afresh.
    QTRY_VERIFY(qRed(seen(stage.window).pixel(viewer->frameRect().center())) > 150);
    viewer->close();

    // Without a poster the middle reads "Загружаем…" until a frame comes.
    VideoViewer *bare = open(QStringLiteral("/media/no-poster-%1.mp4").arg(++serial));
    QVERIFY(bare->frame().isNull());
    QVERIFY(bare->frameRect().isEmpty());
    // The rectangle lies around the centre of the 1000 x 700 window and holds 200 * 40 = 8000
    // pixels. Text lights some of them: more than 50 means something is written there, fewer than
    // 3000 that it is not a filled area.
    const int text = lit(seen(stage.window), QRect(400, 330, 200, 40), 100);
    QVERIFY(text > 50 && text < 3000);
    playerOf(bare)->show(frameOf(64, 36, Qt::white), 40);
    // The 64 x 36 frame is enlarged 14.375 times to the full 920 px width and about 517 px of
    // height, so it covers the whole rectangle and every pixel in it is lit.
    QTRY_VERIFY(lit(seen(stage.window), QRect(400, 330, 200, 40), 100) == 200 * 40);
}

void TestVideoViewer::togglesPlayback()
{
    VideoViewer *viewer = open(QStringLiteral("/media/toggle.mp4"));
    ScriptedPlayer *player = playerOf(viewer);
    player->load(8000);
    // Without a frame frameRect() is empty and the clicks on the picture below would have nothing
    // to hit.
    player->show(frameOf(320, 240, Qt::gray), 100);
    QVERIFY(viewer->playing());
    QTest::keyClick(viewer, Qt::Key_Space);
    QCOMPARE(player->playbackState(), MediaPlayback::PausedState);
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->playButton().center());
    QCOMPARE(player->playbackState(), MediaPlayback::PlayingState);
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->frameRect().center());
    QCOMPARE(player->playbackState(), MediaPlayback::PausedState);
    // Two pixels inside the corner: the whole picture toggles playback, not just its middle. A
    // press outside it would close the viewer instead.
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->frameRect().topLeft() + QPoint(2, 2));
    QCOMPARE(player->playbackState(), MediaPlayback::PlayingState);
    QVERIFY(viewer->isVisible());
}

void TestVideoViewer::endPausesAtStart()
{
    VideoViewer *viewer = open(QStringLiteral("/media/ends.mp4"));
    ScriptedPlayer *player = playerOf(viewer);
    player->load(4000);
    player->show(frameOf(320, 240, Qt::darkGray), 100);
    const QPoint playCentre = viewer->playButton().center();
    // While playing, the two bars leave the very middle of the button dark.
    QTRY_VERIFY(qGray(seen(stage.window).pixel(playCentre)) < 120);
    // Moves well away from the start first, so that position 0 afterwards proves a rewind.
    player->advance(3900);
    player->end();
    QCOMPARE(player->playbackState(), MediaPlayback::PausedState);
    QCOMPARE(player->position(), qint64(0));
    QCOMPARE(player->duration(), qint64(4000));
    QVERIFY(viewer->isVisible());
    QTRY_VERIFY(qGray(seen(stage.window).pixel(playCentre)) > 200); // the triangle fills it
    QCOMPARE(clockOf(player->position()) + QStringLiteral(" / ") + clockOf(player->duration()),
        QStringLiteral("0:00 / 0:04"));
    // The knob sits at the start of the bar.
    const QImage paused = seen(stage.window);
    const QRect bar = viewer->seekBar();
    // Counts bright pixels in a strip 6 px to either side of the bar's left end, where the knob is
    // centred at position 0.
    QVERIFY(lit(paused, QRect(bar.left() - 6, bar.top(), 12, bar.height()), 200) > 40);
    // Nothing this bright may remain further along. A knob left at 3900 of 4000 ms would show near
    // the right end.
    QCOMPARE(lit(paused, QRect(bar.left() + 20, bar.top(), bar.width() - 20, bar.height()), 200), 0);

    QTest::keyClick(viewer, Qt::Key_Space);
    QCOMPARE(player->playbackState(), MediaPlayback::PlayingState);
    QCOMPARE(player->position(), qint64(0));
}

void TestVideoViewer::stepKeys_data()
{
    QTest::addColumn<qint64>("duration"); // 0: not known yet
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("key");
    QTest::addColumn<qint64>("expected");
    // A step is 5000 ms and is held within 0 and the duration: 3000 - 5000 would be -2000 and
    // becomes 0.
    QTest::newRow("left near the start") << qint64(10000) << qint64(3000) << int(Qt::Key_Left) << qint64(0);
    QTest::newRow("left") << qint64(10000) << qint64(8000) << int(Qt::Key_Left) << qint64(3000);
    // 8000 + 5000 would be 13000 and stops at the duration, 10000.
    QTest::newRow("right near the end") << qint64(10000) << qint64(8000) << int(Qt::Key_Right) << qint64(10000);
    QTest::newRow("right") << qint64(10000) << qint64(2000) << int(Qt::Key_Right) << qint64(7000);
    // With no known end to stop at, a step forward leaves the position alone. A step back still
    // works, since its limit is 0.
    QTest::newRow("right, length unknown") << qint64(0) << qint64(3000) << int(Qt::Key_Right) << qint64(3000);
    QTest::newRow("left, length unknown") << qint64(0) << qint64(3000) << int(Qt::Key_Left) << qint64(0);
}

void TestVideoViewer::stepKeys()
{
    QFETCH(qint64, duration);
    QFETCH(qint64, position);
    QFETCH(int, key);
    QFETCH(qint64, expected);
    VideoViewer *viewer = open(QStringLiteral("/media/keys.mp4"));
    ScriptedPlayer *player = playerOf(viewer);
    // For 0 nothing is loaded, which leaves the player without a known length.
    if (duration > 0)
        player->load(duration);
    player->setPosition(position);
    QTest::keyClick(viewer, Qt::Key(key));
    QCOMPARE(player->position(), expected);
}

void TestVideoViewer::seekBarDrag()
{
    VideoViewer *viewer = open(QStringLiteral("/media/seek.mp4"));
    ScriptedPlayer *player = playerOf(viewer);
    const QRect bar = viewer->seekBar();
    const QPoint middle(bar.left() + bar.width() / 2, bar.center().y());

    // Before the length is known a press on the bar seeks nowhere.
    player->setPosition(1234);
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(player->position(), qint64(1234));
    // Ends this press, so that the one after load() starts afresh.
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, middle);

    player->load(10000);
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, middle);
    QVERIFY(viewer->seeking());
    // The position is the share of the bar's width left of the pointer, times the duration: half
    // of 10000 is 5000.
    QCOMPARE(player->position(), qint64(5000));
    move(viewer, QPoint(bar.left() + bar.width() / 4, middle.y() + 100), Qt::LeftButton); // only x counts
    QCOMPARE(player->position(), qint64(2500));
    // x 0 lies left of the bar and 999 right of it; both are held to the ends of the clip.
    move(viewer, QPoint(0, middle.y()), Qt::LeftButton);
    QCOMPARE(player->position(), qint64(0));
    move(viewer, QPoint(viewer->width() - 1, middle.y()), Qt::LeftButton);
    QCOMPARE(player->position(), qint64(10000));
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(viewer->width() - 1, middle.y()));
    move(viewer, middle, Qt::NoButton);
    QVERIFY(!viewer->seeking());
    // Seeking starts with a press on the bar. A held button alone must not move the position, so
    // it stays at the 10000 the drag ended on.
    move(viewer, QPoint(bar.left() + 10, middle.y()), Qt::LeftButton); // held again, but no press on the bar
    QCOMPARE(player->position(), qint64(10000));

    // The bar answers 8 px above and below itself.
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(middle.x(), bar.top() - 8));
    QCOMPARE(player->position(), qint64(5000));
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(middle.x(), bar.top() - 8));
    QVERIFY(viewer->isVisible());
}

void TestVideoViewer::pressesOutsideControls_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("closes");
    // 1000 x 700: the bottom band starts at y 620, the seek zone is y 642 to 673.
    QTest::newRow("bottom band, right of the time") << QPoint(995, 690) << false;
    QTest::newRow("bottom band, above the bar") << QPoint(500, 625) << false;
    QTest::newRow("bottom band, left edge") << QPoint(5, 695) << false;
    // One pixel above the band already closes. This holds because the test shows no frame: a 4:3
    // picture would reach down to y 619 here, and the press would land on it.
    QTest::newRow("just above the band") << QPoint(500, 619) << true;
    QTest::newRow("top left") << QPoint(5, 5) << true;
}

void TestVideoViewer::pressesOutsideControls()
{
    QFETCH(QPoint, at);
    QFETCH(bool, closes);
    QPointer<VideoViewer> viewer = open(QStringLiteral("/media/presses.mp4"));
    // The press alone closes the viewer; no release is needed, and none is sent to a viewer that
    // is gone.
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, at);
    if (closes) {
        QTRY_VERIFY(!viewer);
        return;
    }
    QVERIFY(viewer);
    // A press in the band that misses the controls does not pause either.
    QVERIFY(viewer->playing());
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, at);
}

void TestVideoViewer::fitsTheFrame_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("expected");
    // Into (W - 80) x (H - 150) from y 70, enlarged when small.
    QTest::newRow("small, enlarged") << QSize(1000, 700) << QSize(320, 240) << QRect(133, 70, 733, 550);
    // Here the width limits: 200 * 920/1920 is 95 high, centred at 70 + (550 - 95) / 2 = 297.
    QTest::newRow("wide") << QSize(1000, 700) << QSize(1920, 200) << QRect(40, 297, 920, 95);
    // Here the height limits: 1080 * 550/1920 is 309 wide, centred at (1000 - 309) / 2 = 345.
    QTest::newRow("tall") << QSize(1000, 700) << QSize(1080, 1920) << QRect(345, 70, 309, 550);
    QTest::newRow("exact") << QSize(1000, 700) << QSize(920, 550) << QRect(40, 70, 920, 550);
}

void TestVideoViewer::fitsTheFrame()
{
    QFETCH(QSize, window);
    QFETCH(QSize, frame);
    QFETCH(QRect, expected);
    // Resized before opening, because the viewer takes its size from the window.
    stage.window->resize(window);
    VideoViewer *viewer = open(QStringLiteral("/media/fit.mp4"));
    QCOMPARE(viewer->size(), window);
    playerOf(viewer)->show(frameOf(frame.width(), frame.height(), Qt::blue), 40);
    QCOMPARE(viewer->frameRect(), expected);
}

void TestVideoViewer::shortensNameInMiddle()
{
    stage.window->resize(600, 500);
    const QString name = QStringLiteral("Очень длинное название видео из отпуска на море летом, часть первая.mp4");
    VideoViewer *viewer = open(QStringLiteral("/media/long.mp4"), name);
    // The name starts at x 24 and gets the window's width less 246 px, here 354.
    QCOMPARE(viewer->nameBox(), QRect(24, 18, 600 - 206 - 40, 38));
    const QString shown = viewer->shownName();
    // Both ends must survive, so the extension stays readable; the ellipsis, U+2026, stands for
    // what was cut between them.
    QVERIFY2(shown.startsWith(QStringLiteral("Очень")) && shown.endsWith(QStringLiteral(".mp4")), qPrintable(shown));
    QVERIFY(shown.contains(QChar(0x2026)));
    // Measured in the font the name is expected to be drawn in; with another one the width would
    // prove nothing.
    QVERIFY(QFontMetrics(Theme::get()->font(14, 600)).horizontalAdvance(shown) <= viewer->nameBox().width());
    viewer->close();
    QCOMPARE(
        open(QStringLiteral("/media/short.mp4"), QStringLiteral("море.mp4"))->shownName(), QStringLiteral("море.mp4"));
}

void TestVideoViewer::clock_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00");
    // Part seconds are cut off, not rounded: 999 ms is still 0:00, and 3599999 ms below is 59:59.
    QTest::newRow("under a second") << qint64(999) << QStringLiteral("0:00");
    QTest::newRow("minutes") << qint64(245000) << QStringLiteral("4:05");
    QTest::newRow("just under an hour") << qint64(3599999) << QStringLiteral("59:59");
    QTest::newRow("an hour") << qint64(3600000) << QStringLiteral("1:00:00");
    // 3723 s is 1 h, 2 min and 3 s. Once there are hours the minutes are padded to two digits;
    // below an hour they are not.
    QTest::newRow("hours") << qint64(3723000) << QStringLiteral("1:02:03");
    QTest::newRow("negative") << qint64(-5000) << QStringLiteral("0:00");
}

void TestVideoViewer::clock()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(clockOf(ms), text);
}

void TestVideoViewer::screenshots_data() { addThemeRows(); }

void TestVideoViewer::screenshots()
{
    QFETCH(QString, mode);
    // The theme is set before the viewer opens, so everything in the shot is painted in it.
    Theme::get()->setMode(mode);
    stage.paint();

    VideoViewer *viewer = open(
        QStringLiteral("/media/holiday.mp4"), QStringLiteral("Отпуск на море, день первый, закат над бухтой.mp4"));
    ScriptedPlayer *player = playerOf(viewer);
    player->load(245000);
    QImage frame(1280, 720, QImage::Format_RGB32);
    QPainter p(&frame);
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, QColor(250, 160, 80));
    sky.setColorAt(1, QColor(30, 60, 120));
    p.fillRect(frame.rect(), sky);
    // The painter has to let go of the image before the frame is handed on.
    p.end();
    player->show(frame, 61000);
    move(viewer, viewer->playButton().center(), Qt::NoButton);
    // The move carries no button, so it only hovers. hovered() reads 3 while the pointer is over
    // the play button.
    QCOMPARE(viewer->hovered(), 3);
    // The mode is part of the name, which keeps the shots of the themes apart.
    QVERIFY(!shot(seen(stage.window), QStringLiteral("video-viewer-playing-") + mode).isEmpty());

    player->end();
    QVERIFY(!shot(seen(stage.window), QStringLiteral("video-viewer-ended-") + mode).isEmpty());
}

// The test class is declared in this .cpp file, so its moc output has to be included after it.
TARV_GUI_TEST_MAIN(TestVideoViewer)
#include "test_videoviewer.moc"
