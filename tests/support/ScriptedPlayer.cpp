#include "ScriptedPlayer.h"

void ScriptedPlayer::setSource(const QUrl &source)
{
    setState(QMediaPlayer::StoppedState);
    m_source = source;
    m_position = 0;
    if (m_duration != 0) {
        m_duration = 0;
        emit durationChanged(0);
    }
    if (!source.isEmpty())
        opened.append(source);
    setStatus(source.isEmpty() ? QMediaPlayer::NoMedia : QMediaPlayer::LoadingMedia);
}

void ScriptedPlayer::play()
{
    if (!m_source.isEmpty())
        setState(QMediaPlayer::PlayingState);
}

void ScriptedPlayer::pause()
{
    if (!m_source.isEmpty())
        setState(QMediaPlayer::PausedState);
}

void ScriptedPlayer::stop()
{
    setState(QMediaPlayer::StoppedState);
    setPosition(0);
}

void ScriptedPlayer::setPosition(qint64 ms)
{
    if (m_position == ms)
        return;
    m_position = ms;
    emit positionChanged(ms);
}

void ScriptedPlayer::load(qint64 durationMs)
{
    m_duration = durationMs;
    emit durationChanged(durationMs);
    setStatus(QMediaPlayer::LoadedMedia);
}

void ScriptedPlayer::show(const QImage &image, qint64 positionMs)
{
    setPosition(positionMs);
    emit frameArrived(image);
}

void ScriptedPlayer::advance(qint64 ms) { setPosition(m_position + ms); }

void ScriptedPlayer::end()
{
    if (m_loops == QMediaPlayer::Infinite) {
        setPosition(0);
        return;
    }
    setPosition(m_duration);
    setState(QMediaPlayer::StoppedState);
    setStatus(QMediaPlayer::EndOfMedia);
}

void ScriptedPlayer::fail() { emit errorOccurred(QMediaPlayer::FormatError, QStringLiteral("scripted failure")); }

void ScriptedPlayer::setState(QMediaPlayer::PlaybackState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit playbackStateChanged(state);
}

void ScriptedPlayer::setStatus(QMediaPlayer::MediaStatus status)
{
    m_status = status;
    emit mediaStatusChanged(status);
}
