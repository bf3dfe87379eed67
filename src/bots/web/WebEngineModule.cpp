// The web engine module (tarvweb): the mini apps' shared profile, their
// pages and views, and the bridge's relay. It knows nothing of the client
// beyond WebModule.h: what a message means and where links go is the
// client's to decide.

#include "bots/WebModule.h"

#include <QApplication>
#include <QChildEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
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

// The origin a bridge may belong to: an https page's, else none.
QString bridgeOrigin(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? webmodule::originOf(url) : QString();
}

// What the relay's own world calls to hand the page one host event.
constexpr char kDeliver[] = "tarvDeliver";

// The relay: in a world of its own in the main frame, on the bridge's origin
// only, it takes each message the page's script dispatches and hands it over
// the web channel, whose transport exists in that world alone, with whether
// the page posted it during a user's gesture. Messages that come before the
// channel is ready wait for it. It also hands the page's side the host's
// events: one DOM event, whose listeners run at once, so that what the page
// posts in answer to a pressed control is known to come from that press.
QString relayScript(const QString &origin)
{
    static const QString client = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return client
        + QStringLiteral("\n(function () { if (location.origin !== %1 || typeof qt === 'undefined') return; "
                         "var bridge = null, waiting = [], turn = false; "
                         "function activated() { return turn || !!(navigator.userActivation && "
                         "navigator.userActivation.isActive); } "
                         "document.addEventListener(%2, function (e) { "
                         "if (typeof e.detail !== 'string') return; "
                         "var m = [e.detail, activated()]; "
                         "if (bridge) bridge.post(m[0], m[1]); else waiting.push(m); }); "
                         "window[%3] = function (text, gesture) { turn = gesture === true; "
                         "try { document.dispatchEvent(new CustomEvent(%4, { detail: text })); } "
                         "finally { turn = false; } }; "
                         "new QWebChannel(qt.webChannelTransport, function (channel) { "
                         "bridge = channel.objects.bridge; waiting.forEach(function (m) { bridge.post(m[0], m[1]); }); "
                         "waiting = []; }); })();")
              .arg(jsString(origin), jsString(QString::fromLatin1(webmodule::kBridgeEvent)),
                  jsString(QString::fromLatin1(kDeliver)), jsString(QString::fromLatin1(webmodule::kHostEvent)));
}

// The client's side of the bridge, on the bridge's origin only.
QString pageScript(const QString &origin, const QString &script)
{
    return QStringLiteral("(function () { if (location.origin !== %1) return;\n%2\n})();")
        .arg(jsString(origin), script);
}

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

// A mini app's page. Its console is no way to the client; it is neither
// logged nor passed on. It keeps the bridge's origin, which moves with the
// server's redirects of the first load and with nothing else.
class BridgePage : public QWebEnginePage {
public:
    BridgePage(QWebEngineProfile *profile, QObject *parent, const QUrl &launch, const QString &script)
        : QWebEnginePage(profile, parent)
        , m_script(script)
    {
        setOrigin(bridgeOrigin(launch));
        connect(this, &QWebEnginePage::loadFinished, this, [this] { m_landed = true; });
    }

    QString origin() const { return m_origin; }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }

    // Runs in the browser before a request is made, for the launch and for
    // each redirect the server answers it with: the scripts for the new
    // origin are in place before its document exists. The first navigation
    // of any other kind (a link, a script, a form, a reload) ends the launch.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && !m_landed) {
            if (type == NavigationTypeRedirect)
                setOrigin(bridgeOrigin(url));
            else if (type != NavigationTypeTyped)
                m_landed = true;
        }
        return true;
    }

private:
    void setOrigin(const QString &origin)
    {
        // A launch that passed through a page off https may have been sent
        // anywhere by whoever sat on the way: it gets no bridge, wherever it
        // goes next.
        if (m_placed && (origin == m_origin || m_origin.isEmpty()))
            return;
        m_origin = origin;
        m_placed = true;
        for (const char *name : {"tarv-relay", "tarv-bridge"}) {
            for (const QWebEngineScript &old : scripts().find(QString::fromLatin1(name)))
                scripts().remove(old);
        }
        // No origin, no bridge: nothing of it enters any page.
        if (origin.isEmpty())
            return;
        scripts().insert(
            mainFrameScript(QStringLiteral("tarv-relay"), QWebEngineScript::ApplicationWorld, relayScript(origin)));
        scripts().insert(
            mainFrameScript(QStringLiteral("tarv-bridge"), QWebEngineScript::MainWorld, pageScript(origin, m_script)));
    }

    QString m_script;
    QString m_origin;
    bool m_placed = false;
    bool m_landed = false;
};

// The one object on a page's web channel. Only the relay reaches it; what
// it hears counts while the main frame is on the bridge's origin, so a
// message still in flight when the frame has left for another site is
// dropped.
class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(BridgePage *page, std::function<void(const QString &, bool)> message)
        : QObject(page)
        , m_page(page)
        , m_message(std::move(message))
    {
    }

    Q_INVOKABLE void post(const QString &message, bool activated)
    {
        const QString origin = m_page->origin();
        if (m_message && !origin.isEmpty() && webmodule::originOf(m_page->url()) == origin)
            m_message(message, activated);
    }

private:
    BridgePage *m_page;
    std::function<void(const QString &, bool)> m_message;
};

// Tells of the user's gestures in a view: a mouse button or Return, Enter or
// Space pressed on the widget that takes the page's input, whichever the
// engine makes it.
class GestureWatch : public QObject {
public:
    GestureWatch(QWidget *view, std::function<void()> gesture)
        : QObject(view)
        , m_gesture(std::move(gesture))
    {
        view->installEventFilter(this);
        for (QWidget *child : view->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                w->installEventFilter(this);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            told();
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat()
                && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space))
                told();
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void told()
    {
        if (m_gesture)
            m_gesture();
    }

    std::function<void()> m_gesture;
};

QWidget *open(QWidget *parent, const webmodule::Page &spec, const QUrl &url)
{
    auto *view = new QWebEngineView(parent);
    auto *page = new BridgePage(webProfile(), view, spec.origin, spec.script);
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("bridge"), new Bridge(page, spec.message));
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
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
    new GestureWatch(view, spec.gesture);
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

void send(QWidget *widget, const QString &event, const QString &data, bool gesture)
{
    auto *view = qobject_cast<QWebEngineView *>(widget);
    if (!view)
        return;
    // Only the relay of a page on the bridge's origin has the function; the
    // text reaches the page's side as it stands, parsed there.
    const QString text = QStringLiteral("[") + jsString(event) + QLatin1Char(',') + data + QLatin1Char(']');
    view->page()->runJavaScript(QStringLiteral("typeof window[%1] === 'function' && window[%1](%2, %3);")
                                    .arg(jsString(QString::fromLatin1(kDeliver)), jsString(text),
                                        gesture ? QStringLiteral("true") : QStringLiteral("false")),
        QWebEngineScript::ApplicationWorld);
}

QString origin(QWidget *widget)
{
    auto *view = qobject_cast<QWebEngineView *>(widget);
    auto *page = view ? dynamic_cast<BridgePage *>(view->page()) : nullptr;
    return page ? page->origin() : QString();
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
    static const webmodule::Exports exports{webmodule::kVersion, &open, &run, &send, &origin, &release, &liveObjects};
    return &exports;
}

#include "WebEngineModule.moc"
