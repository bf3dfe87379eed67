#pragma once
// The one top-level window of the program: the sign-in view and the main
// page with the side panel and the right-hand stack, the tray icon, the
// toast and the floating music window. It connects the panes and services
// to each other, restores and saves its geometry, starts the signed-in
// session or the sign-in, and decides whether closing hides it to the tray
// or quits.

#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QString>

class ChatList;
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
    LoginView *loginView = nullptr;
    QWidget *mainPage = nullptr;
    ChatList *chatList = nullptr;
    FolderBar *folderBar = nullptr;
    QLineEdit *search = nullptr;
    ChatPane *chatPane = nullptr;
    MusicView *musicView = nullptr;
    QStackedWidget *rightStack = nullptr;
    QSystemTrayIcon *tray = nullptr;
    QString notifyTarget;
    bool quitting = false;
    FloatingPlayer *floating = nullptr; // top-level, kept until the process ends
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
    void buildSidePanel();
    void buildRightSide();
    void connectSidePanel();
    void buildTray();
    void connectServices();
    void restoreGeometryAndSplit();
    void applyStyle();

    bool m_hubHooked = false;        // the hub's reload connection is made
    bool m_requiredShown = false;    // the required-update card was opened
    QWidget *m_sidePanel = nullptr;
    QWidget *m_rightSide = nullptr;
};
