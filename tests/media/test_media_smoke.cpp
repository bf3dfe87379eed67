// The media services on the real back end (Qt Multimedia on GStreamer) with
// videos made by ffmpeg at test time and sound going to a private
// PulseAudio server's null speaker and coming from its null microphone.

#include "core/Api.h"
#include "media/MediaEnginePlayer.h"
#include "media/Player.h"
#include "media/Posters.h"
#include "media/VoiceRecorder.h"
#include "media/qt/MediaEngineQt.h"
#include "support/Encoded.h"

#include "FileServer.h"
#include "support/MediaFixtures.h"

#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Lets the back end open the file; the text of its error when it cannot.
QString probe(const QString &file)
{
    QMediaPlayer player;
    QString error;
    bool loaded = false;
    QObject::connect(&player, &QMediaPlayer::errorOccurred,
        [&](QMediaPlayer::Error, const QString &text) { error = text.isEmpty() ? QStringLiteral("error") : text; });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus s) {
        loaded = loaded || s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia;
        if (s == QMediaPlayer::InvalidMedia && error.isEmpty())
            error = QStringLiteral("invalid media");
    });
    player.setSource(QUrl::fromLocalFile(file));
    QElapsedTimer t;
    t.start();
    while (!loaded && error.isEmpty() && t.elapsed() < 15000)
        QTest::qWait(20);
    return loaded ? QString() : (error.isEmpty() ? QStringLiteral("not loaded in 15 s") : error);
}

// Ends the recording and waits for the recorder's answer: the file it
// handed over (empty: it kept none), or nothing when it did not answer in
// 15 s. The answer may still come later: it lands in a state of its own.
std::optional<QString> finished(VoiceRecorder *voice)
{
    const auto answer = std::make_shared<std::optional<QString>>();
    voice->finish([answer](QString path) { *answer = path; });
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, 15000))
        return std::nullopt;
    return *answer;
}

QString own(const QString &file)
{
    Api::markLocal(file); // made here, like a file the user picked
    return QUrl::fromLocalFile(file).toString();
}

} // namespace

class TestMediaSmoke : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void playerLoadsNothingUntilUsed();
    void posterSkipsBlackStart();
    void posterOfBlackVideo();
    void playerPlaysToEnd();
    void fromTheService();
    void voiceRecordsFromMicrophone();
    void voiceRecordsOneAfterAnother();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_pulseDir;
    MediaFixtures m_fixtures;
    bool m_pulse = false;
    QString m_blackStart;
    QString m_black;
    QString m_clip;
};

void TestMediaSmoke::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-media-smoke"));
    qputenv("TMPDIR", m_dir.path().toUtf8());

    // Sound must be set up before Qt Multimedia looks for devices.
    QString why;
    m_pulse = m_fixtures.startPulse(m_pulseDir.path(), &why);
    if (!m_pulse)
        qWarning("no PulseAudio null sink, sound goes wherever GStreamer falls back: %s", qPrintable(why));

    const QString dir = m_dir.path();
    m_blackStart = MediaFixtures::make(dir, "blackstart.mp4",
        {"-f", "lavfi", "-i", "color=c=black:s=1280x720:r=25:d=2", "-f", "lavfi", "-i",
            "color=c=0x3070d0:s=1280x720:r=25:d=2", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart"},
        &why);
    if (m_blackStart.isEmpty())
        QSKIP(qPrintable(why));
    m_black = MediaFixtures::make(dir, "black.mp4",
        {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, &why);
    m_clip = MediaFixtures::make(dir, "clip.mp4",
        {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=1.5", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
        &why);
    if (m_black.isEmpty() || m_clip.isEmpty())
        QSKIP(qPrintable(why));

    const QString error = probe(m_clip);
    if (!error.isEmpty())
        QSKIP(qPrintable("GStreamer cannot play H.264/AAC in MP4 here (gstreamer1.0-plugins-good and "
                         "gstreamer1.0-libav are needed): "
            + error));
}

// The multimedia back end loads with the first QMediaPlayer; the players the
// program makes at start-up (posters, the music player) make none until they
// are given something to play.
void TestMediaSmoke::playerLoadsNothingUntilUsed()
{
    MediaEngineQt engine;
    QObject owner;
    MediaEnginePlayer *player = engine.createPlayer(true, &owner);
    player->pause();
    player->stop();
    player->setPosition(500);
    player->setSource(QUrl());
    QVERIFY(owner.findChildren<QMediaPlayer *>().isEmpty());
    QCOMPARE(player->playbackState(), MediaPlayback::StoppedState);
    QCOMPARE(player->duration(), 0);
    QCOMPARE(player->position(), 0);
    QVERIFY(player->source().isEmpty());

    player->setSource(QUrl::fromLocalFile(m_clip));
    QCOMPARE(owner.findChildren<QMediaPlayer *>().size(), 1);
    QCOMPARE(player->source(), QUrl::fromLocalFile(m_clip));
    QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 1000, 10000);
}

void TestMediaSmoke::posterSkipsBlackStart()
{
    Posters *posters = Posters::get();
    QSignalSpy ready(posters, &Posters::ready);
    const QString url = own(m_blackStart);
    QVERIFY(posters->poster(url).isNull());
    QVERIFY(ready.wait(20000));

    const QImage poster = posters->poster(url);
    QVERIFY(!Posters::dark(poster));
    // The colour of the second half: the frames of the black first two seconds were passed over.
    const QColor c = poster.pixelColor(poster.width() / 2, poster.height() / 2);
    QVERIFY2(
        qAbs(c.red() - 0x30) < 16 && qAbs(c.green() - 0x70) < 16 && qAbs(c.blue() - 0xd0) < 16, qPrintable(c.name()));
    QCOMPARE(poster.size(), QSize(480, 270));
    QCOMPARE(poster.format(), QImage::Format_RGB32);
    const qint64 duration = posters->durations.value(url);
    QVERIFY2(duration > 3900 && duration < 4100, qPrintable(QString::number(duration)));

    const QString base = posters->diskPath(url);
    // The files are written on a worker after ready(); each appears whole.
    QTRY_VERIFY(QFile::exists(base + ".jpg") && QFile::exists(base + ".ms"));
    QFile jpg(base + ".jpg");
    QVERIFY(jpg.open(QIODevice::ReadOnly));
    const QByteArray written = jpg.readAll();
    QCOMPARE(QImage::fromData(written, "JPEG").size(), QSize(480, 270));
    const QByteArray at85 = encoded(poster, "JPEG", 85);
    QCOMPARE(written, at85);
    QFile ms(base + ".ms");
    QVERIFY(ms.open(QIODevice::ReadOnly));
    QCOMPARE(ms.readAll(), QByteArray::number(duration));
}

void TestMediaSmoke::posterOfBlackVideo()
{
    // Nothing but black: the frame at half the length is taken anyway.
    Posters *posters = Posters::get();
    QSignalSpy ready(posters, &Posters::ready);
    const QString url = own(m_black);
    QElapsedTimer played;
    played.start();
    QVERIFY(posters->poster(url).isNull());
    QVERIFY(ready.wait(20000));
    const QImage poster = posters->poster(url);
    QVERIFY(!poster.isNull());
    QVERIFY(Posters::dark(poster));
    QCOMPARE(poster.size(), QSize(320, 240));
    QVERIFY2(
        played.elapsed() >= 450, qPrintable(QString::number(played.elapsed()))); // played in real time up to 500 ms
}

void TestMediaSmoke::playerPlaysToEnd()
{
    Player *player = Player::get();
    const QString url = own(m_clip);
    bool sawFrame = false;
    qint64 furthest = 0;
    QMetaObject::Connection watch = connect(player, &Player::changed, this, [&] {
        sawFrame = sawFrame || !player->lastFrame.isNull();
        furthest = qMax(furthest, player->position());
    });
    player->toggle(url);
    QVERIFY(player->current(url));
    QTRY_VERIFY(player->playing(url));
    if (m_pulse)
        QTRY_VERIFY(m_fixtures.sinkInputs() > 0); // the sound goes to the null speaker
    QTRY_VERIFY_WITH_TIMEOUT(!player->current(url), 15000);
    disconnect(watch);
    QVERIFY(sawFrame);
    QVERIFY2(furthest >= 1000, qPrintable(QString::number(furthest)));
    QVERIFY(!player->playing(url));
    QVERIFY(!player->busy());
    QVERIFY(player->lastFrame.isNull());
    QCOMPARE(player->position(), qint64(0));
}

void TestMediaSmoke::fromTheService()
{
    // A relative reference is fetched from the service origin; here a loopback one.
    FileServer server(m_dir.path());
    QVERIFY(!server.origin().isEmpty());
    qputenv("TARV_API_BASE", server.origin().toUtf8());
    QCOMPARE(Api::base(), server.origin());

    Posters *posters = Posters::get();
    QSignalSpy ready(posters, &Posters::ready);
    const QString video = QStringLiteral("/media/blackstart.mp4");
    QVERIFY(posters->poster(video).isNull());
    QVERIFY(ready.wait(20000));
    const QImage poster = posters->poster(video);
    QVERIFY(!Posters::dark(poster));
    QVERIFY(posters->durations.value(Posters::full(video)) > 3900);
    QVERIFY(server.served.contains(video));

    Player *player = Player::get();
    const QString clip = QStringLiteral("/media/clip.mp4");
    player->toggle(clip);
    QVERIFY(player->current(server.origin() + clip));
    QTRY_VERIFY(player->playing(clip));
    QTRY_VERIFY_WITH_TIMEOUT(!player->current(clip), 15000);
    QVERIFY(server.served.contains(clip));
    qunsetenv("TARV_API_BASE");
}

void TestMediaSmoke::voiceRecordsFromMicrophone()
{
    if (!m_pulse)
        QSKIP("no PulseAudio null microphone");
    VoiceRecorder *voice = VoiceRecorder::get();
    QSignalSpy ticks(voice, &VoiceRecorder::tick);
    QSignalSpy failed(voice, &VoiceRecorder::failed);
    QVERIFY(voice->start());
    // The recorder reports its duration about every 100 ms. A loaded
    // machine may keep the first sound for a while; a microphone that
    // stopped for good fails here, inside the test's time (QTRY waits
    // twice as long again before it says so).
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() > 15, 20000);
    QVERIFY(voice->elapsed() > 800);
    const std::optional<QString> answer = finished(voice);
    QVERIFY(answer);
    const QString handed = *answer;
    QVERIFY(failed.isEmpty());
    const QFileInfo info(handed);
    QVERIFY2(info.exists(), qPrintable(handed));
    QCOMPARE(info.absolutePath(), QDir::tempPath());
    QVERIFY(QRegularExpression(QStringLiteral("^tarv-voice-[A-Za-z0-9]{6}\\.m4a$")).match(info.fileName()).hasMatch());
    QCOMPARE(info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
        QFile::Permissions());
    QFile file(handed);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(8).mid(4), QByteArray("ftyp")); // an MPEG-4 file
    file.close();
    {
        // Other clients expect AAC inside the .m4a, not whatever the back end
        // falls back to.
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                QStringLiteral("csv=p=0"), handed});
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("aac"));
    }
    QMediaPlayer check;   // the back end reads it back
    QAudioOutput speaker; // a player with nothing to play into stops with a stream error
    check.setAudioOutput(&speaker);
    check.setSource(QUrl::fromLocalFile(handed));
    check.play();
    QTRY_VERIFY_WITH_TIMEOUT(check.duration() > 800, 10000);
    QCOMPARE(QDir::temp().entryList({"tarv-voice-*"}, QDir::Files).size(), 1);
    QVERIFY(QFile::remove(handed));
}

// Voice messages one after another each record sound: the microphone of
// one recording never leaves the next one deaf (one whose first sound came
// while the recorder was still being wired up heard nothing ever after).
void TestMediaSmoke::voiceRecordsOneAfterAnother()
{
    if (!m_pulse)
        QSKIP("no PulseAudio null microphone");
    VoiceRecorder *voice = VoiceRecorder::get();
    for (int round = 1; round <= 10; ++round) {
        QSignalSpy ticks(voice, &VoiceRecorder::tick);
        QVERIFY(voice->start());
        QTRY_VERIFY2_WITH_TIMEOUT(
            ticks.size() > 10, qPrintable(QStringLiteral("recording %1 hears nothing").arg(round)), 20000);
        const std::optional<QString> handed = finished(voice);
        QVERIFY(handed);
        // Handed over only with more than 0.8 s of sound in it.
        QVERIFY2(!handed->isEmpty(), qPrintable(QStringLiteral("recording %1").arg(round)));
        QVERIFY(QFile::remove(*handed));
    }
}

QTEST_MAIN(TestMediaSmoke)
#include "test_media_smoke.moc"
