// Session start and end, default geometry, and what closing and the
// window's state changes do.

#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>

#include "bots/MiniApp.h"
#include "chat/ChatPane.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/ModalCard.h"
#include "look/Prefs.h"
#include "look/WindowFrame.h"
#include "music/Music.h"
#include "shell/LoginView.h"
#include "stories/Stories.h"
#include "stories/StoryComposer.h"
#include "stories/StoryViewer.h"

namespace {

const QString kGeometry = QStringLiteral("windowGeometry");
const QString kSplit = QStringLiteral("splitState");

// A member of the push settings as a flag: anything but a boolean counts as on.
bool onUnlessFalse(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : true;
}

} // namespace

bool MainWindow::signedIn()
{
    const Session *s = Session::get();
    return !s->access.isEmpty() && !s->refresh.isEmpty();
}

void MainWindow::showMain()
{
    pages->setCurrentWidget(mainPage);
    Store *store = Store::get();
    store->loadMe();
    store->ensureChats();
    store->loadContactNames();
    store->loadFolders();
    story::Feed::get()->load();
    Hub::get()->start();
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/stories/push"), QJsonObject(), [](const Reply &r) {
        if (!r.ok())
            return;
        QJsonObject const o = r.data().toObject();
        prefs::setFlag("notifyStories", onUnlessFalse(o, QStringLiteral("on")));
        prefs::setFlag("notifyStoryComments", onUnlessFalse(o, QStringLiteral("comments")));
    });
    // Once for the window's life: every reopen calls showMain again, and a
    // second connection would load everything twice per reconnection.
    if (!m_hubHooked) {
        m_hubHooked = true;
        connect(Hub::get(), &Hub::stateChanged, this, [](bool live) {
            if (!live)
                return;
            Store::get()->loadChats();
            Store::get()->loadContactNames();
        });
    }
}

void MainWindow::showLogin()
{
    pages->setCurrentWidget(login());
    loginView->begin();
}

void MainWindow::reopen()
{
    const QList<ModalCard *> cards = findChildren<ModalCard *>(QString(), Qt::FindDirectChildrenOnly);
    for (ModalCard *card : cards)
        card->close();
    // The story viewer is no modal card, but shows the previous account's stories.
    for (StoryViewer *viewer : findChildren<StoryViewer *>(QString(), Qt::FindDirectChildrenOnly))
        viewer->close();
    // Nor is the composer; left open it could publish under the next account.
    for (StoryComposer *composer : findChildren<StoryComposer *>(QString(), Qt::FindDirectChildrenOnly))
        composer->close();
    // Nor are mini apps, windows of their own: the next account's token
    // would carry their data to the previous account's chat.
    MiniApp::closeAll();
    Hub::get()->stop();
    Store::get()->clear();
    // The next account's feed may fail to load: the previous account's
    // stories must not stay on screen meanwhile.
    story::Feed::get()->clear();
    // The previous account's tracks must neither play on nor stay queued;
    // stopping also hides the bar and the floating window.
    music::Player::get()->stop();
    music::Account::get()->reset();
    if (chatPane) {
        chatPane->open(QString());
        chatPane->forgetAccount();
    }
    if (loginView) {
        loginView->returnName.clear();
        loginView->update();
    }
    if (signedIn())
        showMain();
    else
        showLogin();
}

QRect MainWindow::defaultPlacement(const QRect &available)
{
    const int W = available.width();
    const int H = available.height();
    const int w = qMin(W, qBound(760, 7 * W / 10, 1600));
    const int h = qMin(H, qBound(520, 8 * H / 10, 1100));
    const int cx = (available.left() + available.right()) / 2;
    const int cy = (available.top() + available.bottom()) / 2;
    return {cx - w / 2, cy - h / 2, w, h};
}

QList<int> MainWindow::defaultSplit(int width)
{
    const int left = 3 * width <= 2999 ? 300 : qMin(3 * width / 10, 420);
    return {left, qMax(width - left, 400)};
}

void MainWindow::placeByScreen()
{
    QScreen *s = screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect r = defaultPlacement(s->availableGeometry());
    resize(r.size());
    move(r.topLeft());
}

void MainWindow::restoreGeometryAndSplit()
{
    QSettings settings;
    const QByteArray geometry = settings.value(kGeometry).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        placeByScreen();
    // The layouts have not run yet: give the splitter the width it will
    // have, or it fits the sizes into its default width and keeps that.
    splitter->resize(width(), splitter->height());
    if (!splitter->restoreState(settings.value(kSplit).toByteArray()))
        splitter->setSizes(defaultSplit(width()));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    {
        QSettings settings;
        settings.setValue(kGeometry, saveGeometry());
        settings.setValue(kSplit, splitter->saveState());
    }
    if (!quitting && ensureTray()->isVisible() && signedIn() && prefs::flag("trayOnClose", true)) {
        // Without a tray to come back from, a hidden window would be lost:
        // minimise instead.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            hide();
        else
            showMinimized();
        updateFloating();
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    const bool stateChange = event->type() == QEvent::WindowStateChange;
    const bool activation = event->type() == QEvent::ActivationChange;
    if (stateChange || activation)
        titleBar->update();
    if (stateChange)
        QTimer::singleShot(0, this, &MainWindow::updateFloating);
    if (activation && isActiveWindow() && chatPane && !chatPane->openChatId.isEmpty())
        Store::get()->markRead(chatPane->openChatId);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window made anew (first show, or recreated) got the title from the
    // platform's own formatting.
    pushExactTitle();
    if (shownOnce)
        return;
    shownOnce = true;
    frame::refresh(this);
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (frame::nativeEvent(this, titleBar, message, result))
        return true;
    return QMainWindow::nativeEvent(eventType, message, result);
}
