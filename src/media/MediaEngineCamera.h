#pragma once
// What the round-video recorder needs of a camera: the default video input
// and microphone joined to an encoder that writes one MPEG-4 file, with the
// camera's picture handed out frame by frame. The real one sits on Qt
// Multimedia; tests drive a scripted one.

#include "media/MediaTypes.h"
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

class MediaEngineCamera : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaEngineCamera() override;

    // Whether a default video input exists; without one record() does nothing.
    virtual bool available() const = 0;
    // Switches the camera on and starts recording into the file.
    virtual void record(const QUrl &output) = 0;
    // Ends the recording; the stopped state follows from the event loop once
    // the file is finished.
    virtual void stop() = 0;
    // Switches the camera off; no frames follow.
    virtual void release() = 0;
    virtual MediaRecording::RecorderState recorderState() const = 0;
    // The file actually written; empty until a recording started.
    virtual QUrl actualLocation() const = 0;
    // Recorded time in ms.
    virtual qint64 duration() const = 0;

signals:
    // A frame as the camera sees it, not mirrored; never null.
    void frameArrived(const QImage &image);
    void durationChanged(qint64 ms);
    void recorderStateChanged(MediaRecording::RecorderState state);
    // The device failed (gone, busy, refused).
    void cameraFailed(const QString &text);
    // The encoder or the file failed.
    void recorderFailed(const QString &text);
};
