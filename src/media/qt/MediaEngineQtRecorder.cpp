#include "media/qt/MediaEngineQtRecorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>

#include <utility>

namespace {

const int kSampleRate = 48000;
const int kChannels = 1;

} // namespace

MediaEngineQtRecorder::MediaEngineQtRecorder(QObject *parent)
    : MediaEngineRecorder(parent)
{
    m_deaf.setSingleShot(true);
    m_deaf.setInterval(kDeafMs);
    connect(&m_deaf, &QTimer::timeout, this, &MediaEngineQtRecorder::restartIfDeaf);
}

MediaEngineQtRecorder::~MediaEngineQtRecorder() { release(); }

void MediaEngineQtRecorder::fail(MediaRecording::Error error, const QString &text)
{
    m_error = error;
    emit errorOccurred(error, text);
}

void MediaEngineQtRecorder::build(const QAudioDevice &device)
{
    m_capture = new QMediaCaptureSession(this);
    m_recorder = new QMediaRecorder(this);
    // The audio flavour of the MPEG-4 container: Qt names the file after the
    // container's usual suffix and would append ".mp4" to an ".m4a" name,
    // writing a file other than the one the recorder was given.
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder->setMediaFormat(format);
    m_recorder->setAudioSampleRate(kSampleRate);
    m_recorder->setAudioChannelCount(kChannels);
    m_recorder->setQuality(QMediaRecorder::HighQuality);
    m_recorder->setOutputLocation(m_location);

    connect(m_recorder, &QMediaRecorder::durationChanged, this, [this](qint64 ms) {
        m_heard = m_heard || ms > 0;
        emit durationChanged(ms);
    });
    QMediaRecorder *recorder = m_recorder;
    connect(m_recorder, &QMediaRecorder::recorderStateChanged, this, [this, recorder](QMediaRecorder::RecorderState s) {
        if (s == QMediaRecorder::StoppedState) {
            m_deaf.stop();
            m_written = recorder->actualLocation();
            // Let go of the microphone once the listeners have had the news
            // (unless a new recording has taken over meanwhile).
            QTimer::singleShot(0, this, [this, recorder] {
                if (m_recorder == recorder && recorder->recorderState() == QMediaRecorder::StoppedState)
                    release();
            });
        }
        emit recorderStateChanged(MediaRecording::RecorderState(s));
    });
    connect(m_recorder, &QMediaRecorder::errorOccurred, this,
        [this](QMediaRecorder::Error error, const QString &text) { fail(MediaRecording::Error(error), text); });

    // The encoder first: the microphone starts sending when it is joined.
    m_capture->setRecorder(m_recorder);
    m_input = new QAudioInput(device, this);
    m_capture->setAudioInput(m_input);
}

// Its signals cut first: taking the session apart reports on a microphone
// that is no one's concern any more.
void MediaEngineQtRecorder::release()
{
    m_deaf.stop();
    if (m_recorder)
        disconnect(m_recorder, nullptr, this, nullptr);
    delete std::exchange(m_recorder, nullptr);
    delete std::exchange(m_capture, nullptr);
    delete std::exchange(m_input, nullptr);
}

void MediaEngineQtRecorder::restartIfDeaf()
{
    if (!m_recorder || m_heard || m_recorder->recorderState() != QMediaRecorder::RecordingState
        || m_restarts >= kRestarts)
        return;
    ++m_restarts;
    // The encoder runs now; a new microphone feeds it from its first sound.
    // The deaf one sends nothing, so taking it out cuts off no sound.
    const QAudioDevice device = m_input->device();
    m_capture->setAudioInput(nullptr);
    delete std::exchange(m_input, nullptr);
    m_input = new QAudioInput(device, this);
    m_capture->setAudioInput(m_input);
    m_deaf.start();
}

void MediaEngineQtRecorder::setOutputLocation(const QUrl &location)
{
    m_location = location;
    if (m_recorder && m_recorder->recorderState() == QMediaRecorder::StoppedState)
        m_recorder->setOutputLocation(location);
}

QUrl MediaEngineQtRecorder::actualLocation() const { return m_recorder ? m_recorder->actualLocation() : m_written; }

void MediaEngineQtRecorder::record()
{
    if (m_recorder && m_recorder->recorderState() != QMediaRecorder::StoppedState) {
        if (m_recorder->recorderState() == QMediaRecorder::PausedState) {
            m_recorder->record();
            if (!m_heard)
                m_deaf.start();
        }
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
    release();
    build(device);
    m_heard = false;
    m_restarts = 0;
    m_written.clear();
    m_recorder->record();
    if (m_recorder->recorderState() == QMediaRecorder::RecordingState)
        m_deaf.start();
}

void MediaEngineQtRecorder::pause()
{
    if (!m_recorder)
        return;
    m_deaf.stop();
    m_recorder->pause();
}

void MediaEngineQtRecorder::stop()
{
    if (!m_recorder)
        return;
    m_deaf.stop();
    m_recorder->stop();
}

MediaRecording::RecorderState MediaEngineQtRecorder::recorderState() const
{
    return m_recorder ? MediaRecording::RecorderState(m_recorder->recorderState()) : MediaRecording::StoppedState;
}

MediaRecording::Error MediaEngineQtRecorder::error() const { return m_error; }

qint64 MediaEngineQtRecorder::duration() const { return m_recorder ? m_recorder->duration() : 0; }
