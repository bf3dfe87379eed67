// Read-aloud through Qt Multimedia: a real M4A from the test service plays to
// its end, and its temporary file goes with it.

#include "core/Session.h"
#include "support/MediaFixtures.h"
#include "media/Speech.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Plays one generated voice clip through Speech and checks that it finishes without a reported
// problem and leaves no file behind. The setup points TMPDIR at tmp, encodes the clip, and seeds
// the signed-in test service with its bytes under m1. The test then waits for loading, duration
// and speaking in turn, counting files in tmp between them.
class SpeechSmokeTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    QTemporaryDir tmp;
    QTemporaryDir pulseDir;
    // Declared after pulseDir, so it is destroyed before that directory is removed.
    MediaFixtures fixtures;

    QStringList speechFiles() const
    {
        return QDir(tmp.path()).entryList({QStringLiteral("tarv-speech-*")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // Must be set before Speech makes its file, since speechFiles() looks only in tmp.
        qputenv("TMPDIR", tmp.path().toUtf8());
        QString why;
        // A failure here only warns; the run goes on without the null sink.
        if (!fixtures.startPulse(pulseDir.path(), &why))
            qWarning("no PulseAudio null sink: %s", qPrintable(why));
        const QString m4a = MediaFixtures::make(tmp.path(), QStringLiteral("voice.m4a"),
            {"-f", "lavfi", "-i", "sine=frequency=330:duration=0.8", "-c:a", "aac"}, &why);
        if (m4a.isEmpty())
            QSKIP(qPrintable(why));
        QFile f(m4a);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray audio = f.readAll();
        f.close();
        // Only the bytes in memory are needed from here on.
        QFile::remove(m4a);

        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("me")));
        service.seed(QJsonObject{{QStringLiteral("speech"),
            QJsonObject{{QStringLiteral("m1"),
                QJsonObject{{QStringLiteral("audio"), QString::fromLatin1(audio.toBase64())}}}}}});
    }

    void playsToTheEndAndCleansUp()
    {
        Speech speech;
        QSignalSpy problem(&speech, &Speech::problem);
        speech.speak(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("2026-03-05T10:00:00Z"));
        QTRY_VERIFY_WITH_TIMEOUT(!speech.loading, 10000);
        QVERIFY2(problem.isEmpty(), problem.isEmpty() ? "" : qPrintable(problem.at(0).at(0).toString()));
        QCOMPARE(speechFiles().size(), 1);
        // The 0.8 s clip should report about 800 ms, so 600 to 1200 leaves room for encoder
        // padding.
        QTRY_VERIFY_WITH_TIMEOUT(speech.duration() > 600, 20000);
        QVERIFY2(speech.duration() < 1200, qPrintable(QString::number(speech.duration())));
        QTRY_VERIFY_WITH_TIMEOUT(speech.speaking.isEmpty(), 20000);
        QVERIFY(problem.isEmpty());
        QCOMPARE(speechFiles(), QStringList());
    }
};

QTEST_MAIN(SpeechSmokeTest)
#include "test_speech_smoke.moc"
