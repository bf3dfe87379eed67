// Construction of the main window: the widget tree and every connection
// between the panes and the services, made once, in a fixed order.

#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "calls/CallWindow.h"
#include "calls/GroupCallWindow.h"
#include "chat/ChatPane.h"
#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"
#include "media/Files.h"
#include "music/FloatingPlayer.h"
#include "music/Music.h"
#include "music/MusicPlayerViews.h"
#include "music/MusicView.h"
#include "settings/SettingsWindow.h"
#include "shell/ChatList.h"
#include "shell/FolderBar.h"
#include "shell/LoginView.h"
#include "shell/LogoBar.h"
#include "shell/SideTop.h"
#include "shell/PaneBlank.h"
#include "stories/Stories.h"
#include "stories/StoriesBar.h"
#include "stories/StoryComposer.h"
#include "stories/StoryViewer.h"
#include "update/UpdateViews.h"
#include "update/Updater.h"

namespace {

// Builds the window once, in the constructor: the side panel and the right-hand stack, then the
// connections between them, then the services, and last the choice between the main page and
// sign-in. The right-hand stack shows either the conversation side or the music view. The chat
// pane, the tray icon and the sign-in view are made on demand by pane(), ensureTray() and login(),
// which return the existing object on later calls; timers ask for the first two shortly after
// start. Until the chat pane exists, a blank widget holds its place.
constexpr int kPaneAfterStartMs = 1500;
constexpr int kTrayAfterStartMs = 1000;
constexpr int kSavedNoticeMs = 6000;

// Gives the owner a vertical layout without margins or gaps, so stacked parts touch each other.
// The layout belongs to the owner.
QVBoxLayout *column(QWidget *owner)
{
    auto *l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr)
{
    setWindowTitle(QStringLiteral("Тарвело"));
    loadWindowIcon();
    setMinimumSize(760, 520);

    auto *central = new QWidget(this);
    QVBoxLayout *centralLayout = column(central);
    titleBar = new TitleBar(central);
    titleBar->hide();
    pages = new QStackedWidget(central);
    centralLayout->addWidget(titleBar);
    centralLayout->addWidget(pages, 1);
    setCentralWidget(central);

    mainPage = new QWidget(pages);
    splitter = new QSplitter(Qt::Horizontal, mainPage);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    m_sidePanel = new QWidget(splitter);
    m_sidePanel->setMinimumWidth(280);

    buildSidePanel();
    buildRightSide();

    // Index 1 is the right side, which buildRightSide() adds second. It takes the extra width when
    // the window grows, and the side panel keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({360, 900});
    auto *pageLayout = new QVBoxLayout(mainPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(splitter);
    pages->addWidget(mainPage);

    // These come after both builders, because they connect widgets the builders create; connecting
    // from a null pointer makes no connection.
    connectSidePanel();
    connectOpening();
    connectFocus();
    // A card opened by any sheet over a main window asks that window.
    SettingsWindow::setOwner([](SettingsWindow *card) {
        // The hook captures no window but finds it through the card's parent, so a card whose
        // parent is not a main window is left unwired.
        if (auto *owner = qobject_cast<MainWindow *>(card->parentWidget()))
            owner->wireSettings(card);
    });

    // Called once by hand, since the signal reports only later theme changes.
    applyStyle();
    connect(Theme::get(), &Theme::changed, this, &MainWindow::applyStyle);

    connect(Updater::get(), &Updater::quitRequested, this, &MainWindow::quitForGood);
    connect(Updater::get(), &Updater::changed, this, [this] {
        Updater const *u = Updater::get();
        // The updater may report changes many times, but a required update opens its window once
        // for the life of this one. The flag is set before the opening, so a change reported
        // meanwhile does not open a second.
        if (m_requiredShown || u->state != Updater::Available || !u->offer.required)
            return;
        m_requiredShown = true;
        UpdateWindow::open(this);
    });
    QTimer::singleShot(5000, this, [] { Updater::get()->check(false); });
    // Made once the window and its chat list are on screen, so that the
    // first chat opened does not wait for it.
    QTimer::singleShot(kPaneAfterStartMs, this, [this] { pane(); });
    // With the window as context, these timers do nothing if it is destroyed before they fire.
    QTimer::singleShot(kTrayAfterStartMs, this, [this] { ensureTray(); });

    CallWindow::install();
    GroupCallWindow::install();

    // Has no parent, so it can stay on screen apart from this window; the destructor deletes it.
    floating = new FloatingPlayer();
    connect(floating, &FloatingPlayer::openAsked, this, [this] {
        raiseFromTray();
        rightStack->setCurrentWidget(musicView);
    });
    connect(floating, &FloatingPlayer::closeAsked, this, [this] {
        music::Player::get()->stop();
        // Set after the stop, so any refresh the stop itself caused ran without the flag; hence
        // the direct call to updateFloating() that follows.
        floatingDismissed = true;
        updateFloating();
    });
    connect(music::Player::get(), &music::Player::changed, this, &MainWindow::updateFloating);
    armCallHooks(QCoreApplication::arguments());

    connectNotify();
    connectServices();

    restoreGeometryAndSplit();
    armHooks(QCoreApplication::arguments());

    // The page is chosen last, so whatever it starts finds the panes and connections above in
    // place.
    if (signedIn())
        showMain();
    else
        showLogin();
}

// Only the sizes a window manager shows. Decoded on the pool: the first
// picture read waits for Qt's scan of its image plugins, and the window
// need not wait for its icon to be built and shown.
void MainWindow::loadWindowIcon()
{
    // The pool thread reads QImage, which may be used off the GUI thread; QPixmap may not, so the
    // conversion waits for the finished handler, which runs in the window's thread.
    auto *watcher = new QFutureWatcher<QList<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        QIcon icon;
        for (const QImage &image : watcher->result()) {
            // A picture that could not be read comes back null and is left out, so the icon still
            // works with the other one.
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        setWindowIcon(icon);
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    // The future is set after the connection is made, so that a quick finish is not missed.
    watcher->setFuture(QtConcurrent::run([] {
        return QList<QImage>{QImage(QStringLiteral(":/icon-64.png")), QImage(QStringLiteral(":/icon-128.png"))};
    }));
}

MainWindow::~MainWindow()
{
    // Closing the widget part below moves the keyboard about; the window's
    // own members are gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // A top-level window of its own, so no parent takes it along.
    delete floating;
}

// The order of the addWidget() calls is the order on screen, from top to bottom. Only the chat
// list has a stretch, so it takes the height the other parts leave.
void MainWindow::buildSidePanel()
{
    QVBoxLayout *side = column(m_sidePanel);

    sideTop = new SideTop(m_sidePanel);
    search = new QLineEdit(m_sidePanel);
    search->setPlaceholderText(QStringLiteral("Поиск"));
    search->setClearButtonEnabled(true);
    // Added with an empty icon, which paintLens fills in now and again on each theme change, since
    // the picture is made in a theme colour.
    QAction *lens = search->addAction(QIcon(), QLineEdit::LeadingPosition);
    const auto paintLens
        = [lens] { lens->setIcon(icons::icon(QStringLiteral("search"), Theme::get()->muted, QColor())); };
    paintLens();
    // The action is the context as well as the captured pointer, so the connection ends with it.
    connect(Theme::get(), &Theme::changed, lens, paintLens);

    folderBar = new FolderBar(m_sidePanel);
    chatList = new ChatList(m_sidePanel);
    side->addWidget(sideTop);

    storiesBar = new StoriesBar(m_sidePanel);
    // Shown unless the user has hidden it; the stories button in connectSidePanel() writes this
    // key.
    storiesBar->setVisible(QSettings().value(QStringLiteral("storiesOpen"), true).toBool());
    side->addWidget(storiesBar);
    connect(storiesBar, &StoriesBar::openUser, this, [this](const QString &userId) {
        StoryViewer::open(this, story::Feed::get()->users, userId, false, QString(), false);
    });
    connect(storiesBar, &StoriesBar::compose, this, [this] { StoryComposer::open(this); });

    auto *searchWrap = new QWidget(m_sidePanel);
    // The style sheet in applyStyle() finds the wrapper by this name.
    searchWrap->setObjectName(QStringLiteral("searchWrap"));
    auto *wrapLayout = new QVBoxLayout(searchWrap);
    wrapLayout->setContentsMargins(12, 0, 12, 6);
    wrapLayout->addWidget(search);
    side->addWidget(searchWrap);
    side->addWidget(folderBar);
    side->addWidget(chatList, 1);
    logoBar = new LogoBar(m_sidePanel);
    logoBar->setFixedHeight(56);
    // The bar reads the theme as it paints, so a repaint is enough. QWidget::update has several
    // overloads, and the one without arguments has to be named.
    connect(Theme::get(), &Theme::changed, logoBar, qOverload<>(&QWidget::update));
    side->addWidget(logoBar);
    updateBar = new UpdateBar(m_sidePanel);
    side->addWidget(updateBar);
}

void MainWindow::buildRightSide()
{
    m_rightSide = new QWidget(splitter);
    QVBoxLayout *right = column(m_rightSide);
    miniPlayer = new MiniPlayer(m_rightSide);
    rightStack = new QStackedWidget(m_rightSide);
    // Stands in for the conversation until pane() replaces it.
    paneBlank = new PaneBlank(rightStack);
    musicView = new MusicView(rightStack);
    rightStack->addWidget(paneBlank);
    rightStack->addWidget(musicView);
    rightStack->setCurrentWidget(paneBlank);
    right->addWidget(miniPlayer);
    right->addWidget(rightStack, 1);
    // Adding the side panel first fixes it at index 0, on the left.
    splitter->addWidget(m_sidePanel);
    splitter->addWidget(m_rightSide);

    connect(musicView, &MusicView::closed, this, &MainWindow::showChatSide);
    // The conversation opens through openDirect once people can be opened.
    connect(musicView, &MusicView::writeTo, this, [this](const QString &) { showChatSide(); });
    connect(miniPlayer, &MiniPlayer::openComposer, this, [this](const QString &userId) {
        rightStack->setCurrentWidget(musicView);
        musicView->openComposer(userId);
    });
}

// Returns the chat pane, building it on the first call. Whoever comes first, the start timer or a
// caller that needs it sooner, pays for it, and the rest get the same one.
ChatPane *MainWindow::pane()
{
    if (chatPane)
        return chatPane;
    chatPane = new ChatPane(rightStack);
    rightStack->insertWidget(0, chatPane);
    // The switch happens before the blank is removed; otherwise the stack would choose the next
    // page itself. If the music view is showing, it stays.
    if (rightStack->currentWidget() == paneBlank)
        rightStack->setCurrentWidget(chatPane);
    rightStack->removeWidget(paneBlank);
    paneBlank->deleteLater();
    // Cleared at once, as the deletion itself waits for the event loop. From here on
    // showChatSide() goes by the chat pane.
    paneBlank = nullptr;
    // Escape in the conversation clears the selection in the list.
    connect(chatPane, &ChatPane::closedByEsc, chatList, [this] { chatList->select(QString()); });
    // The chat id is read when the signal arrives, so it is that of the chat open at that moment.
    connect(chatPane, &ChatPane::infoAsked, this, [this] { showProfile(chatPane->baseChatId, QString()); });
    connect(chatPane, &ChatPane::profileAsked, this, [this](const QString &userId) { showProfile(QString(), userId); });
    return chatPane;
}

void MainWindow::showChatSide()
{
    // Does not build the pane: exactly one of the two pointers is set, and that one is shown. The
    // cast gives both branches a common type.
    rightStack->setCurrentWidget(chatPane ? static_cast<QWidget *>(chatPane) : paneBlank);
}

void MainWindow::connectSidePanel()
{
    connect(search, &QLineEdit::textChanged, chatList, &ChatList::setFilter);
    connect(folderBar, &FolderBar::picked, chatList, &ChatList::setFolder);
    connect(chatList, &ChatList::opened, this, &MainWindow::openChat);
    connect(chatList, &ChatList::openedMessage, this,
        [this](const QString &chatId, const QString &messageId, const QString &) { openChatAt(chatId, messageId); });
    connect(chatList, &ChatList::openedUser, this, [this](const QString &) {
        search->clear();
        showChatSide();
    });
    connect(sideTop, &SideTop::musicAsked, this, [this] {
        // The music button works as a switch: a second press returns to the conversation side.
        if (rightStack->currentWidget() == musicView) {
            showChatSide();
            return;
        }
        rightStack->setCurrentWidget(musicView);
        musicView->showHome();
    });
    connect(sideTop, &SideTop::storiesAsked, this, [this] {
        // The button sits in the same panel as the bar, so when it is pressed isVisible() reflects
        // the bar's own state. The new state is saved for the next start.
        bool const shown = !storiesBar->isVisible();
        storiesBar->setVisible(shown);
        QSettings().setValue(QStringLiteral("storiesOpen"), shown);
    });
    connect(sideTop, &SideTop::settingsAsked, this, &MainWindow::openSettings);
    connect(sideTop, &SideTop::menuAsked, this, &MainWindow::showMenu);
}

// Makes the tray icon once, with its menu and signals. The member is assigned before
// updateUnread() runs, so that call already has an icon to work with.
QSystemTrayIcon *MainWindow::ensureTray()
{
    if (tray)
        return tray;
    // Trays show 16 to 48 px: the small renders are enough, and the tray
    // host is not sent the 256 px picture's quarter megabyte.
    QIcon trayIcon;
    trayIcon.addFile(QStringLiteral(":/icon-64.png"));
    trayIcon.addFile(QStringLiteral(":/icon-128.png"));
    tray = new QSystemTrayIcon(trayIcon, this);
    tray->setToolTip(QStringLiteral("Тарвело"));
    auto *menu = new QMenu(this);
    QAction *open = menu->addAction(QStringLiteral("Открыть Тарвело"));
    QAction *quit = menu->addAction(QStringLiteral("Выйти"));
    tray->setContextMenu(menu);
    connect(open, &QAction::triggered, this, &MainWindow::raiseFromTray);
    connect(quit, &QAction::triggered, this, &MainWindow::quitForGood);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the right click that opens the menu, do not raise the window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            raiseFromTray();
    });
    connect(tray, &QSystemTrayIcon::messageClicked, this, &MainWindow::openNotifyTarget);
    updateUnread(); // the tooltip
    tray->setVisible(true);
    return tray;
}

void MainWindow::connectServices()
{
    connect(Store::get(), &Store::problem, this, [this](const QString &text) { toast(text, 4000); });
    // A failed save, and a setting the file did not take, reach the user the
    // same way as every other failure.
    const auto tell = [](const QString &text) { emit Store::get()->problem(text); };
    // Both sinks end in the store's problem signal, connected to a toast just above. The function
    // captures nothing, so it holds no pointer to this window.
    files::setProblemSink(tell);
    prefs::setProblemSink(tell);
    // Where a saved file is, when no program opened its folder: a path
    // takes a moment longer to read than a failure.
    files::setNoticeSink([window = QPointer<MainWindow>(this)](const QString &text) {
        // The sink is a stored function, not a connection, so Qt does not drop it with the window.
        // The guarded pointer turns null then, and the notice is skipped.
        if (window)
            window->toast(text, kSavedNoticeMs);
    });
    connect(Api::get(), &Api::signedOut, this, &MainWindow::signedOutByService);
}

// Builds the sign-in view and its two connections on first use and adds it beside the main page.
// It does not switch to it; that is left to the caller.
LoginView *MainWindow::login()
{
    if (!loginView) {
        loginView = new LoginView(pages);
        pages->addWidget(loginView);
        connect(loginView, &LoginView::signedIn, this, &MainWindow::showMain);
        connect(loginView, &LoginView::returnAsked, this, &MainWindow::returnToParked);
    }
    return loginView;
}

void MainWindow::applyStyle()
{
    const Theme *t = Theme::get();
    // The sheet is set on the main page only, so it does not reach the sign-in view, a separate
    // page with its own style. The colours are matched by number, not by their order in the text:
    // %5, the background, appears before %4.
    mainPage->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 17px; padding: 8px 14px; "
                       "font-size: 14px; }QSplitter::handle { background: %3; }#searchWrap { background: %5; }"
                       "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %4; border-radius: 3px; min-height: 30px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(t->input.name(), t->text.name(), t->border.name(), t->muted.name(), t->background.name()));
}
