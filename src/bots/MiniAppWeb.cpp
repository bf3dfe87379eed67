// The mini app's page through the web engine module: the injected bridge
// script, the page-to-host console lines and the host-to-page events.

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

// Begins every page-to-host line; the window's token follows it.
const QString kBridgeMark = QChar(0x0001) + QStringLiteral("tarv-webapp:");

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

// The bridge: postEvent writes one debug console line, the mark, the
// window's token, then {"eventType", "eventData"}. It runs in the main frame
// only (the token differs per window).
QString bridgeScript(const QString &token)
{
    return QStringLiteral("(function () { var log = console.debug.bind(console); window.TelegramWebviewProxy = { "
                          "postEvent: function (t, d) { var data = null; try { data = d ? JSON.parse(d) : null; } "
                          "catch (e) {} log(%1 + JSON.stringify({ eventType: t, eventData: data })); } }; })();")
        .arg(jsonText(kBridgeMark + token));
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(443) == b.port(443);
}

} // namespace

void MiniApp::onConsole(const QString &line, const QUrl &pageUrl)
{
    // Console lines of every frame arrive here. A bridge line counts only
    // with this window's token, which only the script in the app's main
    // frame knows, and only while that frame is still on the launch origin.
    if (!line.startsWith(kBridgeMark))
        return;
    const QStringView rest = QStringView(line).mid(kBridgeMark.size());
    if (!rest.startsWith(token) || !sameOrigin(pageUrl, launchOrigin))
        return;
    const QJsonObject event = QJsonDocument::fromJson(rest.mid(token.size()).toUtf8()).object();
    onEvent(event.value(QLatin1String("eventType")).toString(), event.value(QLatin1String("eventData")).toObject());
}

void MiniApp::load(const QString &url)
{
    const QUrl launch(url, QUrl::TolerantMode);
    launchOrigin = launch.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    QString error;
    const webmodule::Exports *engine = webmodule::exports(&error);
    if (!engine) {
        loadingLabel->setText(error);
        return;
    }
    QPointer<MiniApp> self(this);
    webmodule::Page page;
    page.script = bridgeScript(token);
    page.background = Theme::get()->background;
    page.console = [self](const QString &line, const QUrl &pageUrl) {
        if (self)
            self->onConsole(line, pageUrl);
    };
    // A script may ask for a new window: only a web link reaches the desktop.
    page.newWindow = [](const QUrl &target) {
        if (target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("http"))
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
    engine->run(web->view.data(),
        QStringLiteral("window.Telegram && window.Telegram.WebView && window.Telegram.WebView.receiveEvent(%1, %2);")
            .arg(jsonText(event), jsonText(data)),
        {});
}
