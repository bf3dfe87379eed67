#include "manage/ProfileWindow.h"

ProfileWindow::ProfileWindow(QWidget *window)
    : ModalCard(window, 0.5)
{
    hide();
}

ProfileWindow *ProfileWindow::get(QWidget *any)
{
    QWidget *window = any ? any->window() : nullptr;
    if (!window)
        return nullptr;
    if (auto *sheet = window->findChild<ProfileWindow *>(QString(), Qt::FindDirectChildrenOnly))
        return sheet;
    return new ProfileWindow(window);
}

ProfileWindow *ProfileWindow::showChat(QWidget *any, const QString &chatId)
{
    ProfileWindow *sheet = get(any);
    if (sheet) {
        sheet->chatId = chatId;
        sheet->userId.clear();
    }
    return sheet;
}

ProfileWindow *ProfileWindow::showUser(QWidget *any, const QString &userId)
{
    ProfileWindow *sheet = get(any);
    if (sheet) {
        sheet->chatId.clear();
        sheet->userId = userId;
    }
    return sheet;
}
