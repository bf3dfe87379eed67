// The web engine module (tarvweb): the mini apps' shared profile, their
// pages and views, and the bridge's relay. It knows nothing of the client
// beyond WebModule.h: what a message means and where links go is the
// client's to decide.

#include "bots/WebModule.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <QStandardPaths>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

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

// A string as a JavaScript string literal.
QString jsString(const QString &text)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The relay: in a world of its own in the main frame, on the bridge's origin
// only, it takes each message the page's script dispatches and hands it over
// the web channel, whose transport exists in that world alone. Messages that
// come before the channel is ready wait for it.
QString relayScript(const QString &origin)
{
    static const QString client = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return client
        + QStringLiteral("\n(function () { if (location.origin !== %1 || typeof qt === 'undefined') return; "
                         "var bridge = null, waiting = []; "
                         "document.addEventListener(%2, function (e) { "
                         "if (typeof e.detail !== 'string') return; "
                         "if (bridge) bridge.post(e.detail); else waiting.push(e.detail); }); "
                         "new QWebChannel(qt.webChannelTransport, function (channel) { "
                         "bridge = channel.objects.bridge; waiting.forEach(function (m) { bridge.post(m); }); "
                         "waiting = []; }); })();")
              .arg(jsString(origin), jsString(QString::fromLatin1(webmodule::kBridgeEvent)));
}

// The page's console is no way to the client; it is neither logged nor
// passed on.
class QuietPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }
};

// The one object on a page's web channel. Only the relay reaches it; what
// it hears counts while the main frame is on the bridge's origin, so a
// message still in flight when the frame has left for another site is
// dropped.
class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(QWebEnginePage *page, const QString &origin, std::function<void(const QString &)> message)
        : QObject(page)
        , m_page(page)
        , m_origin(origin)
        , m_message(std::move(message))
    {
    }

    Q_INVOKABLE void post(const QString &message)
    {
        if (m_message && webmodule::originOf(m_page->url()) == m_origin)
            m_message(message);
    }

private:
    QWebEnginePage *m_page;
    QString m_origin;
    std::function<void(const QString &)> m_message;
};

QWebEngineScript mainFrameScript(const QString &name, quint32 world, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    return script;
}

QWidget *open(QWidget *parent, const webmodule::Page &spec, const QUrl &url)
{
    auto *view = new QWebEngineView(parent);
    auto *page = new QuietPage(webProfile(), view);
    const QString origin = webmodule::originOf(spec.origin);
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("bridge"), new Bridge(page, origin, spec.message));
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    page->scripts().insert(
        mainFrameScript(QStringLiteral("tarv-relay"), QWebEngineScript::ApplicationWorld, relayScript(origin)));
    page->scripts().insert(mainFrameScript(QStringLiteral("tarv-bridge"), QWebEngineScript::MainWorld, spec.script));
    page->setBackgroundColor(spec.background);
    // A script may ask for a new window; the request only ever reaches the
    // client, which decides whether the desktop opens it.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    QObject::connect(page, &QWebEnginePage::newWindowRequested, view,
        [f = spec.newWindow](QWebEngineNewWindowRequest &request) {
        if (f)
            f(request.requestedUrl(), request.isUserInitiated());
    });
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, [f = spec.closeRequested] {
        if (f)
            f();
    });
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
        [page](const QUrl &origin, QWebEnginePage::Feature feature) {
        page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
    });
    QObject::connect(view, &QWebEngineView::loadFinished, view, [f = spec.loaded](bool ok) {
        if (f)
            f(ok);
    });
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setPage(page);
    view->load(url);
    return view;
}

void run(QWidget *widget, const QString &script, const std::function<void(const QVariant &)> &done)
{
    auto *view = qobject_cast<QWebEngineView *>(widget);
    if (!view)
        return;
    if (done)
        view->page()->runJavaScript(script, QWebEngineScript::MainWorld, done);
    else
        view->page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

void release(QWidget *widget)
{
    auto *view = qobject_cast<QWebEngineView *>(widget);
    if (!view)
        return;
    // The page is the view's child, but the view must not outlive it by
    // even a moment with a dangling pointer: take the page out first.
    QWebEnginePage *page = view->page();
    page->setParent(nullptr);
    delete view;
    delete page;
}

int liveObjects()
{
    return int(qApp->findChildren<QWebEngineProfile *>().size() + qApp->findChildren<QWebEnginePage *>().size());
}

} // namespace

extern "C" Q_DECL_EXPORT const webmodule::Exports *tarv_web_exports()
{
    static const webmodule::Exports exports{webmodule::kVersion, &open, &run, &release, &liveObjects};
    return &exports;
}

#include "WebEngineModule.moc"
