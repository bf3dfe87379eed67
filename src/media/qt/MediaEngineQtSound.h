#pragma once
// A QSoundEffect on the default audio output.

#include "media/MediaEngineSound.h"

class QSoundEffect;

class MediaEngineQtSound : public MediaEngineSound {
    Q_OBJECT
public:
    explicit MediaEngineQtSound(QObject *parent = nullptr);

    void setSource(const QUrl &source) override;
    QUrl source() const override;
    void setLoopCount(int count) override;
    int loopCount() const override;
    void setVolume(float volume) override;
    float volume() const override;
    void play() override;
    void stop() override;
    bool isPlaying() const override;
    Status status() const override;

private:
    QSoundEffect *m_effect = nullptr;
};
