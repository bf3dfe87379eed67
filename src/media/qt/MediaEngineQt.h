#pragma once
// The media engine on Qt Multimedia (GStreamer). It lives in the media
// module (tarvmedia), which alone links Qt Multimedia.

#include "media/MediaEngine.h"

#include <QElapsedTimer>

class MediaEngineQt : public MediaEngine {
public:
    MediaEngineQt();

    MediaEnginePlayer *createPlayer(bool sound, QObject *parent) override;
    MediaEngineRecorder *createRecorder(QObject *parent) override;
    MediaEngineCamera *createCamera(QObject *parent) override;
    MediaEngineSound *createSound(QObject *parent) override;
    qint64 now() const override;

private:
    QElapsedTimer m_clock;
};
