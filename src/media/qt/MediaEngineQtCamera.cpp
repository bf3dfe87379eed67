/*
 * Records the camera and microphone into a file and meanwhile passes the camera's frames on as
 * images. One capture session, wired in the constructor, joins the microphone, the frame sink and
 * the recorder; record() adds the camera and starts both. Ending the file with stop() and turning
 * the camera off with release() are separate steps. Recorder states, durations and errors come
 * back as signals.
 */
#include "media/qt/MediaEngineQtCamera.h"

#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QVideoFrame>
#include <QVideoSink>

MediaEngineQtCamera::MediaEngineQtCamera(QObject *parent)
    : MediaEngineCamera(parent)
    , m_capture(new QMediaCaptureSession(this))
    , m_recorder(new QMediaRecorder(this))
    , m_input(new QAudioInput(this))
    , m_sink(new QVideoSink(this))
{
    m_capture->setAudioInput(m_input);
    m_capture->setVideoSink(m_sink);
    m_capture->setRecorder(m_recorder);

    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder->setMediaFormat(format);
    m_recorder->setQuality(QMediaRecorder::HighQuality);

    connect(m_recorder, &QMediaRecorder::durationChanged, this, &MediaEngineCamera::durationChanged);
    connect(m_recorder, &QMediaRecorder::recorderStateChanged, this,
        [this](QMediaRecorder::RecorderState s) { emit recorderStateChanged(MediaRecording::RecorderState(s)); });
    connect(m_recorder, &QMediaRecorder::errorOccurred, this,
        [this](QMediaRecorder::Error, const QString &text) { emit recorderFailed(text); });
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &MediaEngineQtCamera::frame);
}

// Stops the camera while it still exists; the Qt objects are children of this one and are deleted
// after this body has run.
MediaEngineQtCamera::~MediaEngineQtCamera() { release(); }

bool MediaEngineQtCamera::available() const { return !QMediaDevices::defaultVideoInput().isNull(); }

// Does nothing once a camera has been made, and returns without a signal when there is no device,
// so a caller learns of that from available().
void MediaEngineQtCamera::record(const QUrl &output)
{
    if (m_camera)
        return;
    // Taken anew for every recording, so a camera plugged in meanwhile is used.
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        return;
    m_camera = new QCamera(device, this);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            emit cameraFailed(text);
    });
    // The camera joins the session before the recorder starts, so the recorder has a video source
    // when it sets up the file.
    m_capture->setCamera(m_camera);
    m_camera->start();
    m_recorder->setOutputLocation(output);
    m_recorder->record();
}

void MediaEngineQtCamera::stop() { m_recorder->stop(); }

void MediaEngineQtCamera::release()
{
    if (m_camera && m_camera->isActive())
        m_camera->stop();
}

void MediaEngineQtCamera::frame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    // Converting a valid frame can still fail and give a null image; such a frame is dropped.
    const QImage image = frame.toImage();
    if (!image.isNull())
        emit frameArrived(image);
}

MediaRecording::RecorderState MediaEngineQtCamera::recorderState() const
{
    return MediaRecording::RecorderState(m_recorder->recorderState());
}

QUrl MediaEngineQtCamera::actualLocation() const { return m_recorder->actualLocation(); }

qint64 MediaEngineQtCamera::duration() const { return m_recorder->duration(); }
