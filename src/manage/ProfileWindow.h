// Stand-in until the profile sheet is built.
#pragma once

// One hidden card per window that only remembers which chat or person it was
// asked to show.

#include <QString>

#include "look/ModalCard.h"

class ProfileWindow : public ModalCard {
    Q_OBJECT
public:
    // The one sheet of the widget's top-level window, found or created.
    static ProfileWindow *get(QWidget *any);
    static ProfileWindow *showChat(QWidget *any, const QString &chatId);
    static ProfileWindow *showUser(QWidget *any, const QString &userId);

    // The page asked for last: a chat, or a person when userId is set.
    QString chatId;
    QString userId;

signals:
    void openChat(const QString &chatId);
    void goToMessage(const QString &chatId, const QString &messageId);

private:
    explicit ProfileWindow(QWidget *window);
};
