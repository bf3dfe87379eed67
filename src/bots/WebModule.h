#pragma once
// The embedded web engine lives in a module of its own (tarvweb), which the
// client loads when the first mini app opens. Linked into the program, the
// engine's libraries would load and its shared OpenGL context would be made
// at every start, for a window most sessions never open.
//
// This header is all the module and the client share: Qt types only.

#include <QColor>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

namespace webmodule {

// Raised whenever Exports changes; a module of another version is refused.
constexpr int kVersion = 1;

// What the client gives a page when it opens it.
struct Page {
    QString script; // run in the main frame at document creation
    QColor background;
    // Every console line of every frame, with the page's URL at that moment:
    // the client decides which lines count.
    std::function<void(const QString &line, const QUrl &pageUrl)> console;
    // A script asked for a new window for this URL.
    std::function<void(const QUrl &)> newWindow;
    // The page asked to close its window.
    std::function<void()> closeRequested;
    // The main frame finished loading, or failed to.
    std::function<void(bool ok)> loaded;
};

struct Exports {
    int version = 0;
    // A view of the page in parent, loading url; refused permissions, no
    // context menu. Its page goes with the view through release().
    QWidget *(*open)(QWidget *parent, const Page &page, const QUrl &url) = nullptr;
    // Runs script in the view's main frame; done (may be empty) gets the result.
    void (*run)(QWidget *view, const QString &script, const std::function<void(const QVariant &)> &done) = nullptr;
    // Deletes the view and then its page, before the shared profile goes.
    void (*release)(QWidget *view) = nullptr;
    // Web engine objects alive (profiles and pages), for the checks of tests.
    int (*liveObjects)() = nullptr;
};

// The module's exports, loaded on the first call; null when the module is
// missing or of another version (error then says why).
const Exports *exports(QString *error = nullptr);

// Whether the module has been loaded by now, without loading it.
bool loaded();

} // namespace webmodule

// The module's one entry point.
extern "C" const webmodule::Exports *tarv_web_exports();
