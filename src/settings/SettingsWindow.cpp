#include "settings/SettingsWindow.h"

#include "look/Prefs.h"

SettingsWindow::SettingsWindow(QWidget *window)
    : ModalCard(window, 0.5)
{
    hide();
}

SettingsWindow *SettingsWindow::open(QWidget *any)
{
    QWidget *window = any ? any->window() : nullptr;
    if (!window)
        return nullptr;
    if (auto *card = window->findChild<SettingsWindow *>(QString(), Qt::FindDirectChildrenOnly))
        return card;
    return new SettingsWindow(window);
}

void SettingsWindow::openPage(int) { }

bool SettingsWindow::notificationsOn() { return prefs::flag("notify", true); }
