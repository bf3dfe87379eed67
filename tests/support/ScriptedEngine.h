#pragma once
// A media engine whose clock the test moves and whose timers run a
// hundredth of their real length (or another part of it: `divisor`).

#include "media/MediaEngine.h"

#include <QList>
#include <QPointer>

#include <functional>

#include "ScriptedCamera.h"
#include "ScriptedPlayer.h"
#include "ScriptedRecorder.h"

class ScriptedEngine : public MediaEngine {
public:
    MediaEnginePlayer *createPlayer(bool sound, QObject *parent) override;
    MediaEngineRecorder *createRecorder(QObject *parent) override;
    MediaEngineCamera *createCamera(QObject *parent) override;
    qint64 now() const override { return clock; }
    int interval(int ms) const override { return ms / divisor; }

    // Moves the clock and every recording (voice and camera) on by ms.
    void advance(qint64 ms);

    qint64 clock = 1000000;
    QList<QPointer<ScriptedPlayer>> players;
    QList<bool> sounds;
    QList<QPointer<ScriptedRecorder>> recorders;
    // Called with every recorder as it is made (recorders are made on
    // first use), so a test can script one before it records.
    std::function<void(ScriptedRecorder *)> onRecorder;
    int divisor = 100;
    // Whether the cameras made from now on find a device.
    bool cameraPresent = true;
    QList<QPointer<ScriptedCamera>> cameras;
};
