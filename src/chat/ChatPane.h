// Stand-in until the conversation pane is built.
#pragma once

// A read-only pane with the interface the main window uses: it shows the
// open chat's messages in the real message view, over the chosen wallpaper
// when no chat is open.

#include <QString>
#include <QWidget>

class MessageView;

class ChatPane : public QWidget {
    Q_OBJECT
public:
    explicit ChatPane(QWidget *parent);

    // Opens the chat (empty: closes the open chat and empties the pane).
    void open(const QString &chatId);
    // Opens the chat at one of its messages.
    void openAt(const QString &chatId, const QString &messageId);

    // The chat the pane was last opened with; empty while the pane is empty.
    QString baseChatId;
    // The conversation shown: a chat id or a comment-thread key; empty when
    // nothing is shown.
    QString openChatId;
    MessageView *view = nullptr;

signals:
    void closedByEsc();
    void infoAsked();
    void profileAsked(const QString &userId);

protected:
    // The empty conversation area shows the chosen wallpaper, as the real
    // pane does behind its messages.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
