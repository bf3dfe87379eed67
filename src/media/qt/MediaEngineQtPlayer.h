#pragma once
// A QMediaPlayer with a video sink and, when sound is wanted, the default
// audio output; all three are made on the first source or play.

#include "media/MediaEnginePlayer.h"

class QAudioOutput;
class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

class MediaEngineQtPlayer : public MediaEnginePlayer {
    Q_OBJECT
public:
    MediaEngineQtPlayer(bool sound, QObject *parent = nullptr);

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

private:
    void frame(const QVideoFrame &frame);
    QMediaPlayer *ensure();

    bool m_sound = false;
    QMediaPlayer *m_player = nullptr;
    QVideoSink *m_sink = nullptr;
    QAudioOutput *m_audio = nullptr;
};
