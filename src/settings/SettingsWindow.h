// Stand-in until the settings card is built.
#pragma once

// One hidden card per window with no pages; the notification switch is read
// from the settings file.

#include <QString>

#include "look/ModalCard.h"

class SettingsWindow : public ModalCard {
    Q_OBJECT
public:
    // The card over the widget's window, found or created.
    static SettingsWindow *open(QWidget *any);
    // Would push settings page n.
    void openPage(int n);
    // The setting "notify", true when absent.
    static bool notificationsOn();

signals:
    void signOut();
    void switchAccount(const QString &userId);
    void addAccount();
    void openUser(const QString &username);

private:
    explicit SettingsWindow(QWidget *window);
};
