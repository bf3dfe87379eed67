// The video viewer on the real back end (Qt Multimedia on GStreamer): a 4 s
// H.264 and AAC clip made by ffmpeg and served by the test service, played
// into a private PulseAudio null sink, or, built with TARV_NO_SOUND_DEVICE,
// on a machine without any sound device.

#include "attach/VideoViewer.h"
#include "media/MediaEnginePlayer.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/MediaFixtures.h"
#include "support/ServiceLogin.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

class TestVideoViewerSmoke : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void playsToTheEndAndRewinds();

private:
    TestService service;
    QTemporaryDir dir;
    QTemporaryDir pulseDir;
    MediaFixtures fixtures;
    bool pulse = false;
};

void TestVideoViewerSmoke::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("TMPDIR", dir.path().toUtf8());
    QString why;
#ifdef TARV_NO_SOUND_DEVICE
    // No sound server to be found, before Qt Multimedia looks for devices.
    qputenv("PULSE_SERVER", ("unix:" + dir.path() + "/no-such-server").toUtf8());
#else
    pulse = fixtures.startPulse(pulseDir.path(), &why);
    if (!pulse)
        qWarning("no PulseAudio null sink, sound goes wherever GStreamer falls back: %s", qPrintable(why));
#endif
    const QString clip = MediaFixtures::make(dir.path(), "clip4.mp4",
        {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=4", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart"},
        &why);
    if (clip.isEmpty())
        QSKIP(qPrintable(why));
    QFile file(clip);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(ServiceLogin::start(service));
    service.putFile(QStringLiteral("/media/clip4.mp4"), file.readAll(), "video/mp4");
}

void TestVideoViewerSmoke::playsToTheEndAndRewinds()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QPointer<VideoViewer> viewer = VideoViewer::show(
        &window, Attachment{QStringLiteral("video"), QStringLiteral("/media/clip4.mp4"), QStringLiteral("clip4.mp4")});
    MediaEnginePlayer *player = viewer->findChild<MediaEnginePlayer *>();
    QVERIFY(player);
    int frames = 0;
    qint64 furthest = 0;
    bool ended = false;
    connect(
        player, &MediaEnginePlayer::frameArrived, this, [&](const QImage &image) { frames += image.isNull() ? 0 : 1; });
    connect(player, &MediaEnginePlayer::positionChanged, this, [&](qint64 ms) { furthest = qMax(furthest, ms); });
    QString failure;
    connect(player, &MediaEnginePlayer::errorOccurred, this,
        [&](MediaPlayback::Error, const QString &text) { failure = text; });
    connect(player, &MediaEnginePlayer::mediaStatusChanged, this,
        [&](MediaPlayback::MediaStatus s) { ended = ended || s == MediaPlayback::EndOfMedia; });

    QTRY_VERIFY_WITH_TIMEOUT(viewer->playing(), 15000);
    // More than the first picture, but not every picture: on a loaded
    // machine the sink drops frames that come too late to be shown.
    // What each request for the clip asked for, in order.
    const auto ranges = [&] {
        QStringList asked;
        for (const auto &r : service.requests("GET", QStringLiteral("/media/clip4.mp4")))
            asked.append(r.hasHeader("Range") ? QString::fromLatin1(r.header("Range")) : QStringLiteral("whole"));
        return QStringLiteral(" (%1)").arg(asked.join(QStringLiteral(", ")));
    };
    const auto where = [&] {
        return QStringLiteral("frames %1, furthest %2 ms, position %3 ms, state %4, status %5, clip asked for %6 times")
            .arg(frames)
            .arg(furthest)
            .arg(player->position())
            .arg(int(player->playbackState()))
            .arg(int(player->mediaStatus()))
            .arg(service.requests("GET", QStringLiteral("/media/clip4.mp4")).size())
            .append(ranges())
            .append(failure.isEmpty() ? QString() : QStringLiteral(", error: ") + failure);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(frames > 1, qPrintable(where()), 15000);
    QCOMPARE(viewer->frame().size(), QSize(320, 240));
    if (pulse)
        QTRY_VERIFY_WITH_TIMEOUT(fixtures.sinkInputs() > 0, 10000); // the sound goes to the null sink
    QTRY_VERIFY2_WITH_TIMEOUT(ended, qPrintable(where()), 20000);
    QVERIFY2(furthest >= 3000, qPrintable(QString::number(furthest)));
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), MediaPlayback::PausedState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(player->position(), qint64(0), 10000);
    QVERIFY(viewer->isVisible());
    QVERIFY(!service.requests("GET", QStringLiteral("/media/clip4.mp4")).isEmpty());

    QTest::keyClick(viewer, Qt::Key_Escape);
    QTRY_VERIFY(!viewer);
    if (pulse)
        QTRY_COMPARE_WITH_TIMEOUT(fixtures.sinkInputs(), 0, 10000); // no playback stream left behind
}

TARV_GUI_TEST_MAIN(TestVideoViewerSmoke)
#include "test_videoviewer_smoke.moc"
