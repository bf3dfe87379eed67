#pragma once
// What the call tones need of a sound effect: one short uncompressed file,
// played once or looped, at a volume. The real one sits on Qt Multimedia.

#include <QObject>
#include <QUrl>

class MediaEngineSound : public QObject {
    Q_OBJECT
public:
    // Qt Multimedia's values, passed through by the engine on it.
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)
    enum Loop { Infinite = -2 };

    using QObject::QObject;
    ~MediaEngineSound() override;

    virtual void setSource(const QUrl &source) = 0;
    virtual QUrl source() const = 0;
    virtual void setLoopCount(int count) = 0;
    virtual int loopCount() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual Status status() const = 0;

signals:
    void statusChanged();
};
