#pragma once
// What the poster maker and the inline player need of a media player. The
// real one sits on Qt Multimedia; tests drive a scripted one, so the state
// logic above it runs without decoding anything.

#include "media/MediaTypes.h"
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

class MediaEnginePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaEnginePlayer() override;

    virtual void setSource(const QUrl &source) = 0;
    virtual QUrl source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    // 0 until the media tells it.
    virtual qint64 duration() const = 0;
    virtual MediaPlayback::PlaybackState playbackState() const = 0;
    // How often the media plays through; MediaPlayback::Infinite (-1) loops
    // until stopped, and an endless loop never reaches EndOfMedia.
    virtual void setLoops(int loops) { m_loops = loops; }
    int loops() const { return m_loops; }
    // Where the frame last sent by frameArrived stands in the media, in ms;
    // -1 when the media does not say. Under load frames arrive late, so the
    // playing position may already be past the frame being looked at.
    qint64 frameTime() const { return m_frameTime; }
    // The status last announced by mediaStatusChanged.
    virtual MediaPlayback::MediaStatus mediaStatus() const { return MediaPlayback::NoMedia; }

signals:
    void playbackStateChanged(MediaPlayback::PlaybackState state);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void mediaStatusChanged(MediaPlayback::MediaStatus status);
    void errorOccurred(MediaPlayback::Error error, const QString &text);
    // A valid video frame as an image; null when it could not be converted.
    void frameArrived(const QImage &image);

protected:
    int m_loops = 1;
    qint64 m_frameTime = -1;
};
