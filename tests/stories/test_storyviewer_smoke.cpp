// The story viewer on the real back end (Qt Multimedia on GStreamer): a 1 s
// H.264 video and a 3 s sound clip made by ffmpeg at test time, served from a
// loopback media host, sound going to a private PulseAudio null sink.

#include <QtTest>

#include <QPointer>
#include <QTemporaryDir>

#include "core/Api.h"
#include "media/MediaEnginePlayer.h"
#include "stories/Stories.h"
#include "stories/StoryViewer.h"
#include "support/GuiFixture.h"
#include "support/MediaFixtures.h"
#include "support/Shot.h"

#include "media/FileServer.h"

namespace {

story::Story videoFrame(const QString &id, const QString &url, const QString &audio = {})
{
    story::Story s;
    s.id = id;
    s.userId = QStringLiteral("u-v");
    s.mediaUrl = url;
    s.isVideo = true;
    s.duration = 5;
    s.audioUrl = audio;
    return s;
}

story::StoryUser user(const QList<story::Story> &stories)
{
    story::StoryUser u;
    u.userId = QStringLiteral("u-v");
    u.name = QStringLiteral("Видео");
    u.stories = stories;
    return u;
}

} // namespace

class TestStoryViewerSmoke : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QTemporaryDir pulseDir;
    MediaFixtures fixtures;
    std::unique_ptr<FileServer> server;
    std::unique_ptr<QWidget> window;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString why;
        if (!fixtures.startPulse(pulseDir.path(), &why))
            qWarning("no PulseAudio null sink: %s", qPrintable(why));
        const QString clip = MediaFixtures::make(dir.path(), "clip.mp4",
            {"-f", "lavfi", "-i", "testsrc=s=320x568:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, &why);
        if (clip.isEmpty())
            QSKIP(qPrintable(why));
        const QString tune = MediaFixtures::make(
            dir.path(), "tune.m4a", {"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-c:a", "aac"}, &why);
        if (tune.isEmpty())
            QSKIP(qPrintable(why));
        server = std::make_unique<FileServer>(dir.path());
        QVERIFY(!server->origin().isEmpty());
        qputenv("TARV_API_BASE", server->origin().toUtf8());
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        window->show();
    }

    // The video shows its first picture, plays to its end and moves on to the
    // next frame; its music keeps playing in a loop.
    void videoAdvancesAtItsEnd()
    {
        QPointer<StoryViewer> v = StoryViewer::open(window.get(),
            {user({videoFrame("v-1", "/media/clip.mp4", "/media/tune.m4a"), videoFrame("v-2", "/media/clip.mp4")})},
            "u-v", false, QString(), false);
        QVERIFY(v);
        QTRY_VERIFY_WITH_TIMEOUT(v->ready, 20000);
        QVERIFY2(!v->failed, "GStreamer could not play the H.264 clip");
        QVERIFY(!v->videoFrame.isNull());
        QVERIFY(!shot(v, "video-playing").isEmpty());
        QVERIFY(v->music);
        QCOMPARE(v->music->loops(), int(MediaPlayback::Infinite));
        QTRY_COMPARE_WITH_TIMEOUT(v->frameIndex, 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(v->ready && !v->failed, 20000);
        v->close();
        QTRY_VERIFY(!v);
    }

    // The end of a video on the last frame of the last user closes the viewer
    // from inside the player's own status signal.
    void lastVideoClosesTheViewer()
    {
        QPointer<StoryViewer> v = StoryViewer::open(
            window.get(), {user({videoFrame("v-3", "/media/clip.mp4")})}, "u-v", false, QString(), false);
        QVERIFY(v);
        QTRY_VERIFY_WITH_TIMEOUT(v && v->ready, 20000);
        QVERIFY(!v->failed);
        QTRY_VERIFY_WITH_TIMEOUT(!v, 20000);
        // Let the players' deferred deletion run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window->findChildren<MediaEnginePlayer *>().isEmpty());
    }

    void cleanupTestCase() { window.reset(); }
};

TARV_GUI_TEST_MAIN(TestStoryViewerSmoke)
#include "test_storyviewer_smoke.moc"
