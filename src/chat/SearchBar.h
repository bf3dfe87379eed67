#pragma once
// The in-chat search strip under the header: a query field and steps through
// the hits. The pane starts it for the open conversation; a hit is reported
// as a message id and closing gives the focus back to the composer. Until
// its search is built it stays hidden and only keeps the key.

#include <QString>
#include <QWidget>

class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget *parent);

    // Starts a search in the chat id or comment-thread key.
    void begin(const QString &chatId);
    // Moves to the next (+1) or previous (-1) hit.
    void step(int delta);
    QSize sizeHint() const override { return {400, 48}; }

    QString chatId;

signals:
    void go(const QString &messageId);
    void closed();
};
