#pragma once
// The program's media engine. Qt Multimedia and what it pulls in (PulseAudio,
// the codec libraries) live in the media module (tarvmedia): linked into the
// program they would load at every start, before main, for players most
// starts never use. Players are made at once and load the module when first
// given something to play; recorders, cameras and sounds load it when made.

#include "media/MediaEngine.h"

#include <QElapsedTimer>

class MediaEngineDeferred : public MediaEngine {
public:
    MediaEngineDeferred();

    MediaEnginePlayer *createPlayer(bool sound, QObject *parent) override;
    MediaEngineRecorder *createRecorder(QObject *parent) override;
    MediaEngineCamera *createCamera(QObject *parent) override;
    MediaEngineSound *createSound(QObject *parent) override;
    qint64 now() const override;

    // The module's engine, loaded on the first call from the program's own
    // folder; nullptr when it is missing or of another version, and error
    // then says so in words for the user.
    static MediaEngine *module(QString *error = nullptr);
    // Whether the module has been loaded by now, without loading it.
    static bool loaded();

private:
    QElapsedTimer m_clock;
};
