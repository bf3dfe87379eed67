/*
 * Makes the Qt Multimedia players, recorders and cameras, passing each the caller's parent. Time
 * is counted from the engine's construction, so now() is only good for differences, not as a date.
 */
#include "media/MediaEngineQt.h"

#include "media/MediaEngineQtCamera.h"
#include "media/MediaEngineQtPlayer.h"
#include "media/MediaEngineQtRecorder.h"

MediaEngineQt::MediaEngineQt() { m_clock.start(); }

MediaEnginePlayer *MediaEngineQt::createPlayer(bool sound, QObject *parent)
{
    return new MediaEngineQtPlayer(sound, parent);
}

MediaEngineRecorder *MediaEngineQt::createRecorder(QObject *parent) { return new MediaEngineQtRecorder(parent); }

MediaEngineCamera *MediaEngineQt::createCamera(QObject *parent) { return new MediaEngineQtCamera(parent); }

qint64 MediaEngineQt::now() const { return m_clock.elapsed(); }
