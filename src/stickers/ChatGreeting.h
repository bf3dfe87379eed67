// Stand-in until the empty-chat greeting is built.
#pragma once

// The card the conversation pane lays over an empty chat. It shows nothing
// and keeps the chat it was bound to; cardSize answers with the card's size
// without a body so that the pane can place it.

#include <QSize>
#include <QString>
#include <QWidget>

class ChatGreeting : public QWidget {
    Q_OBJECT
public:
    explicit ChatGreeting(QWidget *parent);

    void setChat(const QString &id);
    void refresh();
    // The size the card wants within availableWidth.
    QSize cardSize(int availableWidth) const;

    QString chatId;

signals:
    void shownChanged(bool shown);
    void stickerPicked(const QString &stickerId);
    void textPicked(const QString &text);
};
