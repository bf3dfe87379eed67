/*
 * Wraps a QMediaPlayer behind the player interface. Commands and getters go straight to it, its
 * signals are sent on as the interface's own, and pictures take a separate path: from the video
 * sink through frame(), which turns them into images.
 */
#include "media/MediaEngineQtPlayer.h"

#include <QAudioOutput>
#include <QVideoFrame>
#include <QVideoSink>

// The player, the sink and the optional audio output are children of this object and go with it.
MediaEngineQtPlayer::MediaEngineQtPlayer(bool sound, QObject *parent)
    : MediaEnginePlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_sink(new QVideoSink(this))
{
    m_player->setVideoSink(m_sink);
    // Without an audio output QMediaPlayer plays silently, so no audio device is opened for a
    // player made without sound.
    if (sound) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaEnginePlayer::playbackStateChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &MediaEnginePlayer::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &MediaEnginePlayer::durationChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &MediaEnginePlayer::mediaStatusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &MediaEnginePlayer::errorOccurred);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &MediaEngineQtPlayer::frame);
}

void MediaEngineQtPlayer::frame(const QVideoFrame &frame)
{
    // Only invalid frames are dropped; a valid one that fails to convert goes on as a null image.
    if (!frame.isValid())
        return;
    // Without a GPU context this maps the frame and converts it on the CPU.
    emit frameArrived(frame.toImage());
}

// Qt loads the media asynchronously, so the duration may still be unknown when this returns.
void MediaEngineQtPlayer::setSource(const QUrl &source) { m_player->setSource(source); }

QUrl MediaEngineQtPlayer::source() const { return m_player->source(); }

void MediaEngineQtPlayer::play() { m_player->play(); }

void MediaEngineQtPlayer::pause() { m_player->pause(); }

void MediaEngineQtPlayer::stop() { m_player->stop(); }

void MediaEngineQtPlayer::setPosition(qint64 ms) { m_player->setPosition(ms); }

qint64 MediaEngineQtPlayer::position() const { return m_player->position(); }

qint64 MediaEngineQtPlayer::duration() const { return m_player->duration(); }

QMediaPlayer::PlaybackState MediaEngineQtPlayer::playbackState() const { return m_player->playbackState(); }
