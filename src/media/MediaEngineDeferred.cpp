/*
 * Serves the program's engine by handing work to one found in a shared library. module() runs
 * load() once and keeps its outcome; recorders, cameras and sounds go through it, while players
 * get a wrapper that asks for it later. Without the library a recorder is still made, one that
 * reports the reason, but cameras and sounds are nullptr.
 */
#include "media/MediaEngineDeferred.h"

#include "media/MediaEngineDeferredPlayer.h"
#include "media/MediaEngineRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

struct Loaded {
    MediaEngine *engine = nullptr;
    QString error;
};

// Lets loaded() answer without starting a load.
bool tried = false;

Loaded load()
{
    tried = true;
    // Only the program's own folder: an absolute path keeps the loader from
    // searching anywhere else. The library stays loaded for the process.
    QLibrary lib(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvmedia")));
    if (!lib.load())
        return {nullptr, QStringLiteral("Нет модуля мультимедиа (tarvmedia)")};
    using Entry = MediaEngine *(*)(int);
    // A library without this symbol ends in the same error as one whose entry refuses the version
    // number.
    const auto entry = reinterpret_cast<Entry>(lib.resolve("tarv_media_engine"));
    MediaEngine *engine = entry ? entry(MediaEngine::kModuleVersion) : nullptr;
    if (!engine)
        return {nullptr, QStringLiteral("Модуль мультимедиа другой версии — обновите программу")};
    return {engine, QString()};
}

// What a recorder does without the module: every recording fails at once,
// with the reason, as one without a microphone does.
class MissingRecorder : public MediaEngineRecorder {
public:
    MissingRecorder(const QString &why, QObject *parent)
        : MediaEngineRecorder(parent)
        , m_why(why)
    {
    }
    void setOutputLocation(const QUrl &) override { }
    QUrl actualLocation() const override { return {}; }
    // The error is emitted inside the call, so a listener must be connected before record().
    void record() override { emit errorOccurred(MediaRecording::ResourceError, m_why); }
    void pause() override { }
    void stop() override { }
    MediaRecording::RecorderState recorderState() const override { return MediaRecording::StoppedState; }
    MediaRecording::Error error() const override { return MediaRecording::ResourceError; }
    qint64 duration() const override { return 0; }

private:
    QString m_why;
};

} // namespace

MediaEngineDeferred::MediaEngineDeferred() { m_clock.start(); }

MediaEngine *MediaEngineDeferred::module(QString *error)
{
    // The static is initialised once, even with several threads calling; a failure is kept too, so
    // nothing is retried until the program restarts.
    static const Loaded loaded = load();
    if (error)
        *error = loaded.error;
    return loaded.engine;
}

// The order matters: module() would load the library if tried were not checked first.
bool MediaEngineDeferred::loaded() { return tried && module(); }

MediaEnginePlayer *MediaEngineDeferred::createPlayer(bool sound, QObject *parent)
{
    return new MediaEngineDeferredPlayer(sound, parent);
}

MediaEngineRecorder *MediaEngineDeferred::createRecorder(QObject *parent)
{
    QString why;
    if (MediaEngine *engine = module(&why))
        return engine->createRecorder(parent);
    return new MissingRecorder(why, parent);
}

MediaEngineCamera *MediaEngineDeferred::createCamera(QObject *parent)
{
    MediaEngine *engine = module();
    return engine ? engine->createCamera(parent) : nullptr;
}

MediaEngineSound *MediaEngineDeferred::createSound(QObject *parent)
{
    MediaEngine *engine = module();
    return engine ? engine->createSound(parent) : nullptr;
}

qint64 MediaEngineDeferred::now() const { return m_clock.elapsed(); }
