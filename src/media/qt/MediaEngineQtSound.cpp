#include "media/qt/MediaEngineQtSound.h"

#include <QSoundEffect>

MediaEngineQtSound::MediaEngineQtSound(QObject *parent)
    : MediaEngineSound(parent)
    , m_effect(new QSoundEffect(this))
{
    connect(m_effect, &QSoundEffect::statusChanged, this, &MediaEngineSound::statusChanged);
}

void MediaEngineQtSound::setSource(const QUrl &source) { m_effect->setSource(source); }

QUrl MediaEngineQtSound::source() const { return m_effect->source(); }

void MediaEngineQtSound::setLoopCount(int count) { m_effect->setLoopCount(count); }

int MediaEngineQtSound::loopCount() const { return m_effect->loopCount(); }

void MediaEngineQtSound::setVolume(float volume) { m_effect->setVolume(volume); }

float MediaEngineQtSound::volume() const { return m_effect->volume(); }

void MediaEngineQtSound::play() { m_effect->play(); }

void MediaEngineQtSound::stop() { m_effect->stop(); }

bool MediaEngineQtSound::isPlaying() const { return m_effect->isPlaying(); }

MediaEngineSound::Status MediaEngineQtSound::status() const { return Status(m_effect->status()); }
