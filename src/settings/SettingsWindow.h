#pragma once

// The settings card: a modal card over the main window holding a stack of
// pages. The bottom page is the root page; every other page is built anew on
// demand, pushed on top and deleted when popped. The card keeps the own
// profile as the service last returned it, and reports the user's account
// decisions to its owner instead of acting on them.

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

#include "look/ModalCard.h"

class QLabel;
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
    // still on its page, else a new one, shown, raised and focused. Every
    // card it returns has been handed to the owner (setOwner) first.
    static SettingsWindow *open(QWidget *any);
    // Who acts on the card's requests (signOut, switchAccount, addAccount,
    // openUser): called with each card open() returns, new or raised, so a
    // card opened from anywhere (the main window, the pack catalogue, the
    // gift sheet) is connected. It must connect each request once however
    // often it is handed the same card. The main window installs it.
    using Owner = std::function<void(SettingsWindow *card)>;
    static void setOwner(Owner owner);
    // The setting "notify", true when absent.
    static bool notificationsOn();

    // Pushes page n (1 to 14) on top of the current page; any other number
    // does nothing.
    void openPage(int n);
    // Every number openPage was asked for since start-up, in order, including
    // unknown ones: other windows hand over to a page here, and the tests
    // read which one they asked for.
    static const QList<int> &askedPages();
    // Makes the page current on top of the stack, without animation.
    void push(QWidget *page);
    // Removes the top page, or closes the card when the root page is on top.
    void pop();
    // The frame of a sub-page: a header with the back arrow and the title,
    // and a scrolled body column whose layout is handed out in `body`.
    QWidget *subPage(const QString &title, QVBoxLayout *&body);
    // Sets the card's style sheet from the theme in force.
    void restyle();
    // That style sheet, for the card and the dialogs it opens.
    static QString styleSheet();
    // Fetches the own profile and rebuilds the root page underneath whatever
    // page is on top; a failed answer changes nothing.
    void loadMe();

    // Page builders; the caller pushes what they return.
    QWidget *rootPage();
    QWidget *notificationsPage();
    // The profile editor: name, user name, bio, birthday and city, saved
    // together by its header button; the phone; the account's deletion.
    QWidget *accountPage();
    // Six privacy settings, each saved on its own as soon as it is picked.
    QWidget *privacyPage();
    // The account's sign-in sessions: this device, the others, ending them.
    QWidget *devicesPage();
    // Asks the service for the sessions and refills the list with them.
    void loadDevices(QVBoxLayout *list);
    // The look of the whole client: a live preview, text size and bubble
    // corners, colour sets, wallpapers, light, dark or system mode, the
    // night schedule, and the chat list's row and avatar sizes.
    QWidget *themePage();
    // Enter sends, read ticks, the online dot, animations, hiding to the
    // tray, and the autostart entry.
    QWidget *interfacePage();
    // The image cache's size with its clearing, and the download folder.
    QWidget *dataPage();
    // The VIP tier: its state, the way to the shop bot, the status badge,
    // the ring colours and the away page, and what VIP gives.
    QWidget *vipPage();
    // The away status with its auto-reply and the weekly opening hours.
    QWidget *awayPage();
    // The coin balance with its history, the coin packs on sale, what coins
    // buy, and the gifts the user received.
    QWidget *coinsPage();
    // What the messenger offers businesses, the way to the opening hours,
    // and a message to the team.
    QWidget *businessPage();
    // Ten questions, each opening its answer under it.
    QWidget *faqPage();
    // The product, what it is good at, and the ways to reach the team.
    QWidget *aboutPage();
    // The privacy policy, selectable, with its page on the web site.
    QWidget *policyPage();

    // Asks for a free-text message under the topic as the dialog's title and
    // sends it to the team with a line naming the program and the system;
    // the outcome is told in a box while the card exists.
    void feedback(const QString &topic);
    // The line naming the program and the system sent with each message.
    static QString deviceInfo();

    // Asks twice (a warning, then the typed word "УДАЛИТЬ"), deletes the
    // account on the service, closes the card and asks the owner to sign out.
    void deleteAccount();

    // The product's web host, shown and opened over https by the root page:
    // the service's build-time host without its "api." label.
    static QString webHost();
    // A page of that host over https; the empty path is its home page.
    static QUrl webPage(const QString &path = QString());

    // Profile photos: choose a file and upload it as the new main photo; make
    // a photo of the list the main one; delete one after asking. Each ends in
    // a reload of the store's and the card's profile.
    void pickAvatar();
    void makeMain(const QString &url);
    void deletePhoto(const QString &url);

    // Held while a menu or question of the root page runs its own event
    // loop: a profile answer arriving meanwhile rebuilds the root page only
    // after the last hold ends, never under the code that opened the loop.
    class Hold {
    public:
        explicit Hold(QWidget *inside);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QPointer<SettingsWindow> m_card;
    };

signals:
    void signOut();
    void switchAccount(const QString &userId);
    void addAccount();
    void openUser(const QString &username);

private:
    explicit SettingsWindow(QWidget *window);

    // Replaces the root page from `profile`, or marks it for later while a
    // Hold is in force.
    void rebuildRoot();
    // A VIP page built before the profile came (or before the subscription
    // changed) is built again in its place; its status line stays.
    void followVipPage();
    // What the VIP page's shape follows: the subscription's end, empty
    // without one. The page keeps the one it was built from under kVipState.
    QString vipState() const;
    static constexpr const char *kVipState = "vipState";
    // Closes the card, then asks the owner to sign out.
    void confirmSignOut();
    // Saves one member of the own profile, tells the outcome on the status
    // line while it exists, and reloads the profiles while the card exists.
    void saveProfileField(QLabel *status, const QString &key, const QString &value);
    // Asks the service for an offer on the coin pack and hands over to the
    // shop bot's chat when there is one.
    void buyPack(const QString &productId);
    // Closes the card and asks the owner to open the chat with the user.
    void chatWith(const QString &username);
    // The user name of the shop bot, where everything is bought.
    static QString shopBot();
    // Builds the away page's editors from the service's answer into `lines`.
    void fillAway(QVBoxLayout *lines, QLabel *status, const QJsonObject &data);

    int m_holds = 0;
    bool m_rebuildWaiting = false;
};
