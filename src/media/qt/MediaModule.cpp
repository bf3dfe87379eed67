// The media module's one entry point: the engine on Qt Multimedia, made once
// and kept for the process, like the services on it.

#include "media/MediaEngine.h"
#include "media/qt/MediaEngineQt.h"

extern "C" Q_DECL_EXPORT MediaEngine *tarv_media_engine(int version)
{
    if (version != MediaEngine::kModuleVersion)
        return nullptr;
    static MediaEngine *engine = new MediaEngineQt();
    return engine;
}
