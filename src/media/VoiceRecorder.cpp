#include "media/VoiceRecorder.h"

#include "media/MediaEngine.h"
#include "media/MediaEngineRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <utility>

namespace {

const qint64 kShortestDroppedMs = 799; // kept only when longer than this
const QString kFailure = QStringLiteral("Микрофон недоступен: ");

} // namespace

VoiceRecorder::VoiceRecorder(MediaEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine ? engine : MediaEngine::get())
{
    // A recording still open when the program quits is nobody's: its file goes.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (!recording && !pending)
                return;
            recording = false;
            pending = nullptr;
            recorder->stop();
            discard(QString());
        });
    }
}

VoiceRecorder::~VoiceRecorder() = default;

// Made on the first recording, not with the chat pane: a capture session
// starts the platform's media framework, which would hold up the window's
// first paint for something most starts never use.
void VoiceRecorder::ensureRecorder()
{
    if (recorder)
        return;
    recorder = m_engine->createRecorder(this);
    connect(recorder, &MediaEngineRecorder::durationChanged, this, &VoiceRecorder::tick);
    connect(recorder, &MediaEngineRecorder::errorOccurred, this,
        [this](MediaRecording::Error, const QString &text) { error(text); });
    connect(recorder, &MediaEngineRecorder::recorderStateChanged, this, &VoiceRecorder::stateChanged);
}

VoiceRecorder *VoiceRecorder::get()
{
    static VoiceRecorder *instance = new VoiceRecorder(); // deliberately leaked: outlives QApplication
    return instance;
}

bool VoiceRecorder::start()
{
    if (recording)
        return true;
    // The last recording is still being closed; starting now would hand the
    // recorder a new file before the old one is complete.
    if (pending)
        return false;

    // Made here, exclusively and with a random name, so nobody can plant a
    // file or a link under the name before the recorder writes to it.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tarv-voice-XXXXXX.m4a"));
    file.setAutoRemove(false);
    if (!file.open()) {
        emit failed(kFailure + file.errorString());
        return false;
    }
    path = QFileInfo(file.fileName()).absoluteFilePath();
    file.close();

    ensureRecorder();
    recorder->setOutputLocation(QUrl::fromLocalFile(path));
    recorder->record();
    recording = recorder->error() == MediaRecording::NoError;
    if (!recording)
        discard(QString());
    banked = 0;
    clock = recording ? m_engine->now() : -1;
    emit tick();
    return recording;
}

void VoiceRecorder::pause()
{
    if (!recording || recorder->recorderState() == MediaRecording::PausedState)
        return;
    recorder->pause();
    if (clock >= 0)
        banked += m_engine->now() - clock;
    clock = -1;
}

void VoiceRecorder::resume()
{
    if (!recording || recorder->recorderState() != MediaRecording::PausedState)
        return;
    recorder->record();
    clock = m_engine->now();
}

bool VoiceRecorder::paused() const { return recorder && recorder->recorderState() == MediaRecording::PausedState; }

qint64 VoiceRecorder::elapsed() const { return banked + (clock >= 0 ? m_engine->now() - clock : 0); }

void VoiceRecorder::cancel()
{
    if (!recording)
        return;
    recording = false;
    keep = false;
    pending = [](QString) {};
    recorder->stop();
    if (pending && recorder->recorderState() == MediaRecording::StoppedState)
        stateChanged(MediaRecording::StoppedState);
}

void VoiceRecorder::finish(std::function<void(QString)> callback)
{
    if (!callback)
        callback = [](QString) {};
    if (!recording) {
        callback(QString());
        return;
    }
    recording = false;
    keep = recorder->duration() > kShortestDroppedMs;
    pending = std::move(callback);
    recorder->stop();
    // A recorder that was already stopped announces nothing more.
    if (pending && recorder->recorderState() == MediaRecording::StoppedState)
        stateChanged(MediaRecording::StoppedState);
}

void VoiceRecorder::stateChanged(MediaRecording::RecorderState state)
{
    if (state != MediaRecording::StoppedState || !pending)
        return;
    const auto callback = std::exchange(pending, nullptr);
    QString file = recorder->actualLocation().toLocalFile();
    if (file.isEmpty())
        file = path;
    const QFileInfo info(file);
    if (keep && info.exists() && info.size() > 0) {
        if (info.absoluteFilePath() != path)
            QFile::remove(path);
        path.clear(); // the caller's now
        callback(info.absoluteFilePath());
        return;
    }
    discard(file);
    callback(QString());
}

void VoiceRecorder::error(const QString &text)
{
    recording = false;
    // Nothing will take this file: remove it before anyone can start anew.
    if (!pending)
        discard(QString());
    emit failed(kFailure + text);
}

void VoiceRecorder::discard(const QString &file)
{
    if (!file.isEmpty())
        QFile::remove(file);
    if (!path.isEmpty())
        QFile::remove(path);
    path.clear();
}
