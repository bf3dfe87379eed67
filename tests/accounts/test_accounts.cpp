// Accounts against the local test service, through the main window: adding
// an account and coming back, signing in a second one by QR code, switching
// (the hub reconnects as the other account and nothing of the first stays on
// screen), signing out, the service refusing a renewal, the account limits,
// the settings card opened twice, and the main menu.

#include <QtTest>

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

#include "RoutesAuth.h"
#include "TestHub.h"
#include "TestService.h"
#include "calls/Calls.h"
#include "chat/ChatPane.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Away.h"
#include "media/Resolver.h"
#include "settings/SettingsWindow.h"
#include "shell/ChatList.h"
#include "shell/LoginView.h"
#include "shell/MainWindow.h"
#include "shell/SideTop.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"

namespace {

const QString kA = QStringLiteral("u-a");
const QString kB = QStringLiteral("u-b");
const QString kNameA = QStringLiteral("Анна Альфа");
const QString kNameB = QStringLiteral("Борис Бета");

QJsonObject user(const QString &id, const QString &name, const QString &phone, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("id"), id);
    extra.insert(QStringLiteral("displayName"), name);
    extra.insert(QStringLiteral("phone"), phone);
    extra.insert(QStringLiteral("phoneNumber"), phone);
    return extra;
}

QJsonObject chat(const QString &id, const QString &name, const QString &member, int unread, const QString &draft = {})
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("type"), QStringLiteral("Group")},
        {QStringLiteral("name"), name},
        {QStringLiteral("members"), QJsonArray{QJsonObject{{QStringLiteral("id"), member}}}},
        {QStringLiteral("unreadCount"), unread},
        {QStringLiteral("draft"), draft},
        {QStringLiteral("createdAt"), QStringLiteral("2026-12-01T09:00:00Z")},
    };
}

QString future() { return QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate); }

QStringList chatIds()
{
    QStringList out;
    for (const Chat &c : Store::get()->chats)
        out.append(c.id);
    return out;
}

// What the first menu shown offered: texts in order ("-" for a separator)
// and whether every entry had an icon.
class MenuWatcher : public QObject {
public:
    QStringList texts;
    bool iconsOk = true;
    QString picture; // the menu's screenshot is saved under this name

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (event->type() != QEvent::Show || !menu || !texts.isEmpty())
            return false;
        for (QAction *a : menu->actions()) {
            texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!a->isSeparator())
                iconsOk &= !a->icon().isNull();
        }
        if (!picture.isEmpty())
            shot(menu, picture);
        return false;
    }
};

QStringList parkedIds()
{
    QStringList out;
    for (const Session::Parked &p : Session::get()->parked)
        out.append(p.userId);
    return out;
}

} // namespace

class TestAccounts : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<TestHub> hub;
    std::unique_ptr<MainWindow> window;

    void signInAs(const QString &id)
    {
        TestService::Tokens const t = service.issueTokens(id);
        Session::get()->save(t.access, t.refresh, id);
    }

    void park(const QString &id, const QString &name, bool vip = false)
    {
        TestService::Tokens const t = service.issueTokens(id);
        Session::get()->parked.append(Session::Parked{id, t.access, t.refresh, name, QString(), QString(), vip});
        Session::get()->saveParked();
    }

    // The window's main page is up for `id`: profile and chats loaded, hub live.
    bool settledAs(const QString &id)
    {
        return QTest::qWaitFor(
            [&] {
            return window->pages->currentWidget() == window->mainPage && Store::get()->profile.id == id
                && Hub::get()->live && Session::get()->userId == id
                && !service.requests("GET", QStringLiteral("/api/chats")).isEmpty();
            },
            10000);
    }

    void openWindow()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The hub's open connections, by user.
    QStringList hubUsers() const
    {
        QStringList out;
        for (const TestHub::Connection &c : hub->connections()) {
            if (c.socket && c.handshaken)
                out.append(c.userId);
        }
        return out;
    }

    // Signs in through the sign-in view on show: the phone scans its QR code.
    bool signInByQr(const QString &id, int tokensBefore)
    {
        if (!QTest::qWaitFor([&] { return qrTokens(service).size() > tokensBefore; }, 5000))
            return false;
        for (const QString &token : qrTokens(service).mid(tokensBefore))
            confirmQr(service, token, id);
        return true;
    }

    // The window, signed in as A, before one of the changes below. Adding is
    // allowed with one account only; the others go on with B.
    void openAsA(const QString &change)
    {
        if (change != QLatin1String("add"))
            park(kB, kNameB);
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));
    }

    // One row of the changes of account: to B, adding one, signing out, or
    // the service refusing the renewal.
    void changeAccount(const QString &change)
    {
        if (change == QLatin1String("switch")) {
            window->switchAccount(kB);
        } else if (change == QLatin1String("add")) {
            window->addAccount();
        } else if (change == QLatin1String("sign out")) {
            window->signOut();
        } else {
            service.expireAccessTokens();
            service.fail("POST", QStringLiteral("/api/auth/refresh"), 401, QByteArray(), 1);
            QSignalSpy refused(Api::get(), &Api::signedOut);
            Store::get()->loadChats();
            QVERIFY(refused.wait(5000));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("TARV_API_BASE", service.origin().toLatin1());
        hub = std::make_unique<TestHub>(&service);
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    void init()
    {
        QJsonArray users{
            user(kA, kNameA, QStringLiteral("+79990000011")),
            user(kB, kNameB, QStringLiteral("+79990000012")),
        };
        for (int i = 3; i <= 6; ++i)
            users.append(user(QStringLiteral("u-%1").arg(i), QStringLiteral("Гость %1").arg(i),
                QStringLiteral("+7999000001%1").arg(i)));
        service.seed(QJsonObject{
            {QStringLiteral("users"), users},
            {QStringLiteral("chats"),
                QJsonArray{chat(QStringLiteral("c-a"), QStringLiteral("Чат Анны"), kA, 2),
                    chat(QStringLiteral("c-b"), QStringLiteral("Чат Бориса"), kB, 7,
                        QStringLiteral("черновик Бориса"))}},
            {QStringLiteral("messages"), QJsonArray{}},
            {QStringLiteral("contactNames"), QJsonObject{{kB, QJsonObject{{kA, QStringLiteral("Анечка от Бориса")}}}}},
        });
        service.clearFaults();
        service.clearLog();
        hub->clearLog();
        Session *s = Session::get();
        s->parked.clear();
        s->saveParked();
        s->clear(QStringLiteral("test"));
    }

    void cleanup()
    {
        window.reset();
        Hub::get()->stop();
        Store::get()->clear();
    }

    // ------------------------------------------------------------ the whole round

    void addSwitchSignOutRefused()
    {
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));
        QCOMPARE(SideTop::line(), kNameA);

        // Add, then come back without signing in.
        window->addAccount();
        QCOMPARE(parkedIds(), QStringList{kA});
        QCOMPARE(window->pages->currentWidget(), window->loginView);
        QCOMPARE(window->loginView->returnName, kNameA);
        QVERIFY(!Hub::get()->busy());
        QVERIFY(Store::get()->chats.isEmpty());
        QVERIFY(!shot(window.get(), QStringLiteral("adding")).isEmpty());
        emit window->loginView->returnAsked();
        QVERIFY(settledAs(kA));
        QVERIFY(Session::get()->parked.isEmpty());
        QVERIFY(window->loginView->returnName.isEmpty());

        // Add again and sign in as B with the QR code.
        const int tokens = int(qrTokens(service).size());
        window->addAccount();
        QCOMPARE(window->loginView->returnName, kNameA);
        service.clearLog();
        QVERIFY(signInByQr(kB, tokens));
        QVERIFY(settledAs(kB));
        QCOMPARE(parkedIds(), QStringList{kA});
        QCOMPARE(Session::get()->parked.at(0).name, kNameA);
        QCOMPARE(SideTop::line(), kNameB);
        QTRY_COMPARE(chatIds(), QStringList{QStringLiteral("c-b")});
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Тарвело (7)"));
        QTRY_COMPARE(Store::get()->contactNames.value(kA), QStringLiteral("Анечка от Бориса"));
        QCOMPARE(Store::get()->draft(QStringLiteral("c-b")), QStringLiteral("черновик Бориса"));
        QTRY_COMPARE(hubUsers(), QStringList{kB});
        const QString tokenB = Session::get()->access;

        // B edits a draft and a chat list request of B's is still out when
        // the switch happens.
        Store::get()->setDraft(QStringLiteral("c-b"), QStringLiteral("новый черновик"));
        service.hold("GET", QStringLiteral("/api/chats"), 1);
        Store::get()->loadChats();
        QTRY_COMPARE(service.held(), 1);
        service.clearLog();
        hub->clearLog();

        window->switchAccount(kA);
        QCOMPARE(Session::get()->userId, kA);
        QCOMPARE(parkedIds(), QStringList{kB});
        QCOMPARE(Session::get()->parked.at(0).name, kNameB);
        QCOMPARE(Session::get()->parked.at(0).phone, QStringLiteral("+79990000012"));
        QVERIFY(settledAs(kA));
        const QString tokenA = Session::get()->access;
        QTRY_COMPARE(chatIds(), QStringList{QStringLiteral("c-a")});
        // B's list arrives late, then A's own once more.
        QSignalSpy listed(Store::get(), &Store::chatsChanged);
        service.release();
        Store::get()->loadChats();
        QVERIFY(listed.wait(5000));
        // Had B's late list been taken, it would be the one on show now.
        QCOMPARE(chatIds(), QStringList{QStringLiteral("c-a")});

        // The hub is A's now, with A's token, and B's connection is gone.
        QTRY_COMPARE(hubUsers(), QStringList{kA});
        bool withTokenA = false;
        for (const TestHub::Connection &c : hub->connections())
            withTokenA |= c.socket && c.handshaken && c.token == tokenA;
        QVERIFY(withTokenA);

        // B's pending draft went out under B's token, not A's.
        const QList<TestService::Request> drafts = service.requests("PATCH", QStringLiteral("/api/chats/c-b/draft"));
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(drafts.at(0).header("Authorization"), "Bearer " + tokenB.toUtf8());

        // Nothing of B on screen: chats, saved names, drafts, counts, name.
        QTRY_COMPARE(chatIds(), QStringList{QStringLiteral("c-a")});
        QTRY_COMPARE(window->chatList->rows.size(), 1);
        QCOMPARE(window->chatList->rows.at(0).id, QStringLiteral("c-a"));
        QVERIFY(!Store::get()->contactNames.contains(kA));
        QVERIFY(Store::get()->draft(QStringLiteral("c-b")).isEmpty());
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Тарвело (2)"));
        QCOMPARE(SideTop::line(), kNameA);
        QVERIFY(window->pane()->openChatId.isEmpty());
        QVERIFY(!shot(window.get(), QStringLiteral("switched-to-a")).isEmpty());

        // Sign out of A: B goes on at once.
        const QString refreshA = Session::get()->refresh;
        service.clearLog();
        window->signOut();
        QCOMPARE(Session::get()->userId, kB);
        QVERIFY(Session::get()->parked.isEmpty());
        QVERIFY(settledAs(kB));
        const QList<TestService::Request> logouts = service.requests("POST", QStringLiteral("/api/auth/logout"));
        QCOMPARE(logouts.size(), 1);
        QCOMPARE(logouts.at(0).json().value(QStringLiteral("refreshToken")).toString(), refreshA);
        QCOMPARE(logouts.at(0).header("Authorization"), "Bearer " + tokenA.toUtf8());
        QTRY_COMPARE(hubUsers(), QStringList{kB});
        QTRY_COMPARE(chatIds(), QStringList{QStringLiteral("c-b")});

        // A again on top of B, then the service refuses A's renewal: B takes
        // over without a word to the user.
        const int tokens2 = int(qrTokens(service).size());
        window->addAccount();
        QVERIFY(signInByQr(kA, tokens2));
        QVERIFY(settledAs(kA));
        QCOMPARE(parkedIds(), QStringList{kB});
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        service.expireAccessTokens();
        service.fail("POST", QStringLiteral("/api/auth/refresh"), 401, QByteArray(), 1);
        service.clearLog();
        QSignalSpy refused(Api::get(), &Api::signedOut);
        Store::get()->loadChats();
        QVERIFY(refused.wait(5000));
        QCOMPARE(Session::get()->userId, kB);
        QVERIFY(Session::get()->parked.isEmpty());
        // B's access token expired too: it is renewed on the way.
        QVERIFY(settledAs(kB));
        QTRY_COMPARE(hubUsers(), QStringList{kB});
        QTRY_COMPARE(chatIds(), QStringList{QStringLiteral("c-b")});
        QVERIFY(answerer.seen().isEmpty());

        // Signing out of the only account: the sign-in view, no way back.
        window->signOut();
        QCOMPARE(window->pages->currentWidget(), window->loginView);
        QVERIFY(window->loginView->returnName.isEmpty());
        QVERIFY(Session::get()->access.isEmpty());
        QVERIFY(!Hub::get()->busy());
        QVERIFY(answerer.seen().isEmpty());
    }

    // The sign-out request goes with the leaving account's token even when
    // the service refuses it: it is never renewed and repeated as the
    // account that goes on.
    void signOutRefusedIsNotRepeated()
    {
        park(kB, kNameB);
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));
        const QString tokenA = Session::get()->access;
        service.expireAccessTokens();
        service.clearLog();
        window->signOut();
        // B's own token expired as well: B renews it and carries on.
        QVERIFY(settledAs(kB));
        QTRY_VERIFY(!service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
        const QList<TestService::Request> logouts = service.requests("POST", QStringLiteral("/api/auth/logout"));
        QCOMPARE(logouts.size(), 1);
        QCOMPARE(logouts.at(0).header("Authorization"), "Bearer " + tokenA.toUtf8());
    }

    // Every change of account forgets the polls (their votes are the
    // account's) and the away states kept outside the store.
    void changeForgetsCaches_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("switch") << "switch";
        QTest::newRow("add") << "add";
        QTest::newRow("sign out") << "sign out";
        QTest::newRow("renewal refused") << "refused";
    }

    void changeForgetsCaches()
    {
        QFETCH(QString, change);
        service.seed(QJsonObject{
            {QStringLiteral("polls"),
                QJsonObject{{QStringLiteral("p-1"),
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("p-1")},
                        {QStringLiteral("question"), QStringLiteral("Да?")},
                        {QStringLiteral("myVotes"), QJsonArray{0}}}}}},
            {QStringLiteral("away"), QJsonObject{{QStringLiteral("u-3"), QJsonObject{}}}},
        });
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        openAsA(change);
        if (QTest::currentTestFailed())
            return;

        away::forgetAll(); // what an earlier row left
        Resolver *resolver = Resolver::get();
        resolver->poll(QStringLiteral("p-1"));
        QTRY_VERIFY(resolver->polls.contains(QStringLiteral("p-1")));
        QObject owner;
        int answers = 0;
        const auto fetch
            = [&] { away::fetch(&owner, QStringLiteral("u-3"), [&](away::Public const &) { ++answers; }); };
        fetch();
        QTRY_COMPARE(answers, 1);
        fetch(); // from the cache, at once
        QCOMPARE(answers, 2);
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/u-3/away")).size(), 1);

        changeAccount(change);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(resolver->polls.isEmpty());
        QCOMPARE(answerer.errors(), QStringList());
        if (change == QLatin1String("add"))
            return; // signed out: nobody to ask for away states
        QVERIFY(settledAs(kB));
        fetch();
        QTRY_COMPARE(answers, 3);
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/u-3/away")).size(), 2);
    }

    // A change of account ends a running call first, on the earlier
    // account's own connection, and leaves nothing of it behind.
    void changeEndsCall_data() { changeForgetsCaches_data(); }

    void changeEndsCall()
    {
        QFETCH(QString, change);
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        openAsA(change);
        if (QTest::currentTestFailed())
            return;
        Calls *calls = Calls::get();
        hub->push(QStringLiteral("IncomingCall"),
            {QJsonObject{{QStringLiteral("callerId"), QStringLiteral("u-3")}, {QStringLiteral("callerName"), QStringLiteral("Гость 3")},
                {QStringLiteral("chatId"), QStringLiteral("d-3")}, {QStringLiteral("isVideo"), true},
                {QStringLiteral("senderId"), QStringLiteral("u-3")}}},
            kA);
        QTRY_COMPARE(calls->state, Calls::Ringing);
        QSignalSpy ended(calls, &Calls::ended);

        changeAccount(change);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ended.size(), 1);
        QCOMPARE(calls->state, Calls::Idle);
        for (const QString &field : {calls->peer, calls->name, calls->chatId, calls->hintText})
            QVERIFY(field.isEmpty());
        QVERIFY(!calls->video);
        QVERIFY(calls->held.isEmpty());
        QTRY_COMPARE(hub->invocations(QStringLiteral("EndCall")).size(), 1);
        const TestHub::Invocation end = hub->invocations(QStringLiteral("EndCall")).at(0);
        QCOMPARE(end.userId, kA);
        QCOMPARE(end.arguments, QJsonArray{QStringLiteral("u-3")});
        QCOMPARE(answerer.errors(), QStringList());
    }

    // ------------------------------------------------------------ limits

    void limit_data()
    {
        QTest::addColumn<QJsonObject>("me");  // extra members of A's profile
        QTest::addColumn<int>("parked");      // accounts parked before adding
        QTest::addColumn<bool>("parkedVip");  // the first parked one had VIP
        QTest::addColumn<QString>("refusal"); // empty: adding goes ahead

        QTest::newRow("one account") << QJsonObject{} << 0 << false << QString();
        QTest::newRow("two without VIP") << QJsonObject{} << 1 << false
                                         << QStringLiteral("Можно держать до 2 аккаунтов. С VIP — до 5.");
        QTest::newRow("two, the parked one VIP") << QJsonObject{} << 1 << true << QString();
        QTest::newRow("five with VIP") << QJsonObject{{QStringLiteral("vipExpiresAt"), future()}} << 4 << false
                                       << QStringLiteral("Можно держать до 5 аккаунтов.");
        QTest::newRow("four with VIP") << QJsonObject{{QStringLiteral("vipExpiresAt"), future()}} << 3 << false
                                       << QString();
        QTest::newRow("VIP flag without expiry") << QJsonObject{{QStringLiteral("isVip"), true}} << 1 << false
                                                 << QStringLiteral("Можно держать до 2 аккаунтов. С VIP — до 5.");
        QTest::newRow("VIP expired") << QJsonObject{{QStringLiteral("isVip"), true},
            {QStringLiteral("vipExpiresAt"), QStringLiteral("2020-01-01T00:00:00Z")}}
                                     << 1 << false << QStringLiteral("Можно держать до 2 аккаунтов. С VIP — до 5.");
    }

    void limit()
    {
        QFETCH(QJsonObject, me);
        QFETCH(int, parked);
        QFETCH(bool, parkedVip);
        QFETCH(QString, refusal);

        QJsonArray users = service.data().value(QStringLiteral("users")).toArray();
        users.replace(0, user(kA, kNameA, QStringLiteral("+79990000011"), me));
        service.data().insert(QStringLiteral("users"), users);
        for (int i = 0; i < parked; ++i)
            park(i == 0 ? kB : QStringLiteral("u-%1").arg(i + 2), QStringLiteral("Гость"), i == 0 && parkedVip);
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));

        DialogAnswerer answerer;
        if (!refusal.isEmpty())
            answerer.press(QMessageBox::Ok);
        window->addAccount();
        if (refusal.isEmpty()) {
            QCOMPARE(Session::get()->parked.size(), parked + 1);
            QCOMPARE(Session::get()->parked.at(0).userId, kA);
            QCOMPARE(Session::get()->parked.at(0).vip, me.contains(QStringLiteral("vipExpiresAt")));
            QCOMPARE(window->pages->currentWidget(), window->loginView);
            QCOMPARE(window->loginView->returnName, kNameA);
            QVERIFY(answerer.seen().isEmpty());
            return;
        }
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Аккаунты"));
        QCOMPARE(answerer.seen().at(0).text, refusal);
        QCOMPARE(answerer.seen().at(0).choices, QStringList{QStringLiteral("OK")});
        // Nothing changed.
        QCOMPARE(Session::get()->userId, kA);
        QCOMPARE(Session::get()->parked.size(), parked);
        QCOMPARE(window->pages->currentWidget(), window->mainPage);
        QVERIFY(Hub::get()->live);
    }

    // ------------------------------------------------------------ settings card

    // Opened from the bar and from the menu, twice in all: one sign-out.
    void settingsTwiceSignsOutOnce()
    {
        park(kB, kNameB);
        park(QStringLiteral("u-3"), QStringLiteral("Гость 3"));
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));

        emit window->sideTop->settingsAsked();
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("Настройки"));
        window->showMenu(window->mapToGlobal(QPoint(10, 10)));
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(window->findChildren<SettingsWindow *>().size(), 1);
        SettingsWindow *card = SettingsWindow::open(window.get());

        service.clearLog();
        emit card->signOut();
        QCOMPARE(Session::get()->userId, kB);
        QCOMPARE(parkedIds(), QStringList{QStringLiteral("u-3")});
        QVERIFY(settledAs(kB));
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/logout")).size(), 1);

        // The other requests of the card reach the window once each too.
        card = SettingsWindow::open(window.get());
        window->openSettings();
        window->openSettings();
        emit card->switchAccount(QStringLiteral("u-3"));
        QCOMPARE(Session::get()->userId, QStringLiteral("u-3"));
        QCOMPARE(parkedIds(), QStringList{kB});
        QVERIFY(settledAs(QStringLiteral("u-3")));
    }

    // A user id that is not parked changes nothing.
    void switchToStranger()
    {
        park(kB, kNameB);
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));
        service.clearLog();
        window->switchAccount(QStringLiteral("u-nobody"));
        QCOMPARE(Session::get()->userId, kA);
        QCOMPARE(parkedIds(), QStringList{kB});
        QCOMPARE(Store::get()->profile.id, kA);
        QVERIFY(Hub::get()->live);
        QVERIFY(service.log().isEmpty());
    }

    // ------------------------------------------------------------ main menu

    void menuEntries_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("night"); // a night schedule running now
        QTest::addColumn<QString>("themeEntry");
        QTest::addColumn<QString>("after");
        QTest::newRow("dark") << "dark" << false << "Светлая тема"
                              << "light";
        QTest::newRow("dark by the night schedule") << "light" << true << "Светлая тема"
                                                    << "light";
        QTest::newRow("light") << "light" << false << "Тёмная тема"
                               << "dark";
    }

    void menuEntries()
    {
        QFETCH(QString, mode);
        QFETCH(bool, night);
        QFETCH(QString, themeEntry);
        QFETCH(QString, after);
        Theme *theme = Theme::get();
        theme->setMode(mode);
        if (night) {
            const QTime now = QTime::currentTime();
            theme->setNightSchedule(true, now.addSecs(-3600), now.addSecs(3600));
        }
        const bool dark = theme->dark;
        QCOMPARE(dark, mode == QLatin1String("dark") || night);
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));

        // The menu as offered, with its icons; then its theme entry.
        MenuWatcher watcher;
        watcher.picture = QStringLiteral("menu-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        qApp->installEventFilter(&watcher);
        DialogAnswerer answerer;
        answerer.trigger(themeEntry);
        emit window->sideTop->menuAsked(window->mapToGlobal(QPoint(300, 20)));
        qApp->removeEventFilter(&watcher);
        const QStringList texts = watcher.texts;
        const bool iconsOk = watcher.iconsOk;
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(texts,
            (QStringList{QStringLiteral("Новая группа"), QStringLiteral("Новый канал"), QStringLiteral("-"),
                QStringLiteral("Архив историй"), QStringLiteral("Настройки"), themeEntry, QStringLiteral("-"),
                QStringLiteral("Выйти из аккаунта"), QStringLiteral("Закрыть Тарвело")}));
        QVERIFY(iconsOk);
        QCOMPARE(theme->mode(), after);
        QCOMPARE(theme->dark, !dark);
        QVERIFY(!theme->nightSchedule);
        theme->setMode(QStringLiteral("dark"));
    }

    void menuSignOutQuestion()
    {
        park(kB, kNameB);
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));
        service.clearLog();

        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("Выйти из аккаунта")).press(QMessageBox::No);
        window->showMenu(window->mapToGlobal(QPoint(10, 10)));
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Выйти?"));
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Выйти из аккаунта на этом компьютере?"));
        QCOMPARE(answerer.seen().at(1).choices.size(), 2);
        QCOMPARE(Session::get()->userId, kA);
        QVERIFY(service.requests("POST", QStringLiteral("/api/auth/logout")).isEmpty());

        // Cancelling the new group changes nothing either.
        answerer.trigger(QStringLiteral("Новая группа")).cancel();
        window->showMenu(window->mapToGlobal(QPoint(10, 10)));
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(answerer.seen().size(), 4);
        QCOMPARE(answerer.seen().at(3).title, QStringLiteral("Новая группа"));
        QVERIFY(window->pane()->openChatId.isEmpty());

        answerer.trigger(QStringLiteral("Выйти из аккаунта")).press(QMessageBox::Yes);
        window->showMenu(window->mapToGlobal(QPoint(10, 10)));
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(Session::get()->userId, kB);
        QVERIFY(settledAs(kB));
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/logout")).size(), 1);
    }

    // A chat created from the menu opens at once when the store has it, or
    // when the reload brings it.
    void createdChatOpens()
    {
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));
        QTRY_VERIFY(Store::get()->chat(QStringLiteral("c-a")));

        window->openCreated(QStringLiteral("c-a"));
        QCOMPARE(window->pane()->openChatId, QStringLiteral("c-a"));
        QCOMPARE(window->chatList->selectedId, QStringLiteral("c-a"));

        window->openCreated(QStringLiteral("c-new"));
        QCOMPARE(window->pane()->openChatId, QStringLiteral("c-a"));
        QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
        chats.append(chat(QStringLiteral("c-new"), QStringLiteral("Новая"), kA, 0));
        service.data().insert(QStringLiteral("chats"), chats);
        Store::get()->loadChats();
        QTRY_COMPARE(window->pane()->openChatId, QStringLiteral("c-new"));
        QCOMPARE(window->chatList->selectedId, QStringLiteral("c-new"));
        // The wait ended: another chat opened since stays open.
        window->pane()->open(QStringLiteral("c-a"));
        Store::get()->loadChats();
        QSignalSpy changed(Store::get(), &Store::chatsChanged);
        QVERIFY(changed.wait(5000));
        QCOMPARE(window->pane()->openChatId, QStringLiteral("c-a"));
    }

    // Dropping a sign-in says nothing on the terminal in normal use; the
    // reason is there for whoever switches the session's category on.
    void signOutIsQuiet()
    {
        static QStringList heard;
        heard.clear();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Session local(dir.filePath(QStringLiteral("session.ini")));
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { heard << text; });
        local.clear(QStringLiteral("отложен ради нового аккаунта"));
        QLoggingCategory::setFilterRules(QStringLiteral("tarvelo.session.debug=true"));
        local.clear(QStringLiteral("проверка"));
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        QCOMPARE(heard.size(), 1);
        QVERIFY2(heard.first().contains(QStringLiteral("проверка")), qPrintable(heard.first()));
    }

    // Last: "Закрыть Тарвело" is a real quit, not a hide to the tray.
    void menuQuit()
    {
        signInAs(kA);
        openWindow();
        QVERIFY(settledAs(kA));
        QVERIFY(!window->quitting);
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("Закрыть Тарвело"));
        window->showMenu(window->mapToGlobal(QPoint(10, 10)));
        QCOMPARE(answerer.errors(), QStringList());
        QVERIFY(window->quitting);
        QVERIFY(!window->isVisible());
    }
};

TARV_GUI_TEST_MAIN(TestAccounts)
#include "test_accounts.moc"
