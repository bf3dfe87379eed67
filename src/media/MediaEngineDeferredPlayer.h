#pragma once
// A player of the program's engine that loads the media module, and makes
// the real player there, when it is first given something to play. Until
// then it is stopped, with no media and nothing loaded. Without the module
// it reports the media as invalid, with the reason.

#include "media/MediaEnginePlayer.h"

class MediaEngineDeferredPlayer : public MediaEnginePlayer {
    Q_OBJECT
public:
    MediaEngineDeferredPlayer(bool sound, QObject *parent = nullptr);

    void setSource(const QUrl &source) override;
    QUrl source() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    qint64 duration() const override;
    MediaPlayback::PlaybackState playbackState() const override;
    void setLoops(int loops) override;
    MediaPlayback::MediaStatus mediaStatus() const override;

    // The real player, once made; for tests.
    MediaEnginePlayer *real() const { return m_real; }

private:
    MediaEnginePlayer *ensure();

    bool m_sound = false;
    bool m_missing = false;
    MediaEnginePlayer *m_real = nullptr;
};
