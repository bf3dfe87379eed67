#include "chat/AttachMenu.h"

AttachMenu::AttachMenu(QWidget *parent)
    : QWidget(parent)
{
    leaveTimer.setSingleShot(true);
    leaveTimer.setInterval(350);
    connect(&leaveTimer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

AttachMenu::~AttachMenu() = default;

void AttachMenu::setItems(const QList<Item> &rows) { items = rows; }

void AttachMenu::popupAbove(const QRect &) { leaveTimer.stop(); }

void AttachMenu::leaveSoon()
{
    if (isVisible())
        leaveTimer.start();
}

QRectF AttachMenu::row(int index) const { return {6, 6 + 40.0 * index, width() - 12.0, 40}; }
