#pragma once
// A media player the test drives by hand: it loads, plays, pauses and
// delivers frames only when told to.

#include "media/MediaEnginePlayer.h"

#include <QList>

class ScriptedPlayer : public MediaEnginePlayer {
    Q_OBJECT
public:
    using MediaEnginePlayer::MediaEnginePlayer;

    void setSource(const QUrl &source) override;
    QUrl source() const override { return m_source; }
    void play() override;
    void pause() override;
    void stop() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }
    MediaPlayback::PlaybackState playbackState() const override { return m_state; }
    MediaPlayback::MediaStatus mediaStatus() const override { return m_status; }

    // The media announces its length.
    void load(qint64 durationMs);
    // A frame shown at the given position.
    void show(const QImage &image, qint64 positionMs);
    // A frame from the given place in the media, arriving late: the
    // playing position has already reached positionMs.
    void showLate(const QImage &image, qint64 frameMs, qint64 positionMs);
    // Playback runs to the given position.
    void advance(qint64 ms);
    // The media plays out: an endless loop starts over, anything else stops
    // at its end.
    void end();
    void fail();

    // Every non-empty source set, in order.
    QList<QUrl> opened;

private:
    void setState(MediaPlayback::PlaybackState state);
    void setStatus(MediaPlayback::MediaStatus status);

    QUrl m_source;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    MediaPlayback::PlaybackState m_state = MediaPlayback::StoppedState;
    MediaPlayback::MediaStatus m_status = MediaPlayback::NoMedia;
};
