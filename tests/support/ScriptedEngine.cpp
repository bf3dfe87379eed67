/*
 * Hands out scripted players, recorders and cameras and keeps a pointer to each, so the test can
 * reach objects the code under test created.
 */
#include "ScriptedEngine.h"

MediaEnginePlayer *ScriptedEngine::createPlayer(bool sound, QObject *parent)
{
    auto *player = new ScriptedPlayer(parent);
    players.append(player);
    sounds.append(sound);
    return player;
}

MediaEngineRecorder *ScriptedEngine::createRecorder(QObject *parent)
{
    auto *recorder = new ScriptedRecorder(parent);
    recorders.append(recorder);
    if (onRecorder)
        onRecorder(recorder);
    return recorder;
}

MediaEngineCamera *ScriptedEngine::createCamera(QObject *parent)
{
    auto *camera = new ScriptedCamera(parent);
    // Copied once: changing cameraPresent later leaves existing cameras alone.
    camera->present = cameraPresent;
    cameras.append(camera);
    return camera;
}

void ScriptedEngine::advance(qint64 ms)
{
    // The clock moves first, so listeners woken below read the new time.
    clock += ms;
    for (const auto &r : recorders) {
        if (r)
            r->advance(ms);
    }
    for (const auto &c : cameras) {
        if (c)
            c->advance(ms);
    }
}
