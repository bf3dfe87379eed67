#pragma once
// The strip under the chat header that shows the open chat's pinned
// messages. It binds to a conversation and reports a click on a pin; until
// its painting and stepping are built it stays hidden and only keeps the key.

#include <QString>
#include <QWidget>

class PinnedBar : public QWidget {
    Q_OBJECT
public:
    explicit PinnedBar(QWidget *parent);

    // Binds the bar to a chat id, topic id or comment-thread key.
    void setChat(const QString &key);
    // Reads the bound chat's pins again.
    void refresh();
    QSize sizeHint() const override { return {400, 48}; }

    QString key;

signals:
    void go(const QString &messageId);
};
