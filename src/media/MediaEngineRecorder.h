#pragma once
// What the voice recorder needs of an audio recorder: the default microphone
// joined to an encoder that writes one file. The real one sits on Qt
// Multimedia; tests drive a scripted one.

#include "media/MediaTypes.h"
#include <QObject>
#include <QString>
#include <QUrl>

class MediaEngineRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaEngineRecorder() override;

    virtual void setOutputLocation(const QUrl &location) = 0;
    // The file actually written; empty until a recording started.
    virtual QUrl actualLocation() const = 0;
    // Starts a recording, or resumes a paused one.
    virtual void record() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual MediaRecording::RecorderState recorderState() const = 0;
    // The error of the last record() or of the running recording.
    virtual MediaRecording::Error error() const = 0;
    // Recorded time in ms, pauses excluded.
    virtual qint64 duration() const = 0;

signals:
    void durationChanged(qint64 ms);
    void recorderStateChanged(MediaRecording::RecorderState state);
    void errorOccurred(MediaRecording::Error error, const QString &text);
};
