#pragma once
// The profile sheet: a modal card over the main window that shows one chat
// or one person in an info panel. At most one per window; showing another
// chat or person reuses it. It closes (and deletes itself) on its close
// control, Escape, a press outside the card, or when the panel opens a chat
// or a message.

#include <QString>

#include "look/ModalCard.h"

class InfoPanel;

class ProfileWindow : public ModalCard {
    Q_OBJECT
public:
    // The one sheet of the widget's top-level window, found or created and
    // shown; raised and focused.
    static ProfileWindow *get(QWidget *any);
    static ProfileWindow *showChat(QWidget *any, const QString &chatId);
    static ProfileWindow *showUser(QWidget *any, const QString &userId);

    InfoPanel *panel = nullptr;
    // The page asked for last: a chat, or a person when userId is set. (The
    // panel's own chatId is a person's direct chat as well.)
    QString chatId;
    QString userId;

signals:
    void openChat(const QString &chatId);
    void goToMessage(const QString &chatId, const QString &messageId);

private:
    explicit ProfileWindow(QWidget *window);
};
