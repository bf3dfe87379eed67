// The settings root page against the local test service: the account card
// with parked accounts and "Добавить аккаунт", switching and signing out,
// the entry rows, the theme and VIP rows with the sources each reads, the
// web-site row, the footer with its update check, a profile answer that
// arrives while the gallery's menu or the delete question is open, and
// pictures of the page for a person to look at.

#include <QtTest>

#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

#include "BuildConfig.h"
#include "TestService.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsWindow.h"
#include "support/DialogAnswerer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"
#include "update/UpdateViews.h"
#include "update/Updater.h"

using settings::Banner;
using settings::Row;

namespace {

// The id is the same in three places: the signed-in session, the user seeded in the service and
// the store's profile. If one of them differed, the page would mix two accounts.
const QString kMe = QStringLiteral("u-me");
const QString kName = QStringLiteral("Алексей Воронцов");
const QString kAdd = QStringLiteral("Добавить аккаунт");

// The paths cycle through three names, so n = 5 gives root-0, root-1, root-2, root-0, root-1. That
// lets a profile of 200 photos get by with the three files initTestCase puts on the service. For n
// = 0 the list is empty.
QStringList photoPaths(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(QStringLiteral("/media/root-%1.png").arg(i % 3));
    return out;
}

// The user as the service answers it. A member without a value is left out rather than sent empty:
// no avatarUrl without photos, no phoneNumber for an empty phone, no vipExpiresAt without VIP. VIP
// is expressed here by the end date alone; ring colours go into the store through storeMe, which
// lets vipSources set the two apart.
QJsonObject profile(int photos, bool vip, const QString &phone = QStringLiteral("+79161234567"))
{
    QJsonObject o{
        {QStringLiteral("id"), kMe},
        {QStringLiteral("displayName"), kName},
        {QStringLiteral("username"), QStringLiteral("alexey_v")},
        {QStringLiteral("avatars"), QJsonArray::fromStringList(photoPaths(photos))},
    };
    // The guard also protects the page from an avatar that is not among its photos: with photos =
    // 0 the avatars array is empty, so the user has no picture at all.
    if (photos > 0)
        o.insert(QStringLiteral("avatarUrl"), photoPaths(1).first());
    if (!phone.isEmpty())
        o.insert(QStringLiteral("phoneNumber"), phone);
    if (vip)
        o.insert(QStringLiteral("vipExpiresAt"), QStringLiteral("2099-12-31T00:00:00.000Z"));
    return o;
}

// The same index gives the same account, so a test can append parked(i) to the session and call
// parked(i) again to work out what the page should show.
Session::Parked parked(int i, bool vip = false)
{
    // Index 1 has an empty name on purpose of the data: its row must fall back to "Аккаунт".
    // Indexes from 4 on start the names again, while the user ids stay distinct.
    const QStringList names{
        QStringLiteral("Марина Ковалёва"), QString(), QStringLiteral("Рабочий"), QStringLiteral("Дача")};
    Session::Parked p;
    p.userId = QStringLiteral("u-parked-%1").arg(i);
    p.access = QStringLiteral("a%1").arg(i);
    p.refresh = QStringLiteral("r%1").arg(i);
    p.name = names.value(i % names.size());
    p.phone = QStringLiteral("+7900000000%1").arg(i);
    p.vip = vip;
    return p;
}

// Looks inside the hero's card alone, so the entry rows further down the page are not mixed in.
// The rows come in the order of the widget tree, which the tests read as top to bottom: the own
// account, the parked ones, then the add row if offered. Without a hero the list is empty.
QList<Row *> accountRows(QWidget *root)
{
    auto *hero = root->findChild<settings::Hero *>();
    return hero ? hero->card->findChildren<Row *>() : QList<Row *>();
}

// Takes the first row whose title matches exactly, or null. vipSources uses the null to tell that
// "Добавить аккаунт" is not offered; callers that dereference the result at once need the title to
// be on the page.
Row *rowTitled(QWidget *root, const QString &title)
{
    for (Row *r : root->findChildren<Row *>()) {
        if (r->title == title)
            return r;
    }
    return nullptr;
}

// The footer is found by its link's words, as a part of the text, because the label also holds
// markup, the system name and the version.
QLabel *footerOf(QWidget *root)
{
    for (QLabel *l : root->findChildren<QLabel *>()) {
        if (l->text().contains(QStringLiteral("Проверить обновления")))
            return l;
    }
    return nullptr;
}

// The event is delivered directly and synchronously. When the widget answers it with a menu that
// runs its own event loop, this call returns only after that loop has ended, so whatever is to
// answer the menu must be set up beforehand.
void rightClick(QWidget *w, QPoint at)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
}

} // namespace

// Opens the settings card over a fresh window for each test and reads the root page's widgets. The
// page draws on two sources that are set separately: the user the service answers with (seedMe)
// and the store's own profile (storeMe). Both, like the parked accounts, must be in place before
// openCard, because the root is built on opening and built anew when the profile answer arrives.
// Session, Store, Theme and Updater are shared by the whole run, so what a test changes there has
// to be put back by init, cleanup or the test itself.
class SettingsRoot : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<QWidget> window;

    // The store's own user as the main window would have loaded it.
    static void storeMe(const QString &ring, const QString &avatar = QString())
    {
        // A reference, so the store is written in place. Assigning a blank Person first drops ring
        // colours and avatar left by an earlier test. These are plain assignments with no load
        // behind them, so a card has to be opened afterwards to show them.
        Person &p = Store::get()->profile;
        p = Person();
        p.id = kMe;
        p.displayName = kName;
        p.username = QStringLiteral("alexey_v");
        p.avatarUrl = avatar;
        p.vipRingColors = ring;
        p.statusEmoji = QStringLiteral("🔥");
    }

    // Waits until the profile answer has been taken. The tests read the phone right after this
    // call, and the first build has none; they also keep pointers to widget(0), which would belong
    // to the replaced page if taken before the answer.
    SettingsWindow *openCard()
    {
        SettingsWindow *card = SettingsWindow::open(window.get());
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        return card;
    }

    // Sets the service's list of users to this one. vipSources seeds the away answers with a
    // second call and still expects this user to be there.
    void seedMe(const QJsonObject &me) { service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{me}}}); }

private slots:
    // Signing in comes first, since the rest of the run talks to the service as this user. The
    // photos are plain fills in three colours, so they can be told apart in the pictures. The
    // animations flag is set once here and holds for the whole run.
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        const QList<QColor> fills{QColor(200, 90, 60), QColor(60, 140, 90), QColor(70, 90, 180)};
        for (int i = 0; i < 3; ++i)
            service.putFile(photoPaths(3).at(i), encoded(picture(900, 700, fills.at(i))), "image/png");
        prefs::setFlag("animations", false);
    }

    // Puts back the light mode, the accounts, the store and the service's user. The log is cleared
    // last of the service's state, so the request counts a test checks begin with its own card.
    // The colour set and the night schedule are not reset here; themeSubtitle restores them
    // itself.
    void init()
    {
        Theme::get()->setMode(QStringLiteral("light"));
        Session::get()->parked.clear();
        storeMe(QString());
        seedMe(profile(3, false));
        service.clearFaults();
        service.clearLog();
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window goes first and takes the card, its child, with it; answers still under way are
    // then settled while no page is left to receive them.
    void cleanup()
    {
        window.reset();
        ServiceLogin::settle();
        Session::get()->parked.clear();
    }

    // "Добавить аккаунт" while the accounts (parked plus this one) stay below
    // the limit: two without VIP, five with VIP on the own user or on any
    // parked account. Parked rows follow the session's order.
    void addAccountOffered_data()
    {
        // The own account counts too, so the test is count + 1 < limit. Without VIP one parked
        // account gives 2 < 2, not offered; with VIP it gives 2 < 5, offered, and four parked give
        // 5 < 5, not offered.
        QTest::addColumn<bool>("ownVip");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("parkedVip");
        QTest::addColumn<bool>("offered");
        QTest::newRow("no VIP, none parked") << false << 0 << false << true;
        QTest::newRow("no VIP, one parked") << false << 1 << false << false;
        QTest::newRow("no VIP, four parked") << false << 4 << false << false;
        QTest::newRow("VIP, none parked") << true << 0 << false << true;
        QTest::newRow("VIP, one parked") << true << 1 << false << true;
        QTest::newRow("VIP, four parked") << true << 4 << false << false;
        QTest::newRow("a parked VIP account, one parked") << false << 1 << true << true;
        QTest::newRow("a parked VIP account, four parked") << false << 4 << true << false;
    }

    void addAccountOffered()
    {
        QFETCH(bool, ownVip);
        QFETCH(int, count);
        QFETCH(bool, parkedVip);
        QFETCH(bool, offered);
        storeMe(ownVip ? QStringLiteral("FFD700,B44FFF") : QString());
        // Only the last parked account carries the VIP flag. With four parked it is index 3, so a
        // page that looked at just the first one would reckon the wrong limit.
        for (int i = 0; i < count; ++i)
            Session::get()->parked.append(parked(i, parkedVip && i == count - 1));
        SettingsWindow *card = openCard();
        const QList<Row *> rows = accountRows(card->stack->widget(0));
        QStringList titles;
        for (Row *r : rows)
            titles.append(r->title);
        // For four parked accounts the list is the own name, "Марина Ковалёва", "Аккаунт",
        // "Рабочий", "Дача". Comparing whole lists checks the order and the absence of the add row
        // in one go.
        QStringList want{kName};
        for (int i = 0; i < count; ++i)
            want.append(parked(i).name.isEmpty() ? QStringLiteral("Аккаунт") : parked(i).name);
        if (offered)
            want.append(kAdd);
        QCOMPARE(titles, want);
        // The phone comes from the service's answer; storeMe sets none. This also shows that the
        // rows belong to the page built after the answer.
        QCOMPARE(rows.first()->subtitle, QStringLiteral("Текущий аккаунт · +79161234567"));
        QVERIFY(!rows.first()->onClick);
        if (count > 0) {
            QCOMPARE(rows.at(1)->subtitle, parked(0).phone);
            QCOMPARE(rows.at(1)->toolTip(), QStringLiteral("Переключиться"));
            QVERIFY(rows.at(1)->avatar);
        }
        if (offered) {
            QSignalSpy adds(card, &SettingsWindow::addAccount);
            QTest::mouseClick(rows.last(), Qt::LeftButton, {}, QPoint(40, 20));
            QCOMPARE(adds.size(), 1);
        }
    }

    // A parked row asks to switch to its own account, by user id.
    void switchToParked()
    {
        for (int i = 0; i < 2; ++i)
            Session::get()->parked.append(parked(i));
        SettingsWindow *card = openCard();
        QSignalSpy switches(card, &SettingsWindow::switchAccount);
        const QList<Row *> rows = accountRows(card->stack->widget(0));
        // Row 0 is the own account, so row 2 is parked(1), the one without a name. Its title is
        // just the fallback, which leaves the user id as the way to tell it apart.
        QTest::mouseClick(rows.at(2), Qt::LeftButton, {}, QPoint(60, 20));
        QTest::mouseClick(rows.first(), Qt::LeftButton, {}, QPoint(60, 20)); // the current one is passive
        QCOMPARE(switches.size(), 1);
        QCOMPARE(switches.first().first().toString(), QStringLiteral("u-parked-1"));
    }

    // The first build, before the profile arrives: no phone, the own avatar
    // as the only photo; the answer adds the phone and the profile's photos.
    void firstBuildThenProfile()
    {
        storeMe(QString(), QStringLiteral("/media/root-2.png"));
        // The hold must be set before the card is opened, because opening sends the request. For
        // the same reason openCard is not used: this test needs the page as it is before the
        // answer.
        service.hold("GET", QStringLiteral("/api/users/me"), 1);
        SettingsWindow *card = SettingsWindow::open(window.get());
        QWidget *first = card->stack->widget(0);
        QCOMPARE(accountRows(first).first()->subtitle, QStringLiteral("Текущий аккаунт"));
        // The store's avatar is root-2 while the profile's list starts with root-0, so the photo
        // shown tells which source the build used.
        QCOMPARE(first->findChild<Banner *>()->photos, QStringList{QStringLiteral("/media/root-2.png")});
        QCOMPARE(first->findChild<Banner *>()->phone, QString());
        QTRY_COMPARE(service.held(), 1);
        service.release();
        // From here on the old page may be deleted; "first" serves only for comparing addresses.
        QTRY_VERIFY(card->stack->widget(0) != first);
        QWidget *second = card->stack->widget(0);
        QCOMPARE(accountRows(second).first()->subtitle, QStringLiteral("Текущий аккаунт · +79161234567"));
        QCOMPARE(second->findChild<Banner *>()->photos, photoPaths(3));
        QCOMPARE(second->findChild<Banner *>()->phone, QStringLiteral("+79161234567"));
        QCOMPARE(second->findChild<Banner *>()->overlap, 24);
    }

    // Sign-out asks; No leaves everything; Yes closes the card, then asks
    // the owner to sign out.
    void signOut_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void signOut()
    {
        QFETCH(bool, yes);
        // Guarded, because answering Yes closes the card and it deletes itself later.
        QPointer<SettingsWindow> card = openCard();
        int signals_ = 0;
        // Starts as true, so the check for a hidden card fails if the signal's handler did not run
        // at all.
        bool visibleAtSignal = true;
        connect(card, &SettingsWindow::signOut, this, [&] {
            ++signals_;
            visibleAtSignal = card && card->isVisible();
        });
        DialogAnswerer answerer;
        // Queued before the row is triggered: onClick returns only once the question has been
        // answered, so an answer given after it would come too late.
        answerer.press(yes ? QMessageBox::Yes : QMessageBox::No);
        Row *row = rowTitled(card->stack->widget(0), QStringLiteral("Выйти"));
        QVERIFY(row->danger);
        QVERIFY(!row->chevron);
        row->onClick();
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join('\n')));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Выйти?"));
        QCOMPARE(answerer.seen().first().text, QStringLiteral("Выйти из аккаунта на этом компьютере?"));
        QCOMPARE(signals_, yes ? 1 : 0);
        if (yes) {
            QVERIFY(!visibleAtSignal);
            QTRY_VERIFY(!card);
        } else {
            QVERIFY(card && card->isVisible());
        }
    }

    // The entry rows in their cards, in order, each with the page it opens.
    void entryRows()
    {
        SettingsWindow *card = openCard();
        QWidget *root = card->stack->widget(0);
        QStringList titles;
        for (QFrame *f : root->findChildren<QFrame *>(QStringLiteral("card"))) {
            // The hero's frame bears the object name "card" too. Its rows are covered by
            // addAccountOffered, so it is passed over.
            if (f == root->findChild<settings::Hero *>()->card)
                continue;
            QStringList inCard;
            for (Row *r : f->findChildren<Row *>())
                inCard.append(r->title);
            // Titles are joined per card, so a row that moved into the neighbouring card fails the
            // comparison even if the overall order stayed the same.
            titles.append(inCard.join(QLatin1Char('|')));
        }
        QCOMPARE(titles,
            (QStringList{QStringLiteral("Аккаунт|Уведомления|Данные и память|Конфиденциальность|Устройства|Темы и "
                                        "чаты|Интерфейс"),
                QStringLiteral("Тарвело VIP|Монеты Тарвело|Тарвело для Бизнеса"),
                QStringLiteral("Официальный сайт|Вопросы о Тарвело|О нас|Политика конфиденциальности"),
                QStringLiteral("Выйти")}));
        Row *notifications = rowTitled(root, QStringLiteral("Уведомления"));
        QCOMPARE(notifications->subtitle, QStringLiteral("Сообщения, упоминания, значок на панели задач"));
        QVERIFY(notifications->chevron);
        QTest::mouseClick(notifications, Qt::LeftButton, {}, QPoint(60, 20));
        QCOMPARE(card->stack->count(), 2);
        QCOMPARE(card->stack->currentWidget()->findChild<QLabel *>(QStringLiteral("title"))->text(),
            QStringLiteral("Уведомления"));

        // The web site opens over https with the desktop's handler.
        LinkCatcher links;
        Row *site = rowTitled(root, QStringLiteral("Официальный сайт"));
        QCOMPARE(site->subtitle, QStringLiteral("tarvelo.ru"));
        QCOMPARE(SettingsWindow::webHost(), QStringLiteral("tarvelo.ru"));
        // The catcher has to exist before this call, since the address is read from it right
        // afterwards.
        site->onClick();
        QCOMPARE(links.urls, (QList<QUrl>{QUrl(QStringLiteral("https://tarvelo.ru"))}));
    }

    // The theme row: the colour set's title, the mode (the night schedule
    // winning over the choice) and the icon of the dark flag of the moment.
    void themeSubtitle_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("set");
        QTest::addColumn<bool>("schedule");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("light") << "light"
                               << "green" << false << "Зелёная · светлая, обои, облака";
        QTest::newRow("dark") << "dark"
                              << "classic" << false << "Классическая · тёмная, обои, облака";
        QTest::newRow("system") << "system"
                                << "sea" << false << "Морская · как в системе, обои, облака";
        QTest::newRow("schedule over light") << "light"
                                             << "sunset" << true << "Закат · ночью тёмная, обои, облака";
        QTest::newRow("schedule over dark") << "dark"
                                            << "sunset" << true << "Закат · ночью тёмная, обои, облака";
        // A set the theme does not know has an empty title, and the separator stays: the text
        // begins with " · ".
        QTest::newRow("unknown set") << "dark"
                                     << "no-such-set" << false << " · тёмная, обои, облака";
    }

    void themeSubtitle()
    {
        QFETCH(QString, mode);
        QFETCH(QString, set);
        QFETCH(bool, schedule);
        QFETCH(QString, subtitle);
        Theme *t = Theme::get();
        t->setMode(mode);
        t->setColorSet(set);
        // The field is written directly and has to be set before the card opens, because the row's
        // text is composed while the page is built.
        t->nightSchedule = schedule; // as read, without moving the clock
        SettingsWindow *card = openCard();
        Row *row = rowTitled(card->stack->widget(0), QStringLiteral("Темы и чаты"));
        // Restored ahead of the comparisons: a failing QCOMPARE leaves the function at once, and
        // the schedule and the set would leak into later tests. The row keeps the text it was
        // built with.
        t->nightSchedule = false;
        t->setColorSet(QStringLiteral("classic"));
        QCOMPARE(row->subtitle, subtitle);
        // The expected icon is worked out from the flag rather than listed in the table, because
        // in the "system" mode it depends on the machine.
        QCOMPARE(row->icon, t->dark ? QStringLiteral("moon") : QStringLiteral("sun"));
    }

    // Each view reads its own source of VIP: the VIP row's text the card's
    // profile (its end date), the rings and the account limit the store's
    // ring colours; the away answer, whatever it says, is not asked.
    void vipSources_data()
    {
        QTest::addColumn<bool>("profileVip");
        QTest::addColumn<QString>("storeRing");
        QTest::addColumn<bool>("awayVip");
        // In both rows the end date and the ring colours disagree, and the away answer sides
        // against the end date. A view that read the wrong source would therefore show the
        // opposite result.
        QTest::newRow("end date only") << true << QString() << false;
        QTest::newRow("ring only") << false << QStringLiteral("FF0000,00FF00") << true;
    }

    void vipSources()
    {
        QFETCH(bool, profileVip);
        QFETCH(QString, storeRing);
        QFETCH(bool, awayVip);
        seedMe(profile(3, profileVip));
        service.seed(QJsonObject{{QStringLiteral("away"),
            QJsonObject{{kMe,
                QJsonObject{{QStringLiteral("vip"), awayVip}, {QStringLiteral("kind"), QStringLiteral("busy")}}}}}});
        storeMe(storeRing);
        // One parked account makes two in all, the count at which the limits differ: 2 < 2 fails
        // without ring colours, 2 < 5 holds with them. With none parked the add row would be
        // offered either way.
        Session::get()->parked.append(parked(0));
        SettingsWindow *card = openCard();
        QWidget *root = card->stack->widget(0);
        Row *vip = rowTitled(root, QStringLiteral("Тарвело VIP"));
        QCOMPARE(vip->subtitle,
            profileVip ? QStringLiteral("Значок, обводка · до 31 декабря 2099") : QStringLiteral("Что даёт подписка"));
        QCOMPARE(vip->emoji, profileVip ? QStringLiteral("🔥") : QString());
        QCOMPARE(vip->ring, storeRing.isEmpty() ? QStringLiteral("default") : storeRing);
        QCOMPARE(rowTitled(root, kAdd) != nullptr, !storeRing.isEmpty());
        QVERIFY(service.requests("GET", QStringLiteral("/api/users/*/away")).isEmpty());
    }

    // The footer names the system and the build's version, then the link;
    // the link runs the update check over the card: the update card when a
    // newer version is held, else the check's box.
    void footer()
    {
        SettingsWindow *card = openCard();
        QLabel *label = footerOf(card->stack->widget(0));
        QVERIFY(label);
        QCOMPARE(QString::fromLatin1(TARV_VERSION), QStringLiteral("1.0.12"));
        QVERIFY(label->text().startsWith(
            QStringLiteral("Тарвело (%1) 1.0.12<br><a href='check' style='color:%2; text-decoration:none'>")
                .arg(settings::systemName(), Theme::get()->accent.name())));
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

        Updater *u = Updater::get();
        u->offer = Updater::Offer();
        // The offer and state are written by hand, so the link finds a newer version already held
        // and needs no answer from a server.
        u->offer.version = QStringLiteral("9.0.0");
        u->state = Updater::Available;
        // The link's target is arbitrary here and "check" below: the page reacts to the click, not
        // to the target's text.
        emit label->linkActivated(QStringLiteral("anything"));
        QCOMPARE(window->findChildren<UpdateWindow *>().size(), 1);

        // Without this reset the second click would find the offer still held and show the update
        // card instead of running a check.
        u->offer = Updater::Offer();
        u->state = Updater::Idle;
        DialogAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        emit label->linkActivated(QStringLiteral("check"));
        QTRY_COMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Обновления"));
        QCOMPARE(answerer.seen().first().text, u->error);
        // Keeps the comparison above from passing with two empty texts.
        QVERIFY(!u->error.isEmpty());
    }

    // A profile answer that arrives while the gallery's menu or the delete
    // question is open waits until the loop is over: the choice made there
    // still happens, and the root page is rebuilt afterwards.
    void answerDuringModalLoop_data()
    {
        QTest::addColumn<bool>("inMenu");
        QTest::newRow("into the open menu") << true;
        QTest::newRow("into the open question") << false;
    }

    void answerDuringModalLoop()
    {
        QFETCH(bool, inMenu);
        SettingsWindow *card = openCard();
        // Guarded, so the test can see both that the page survives the open loop and that it is
        // deleted afterwards.
        QPointer<QWidget> root = card->stack->widget(0);
        Banner *banner = root->findChild<Banner *>();
        // The new phone serves as the marker: once the card's profile holds it, the answer has
        // been taken.
        seedMe(profile(3, false, QStringLiteral("+70000000000")));
        service.clearLog();
        service.hold("GET", QStringLiteral("/api/users/me"), 1);
        card->loadMe();
        QTRY_COMPARE(service.held(), 1);

        // Let the answer go once the loop is open and answer the loop only
        // after the card has taken the new profile.
        DialogAnswerer answerer;
        bool released = false;
        bool answered = false;
        bool rootKept = false;
        // rightClick blocks while the menu and the question are open, so the steps in between are
        // driven by a timer, which keeps firing inside their event loops.
        QTimer driver;
        driver.setInterval(5);
        connect(&driver, &QTimer::timeout, this, [&] {
            const bool open = inMenu ? qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr
                                     : qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
            if (open && !released) {
                released = true;
                service.release();
            }
            if (released && !answered
                && card->profile.value(QStringLiteral("phoneNumber")).toString() == QLatin1String("+70000000000")) {
                answered = true;
                // The page whose code runs the loop is still the one shown.
                rootKept = root && card->stack->widget(0) == root.data();
                // In the menu case the entry is chosen only now, with the new profile already in,
                // and the Yes queued below answers the question that follows. In the question case
                // the entry was queued before the right click, so just the Yes remains.
                if (inMenu)
                    answerer.trigger(QStringLiteral("Удалить снимок"));
                answerer.press(QMessageBox::Yes);
            }
        });
        driver.start();
        if (!inMenu)
            answerer.trigger(QStringLiteral("Удалить снимок"));
        rightClick(banner, QPoint(200, 200));
        driver.stop();
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join('\n')));
        QVERIFY(released);
        QVERIFY(answered);
        QVERIFY(rootKept);
        // One menu and one question, in both cases.
        QCOMPARE(answerer.seen().size(), 2);
        QTRY_COMPARE(service.requests("DELETE", QStringLiteral("/api/users/me/avatars")).size(), 1);
        // The deleted photo is the one the banner showed when the menu opened, the first of the
        // list; its path is percent-encoded, with %2F for each slash.
        QCOMPARE(service.requests("DELETE", QStringLiteral("/api/users/me/avatars")).first().query,
            QByteArray("url=%2Fmedia%2Froot-0.png"));
        // The old page goes only after its code has returned from the loop; deleting it earlier
        // would pull it from under the running handler.
        QTRY_VERIFY(!root);
        QTRY_COMPARE(
            accountRows(card->stack->widget(0)).first()->subtitle, QStringLiteral("Текущий аккаунт · +70000000000"));
        ServiceLogin::settle();
    }

    // Pictures for a person: three photos with the VIP emblem row and two
    // parked accounts, no photo (initials) and two hundred photos, in light
    // and dark; the whole page at once, footer included.
    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        window->resize(1400, 2900);
        // The photos are fetched beforehand, so the grabs show them and not a page still waiting
        // for its images.
        for (const QString &p : photoPaths(3))
            QTRY_VERIFY(!Images::get()->image(p).isNull());
        struct Case {
            QString name;
            QJsonObject me;
            QString ring;
            QString avatar;
            int parkedCount;
        };
        QJsonObject bare = profile(0, false);
        bare.remove(QStringLiteral("avatarUrl"));
        const QList<Case> cases{
            {QStringLiteral("three-photos"), profile(3, true), QStringLiteral("FFD700,FF6B6B,B44FFF"),
                photoPaths(1).first(), 2},
            {QStringLiteral("no-photo"), bare, QString(), QString(), 0},
            {QStringLiteral("200-photos"), profile(200, true), QString(), photoPaths(1).first(), 4},
        };
        for (const Case &c : cases) {
            seedMe(c.me);
            storeMe(c.ring, c.avatar);
            Session::get()->parked.clear();
            for (int i = 0; i < c.parkedCount; ++i)
                Session::get()->parked.append(parked(i, i == 1));
            SettingsWindow *card = openCard();
            QWidget *root = card->stack->widget(0);
            Banner *b = root->findChild<Banner *>();
            if (c.name == QLatin1String("200-photos")) {
                QCOMPARE(b->photos.size(), 200);
                // Among 200 photos no width is left for the separate bars, and the result is
                // exactly zero rather than negative.
                QCOMPARE(Banner::barWidth(b->width(), 200), 0.0);
            }
            QCoreApplication::processEvents();
            const QString path = shot(card->grab(card->card->geometry()).toImage(), c.name + QLatin1Char('-') + mode);
            QVERIFY(!path.isEmpty());
            card->close();
            // Waits for the closed card to be deleted, so the next case starts with no other card
            // in the window.
            QTRY_VERIFY(window->findChildren<SettingsWindow *>().isEmpty());
        }
    }
};

TARV_GUI_TEST_MAIN(SettingsRoot)
#include "test_settings_root.moc"
