/*
 * Plays short sounds by switching between effects kept in a hash by file URL. setSource() picks or
 * makes the current effect, and play() and the setters then act on it. The loop count and volume
 * are also stored here, so they can be set before any source and are given to each new effect.
 */
#include "media/qt/MediaEngineQtSound.h"

#include <QSoundEffect>

MediaEngineQtSound::MediaEngineQtSound(QObject *parent)
    : MediaEngineSound(parent)
{
}

void MediaEngineQtSound::setSource(const QUrl &source)
{
    if (source.isEmpty()) {
        m_current = nullptr;
        return;
    }
    // For a new URL the hash inserts a null pointer, and the reference lets the assignment below
    // fill that same entry.
    QSoundEffect *&effect = m_effects[source];
    if (!effect) {
        effect = new QSoundEffect(this);
        connect(effect, &QSoundEffect::statusChanged, this, &MediaEngineSound::statusChanged);
        effect->setLoopCount(m_loops);
        effect->setVolume(m_volume);
        effect->setSource(source);
    }
    m_current = effect;
}

QUrl MediaEngineQtSound::source() const { return m_current ? m_current->source() : QUrl(); }

void MediaEngineQtSound::setLoopCount(int count)
{
    m_loops = count;
    if (m_current)
        m_current->setLoopCount(count);
}

int MediaEngineQtSound::loopCount() const { return m_current ? m_current->loopCount() : m_loops; }

void MediaEngineQtSound::setVolume(float volume)
{
    m_volume = volume;
    if (m_current)
        m_current->setVolume(volume);
}

float MediaEngineQtSound::volume() const { return m_current ? m_current->volume() : m_volume; }

void MediaEngineQtSound::play()
{
    if (m_current)
        m_current->play();
}

void MediaEngineQtSound::stop()
{
    for (QSoundEffect *effect : std::as_const(m_effects))
        effect->stop();
}

bool MediaEngineQtSound::isPlaying() const { return m_current && m_current->isPlaying(); }

MediaEngineSound::Status MediaEngineQtSound::status() const
{
    // A file loading in the background outweighs a current one that is ready: with one Ready and
    // another Loading, the answer is Loading.
    for (const QSoundEffect *effect : m_effects) {
        if (effect->status() == QSoundEffect::Loading)
            return Loading;
    }
    return m_current ? Status(m_current->status()) : Null;
}
