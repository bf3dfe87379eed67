// The program's media engine and the media module: nothing of Qt Multimedia
// loads until something is given to play, and without the module the
// players and the recorder fail with the reason instead of crashing.

#include "media/MediaEngine.h"
#include "media/MediaEngineCamera.h"
#include "media/MediaEngineDeferred.h"
#include "media/MediaEngineDeferredPlayer.h"
#include "media/MediaEngineRecorder.h"
#include "media/MediaEngineSound.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Searches the text of this process's own memory map for the name, so any part of a library's path
// counts as a match. It reads the file afresh on each call and so shows what is loaded at that
// moment. A map that cannot be opened also gives false.
bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Compared letter for letter with the second argument of errorOccurred, for the player and the
// recorder alike, in the build with TARV_NO_MEDIA_MODULE.
const QString kMissing = QStringLiteral("Нет модуля мультимедиа (tarvmedia)");

} // namespace

class TestMediaModule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs the slots in the order declared here. This one has to come before the
    // recorder's, because it starts by checking that Qt Multimedia is not yet mapped, and creating
    // a real recorder would load it.
    void playerLoadsModuleOnFirstSource();
    void recorderSoundAndCamera();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestMediaModule::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Not media at all: the source is refused, by the back end or for want of one.
    m_file = m_dir.filePath(QStringLiteral("clip.mp4"));
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 letters x under an .mp4 name: the file exists and can be read, so a refusal comes from
    // its content. It is flushed and closed when f goes out of scope.
    f.write(QByteArray(4096, 'x'));
}

void TestMediaModule::playerLoadsModuleOnFirstSource()
{
    // This holds only while the test program itself is not linked to Qt Multimedia.
    QVERIFY(!mapped("libQt6Multimedia"));
    QObject owner;
    MediaEnginePlayer *player = MediaEngine::get()->createPlayer(false, &owner);
    // The same object under its concrete type, which gives access to real(), the player behind it.
    auto *deferred = qobject_cast<MediaEngineDeferredPlayer *>(player);
    QVERIFY(deferred);
    QSignalSpy statuses(player, &MediaEnginePlayer::mediaStatusChanged);
    QSignalSpy errors(player, &MediaEnginePlayer::errorOccurred);

    // What a view does before anything is played loads nothing.
    player->setLoops(MediaPlayback::Infinite);
    player->setSource(QUrl());
    player->pause();
    player->stop();
    player->setPosition(100);
    QCOMPARE(player->playbackState(), MediaPlayback::StoppedState);
    QCOMPARE(player->mediaStatus(), MediaPlayback::NoMedia);
    QCOMPARE(player->position(), qint64(0));
    QVERIFY(!deferred->real());
    QVERIFY(!MediaEngineDeferred::loaded());
    QVERIFY(!mapped("libQt6Multimedia"));
    QVERIFY(!mapped("libtarvmedia"));

    // The first source that is not empty. The checks below follow without running the event loop,
    // so the module has to be loaded before this call returns.
    player->setSource(QUrl::fromLocalFile(m_file));
#ifdef TARV_NO_MEDIA_MODULE
    QVERIFY(!deferred->real());
    QVERIFY(!MediaEngineDeferred::loaded());
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<MediaPlayback::Error>(), MediaPlayback::ResourceError);
    QCOMPARE(errors.at(0).at(1).toString(), kMissing);
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.at(0).at(0).value<MediaPlayback::MediaStatus>(), MediaPlayback::InvalidMedia);
    QCOMPARE(player->mediaStatus(), MediaPlayback::InvalidMedia);
    // Asking again neither crashes nor reports it twice.
    player->play();
    player->setSource(QUrl::fromLocalFile(m_file));
    // Gives a queued second report the chance to arrive before the count is checked again.
    QCoreApplication::processEvents();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(player->playbackState(), MediaPlayback::StoppedState);
#else
    QVERIFY(MediaEngineDeferred::loaded());
    QVERIFY(mapped("libtarvmedia"));
    QVERIFY(mapped("libQt6Multimedia"));
    QVERIFY(deferred->real());
    QCOMPARE(deferred->real()->metaObject()->className(), "MediaEngineQtPlayer");
    // The loop count was set before the real player existed, so it has to be kept and handed on
    // when that player is made.
    QCOMPARE(deferred->real()->loops(), int(MediaPlayback::Infinite));
    QCOMPARE(player->source(), QUrl::fromLocalFile(m_file));
    // The real player's reports come out of the one the program holds.
    QTRY_VERIFY(!errors.isEmpty() || player->mediaStatus() == MediaPlayback::InvalidMedia);
    // The wait above may end on an error alone, so the two statuses are compared with each other
    // and not with InvalidMedia.
    QCOMPARE(player->mediaStatus(), deferred->real()->mediaStatus());
    QVERIFY(!statuses.isEmpty());
#endif
}

void TestMediaModule::recorderSoundAndCamera()
{
    QObject owner;
    MediaEngineRecorder *recorder = MediaEngine::get()->createRecorder(&owner);
    QVERIFY(recorder);
    MediaEngineSound *sound = MediaEngine::get()->createSound(&owner);
#ifdef TARV_NO_MEDIA_MODULE
    // Sound and camera come back null without the module, while the recorder is still an object
    // that reports its failure on use.
    QVERIFY(!sound);
    QVERIFY(!MediaEngine::get()->createCamera(&owner));
    QSignalSpy errors(recorder, &MediaEngineRecorder::errorOccurred);
    recorder->setOutputLocation(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("voice.m4a"))));
    recorder->record();
    // Checked without waiting: record() has to emit the error before it returns.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), kMissing);
    QCOMPARE(recorder->error(), MediaRecording::ResourceError);
    QCOMPARE(recorder->recorderState(), MediaRecording::StoppedState);
#else
    QCOMPARE(recorder->metaObject()->className(), "MediaEngineQtRecorder");
    QVERIFY(sound);
    QCOMPARE(sound->metaObject()->className(), "MediaEngineQtSound");
    sound->setLoopCount(MediaEngineSound::Infinite);
    QCOMPARE(sound->loopCount(), int(MediaEngineSound::Infinite));
    sound->setVolume(0.5f);
    QVERIFY(qAbs(sound->volume() - 0.5f) < 0.01f);
    // No source has been given to the sound yet.
    QCOMPARE(sound->status(), MediaEngineSound::Null);
    MediaEngineCamera *camera = MediaEngine::get()->createCamera(&owner);
    QVERIFY(camera);
    QCOMPARE(camera->metaObject()->className(), "MediaEngineQtCamera");
#endif
}

QTEST_MAIN(TestMediaModule)
#include "test_mediamodule.moc"
