#pragma once
// Where the main window sends its notifications: a tray balloon and a
// request for window attention. The program sets no port and the main
// window then uses its tray icon and QApplication::alert itself; tests set
// one to see what would have been shown.

#include <QIcon>
#include <QString>

class QWidget;

class NotifyPort {
public:
    virtual ~NotifyPort() = default;

    // A balloon with a title, a text and an icon; target is what a click on
    // it opens (a chat id, "story:" + user id or "storyc:" + story id).
    virtual void balloon(const QString &title, const QString &text, const QIcon &icon, const QString &target) = 0;
    // Window attention for the widget's window, until it is activated.
    virtual void alert(QWidget *widget) = 0;

    // The port in use, or null when none is set.
    static NotifyPort *instance() { return s_instance; }
    // Sets the port (null: none). The caller keeps ownership.
    static void setInstance(NotifyPort *port) { s_instance = port; }

private:
    static inline NotifyPort *s_instance = nullptr;
};
