#include "media/MediaEngine.h"

#include "core/Api.h"
#include "media/MediaEngineCamera.h"
#include "media/MediaEngineDeferred.h"
#include "media/MediaEnginePlayer.h"
#include "media/MediaEngineRecorder.h"
#include "media/MediaEngineSound.h"

#include <QUrl>

namespace {

MediaEngine *&installed()
{
    static MediaEngine *engine = nullptr;
    return engine;
}

} // namespace

MediaEngine::~MediaEngine() = default;

// The interfaces' out-of-line parts are all in this file, which every program
// that makes an engine links: the media module subclasses them and takes
// them from the program, which may use none of them itself.
MediaEnginePlayer::~MediaEnginePlayer() = default;
MediaEngineRecorder::~MediaEngineRecorder() = default;
MediaEngineCamera::~MediaEngineCamera() = default;
MediaEngineSound::~MediaEngineSound() = default;

MediaEngine *MediaEngine::get()
{
    if (installed())
        return installed();
    static MediaEngine *program = new MediaEngineDeferred(); // deliberately leaked, like the services on it
    return program;
}

void MediaEngine::install(MediaEngine *engine) { installed() = engine; }

MediaEngineCamera *MediaEngine::createCamera(QObject *) { return nullptr; }

MediaEngineSound *MediaEngine::createSound(QObject *) { return nullptr; }

bool MediaEngine::allowed(const QString &fullUrl)
{
    const QUrl url(fullUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("http")) {
        // Api::base() is plain http only when tests point it at a loopback service.
        const QUrl base(Api::base());
        return base.scheme() == QLatin1String("http") && !url.host().isEmpty() && url.host() == base.host()
            && url.port(80) == base.port(80);
    }
    if (url.isLocalFile()) {
        const QString local = url.toLocalFile();
        return !local.isEmpty() && QUrl(Api::media(local)).isLocalFile();
    }
    return false;
}
