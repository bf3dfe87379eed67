#pragma once
// The default microphone joined to a QMediaRecorder that writes voice
// messages: AAC in an MPEG-4 audio file, 48 kHz, one channel, high quality.

#include "media/MediaEngineRecorder.h"

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

class MediaEngineQtRecorder : public MediaEngineRecorder {
    Q_OBJECT
public:
    explicit MediaEngineQtRecorder(QObject *parent = nullptr);

    void setOutputLocation(const QUrl &location) override;
    QUrl actualLocation() const override;
    void record() override;
    void pause() override;
    void stop() override;
    MediaRecording::RecorderState recorderState() const override;
    MediaRecording::Error error() const override;
    qint64 duration() const override;

private:
    void fail(MediaRecording::Error error, const QString &text);

    QMediaCaptureSession *m_capture = nullptr;
    QAudioInput *m_input = nullptr;
    QMediaRecorder *m_recorder = nullptr;
    MediaRecording::Error m_error = MediaRecording::NoError;
};
