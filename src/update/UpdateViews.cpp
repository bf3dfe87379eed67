#include "update/UpdateViews.h"

UpdateBar::UpdateBar(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

UpdateWindow::UpdateWindow(QWidget *window)
    : ModalCard(window, 0.5)
{
    hide();
}

UpdateWindow *UpdateWindow::open(QWidget *any)
{
    QWidget *window = any ? any->window() : nullptr;
    if (!window)
        return nullptr;
    // Hidden cards are never closed, so one per window is reused.
    if (auto *card = window->findChild<UpdateWindow *>(QString(), Qt::FindDirectChildrenOnly))
        return card;
    return new UpdateWindow(window);
}
