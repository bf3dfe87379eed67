/*
 * Loads the call module once, binds its exports and passes requests on to it. available guards
 * everything: start goes through it, and running can only become true after it has succeeded, so a
 * method that checks running may call any export without a null test. Requests made outside a run
 * are dropped, not kept for the next one; only the device and source lists and the choice of
 * screen source work without a run.
 */
#include "calls/CallEngine.h"

#include <QCoreApplication>
#include <QDir>

CallEngine *CallEngine::get()
{
    // Owned by the application object, whose end runs the destructor and so stops a running
    // module. The first call must come after that object exists, or the engine gets no parent.
    static CallEngine *engine = [] {
        auto *e = new CallEngine;
        e->setParent(QCoreApplication::instance());
        return e;
    }();
    return engine;
}

CallEngine::~CallEngine()
{
    // The module's stop joins its threads, so no callback can reach this
    // object once it is gone.
    if (running && fn.stop)
        fn.stop();
}

bool CallEngine::available()
{
    if (tried)
        return ok;
    // Set before the attempt, so a failure is final for this process: later calls return false at
    // once and lastError keeps the reason.
    tried = true;
    ok = false;
    // Only the program's own folder: an absolute path keeps the loader from
    // searching anywhere else.
    lib.setFileName(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvcall")));
    if (!lib.load()) {
        lastError = QStringLiteral("Нет модуля звонков (tarvcall.dll)");
        return false;
    }
    if (!resolve()) {
        // The library stays loaded; it is simply not used.
        lastError = QStringLiteral("Модуль звонков другой версии — обновите программу");
        return false;
    }
    lastError.clear();
    ok = true;
    return true;
}

bool CallEngine::resolve()
{
    fn = Exports{};
    // In the module's export order; the first missing one ends the search.
    const auto bind = [this](auto &slot, const char *name) {
        // The slot's own type drives the cast, so the signatures in Exports must match the
        // module's exactly; nothing checks them here.
        QFunctionPointer found = lib.resolve(name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(found);
        return found != nullptr;
    };
    const bool all = bind(fn.start, "tarv_call_start") && bind(fn.stop, "tarv_call_stop")
        && bind(fn.createOffer, "tarv_call_create_offer") && bind(fn.createAnswer, "tarv_call_create_answer")
        && bind(fn.setRemote, "tarv_call_set_remote") && bind(fn.addIce, "tarv_call_add_ice")
        && bind(fn.mute, "tarv_call_mute") && bind(fn.addVideo, "tarv_call_add_video")
        && bind(fn.devices, "tarv_call_devices") && bind(fn.audioDevices, "tarv_call_audio_devices")
        && bind(fn.camera, "tarv_call_camera") && bind(fn.videoLimit, "tarv_call_video_limit")
        && bind(fn.screen, "tarv_call_screen") && bind(fn.screenSources, "tarv_call_screen_sources")
        && bind(fn.screenSource, "tarv_call_screen_source");
    // All or nothing: a partly filled table is emptied again, which also keeps the destructor's
    // test of fn.stop truthful.
    if (!all)
        fn = Exports{};
    return all;
}

bool CallEngine::start(bool video, int peerConnections, const QList<QString> &servers)
{
    if (!available())
        return false;
    // A second start changes nothing: its servers and other arguments are ignored until stop has
    // been called.
    if (running)
        return true;
    // The UTF-8 copies live until the module has returned.
    QList<QByteArray> lines;
    lines.reserve(servers.size());
    QList<const char *> pointers;
    pointers.reserve(servers.size());
    for (const QString &server : servers) {
        lines.append(server.toUtf8());
        pointers.append(lines.constLast().constData()); // "" for an empty line, never null
    }
    running = fn.start(pointers.constData(), int(pointers.size()), video, peerConnections, &CallEngine::onEvent,
                  &CallEngine::onFrame, this)
        != 0;
    return running;
}

void CallEngine::stop()
{
    if (!running)
        return;
    // Called before the mutex is taken: stop waits for the module's threads, and a callback
    // waiting for the lock would never let them finish.
    fn.stop();
    running = false;
    QMutexLocker lock(&mutex);
    frames.clear();
    pending.clear();
}

void CallEngine::createOffer(int pc)
{
    if (running)
        fn.createOffer(pc);
}

void CallEngine::createAnswer(int pc)
{
    if (running)
        fn.createAnswer(pc);
}

void CallEngine::setRemote(int pc, const QString &type, const QString &sdp)
{
    // The UTF-8 temporaries last only until the call returns, so the module has to copy whatever
    // it keeps. The same holds in addIce and camera.
    if (running)
        fn.setRemote(pc, type.toUtf8().constData(), sdp.toUtf8().constData());
}

void CallEngine::addIce(int pc, const QString &mid, int mline, const QString &candidate)
{
    if (running)
        fn.addIce(pc, mid.toUtf8().constData(), mline, candidate.toUtf8().constData());
}

void CallEngine::mute(bool muted)
{
    // A mute asked for before start is lost; the caller has to repeat it once the run is on.
    if (running)
        fn.mute(muted);
}

bool CallEngine::addVideo() { return running && fn.addVideo() != 0; }

void CallEngine::setAudioDevices(int microphone, int speaker)
{
    if (running)
        fn.audioDevices(microphone, speaker);
}

void CallEngine::videoLimit(int maxHeight, int height, int kbps)
{
    if (running)
        fn.videoLimit(maxHeight, height, kbps);
}

bool CallEngine::screen(bool on, int fps, int kbps) { return running && fn.screen(on, fps, kbps) != 0; }

bool CallEngine::camera(bool on, const QString &deviceId)
{
    // The module always gets the one size the calls send.
    return running && fn.camera(on, deviceId.toUtf8().constData(), 1280, 720, 30) != 0;
}

void CallEngine::setScreenSource(bool window, qint64 id)
{
    // Needs the module loaded, not running, and may itself trigger the first load, as the two
    // lists below do.
    if (available())
        fn.screenSource(window, id);
}

QList<CallEngine::Device> CallEngine::devices()
{
    if (!available())
        return {};
    // An empty list can mean that no module was loaded as well as that no device was found;
    // available tells the two apart.
    return Device::parse(queryList(fn.devices));
}

QList<CallEngine::Source> CallEngine::screenSources()
{
    if (!available())
        return {};
    return Source::parse(queryList(fn.screenSources));
}
