#pragma once
// How the window's pictures reach the X server. Qt hands them over in shared
// memory, and before painting over a part it has just handed over it waits
// for the server to say it is done reading: a round trip that wakes the
// program's threads twice more on every frame of an animation (the avatar
// rings turn twenty times a second). Sent over the connection instead, a
// frame costs one wake-up; a whole window's picture then costs a copy more,
// about a millisecond for a screen of 1920x1200, which on larger screens
// would slow scrolling. So on an X display whose screen is at most that
// large the program asks Qt for the connection, unless the user's
// environment already says which to use.

#include <QByteArray>

namespace windowimages {

// The largest screen (all monitors together) sent over the connection.
constexpr qint64 kMaxPixels = 1920LL * 1200;

// Whether to send pictures over the connection: Qt's X11 platform is used
// (`platform` is QT_QPA_PLATFORM, empty when unset), the user has not set
// QT_XCB_NO_MITSHM and the screen's pixels (0 when unknown) are few enough.
bool overConnection(const QByteArray &platform, bool userDecided, qint64 screenPixels);

// The pixels of the X display's default screen named by DISPLAY, 0 when
// there is none or it cannot be reached.
qint64 screenPixels();

// Before the application object is made: decides and, when it is to be the
// connection, sets QT_XCB_NO_MITSHM. Returns whether it set it. In a Wayland
// session it asks no X display unless QT_QPA_PLATFORM names xcb.
bool choose();

// After the application object is made: takes the variable set by choose()
// out of the environment again, so programs started from here (a file
// opened in another program) do not inherit it, and closes the connection
// choose() held to the display (an X server left without clients resets,
// and Qt connecting meanwhile would fail).
void forget(bool set);

} // namespace windowimages
