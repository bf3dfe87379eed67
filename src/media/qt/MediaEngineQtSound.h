#pragma once
// Sound effects on the default audio output, one QSoundEffect per file.
//
// Qt 6.4's sample cache can wait forever when a QSoundEffect is given a new
// file: letting go of the old sample waits for the cache's loading thread
// to end, which it sometimes never does. So no effect is ever given a
// second file: each file played gets an effect of its own, kept for the
// life of this object (the tones are a handful of small files).

#include "media/MediaEngineSound.h"

#include <QHash>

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
    // Stops every file's effect, not only the current one.
    void stop() override;
    bool isPlaying() const override;
    // Loading while any file is still loading, else the current file's.
    Status status() const override;

private:
    QHash<QUrl, QSoundEffect *> m_effects;
    QSoundEffect *m_current = nullptr;
    int m_loops = 1;
    float m_volume = 1.0f;
};
