// The queue player on the real back end (Qt Multimedia on GStreamer): two
// short tracks made by ffmpeg, served by the test service under "/media/",
// played into a private PulseAudio server's null speaker.

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "core/Api.h"
#include "music/Music.h"
#include "service/TestService.h"
#include "support/MediaFixtures.h"
#include "support/ServiceLogin.h"

// Plays a queue of two generated tracks from start to finish with real decoding. Setup starts the
// sound server, signs in and puts the files and track records on the service; the test then
// follows the player by polling, with generous timeouts because real playback takes real time.
class MusicSmokeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared before the fixtures and so destroyed after them, which keeps the sound server's
    // directory in place until they are gone.
    QTemporaryDir pulseDir;
    MediaFixtures fixtures;
    // Whether the private sound server started. Without it only the check for a sound stream is
    // left out.
    bool pulse = false;
    TestService service;

    int playsOf(const QString &id) const
    {
        return int(service.requests("POST", QStringLiteral("/api/music/tracks/%1/play").arg(id)).size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Sound must be set up before Qt Multimedia looks for devices.
        QString why;
        pulse = fixtures.startPulse(pulseDir.path(), &why);
        if (!pulse)
            qWarning("no PulseAudio null sink, sound goes wherever GStreamer falls back: %s", qPrintable(why));
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-me")));
        QJsonObject tracks;
        for (const char *name : {"t1", "t2"}) {
            // The digit in the name picks the pitch, so t1 is a 440 Hz tone and t2 a 660 Hz one.
            const int hz = name[1] == '1' ? 440 : 660;
            const QString file = MediaFixtures::make(dir.path(), QStringLiteral("%1.m4a").arg(name),
                {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=2").arg(hz), "-c:a", "aac",
                    "-movflags", "+faststart"},
                &why);
            // No file means it could not be made, and skipping during setup skips the whole test
            // class.
            if (file.isEmpty())
                QSKIP(qPrintable(why));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            service.putFile(QStringLiteral("/media/music/%1.m4a").arg(name), f.readAll(), "audio/mp4");
            tracks.insert(name, QJsonObject{{"id", name}, {"plays", 0}});
        }
        service.seed({{"musicTracks", tracks}});
    }

    void playsToTheEndAndOn()
    {
        music::Player *player = music::Player::get();
        QList<music::Song> queue;
        for (const char *name : {"t1", "t2"}) {
            music::Song s;
            s.id = name;
            s.audioUrl = QStringLiteral("/media/music/%1.m4a").arg(name);
            s.durationMs = 2000;
            queue.append(s);
        }
        player->play(queue, 0);
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 15000);
        if (pulse)
            QTRY_VERIFY_WITH_TIMEOUT(fixtures.sinkInputs() >= 1, 10000);
        // A moving position shows that media is really being played, not just that the state says
        // so.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0, 15000);
        // Encoding can change the length slightly, so 500 ms either way of two seconds is
        // accepted.
        QVERIFY(player->duration() > 1500 && player->duration() < 2500);

        // The first ends and the second starts by itself.
        QTRY_COMPARE_WITH_TIMEOUT(player->index, 1, 20000);
        // Playback must be seen running again before waiting for it to stop, or a pause between
        // the tracks could pass for the end of the queue.
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 15000);
        // The second ends: the queue has run out.
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 20000);
        // Running out leaves the index on the last track; stop() below is what sets it to -1.
        QCOMPARE(player->index, 1);
        ServiceLogin::settle();
        // Each track is reported as played once, and the stored count rises from the seeded 0 to
        // 1.
        QCOMPARE(playsOf("t1"), 1);
        QCOMPARE(playsOf("t2"), 1);
        QCOMPARE(service.data().value("musicTracks").toObject().value("t2").toObject().value("plays").toInt(), 1);
        QVERIFY(!service.requests("GET", "/media/music/t1.m4a").isEmpty());
        QVERIFY(!service.requests("GET", "/media/music/t2.m4a").isEmpty());
        player->stop();
        QCOMPARE(player->index, -1);
    }
};

QTEST_MAIN(MusicSmokeTest)
#include "test_musicsmoke.moc"
