#pragma once
// The chat list of the side panel. Until its rows are built it is an empty
// panel in the theme's background that keeps the filter, folder and
// selection it is given and reports nothing.

#include <QString>
#include <QWidget>

class ChatList : public QWidget {
    Q_OBJECT
public:
    explicit ChatList(QWidget *parent);

    void setFilter(const QString &text);
    void setFolder(const QString &folderId);
    // Selects the chat's row; an empty id drops the selection.
    void select(const QString &chatId);

    QString filter;
    QString folder;
    QString selected;

signals:
    void opened(const QString &chatId);
    void openedMessage(const QString &chatId, const QString &messageId, const QString &sentAt);
    void openedUser(const QString &userId);
    void joinAsked(const QString &chatId, const QString &title, bool channel);

protected:
    void paintEvent(QPaintEvent *event) override;
};
