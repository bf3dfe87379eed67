// The mini app's page through the web engine module: the page's side of the
// bridge, its messages and the host-to-page events.

#include "bots/MiniApp.h"

#include "bots/WebModule.h"
#include "look/Theme.h"

#include <QApplication>
#include <QDesktopServices>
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

// The page's side of the bridge, in the main frame of the launch origin
// only: postEvent hands {"eventType", "eventData"} to the module's relay,
// which alone can reach the client. The page sees nothing else of it.
QString bridgeScript(const QString &origin)
{
    return QStringLiteral("(function () { if (location.origin !== %1) return; window.TelegramWebviewProxy = { "
                          "postEvent: function (t, d) { var data = null; try { data = d ? JSON.parse(d) : null; } "
                          "catch (e) {} document.dispatchEvent(new CustomEvent(%2, { detail: "
                          "JSON.stringify({ eventType: t, eventData: data }) })); } }; })();")
        .arg(jsonText(origin), jsonText(QString::fromLatin1(webmodule::kBridgeEvent)));
}

} // namespace

void MiniApp::onMessage(const QString &message)
{
    const QJsonObject event = QJsonDocument::fromJson(message.toUtf8()).object();
    onEvent(event.value(QLatin1String("eventType")).toString(), event.value(QLatin1String("eventData")).toObject());
}

void MiniApp::load(const QString &url)
{
    const QUrl launch(url, QUrl::TolerantMode);
    launchOrigin = webmodule::originOf(launch);
    QString error;
    const webmodule::Exports *engine = webmodule::exports(&error);
    if (!engine) {
        loadingLabel->setText(error);
        return;
    }
    QPointer<MiniApp> self(this);
    webmodule::Page page;
    page.origin = launch;
    page.script = bridgeScript(launchOrigin);
    page.background = Theme::get()->background;
    page.message = [self](const QString &message) {
        if (self)
            self->onMessage(message);
    };
    // A new window goes to the desktop's browser like a link, only when the
    // user asked for it (a script's own window.open is refused) and only
    // over https.
    page.newWindow = [](const QUrl &target, bool userInitiated) {
        if (userInitiated && target.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(target);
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

void MiniApp::send(const QString &event, const QJsonValue &data)
{
    const webmodule::Exports *engine = web->view ? webmodule::exports() : nullptr;
    if (!engine)
        return;
    // Only a page of the launch origin hears the window: the check runs in
    // the page that is there when the script does.
    engine->run(web->view.data(),
        QStringLiteral("location.origin === %1 && window.Telegram && window.Telegram.WebView && "
                       "window.Telegram.WebView.receiveEvent(%2, %3);")
            .arg(jsonText(launchOrigin), jsonText(event), jsonText(data)),
        {});
}
