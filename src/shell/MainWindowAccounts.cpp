// Changing the current account: switching to a parked one, adding one,
// signing out, the forced sign-out when the service refuses the tokens, and
// the way back from an abandoned addition. The session changes first; the
// window then rebuilds from it through reopen().

#include "shell/MainWindow.h"

#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>

#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "media/Away.h"
#include "media/Resolver.h"
#include "settings/SettingsWindow.h"
#include "shell/LoginView.h"
#include "shell/SideTop.h"

namespace {

constexpr int kVipLimit = 5;

// What the session keeps of the current account when it is parked, taken
// from the store at the moment of the change.
struct Own {
    QString name;
    QString avatar;
    QString phone;
    bool vip = false;
};

Own own()
{
    const Store *store = Store::get();
    const Person me = store->profile;
    // Ring colours exist exactly while the VIP tier has not expired; a bare
    // VIP flag from the service does not count.
    return {me.displayName, me.avatarUrl, store->phone, !me.vipRingColors.isEmpty()};
}

// The caches outside the store that belong to one account. The store itself
// is emptied by reopen(), which also sends the drafts still pending with the
// earlier account's token.
void forgetAccountCaches()
{
    away::forgetAll();
    Resolver::get()->clear();
}

} // namespace

void MainWindow::switchAccount(const QString &userId)
{
    const Own me = own();
    Calls::get()->leaveAccount();
    GroupCall::get()->leaveAccount();
    if (!Session::get()->activate(userId, me.name, me.avatar, me.phone, me.vip))
        return;
    forgetAccountCaches();
    reopen();
    sideTop->update();
}

void MainWindow::addAccount()
{
    const Own me = own();
    Session *session = Session::get();
    const int parked = int(session->parked.size());
    const int limit = session->limit(me.vip);
    if (parked + 1 >= limit) {
        const QString text = limit < kVipLimit ? QStringLiteral("Можно держать до %1 аккаунтов. С VIP — до 5.")
                                               : QStringLiteral("Можно держать до %1 аккаунтов.");
        QMessageBox::information(this, QStringLiteral("Аккаунты"), text.arg(limit), QMessageBox::Ok);
        return;
    }
    Calls::get()->leaveAccount();
    GroupCall::get()->leaveAccount();
    session->park(me.name, me.avatar, me.phone, me.vip);
    forgetAccountCaches();
    reopen();
    sideTop->update();
    login()->returnName = me.name;
    loginView->update();
}

void MainWindow::signOut()
{
    Session *session = Session::get();
    Calls::get()->leaveAccount();
    GroupCall::get()->leaveAccount();
    // Sent with this account's own access token and never renewed: a renewal
    // would happen after the session moved on, and would repeat the request
    // as the account that goes on. The answer changes nothing either way.
    QNetworkReply *reply = Api::get()->start(QStringLiteral("POST"), QStringLiteral("/auth/logout"),
        QJsonObject{{QStringLiteral("refreshToken"), session->refresh}}, session->access);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    session->clear(QStringLiteral("выход"));
    session->resumeNext();
    forgetAccountCaches();
    reopen();
    sideTop->update();
}

void MainWindow::signedOutByService()
{
    // The session is already cleared; nothing is asked.
    Calls::get()->leaveAccount();
    GroupCall::get()->leaveAccount();
    Session::get()->resumeNext();
    forgetAccountCaches();
    reopen();
    sideTop->update();
}

void MainWindow::returnToParked()
{
    if (!Session::get()->resumeNext())
        return;
    forgetAccountCaches();
    reopen();
    sideTop->update();
}

void MainWindow::openSettings() { SettingsWindow::open(this); }

void MainWindow::wireSettings(SettingsWindow *card)
{
    // The card may already be open and connected: each request once.
    connect(card, &SettingsWindow::signOut, this, &MainWindow::signOut, Qt::UniqueConnection);
    connect(card, &SettingsWindow::switchAccount, this, &MainWindow::switchAccount, Qt::UniqueConnection);
    connect(card, &SettingsWindow::addAccount, this, &MainWindow::addAccount, Qt::UniqueConnection);
    connect(card, &SettingsWindow::openUser, this, &MainWindow::openUsername, Qt::UniqueConnection);
}
