// The media services on the real back end on a machine without any sound
// device: the program goes on and says what is missing.

#include "core/Api.h"
#include "media/Player.h"
#include "media/VoiceRecorder.h"

#include "support/MediaFixtures.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestMediaNoDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void voiceWithoutMicrophone();
    void playerWithoutSpeaker();

private:
    QTemporaryDir m_dir;
};

void TestMediaNoDevice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("TMPDIR", m_dir.path().toUtf8());
    // No sound server to be found, before Qt Multimedia looks for devices.
    qputenv("PULSE_SERVER", ("unix:" + m_dir.path() + "/no-such-server").toUtf8());
    if (!QMediaDevices::audioInputs().isEmpty())
        QSKIP("this machine has a capture device outside PulseAudio");
}

void TestMediaNoDevice::voiceWithoutMicrophone()
{
    VoiceRecorder *voice = VoiceRecorder::get();
    QSignalSpy failed(voice, &VoiceRecorder::failed);
    QVERIFY(!voice->start());
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Микрофон недоступен: нет устройства записи звука"));
    QVERIFY(QDir::temp().entryList({"tarv-voice-*"}, QDir::Files).isEmpty());
    QString answer = QStringLiteral("none");
    voice->finish([&](QString path) { answer = path; });
    QCOMPARE(answer, QString());
    QVERIFY(!voice->start()); // asked again, the same answer
    QCOMPARE(failed.size(), 2);
}

void TestMediaNoDevice::playerWithoutSpeaker()
{
    QString why;
    const QString clip = MediaFixtures::make(m_dir.path(), "clip.mp4",
        {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
        &why);
    if (clip.isEmpty())
        QSKIP(qPrintable(why));
    Api::markLocal(clip);
    const QString url = QUrl::fromLocalFile(clip).toString();
    Player *player = Player::get();
    bool sawFrame = false;
    connect(player, &Player::changed, this, [&] { sawFrame = sawFrame || !player->lastFrame.isNull(); });
    player->toggle(url);
    QVERIFY(player->current(url));
    // GStreamer drops the sound it cannot play; the video still runs to its end.
    QTRY_VERIFY_WITH_TIMEOUT(!player->current(url), 15000);
    QVERIFY(sawFrame);
    QVERIFY(!player->busy());
}

QTEST_MAIN(TestMediaNoDevice)
#include "test_media_nodevice.moc"
