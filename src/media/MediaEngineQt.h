#pragma once
// The media engine of the running program, on Qt Multimedia (GStreamer).

#include "media/MediaEngine.h"

#include <QElapsedTimer>

class MediaEngineQt : public MediaEngine {
public:
    MediaEngineQt();

    MediaEnginePlayer *createPlayer(bool sound, QObject *parent) override;
    MediaEngineRecorder *createRecorder(QObject *parent) override;
    MediaEngineCamera *createCamera(QObject *parent) override;
    qint64 now() const override;

private:
    QElapsedTimer m_clock;
};
