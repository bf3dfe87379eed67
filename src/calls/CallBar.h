// Stand-in until the group-call strip is built.
#pragma once

// The strip above a chat that announces a running group call or broadcast.
// It stays hidden and keeps the chat it was bound to.

#include <QString>
#include <QWidget>

class CallBar : public QWidget {
    Q_OBJECT
public:
    explicit CallBar(QWidget *parent);

    void setChat(const QString &id);

    QString chatId;

signals:
    void joinAsked(bool live);
};
