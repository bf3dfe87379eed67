#pragma once
// A bot's mini app: an https page in the embedded web engine, in a window of
// its own, talking to the client over the Telegram Mini Apps WebView bridge.
// The page posts events through TelegramWebviewProxy.postEvent; the window
// answers through window.Telegram.WebView.receiveEvent. Both exist only in
// the main frame while it is on the launch origin (where the launch landed
// after the server's redirects): no other frame or site can reach the
// window, and none hears it (see webmodule::Page).
//
// Nothing leaves the window for the desktop (a link, a new window) but
// during a gesture of the user's, in the page or on the window's own
// buttons, and at most one thing per gesture.

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

class MiniApp : public QWidget {
    Q_OBJECT
public:
    // The web view (made by the web engine module), reached only through
    // this record so that the quit handling can take it away before the
    // shared profile goes.
    struct Web {
        QPointer<QWidget> view;
    };

    // Host of "/"-paths in link events: the outside messenger's public links.
    static const QString kPublicLinkHost;

    // Checks the URL, asks the service for the launch data and opens the
    // window; every failure is a warning box with title as its title.
    static void open(
        QWidget *parent, const QString &botId, const QString &chatId, const QString &url, const QString &title);

    // Closes every mini-app window: the account they were opened under is
    // going.
    static void closeAll();

    // parent only sizes and places the window, which has no Qt parent.
    MiniApp(QWidget *parent, const QString &botId, const QString &chatId, const QString &title);

    // Creates the page and the view and loads the launch URL.
    void load(const QString &url);
    // One host-to-page event; nothing without a view. pressed: the user
    // pressed a control of the window for it, so the page may answer with
    // one link.
    void send(const QString &event, const QJsonValue &data, bool pressed = false);
    // The seven theme colours a page gets, each "#rrggbb".
    static QJsonObject themeParams();
    // One page event; activated: the page posted it during a gesture of the
    // user's (see webmodule::Page::message).
    void onEvent(const QString &name, const QJsonObject &data, bool activated = false);
    // One message of the bridge: {"eventType", "eventData"} as JSON text.
    void onMessage(const QString &message, bool activated);
    // Hands url to the desktop when activated and a gesture is not spent
    // yet, and spends it; true when it did.
    bool openOutside(const QUrl &url, bool activated);

    // The launch fragment of an app URL (what follows "#").
    static QString launchFragment(const QString &initData);

    QString botId;
    QString chatId;
    // The store's generation (the account) the window was opened in: after
    // a switch nothing the page asks is done.
    quint64 generation = 0;
    QWidget *header = nullptr;
    QWidget *webArea = nullptr;
    QLabel *loadingLabel = nullptr;
    QPushButton *mainButton = nullptr;
    std::shared_ptr<Web> web = std::make_shared<Web>();
    // The user has clicked (or pressed Return, Enter or Space) in the page,
    // or pressed a button of the window, since the last thing the window
    // opened outside: one more may go.
    bool gesture = false;

signals:
    // The page's main frame finished loading, or failed to.
    void loaded(bool ok);

private:
    void setupMainButton(const QJsonObject &data);
    void openLink(const QJsonObject &data, bool activated);
};
