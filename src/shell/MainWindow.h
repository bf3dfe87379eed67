#pragma once
// The one top-level window of the program: the sign-in view and the main
// page with the side panel and the right-hand stack, the tray icon, the
// toast and the floating music window. It connects the panes and services
// to each other, restores and saves its geometry, starts the signed-in
// session or the sign-in, and decides whether closing hides it to the tray
// or quits.

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

class ChatList;
struct Chat;
struct Message;
struct Reply;
class ChatPane;
class FloatingPlayer;
class FolderBar;
class LoginView;
class MiniPlayer;
class MusicView;
class QLabel;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class SettingsWindow;
class SideTop;
class StoriesBar;
class TitleBar;
class UpdateBar;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Members, all owned through Qt parenthood except `floating`.
    QLabel *toastLabel = nullptr;
    QTimer *toastTimer = nullptr;
    TitleBar *titleBar = nullptr;
    bool shownOnce = false;
    QSplitter *splitter = nullptr;
    QStackedWidget *pages = nullptr;
    // The sign-in page, made when first needed: a signed-in start never shows it.
    LoginView *login();
    LoginView *loginView = nullptr;
    QWidget *mainPage = nullptr;
    ChatList *chatList = nullptr;
    FolderBar *folderBar = nullptr;
    QLineEdit *search = nullptr;
    // The conversation pane, made when first needed or a moment after start:
    // it is the costliest part of the window, and nothing shows it before a
    // chat opens. Until then an empty stand-in paints what it would.
    ChatPane *pane();
    ChatPane *chatPane = nullptr;
    QWidget *paneBlank = nullptr;
    // The conversation side current, whether its pane is made yet or not.
    void showChatSide();
    MusicView *musicView = nullptr;
    QStackedWidget *rightStack = nullptr;
    // The tray icon, made when first needed or a moment after start: making
    // it asks the desktop (over D-Bus) for a tray host, about 15 ms that the
    // first frame need not wait for.
    QSystemTrayIcon *ensureTray();
    QSystemTrayIcon *tray = nullptr;
    QString notifyTarget;
    bool quitting = false;
    FloatingPlayer *floating = nullptr; // top-level, deleted with the window
    bool floatingDismissed = false;

    SideTop *sideTop = nullptr;
    StoriesBar *storiesBar = nullptr;
    QWidget *logoBar = nullptr;
    UpdateBar *updateBar = nullptr;
    MiniPlayer *miniPlayer = nullptr;

    void showMain();
    void showLogin();
    void reopen();
    void placeByScreen();
    void raiseFromTray();
    void updateFloating();
    void toast(const QString &text, int ms);
    // Closes the window for good: every real quit path ends here.
    void quitForGood();

    // Accounts (MainWindowAccounts.cpp): switching to a parked account,
    // adding one (parks the current one and shows the sign-in), signing out
    // (the next parked account goes on). None of them asks anything.
    void switchAccount(const QString &userId);
    void addAccount();
    void signOut();
    // The settings card over the window; and the main menu at a global
    // position (MainWindowMenu.cpp).
    void openSettings();
    // Connects a settings card's requests to this window, each once however
    // often the card is handed over. Every card SettingsWindow::open returns
    // over a main window comes here, whoever opened it.
    void wireSettings(SettingsWindow *card);
    void showMenu(QPoint at);
    // Opens a chat just created: at once when the store holds it, else on
    // the first change of the chat list that brings it.
    void openCreated(const QString &chatId);

    // Notifications: a tray balloon that opens `target` when clicked (a
    // chat id, "story:" + user id, "storyc:" + story id), and the unread
    // count in the title and the tray tooltip (MainWindowNotify.cpp).
    void notify(const QString &target, const QString &title, const QString &text, const QString &avatarUrl,
        const QString &name, const QString &colorKey, const QString &ring);
    void updateUnread();
    // Opens what the latest balloon points to (a click on any balloon).
    void openNotifyTarget();

    // Opening people and chats (MainWindowOpen.cpp).
    // Every way of opening a chat ends here: the conversation side comes to
    // the front (whatever the music section showed), the chat's row is
    // selected and the pane opens the chat, at the message when one is given.
    void openChat(const QString &chatId);
    void openChatAt(const QString &chatId, const QString &messageId);
    void openUsername(const QString &username);
    void openDirect(const QString &userId);
    void askJoin(const QString &chatId, const QString &title, bool channel);
    void showProfile(const QString &chatId, const QString &userId);

    // The command-line test hooks (MainWindowHooks.cpp), armed by the
    // constructor from the process arguments: the call hooks first, the
    // others once the geometry is restored. Each hook runs once.
    void armCallHooks(const QStringList &args);
    void armHooks(const QStringList &args);

    // The default window rectangle on a screen's available area, and the
    // default split of a window `width` pixels wide.
    static QRect defaultPlacement(const QRect &available);
    static QList<int> defaultSplit(int width);

    // Whether the session holds both tokens.
    static bool signedIn();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void changeEvent(QEvent *event) override;

private:
    void loadWindowIcon();
    void buildSidePanel();
    void buildRightSide();
    void connectSidePanel();
    void connectServices();
    void connectNotify();
    void connectOpening();
    void onIncoming(const Chat &chat, const Message &message);
    void showBalloon(const QString &target, const QString &title, const QString &text, const QString &avatarUrl,
        const QString &name, const QString &colorKey, const QString &ring);
    // Reloads the chat list and opens the chat once a reload brings it.
    void openWhenLoaded(const QString &chatId);
    // The reply of "/chats/direct": opens the chat it names, else shows the error.
    void directCreated(const Reply &reply);
    // The service refused the tokens: the next parked account, else the sign-in.
    void signedOutByService();
    // The sign-in view's way back to the account parked by addAccount.
    void returnToParked();
    void restoreGeometryAndSplit();
    // The keyboard's way back when an overlay closes (MainWindowFocus.cpp).
    void connectFocus();
    void focusMoved(QWidget *old, QWidget *now);
    // The overlay over the window (a direct child beside the central
    // widget) that holds the widget; null for the window's own panes.
    QWidget *overlayOf(QWidget *widget) const;
    struct FocusReturn {
        QPointer<QWidget> overlay;
        QPointer<QWidget> before; // what had the keyboard when the overlay took it
    };
    QList<FocusReturn> m_focusReturns;
    // Hands the window title to the platform exactly as set, without the
    // application name the platform would append (MainWindowNotify.cpp).
    void pushExactTitle();
    void applyStyle();

    // The unread count, kept as a running total: a change of single chats
    // (Store::chatChanged, then chatsChanged) costs only those chats; a
    // change of the whole list counts it afresh (MainWindowNotify.cpp).
    void recountUnread();
    QHash<QString, qint64> m_unreadOf; // chat id -> what it adds to the total
    qint64 m_unreadSum = 0;
    QSet<QString> m_unreadChanged;  // chats named changed since the last count
    quint64 m_unreadGeneration = 0; // the store's generation at the last count
    QString m_unreadAccount;        // and its account

    bool m_hubHooked = false;     // the hub's reload connection is made
    bool m_requiredShown = false; // the required-update card was opened
    QWidget *m_sidePanel = nullptr;
    QWidget *m_rightSide = nullptr;
};
