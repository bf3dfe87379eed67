#include "bots/WebSandbox.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

namespace websandbox {

namespace {

bool kernelSaysNo = false;

} // namespace

bool disabledByUser()
{
    static const bool off = qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1";
    return off;
}

void record(bool kernelForbids)
{
    kernelSaysNo = kernelForbids;
    if (disabledByUser()) {
        std::fprintf(stderr,
            "tarvelo: warning: QTWEBENGINE_DISABLE_SANDBOX=1, mini apps run without the web engine's sandbox\n");
        std::fflush(stderr);
    }
}

bool usable() { return disabledByUser() || (!kernelSaysNo && geteuid() != 0); }

} // namespace websandbox
