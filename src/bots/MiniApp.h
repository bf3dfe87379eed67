#pragma once
// A bot's mini app: an https page in the embedded web engine, in a window of
// its own, talking to the client over the Telegram Mini Apps WebView bridge.
// The page posts events through TelegramWebviewProxy.postEvent; the window
// answers through window.Telegram.WebView.receiveEvent. Both exist only in
// the main frame while it is on the launch origin: no other frame or site
// can reach the window, and none hears it (see webmodule::Page).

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
    // One host-to-page event; nothing without a view.
    void send(const QString &event, const QJsonValue &data);
    // The seven theme colours a page gets, each "#rrggbb".
    static QJsonObject themeParams();
    // One page event.
    void onEvent(const QString &name, const QJsonObject &data);
    // One message of the bridge: {"eventType", "eventData"} as JSON text.
    void onMessage(const QString &message);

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

    // Scheme, host and port the app was launched on, as location.origin.
    QString launchOrigin;

signals:
    // The page's main frame finished loading, or failed to.
    void loaded(bool ok);

private:
    void setupMainButton(const QJsonObject &data);
    void openLink(const QJsonObject &data);
};
