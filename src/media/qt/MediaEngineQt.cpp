/*
 * Makes the player, recorder, camera and sound objects on Qt Multimedia and returns them as the
 * engine's base types. Each create call builds a new object and passes the parent on to it. The
 * compile-time checks guard the plain enum casts that those classes use on Qt's values.
 */
#include "media/qt/MediaEngineQt.h"

#include "media/MediaTypes.h"
#include "media/qt/MediaEngineQtCamera.h"
#include "media/qt/MediaEngineQtPlayer.h"
#include "media/qt/MediaEngineQtRecorder.h"
#include "media/qt/MediaEngineQtSound.h"

#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QSoundEffect>

// The engine hands Qt's states and errors on by value.
static_assert(int(QMediaPlayer::PausedState) == int(MediaPlayback::PausedState));
static_assert(int(QMediaPlayer::InvalidMedia) == int(MediaPlayback::InvalidMedia));
static_assert(int(QMediaPlayer::EndOfMedia) == int(MediaPlayback::EndOfMedia));
static_assert(int(QMediaPlayer::AccessDeniedError) == int(MediaPlayback::AccessDeniedError));
// Loop counts go to Qt as plain ints, so each endless mark must equal Qt's own, and Qt's two
// differ: -1 for QMediaPlayer, -2 for QSoundEffect.
static_assert(int(QMediaPlayer::Infinite) == int(MediaPlayback::Infinite));
static_assert(int(QMediaRecorder::PausedState) == int(MediaRecording::PausedState));
static_assert(int(QMediaRecorder::LocationNotWritable) == int(MediaRecording::LocationNotWritable));
static_assert(int(QSoundEffect::Error) == int(MediaEngineSound::Error));
static_assert(int(QSoundEffect::Infinite) == int(MediaEngineSound::Infinite));

// now() counts milliseconds from this start; a QElapsedTimer that was never started has no valid
// elapsed time.
MediaEngineQt::MediaEngineQt() { m_clock.start(); }

MediaEnginePlayer *MediaEngineQt::createPlayer(bool sound, QObject *parent)
{
    return new MediaEngineQtPlayer(sound, parent);
}

MediaEngineRecorder *MediaEngineQt::createRecorder(QObject *parent) { return new MediaEngineQtRecorder(parent); }

MediaEngineCamera *MediaEngineQt::createCamera(QObject *parent) { return new MediaEngineQtCamera(parent); }

MediaEngineSound *MediaEngineQt::createSound(QObject *parent) { return new MediaEngineQtSound(parent); }

qint64 MediaEngineQt::now() const { return m_clock.elapsed(); }
