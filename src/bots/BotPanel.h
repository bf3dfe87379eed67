// Stand-in until the bot controls are built.
#pragma once

// The bot controls of a conversation: the reply-keyboard grid is the panel
// itself, and its menu-app, commands and keyboard buttons live in the host
// (the composer row). Everything stays hidden; the panel keeps the key it
// was bound to.

#include <QString>
#include <QWidget>

class QPushButton;

class BotPanel : public QWidget {
    Q_OBJECT
public:
    BotPanel(QWidget *parent, QWidget *host);

    void setChat(const QString &key);

    QString key;
    QPushButton *appButton = nullptr;
    QPushButton *commandsButton = nullptr;
    QPushButton *keysButton = nullptr;

signals:
    void sendText(const QString &text);
    void openApp(const QString &botId, const QString &url, const QString &title);
};
