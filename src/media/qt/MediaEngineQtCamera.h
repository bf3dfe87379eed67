#pragma once
// The default camera and microphone joined to a QMediaRecorder that writes
// round videos: H.264 and AAC in an MPEG-4 file, high quality. The camera's
// frames come out of a video sink as images.

#include "media/MediaEngineCamera.h"

class QAudioInput;
class QCamera;
class QMediaCaptureSession;
class QMediaRecorder;
class QVideoFrame;
class QVideoSink;

class MediaEngineQtCamera : public MediaEngineCamera {
    Q_OBJECT
public:
    explicit MediaEngineQtCamera(QObject *parent = nullptr);
    ~MediaEngineQtCamera() override;

    bool available() const override;
    void record(const QUrl &output) override;
    void stop() override;
    void release() override;
    MediaRecording::RecorderState recorderState() const override;
    QUrl actualLocation() const override;
    qint64 duration() const override;

private:
    void frame(const QVideoFrame &frame);

    QCamera *m_camera = nullptr; // made by record() when a camera exists
    QMediaCaptureSession *m_capture = nullptr;
    QMediaRecorder *m_recorder = nullptr;
    QAudioInput *m_input = nullptr;
    QVideoSink *m_sink = nullptr;
};
