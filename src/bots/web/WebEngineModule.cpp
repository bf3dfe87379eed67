// The web engine module (tarvweb): the mini apps' shared profile, their
// pages and views. It knows nothing of the client beyond WebModule.h: which
// console lines count and where links go is the client's to decide.

#include "bots/WebModule.h"

#include <QApplication>
#include <QLayout>
#include <QStandardPaths>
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

class ConsolePage : public QWebEnginePage {
public:
    ConsolePage(QWebEngineProfile *profile, QObject *parent, std::function<void(const QString &, const QUrl &)> console)
        : QWebEnginePage(profile, parent)
        , m_console(std::move(console))
    {
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        if (m_console)
            m_console(message, url());
    }

private:
    std::function<void(const QString &, const QUrl &)> m_console;
};

QWidget *open(QWidget *parent, const webmodule::Page &spec, const QUrl &url)
{
    auto *view = new QWebEngineView(parent);
    auto *page = new ConsolePage(webProfile(), view, spec.console);
    QWebEngineScript script;
    script.setName(QStringLiteral("tarv-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(spec.script);
    page->scripts().insert(script);
    page->setBackgroundColor(spec.background);
    // A script may ask for a new window; the request only ever reaches the
    // client, which decides whether the desktop opens it.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    QObject::connect(page, &QWebEnginePage::newWindowRequested, view,
        [f = spec.newWindow](QWebEngineNewWindowRequest &request) {
        if (f)
            f(request.requestedUrl());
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
