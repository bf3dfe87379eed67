#pragma once
// A media engine whose clock the test moves and whose timers run a
// hundredth of their real length.

#include "media/MediaEngine.h"

#include <QList>
#include <QPointer>

#include "ScriptedPlayer.h"
#include "ScriptedRecorder.h"

class ScriptedEngine : public MediaEngine {
public:
    MediaEnginePlayer *createPlayer(bool sound, QObject *parent) override;
    MediaEngineRecorder *createRecorder(QObject *parent) override;
    qint64 now() const override { return clock; }
    int interval(int ms) const override { return ms / 100; }

    // Moves the clock and every recording on by ms.
    void advance(qint64 ms);

    qint64 clock = 1000000;
    QList<QPointer<ScriptedPlayer>> players;
    QList<bool> sounds;
    QList<QPointer<ScriptedRecorder>> recorders;
};
