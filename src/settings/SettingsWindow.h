#pragma once

// The settings card: a modal card over the main window holding a stack of
// pages. The bottom page is the root page; every other page is built anew on
// demand, pushed on top and deleted when popped. The card keeps the own
// profile as the service last returned it, and reports the user's account
// decisions to its owner instead of acting on them.

#include <QJsonObject>
#include <QString>

#include "look/ModalCard.h"

class QStackedWidget;
class QVBoxLayout;

class SettingsWindow : public ModalCard {
    Q_OBJECT
public:
    // The pages; index 0 is always the root page.
    QStackedWidget *stack = nullptr;
    // The own user object of the last successful GET "/users/me"; empty
    // until it arrives. Only loadMe writes it.
    QJsonObject profile;

    // The card over the widget's window: the one already there, raised and
    // still on its page, else a new one, shown, raised and focused.
    static SettingsWindow *open(QWidget *any);
    // The setting "notify", true when absent.
    static bool notificationsOn();

    // Pushes page n (1 to 14) on top of the current page; any other number,
    // and a page not built yet, does nothing.
    void openPage(int n);
    // Makes the page current on top of the stack, without animation.
    void push(QWidget *page);
    // Removes the top page, or closes the card when the root page is on top.
    void pop();
    // The frame of a sub-page: a header with the back arrow and the title,
    // and a scrolled body column whose layout is handed out in `body`.
    QWidget *subPage(const QString &title, QVBoxLayout *&body);
    // Sets the card's style sheet from the theme in force.
    void restyle();
    // Fetches the own profile and rebuilds the root page underneath whatever
    // page is on top; a failed answer changes nothing.
    void loadMe();

    // Page builders; the caller pushes what they return.
    QWidget *rootPage();
    QWidget *notificationsPage();

signals:
    void signOut();
    void switchAccount(const QString &userId);
    void addAccount();
    void openUser(const QString &username);

private:
    explicit SettingsWindow(QWidget *window);
};
