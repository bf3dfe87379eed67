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

#ifdef TARV_HAVE_XCB
namespace {

// The probe's connection, held until Qt has its own: an X server with no
// other client resets itself when the last one leaves, and Qt connecting
// during that reset fails (Xvfb does this).
xcb_connection_t *&held()
{
    static xcb_connection_t *connection = nullptr;
    return connection;
}

// Connects to DISPLAY; null when there is none or it cannot be reached.
xcb_connection_t *connectToDisplay(int *number)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    xcb_connection_t *connection = xcb_connect(nullptr, number);
    if (connection && xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

qint64 pixelsOf(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0 && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? qint64(it.data->width_in_pixels) * it.data->height_in_pixels : 0;
}

} // namespace
#endif

qint64 screenPixels()
{
#ifdef TARV_HAVE_XCB
    int number = 0;
    xcb_connection_t *connection = connectToDisplay(&number);
    if (!connection)
        return 0;
    const qint64 pixels = pixelsOf(connection, number);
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
#ifdef TARV_HAVE_XCB
    int number = 0;
    xcb_connection_t *connection = connectToDisplay(&number);
    if (!connection)
        return false;
    forget(false); // a probe of an earlier call
    held() = connection;
    if (!overConnection(platform, userDecided, pixelsOf(connection, number)))
        return false;
    return qputenv(kVariable, "1");
#else
    return false;
#endif
}

void forget(bool set)
{
#ifdef TARV_HAVE_XCB
    if (held()) {
        xcb_disconnect(held());
        held() = nullptr;
    }
#endif
    if (set)
        qunsetenv(kVariable);
}

} // namespace windowimages
