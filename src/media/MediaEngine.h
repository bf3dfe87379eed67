#pragma once
// The media back end under the poster maker, the inline player, the voice
// recorder, the round-video recorder and the call tones: it makes their
// players, recorders, cameras and sounds and keeps their time. The program
// runs on Qt Multimedia, from a module loaded on first use; tests install a
// scripted engine whose clock and timers they control.

#include <QString>
#include <QtGlobal>

class MediaEngineCamera;
class MediaEnginePlayer;
class MediaEngineRecorder;
class MediaEngineSound;
class QObject;

class MediaEngine {
public:
    virtual ~MediaEngine();

    // Raised whenever this interface changes; the media module of another
    // version is refused.
    static constexpr int kModuleVersion = 1;

    // The engine the media services are built with: the one installed, else
    // the program's, which loads the media module when something is first
    // played or recorded.
    static MediaEngine *get();
    // Replaces the engine for services made afterwards; not owned. Tests only.
    static void install(MediaEngine *engine);

    // A player with a video sink, and with sound only when asked for.
    virtual MediaEnginePlayer *createPlayer(bool sound, QObject *parent) = 0;
    virtual MediaEngineRecorder *createRecorder(QObject *parent) = 0;
    // The default camera with the microphone; an engine that knows no
    // cameras gives nullptr, which reads as "no camera".
    virtual MediaEngineCamera *createCamera(QObject *parent);
    // A sound effect for the call tones; nullptr when the engine plays none.
    virtual MediaEngineSound *createSound(QObject *parent);
    // Milliseconds on a monotonic clock.
    virtual qint64 now() const = 0;
    // The interval a timer of the services really runs for the given one.
    virtual int interval(int ms) const { return ms; }

    // Whether a full media URL may be opened at all: https, plain http only
    // on the loopback test origin, and local files only when the client made
    // or the user picked them, so a reference from the service never reads a
    // local file or goes out unencrypted.
    static bool allowed(const QString &fullUrl);
};
