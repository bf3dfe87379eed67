/*
 * Plays media through a QMediaPlayer that is made only when needed. setSource() and play() go
 * through ensure(), which builds the player, its sink and its optional audio output and connects
 * their signals to the engine's. The other calls leave a missing player missing: getters answer as
 * a stopped player with no media would, and pause, stop and seeking do nothing. Video frames leave
 * through frame() as images.
 */
#include "media/qt/MediaEngineQtPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

MediaEngineQtPlayer::MediaEngineQtPlayer(bool sound, QObject *parent)
    : MediaEnginePlayer(parent)
    , m_sound(sound)
{
}

QMediaPlayer *MediaEngineQtPlayer::ensure()
{
    // The multimedia back end (GStreamer, its plugin registry and the sound
    // devices) loads with the first QMediaPlayer: a player is made when
    // something is first played, not when the program starts.
    if (m_player)
        return m_player;
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    // Applies a loop count chosen before the player existed.
    m_player->setLoops(m_loops);
    // Without an audio output the player runs silently, which is how a player made with sound off
    // stays mute.
    if (m_sound) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
        [this](QMediaPlayer::PlaybackState s) { emit playbackStateChanged(MediaPlayback::PlaybackState(s)); });
    connect(m_player, &QMediaPlayer::positionChanged, this, &MediaEnginePlayer::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &MediaEnginePlayer::durationChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
        [this](QMediaPlayer::MediaStatus s) { emit mediaStatusChanged(MediaPlayback::MediaStatus(s)); });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        emit errorOccurred(MediaPlayback::Error(error), text);
    });
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &MediaEngineQtPlayer::frame);
    return m_player;
}

void MediaEngineQtPlayer::frame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    // Qt gives the start time in microseconds, kept here in milliseconds: 1500000 becomes 1500. A
    // negative time means the frame has none and is kept as -1. It is set before the signal, so a
    // listener finds the time of the frame it is handed.
    m_frameTime = frame.startTime() >= 0 ? frame.startTime() / 1000 : -1;
    // Without a GPU context this maps the frame and converts it on the CPU.
    emit frameArrived(frame.toImage());
}

void MediaEngineQtPlayer::setSource(const QUrl &source)
{
    // Clearing the source of a player never made must not load the back end; once there is a
    // player, an empty source is passed on and unloads its media.
    if (!m_player && source.isEmpty())
        return;
    ensure()->setSource(source);
}

QUrl MediaEngineQtPlayer::source() const { return m_player ? m_player->source() : QUrl(); }

void MediaEngineQtPlayer::play() { ensure()->play(); }

void MediaEngineQtPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void MediaEngineQtPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

void MediaEngineQtPlayer::setPosition(qint64 ms)
{
    // Without a player there is no source, and a position means nothing.
    if (m_player)
        m_player->setPosition(ms);
}

qint64 MediaEngineQtPlayer::position() const { return m_player ? m_player->position() : 0; }

qint64 MediaEngineQtPlayer::duration() const { return m_player ? m_player->duration() : 0; }

MediaPlayback::PlaybackState MediaEngineQtPlayer::playbackState() const
{
    return m_player ? MediaPlayback::PlaybackState(m_player->playbackState()) : MediaPlayback::StoppedState;
}

void MediaEngineQtPlayer::setLoops(int loops)
{
    // The base class is told in either case; with no player yet, ensure() later hands m_loops to
    // the new one.
    MediaEnginePlayer::setLoops(loops);
    if (m_player)
        m_player->setLoops(loops);
}

MediaPlayback::MediaStatus MediaEngineQtPlayer::mediaStatus() const
{
    return m_player ? MediaPlayback::MediaStatus(m_player->mediaStatus()) : MediaPlayback::NoMedia;
}
