#pragma once
// The controls a bot offers in a conversation: a menu of its slash commands,
// a button that opens its menu mini app, and its reply keyboard, a grid of
// text buttons the user can hide and show again. The panel widget is the
// keyboard grid alone and sits above the composer; its three buttons are
// children of the host (the composer row), whose layout the pane fills.
// Pressing a command or a key only asks the pane to send its text.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

class QGridLayout;
class QPushButton;

class BotPanel : public QWidget {
    Q_OBJECT
public:
    // Columns of the keyboard grid; a row of n buttons gives each 12 / n.
    static constexpr int kColumns = 12;

    BotPanel(QWidget *parent, QWidget *host);

    // Binds the panel to a chat (or comment thread) key: forgets the bot
    // data and the hidden mark, reads the keyboard and, for a direct chat
    // with a bot, asks the service for the bot's commands and menu app.
    void setChat(const QString &chatId);
    // Re-reads the reply keyboard from the store; rebuilds the grid only
    // when the deciding message or its keyboard changed.
    void refreshKeys();
    // Visibility, captions and tooltips from the fields.
    void update2();
    void restyle();

    // Outside text as a button or menu caption: "&" is shown, not taken
    // for a shortcut mark.
    static QString caption(const QString &text) { return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

    // Whether the keyboard grid is on show (not hidden by the user).
    bool keysShown() const { return !keys.isEmpty() && hiddenFor != keysMessageId; }

    QString chatId;
    int generation = 0;
    QString botId;
    QString menuAppUrl;
    QString menuAppText;
    QString appTitle;
    QList<std::pair<QString, QString>> commands; // command ("/start"), description
    QString keysMessageId;
    QList<QStringList> keys;
    bool oneTime = false;
    QString hiddenFor;
    QPushButton *appButton = nullptr;
    QPushButton *commandsButton = nullptr;
    QPushButton *keysButton = nullptr;
    QWidget *keysBox = nullptr;
    QGridLayout *keysGrid = nullptr;

signals:
    void sendText(const QString &text);
    void openApp(const QString &botId, const QString &url, const QString &title);

private:
    void askBotInfo();
    void applyBotInfo(const QByteArray &body);
    void showCommands();
    void toggleKeys();
    void buildGrid();
};
