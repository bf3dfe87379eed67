#pragma once
// The look's application-wide event filters (menus, standard dialogs, popup
// corners) go in once, and only once a widget application exists: Theme::get
// asks again until one does.

#include <QApplication>

namespace look {

// Installs a Filter, parented to the application, the first time this is
// called with a QApplication in place; true once it is in. `now` is set
// true on the one call that installed it, for the caller's other first steps.
template <typename Filter> bool installAppFilter(bool *now = nullptr)
{
    static bool done = false;
    if (now)
        *now = false;
    if (done)
        return true;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    done = true;
    qApp->installEventFilter(new Filter(qApp));
    if (now)
        *now = true;
    return true;
}

} // namespace look
