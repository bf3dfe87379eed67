/*
 * Plays nothing by itself: the code under test sets source and state, and the test supplies
 * loading, frames, progress and the end. Changes pass through setState(), setPosition() and
 * setStatus(), which store the value before signalling it.
 */
#include "ScriptedPlayer.h"

void ScriptedPlayer::setSource(const QUrl &source)
{
    setState(MediaPlayback::StoppedState);
    m_source = source;
    // Reset without positionChanged, unlike the position change in stop().
    m_position = 0;
    if (m_duration != 0) {
        m_duration = 0;
        emit durationChanged(0);
    }
    if (!source.isEmpty())
        opened.append(source);
    setStatus(source.isEmpty() ? MediaPlayback::NoMedia : MediaPlayback::LoadingMedia);
}

void ScriptedPlayer::play()
{
    if (!m_source.isEmpty())
        setState(MediaPlayback::PlayingState);
}

void ScriptedPlayer::pause()
{
    if (!m_source.isEmpty())
        setState(MediaPlayback::PausedState);
}

void ScriptedPlayer::stop()
{
    setState(MediaPlayback::StoppedState);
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
    setStatus(MediaPlayback::LoadedMedia);
}

void ScriptedPlayer::show(const QImage &image, qint64 positionMs)
{
    setPosition(positionMs);
    // Set before the signal, so a frame's listener finds the time belonging to it.
    m_frameTime = positionMs;
    emit frameArrived(image);
}

void ScriptedPlayer::showLate(const QImage &image, qint64 frameMs, qint64 positionMs)
{
    setPosition(positionMs);
    // The frame may lag behind the position: with frameMs 40 and positionMs 120 the player stands
    // at 120 and the frame is stamped 40.
    m_frameTime = frameMs;
    emit frameArrived(image);
}

void ScriptedPlayer::advance(qint64 ms) { setPosition(m_position + ms); }

void ScriptedPlayer::end()
{
    // A looping player only jumps back to 0: it keeps playing and never reports EndOfMedia.
    if (m_loops == MediaPlayback::Infinite) {
        setPosition(0);
        return;
    }
    // The position reaches the duration first, then the state stops, and EndOfMedia comes last.
    setPosition(m_duration);
    setState(MediaPlayback::StoppedState);
    setStatus(MediaPlayback::EndOfMedia);
}

void ScriptedPlayer::fail() { emit errorOccurred(MediaPlayback::FormatError, QStringLiteral("scripted failure")); }

void ScriptedPlayer::setState(MediaPlayback::PlaybackState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit playbackStateChanged(state);
}

void ScriptedPlayer::setStatus(MediaPlayback::MediaStatus status)
{
    // Signals even when the status is unchanged, so a second load reports LoadedMedia again.
    m_status = status;
    emit mediaStatusChanged(status);
}
