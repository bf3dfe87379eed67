#pragma once
// The default microphone joined to a QMediaRecorder that writes voice
// messages: AAC in an MPEG-4 audio file, 48 kHz, one channel, high quality.
//
// Every recording has a capture session of its own, made when it starts and
// let go once its file is complete: the microphone is open only while a
// voice message is recorded, and a microphone that went deaf in one
// recording is not the next one's. It can go deaf at the start: Qt 6.4's
// GStreamer recorder joins its encoder to a microphone that is already
// sending sound and only then starts the encoder, and sound that comes in
// between is refused; and GStreamer's PulseAudio source, when something is
// joined behind it before it has agreed on its format, never does. Either
// way it sends nothing ever after, without an error; a busy machine makes
// both likely. A recording that has heard nothing for kDeafMs gets a new
// microphone, which starts with the encoder running.

#include "media/MediaEngineRecorder.h"

#include <QTimer>

class QAudioDevice;
class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

class MediaEngineQtRecorder : public MediaEngineRecorder {
    Q_OBJECT
public:
    explicit MediaEngineQtRecorder(QObject *parent = nullptr);
    ~MediaEngineQtRecorder() override;

    void setOutputLocation(const QUrl &location) override;
    QUrl actualLocation() const override;
    void record() override;
    void pause() override;
    void stop() override;
    MediaRecording::RecorderState recorderState() const override;
    MediaRecording::Error error() const override;
    qint64 duration() const override;

    // A recording silent this long since its microphone started has a deaf
    // microphone; a new one is tried at most kRestarts times (on a machine
    // loaded well beyond its cores, four in a row were seen).
    static constexpr int kDeafMs = 1000;
    static constexpr int kRestarts = 10;

private:
    void fail(MediaRecording::Error error, const QString &text);
    void build(const QAudioDevice &device);
    void release();
    void restartIfDeaf();

    QMediaCaptureSession *m_capture = nullptr;
    QAudioInput *m_input = nullptr;
    QMediaRecorder *m_recorder = nullptr; // the recording's, until its file is complete
    QUrl m_location;
    QUrl m_written; // the last recording's file, kept when its session goes
    MediaRecording::Error m_error = MediaRecording::NoError;
    QTimer m_deaf;
    int m_restarts = 0;
    bool m_heard = false; // the encoder has had sound since record()
};
