/*
 * Stands in front of a real player that ensure() makes on the first non-empty setSource() or on
 * play(). From then on calls are forwarded and the real player's signals are sent on as this
 * object's own. Until then the getters answer with stopped, empty values, and pause, stop and seek
 * do nothing.
 */
#include "media/MediaEngineDeferredPlayer.h"

#include "media/MediaEngineDeferred.h"

MediaEngineDeferredPlayer::MediaEngineDeferredPlayer(bool sound, QObject *parent)
    : MediaEnginePlayer(parent)
    , m_sound(sound)
{
}

// Returns the real player, making it if needed, or nullptr when the module is missing; callers
// must check.
MediaEnginePlayer *MediaEngineDeferredPlayer::ensure()
{
    if (m_real || m_missing)
        return m_real;
    QString why;
    MediaEngine *engine = MediaEngineDeferred::module(&why);
    if (!engine) {
        // Remembered so that later calls return nullptr without queueing the two signals again.
        m_missing = true;
        // After the call, as a real back end reports a failed source.
        QMetaObject::invokeMethod(
            this,
            [this, why] {
            emit mediaStatusChanged(MediaPlayback::InvalidMedia);
            emit errorOccurred(MediaPlayback::ResourceError, why);
            },
            Qt::QueuedConnection);
        return nullptr;
    }
    // Being a child of this object, the real player is deleted with it.
    m_real = engine->createPlayer(m_sound, this);
    // Hands over a loop count set before the real player existed.
    m_real->setLoops(m_loops);
    connect(m_real, &MediaEnginePlayer::playbackStateChanged, this, &MediaEnginePlayer::playbackStateChanged);
    connect(m_real, &MediaEnginePlayer::positionChanged, this, &MediaEnginePlayer::positionChanged);
    connect(m_real, &MediaEnginePlayer::durationChanged, this, &MediaEnginePlayer::durationChanged);
    connect(m_real, &MediaEnginePlayer::mediaStatusChanged, this, &MediaEnginePlayer::mediaStatusChanged);
    connect(m_real, &MediaEnginePlayer::errorOccurred, this, &MediaEnginePlayer::errorOccurred);
    // frameTime() is not virtual and reads this object's own field, so the time is copied before
    // the frame is sent on; a listener would otherwise see the previous frame's time.
    connect(m_real, &MediaEnginePlayer::frameArrived, this, [this](const QImage &image) {
        m_frameTime = m_real->frameTime();
        emit frameArrived(image);
    });
    return m_real;
}

void MediaEngineDeferredPlayer::setSource(const QUrl &source)
{
    // Clearing a source that was never set loads nothing.
    if (!m_real && source.isEmpty())
        return;
    if (MediaEnginePlayer *real = ensure())
        real->setSource(source);
}

QUrl MediaEngineDeferredPlayer::source() const { return m_real ? m_real->source() : QUrl(); }

void MediaEngineDeferredPlayer::play()
{
    if (MediaEnginePlayer *real = ensure())
        real->play();
}

void MediaEngineDeferredPlayer::pause()
{
    if (m_real)
        m_real->pause();
}

void MediaEngineDeferredPlayer::stop()
{
    if (m_real)
        m_real->stop();
}

void MediaEngineDeferredPlayer::setPosition(qint64 ms)
{
    // A position set before the real player exists is dropped, not kept as the loop count is.
    if (m_real)
        m_real->setPosition(ms);
}

qint64 MediaEngineDeferredPlayer::position() const { return m_real ? m_real->position() : 0; }

qint64 MediaEngineDeferredPlayer::duration() const { return m_real ? m_real->duration() : 0; }

MediaPlayback::PlaybackState MediaEngineDeferredPlayer::playbackState() const
{
    return m_real ? m_real->playbackState() : MediaPlayback::StoppedState;
}

void MediaEngineDeferredPlayer::setLoops(int loops)
{
    // The base class stores the count, which ensure() reads later.
    MediaEnginePlayer::setLoops(loops);
    if (m_real)
        m_real->setLoops(loops);
}

MediaPlayback::MediaStatus MediaEngineDeferredPlayer::mediaStatus() const
{
    if (m_real)
        return m_real->mediaStatus();
    return m_missing ? MediaPlayback::InvalidMedia : MediaPlayback::NoMedia;
}
