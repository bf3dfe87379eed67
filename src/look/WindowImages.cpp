#include "look/WindowImages.h"

#include <QtGlobal>

#ifdef TARV_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace windowimages {

namespace {
const char *const kVariable = "QT_XCB_NO_MITSHM";
} // namespace

bool overConnection(const QByteArray &platform, bool userDecided, qint64 screenPixels)
{
    if (userDecided || screenPixels <= 0 || screenPixels > kMaxPixels)
        return false;
    // "xcb", "xcb:option=..." or a list that starts with it.
    return platform.isEmpty() || platform.startsWith("xcb");
}

qint64 screenPixels()
{
#ifdef TARV_HAVE_XCB
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 0;
    int number = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &number);
    qint64 pixels = 0;
    if (connection && !xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; it.rem > 0 && i < number; ++i)
            xcb_screen_next(&it);
        if (it.rem > 0)
            pixels = qint64(it.data->width_in_pixels) * it.data->height_in_pixels;
    }
    if (connection)
        xcb_disconnect(connection);
    return pixels;
#else
    return 0;
#endif
}

bool choose()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool userDecided = qEnvironmentVariableIsSet(kVariable);
    // Ask the display only where the answer can matter.
    if (userDecided || !overConnection(platform, false, kMaxPixels))
        return false;
    // In a Wayland session Qt picks Wayland unless told otherwise, and a
    // connection to the X display could start Xwayland just to be asked.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (platform.isEmpty() && wayland)
        return false;
    if (!overConnection(platform, userDecided, screenPixels()))
        return false;
    return qputenv(kVariable, "1");
}

void forget(bool set)
{
    if (set)
        qunsetenv(kVariable);
}

} // namespace windowimages
