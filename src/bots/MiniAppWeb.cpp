// The mini app's page: the shared profile, the injected bridge script, the
// page-to-host console lines and the host-to-page events.

#include "bots/MiniApp.h"

#include "look/Theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QStandardPaths>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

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

QWebEngineProfile *webProfile()
{
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QStringLiteral("miniapps"), qApp);
        p->setPersistentStoragePath(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/webengine"));
        p->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        return p;
    }();
    return profile;
}

// The bridge: postEvent writes one debug console line, the mark, the
// window's token, then {"eventType", "eventData"}. It is installed on each
// page (the token differs per window), in the main frame only.
QWebEngineScript bridgeScript(const QString &token)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("tarv-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(
        QStringLiteral("(function () { var log = console.debug.bind(console); window.TelegramWebviewProxy = { "
                       "postEvent: function (t, d) { var data = null; try { data = d ? JSON.parse(d) : null; } "
                       "catch (e) {} log(%1 + JSON.stringify({ eventType: t, eventData: data })); } }; })();")
            .arg(jsonText(kBridgeMark + token)));
    return script;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(443) == b.port(443);
}

class BridgePage : public QWebEnginePage {
public:
    using Handler = std::function<void(const QJsonObject &)>;

    BridgePage(QWebEngineProfile *profile, QObject *parent, QString token, QUrl origin, Handler handler)
        : QWebEnginePage(profile, parent)
        , m_token(std::move(token))
        , m_origin(std::move(origin))
        , m_handler(std::move(handler))
    {
    }

protected:
    // Console lines of every frame arrive here. A bridge line counts only
    // with this window's token, which only the script in the app's main
    // frame knows, and only while that frame is still on the launch origin.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        if (!message.startsWith(kBridgeMark))
            return;
        const QStringView rest = QStringView(message).mid(kBridgeMark.size());
        if (!rest.startsWith(m_token) || !sameOrigin(url(), m_origin))
            return;
        m_handler(QJsonDocument::fromJson(rest.mid(m_token.size()).toUtf8()).object());
    }

private:
    QString m_token;
    QUrl m_origin;
    Handler m_handler;
};

} // namespace

void MiniApp::load(const QString &url)
{
    const QUrl launch(url, QUrl::TolerantMode);
    launchOrigin = launch.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    QPointer<MiniApp> self(this);
    auto *page = new BridgePage(webProfile(), this, token, launchOrigin, [self](const QJsonObject &event) {
        if (self)
            self->onEvent(
                event.value(QLatin1String("eventType")).toString(), event.value(QLatin1String("eventData")).toObject());
    });
    page->scripts().insert(bridgeScript(token));
    page->setBackgroundColor(Theme::get()->background);
    // A script may ask for a new window; the request only ever reaches the
    // desktop's handler, and only for a web link.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    connect(page, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest &request) {
        const QUrl target = request.requestedUrl();
        if (target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(target);
    });
    connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
        [page](const QUrl &origin, QWebEnginePage::Feature feature) {
        page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
    });

    auto *view = new QWebEngineView(webArea);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setPage(page);
    webArea->layout()->setContentsMargins(0, 0, 0, 0);
    webArea->layout()->addWidget(view);
    loadingLabel->hide();
    web->view = view;
    view->load(launch);

    // The shared profile goes with the application object: no page may
    // outlive it, so the view and then the page go first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [w = web] {
        if (!w->view)
            return;
        QWebEnginePage *p = w->view->page();
        delete w->view.data();
        w->view = nullptr;
        delete p;
    });
}

void MiniApp::send(const QString &event, const QJsonValue &data)
{
    if (!web->view)
        return;
    web->view->page()->runJavaScript(
        QStringLiteral("window.Telegram && window.Telegram.WebView && window.Telegram.WebView.receiveEvent(%1, %2);")
            .arg(jsonText(event), jsonText(data)),
        QWebEngineScript::MainWorld);
}
