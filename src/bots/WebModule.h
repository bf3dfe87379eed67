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
constexpr int kVersion = 3;

// The event the page's side of the bridge dispatches on its document, with
// one message (a string) as its detail, for the module's relay to carry.
inline constexpr char kBridgeEvent[] = "tarv-bridge";
// The event the relay dispatches on the page's document to hand the page's
// side one host event: its detail is the JSON text [name, data].
inline constexpr char kHostEvent[] = "tarv-host";

// A URL's origin as a page's script reads location.origin: the scheme, the
// host and the port unless it is the scheme's own.
inline QString originOf(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    QString out = url.scheme() + QStringLiteral("://")
        + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    const int port = url.port();
    const int own = url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1;
    if (port != -1 && port != own)
        out += QLatin1Char(':') + QString::number(port);
    return out;
}

// What the client gives a page when it opens it.
//
// The bridge belongs to one origin and one frame: the page's main frame while
// it shows a page of that origin. That origin is where the first load lands:
// the launch URL's, or that of the last redirect the server answered the
// launch with (a bare domain sent on to "www.", a short link), decided before
// any script of the page runs; a page that script or a link leads to later
// does not move it. An https origin only: a launch redirected to anything
// else, or through anything else on the way, gets no bridge at all.
//
// script runs there alone (the module checks the origin), in the page's own
// world, and hands each message to kBridgeEvent, and each kHostEvent to the
// page. The relay that carries messages to the client and host events to the
// page runs in a world of its own, which no page script (of any frame) can
// enter, and its messages count only while the main frame is still on the
// origin. No frame but that one can reach the client, whatever it knows.
struct Page {
    QUrl origin; // the launch URL: scheme, host and port count
    QString script;
    QColor background;
    // One message of the bridge, as the page's script gave it. activated is
    // true when the page posted it during a user's gesture as the engine
    // counts one (the main frame's transient user activation, which a page
    // cannot make up), or while handling a host event sent as one.
    std::function<void(const QString &message, bool activated)> message;
    // The user pressed a mouse button, or Return, Enter or Space, in the view.
    std::function<void()> gesture;
    // The page asked for a new window for this URL; userInitiated is true
    // only when a click or key of the user's led to it.
    std::function<void(const QUrl &, bool userInitiated)> newWindow;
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
    // Runs script in the view's main frame, in the page's own world; done
    // (may be empty) gets the result.
    void (*run)(QWidget *view, const QString &script, const std::function<void(const QVariant &)> &done) = nullptr;
    // Hands the page's side one host event (data as JSON text) through the
    // relay, on the bridge's origin only; with gesture, what the page posts
    // while handling it is activated (the user pressed a control of the
    // window for it).
    void (*send)(QWidget *view, const QString &event, const QString &data, bool gesture) = nullptr;
    // The origin the view's bridge belongs to now (empty: none).
    QString (*origin)(QWidget *view) = nullptr;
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
