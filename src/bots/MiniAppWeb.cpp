// The mini app's page through the web engine module: the page's side of the
// bridge, its messages and the host-to-page events.

#include "bots/MiniApp.h"

#include "bots/WebModule.h"
#include "look/Theme.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>

namespace {

// A JSON value as text; a scalar too, which QJsonDocument cannot write alone.
QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The page's side of the bridge, which the web engine module runs in the
// main frame of the bridge's origin only: postEvent hands {"eventType",
// "eventData"} to the module's relay, which alone can reach the client, and
// the host's events the relay hands back go to the page's receiveEvent. The
// page sees nothing else of it.
QString bridgeScript()
{
    return QStringLiteral("window.TelegramWebviewProxy = { postEvent: function (t, d) { var data = null; "
                          "try { data = d ? JSON.parse(d) : null; } catch (e) {} "
                          "document.dispatchEvent(new CustomEvent(%1, { detail: "
                          "JSON.stringify({ eventType: t, eventData: data }) })); } }; "
                          "document.addEventListener(%2, function (e) { var m = null; "
                          "try { m = JSON.parse(e.detail); } catch (x) { return; } "
                          "var w = window.Telegram && window.Telegram.WebView; "
                          "if (Array.isArray(m) && w && typeof w.receiveEvent === 'function') "
                          "w.receiveEvent(m[0], m[1]); });")
        .arg(jsonText(QString::fromLatin1(webmodule::kBridgeEvent)),
            jsonText(QString::fromLatin1(webmodule::kHostEvent)));
}

} // namespace

void MiniApp::onMessage(const QString &message, bool activated)
{
    const QJsonObject event = QJsonDocument::fromJson(message.toUtf8()).object();
    onEvent(event.value(QLatin1String("eventType")).toString(), event.value(QLatin1String("eventData")).toObject(),
        activated);
}

void MiniApp::load(const QString &url)
{
    const QUrl launch(url, QUrl::TolerantMode);
    QString error;
    const webmodule::Exports *engine = webmodule::exports(&error);
    if (!engine) {
        loadingLabel->setText(error);
        return;
    }
    QPointer<MiniApp> self(this);
    webmodule::Page page;
    page.origin = launch;
    page.script = bridgeScript();
    page.background = Theme::get()->background;
    page.message = [self](const QString &message, bool activated) {
        if (self)
            self->onMessage(message, activated);
    };
    page.gesture = [self] {
        if (self)
            self->gesture = true;
    };
    // A new window goes to the desktop's browser like a link, only when the
    // user asked for it (a script's own window.open is refused), only over
    // https, and out of the same one-per-gesture allowance as links.
    page.newWindow = [self](const QUrl &target, bool userInitiated) {
        if (self && target.scheme() == QLatin1String("https"))
            self->openOutside(target, userInitiated);
    };
    page.closeRequested = [self] {
        if (self)
            self->close();
    };
    page.loaded = [self](bool ok) {
        if (self)
            emit self->loaded(ok);
    };

    QWidget *view = engine->open(webArea, page, launch);
    webArea->layout()->setContentsMargins(0, 0, 0, 0);
    webArea->layout()->addWidget(view);
    loadingLabel->hide();
    web->view = view;

    // The shared profile goes with the application object: no page may
    // outlive it, so the view and its page go first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [w = web, engine] {
        if (w->view)
            engine->release(w->view.data());
    });
}

void MiniApp::send(const QString &event, const QJsonValue &data, bool pressed)
{
    const webmodule::Exports *engine = web->view ? webmodule::exports() : nullptr;
    if (!engine)
        return;
    // Only a page of the bridge's origin hears the window: the relay that
    // delivers it exists in no other.
    engine->send(web->view.data(), event, jsonText(data), pressed);
}
