#include "media/qt/MediaEngineQtRecorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>

namespace {

const int kSampleRate = 48000;
const int kChannels = 1;

} // namespace

MediaEngineQtRecorder::MediaEngineQtRecorder(QObject *parent)
    : MediaEngineRecorder(parent)
    , m_capture(new QMediaCaptureSession(this))
    , m_input(new QAudioInput(this))
    , m_recorder(new QMediaRecorder(this))
{
    m_capture->setAudioInput(m_input);
    m_capture->setRecorder(m_recorder);

    // The audio flavour of the MPEG-4 container: Qt names the file after the
    // container's usual suffix and would append ".mp4" to an ".m4a" name,
    // writing a file other than the one the recorder was given.
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder->setMediaFormat(format);
    m_recorder->setAudioSampleRate(kSampleRate);
    m_recorder->setAudioChannelCount(kChannels);
    m_recorder->setQuality(QMediaRecorder::HighQuality);

    connect(m_recorder, &QMediaRecorder::durationChanged, this, &MediaEngineRecorder::durationChanged);
    connect(m_recorder, &QMediaRecorder::recorderStateChanged, this,
        [this](QMediaRecorder::RecorderState s) { emit recorderStateChanged(MediaRecording::RecorderState(s)); });
    connect(m_recorder, &QMediaRecorder::errorOccurred, this,
        [this](QMediaRecorder::Error error, const QString &text) { fail(MediaRecording::Error(error), text); });
}

void MediaEngineQtRecorder::fail(MediaRecording::Error error, const QString &text)
{
    m_error = error;
    emit errorOccurred(error, text);
}

void MediaEngineQtRecorder::setOutputLocation(const QUrl &location) { m_recorder->setOutputLocation(location); }

QUrl MediaEngineQtRecorder::actualLocation() const { return m_recorder->actualLocation(); }

void MediaEngineQtRecorder::record()
{
    if (m_recorder->recorderState() == QMediaRecorder::PausedState) {
        m_recorder->record();
        return;
    }
    m_error = MediaRecording::NoError;
    // With no capture device GStreamer falls back to a silent source and
    // records nothing but silence without a word, so a missing microphone is
    // caught here. The default device is taken anew for every recording, so
    // a headset plugged in meanwhile is used.
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        fail(MediaRecording::ResourceError, QStringLiteral("нет устройства записи звука"));
        return;
    }
    if (m_input->device() != device)
        m_input->setDevice(device);
    m_recorder->record();
}

void MediaEngineQtRecorder::pause() { m_recorder->pause(); }

void MediaEngineQtRecorder::stop() { m_recorder->stop(); }

MediaRecording::RecorderState MediaEngineQtRecorder::recorderState() const
{
    return MediaRecording::RecorderState(m_recorder->recorderState());
}

MediaRecording::Error MediaEngineQtRecorder::error() const { return m_error; }

qint64 MediaEngineQtRecorder::duration() const { return m_recorder->duration(); }
