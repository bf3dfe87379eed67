// The settings card against the local test service: one card per window,
// the page stack by number and back arrow, the own profile rebuilding the
// root page underneath an open page (late, failed and orphaned answers
// included), the theme reaching every widget of an open page, a preference
// the settings file does not take, and pictures of the row variants.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

#include "TestService.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Switch.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsWindow.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

using settings::Row;

namespace {

// The same id signs the test in, heads the seeded user record and keys the avatar in the row
// gallery, so all three must change together.
const QString kMe = QStringLiteral("u-me");
const QString kName = QStringLiteral("Вера Тестова");
const QString kEmojiPath = QStringLiteral("/media/star-emoji.png");

// The VIP end lies 40 days after the moment of the call, so it is in the future whenever the test
// runs. The phone number is what showsProfile() looks for, so its text must match the one there.
QJsonObject me()
{
    return QJsonObject{
        {QStringLiteral("id"), kMe},
        {QStringLiteral("displayName"), kName},
        {QStringLiteral("username"), QStringLiteral("vera")},
        {QStringLiteral("vipExpiresAt"), QDateTime::currentDateTimeUtc().addDays(40).toString(Qt::ISODate)},
        {QStringLiteral("vipRingColors"), QStringLiteral("FF6B6B,4FC3FF")},
        {QStringLiteral("phoneNumber"), QStringLiteral("+79990000000")},
    };
}

// The current account's row of a root page; null when there is none.
Row *currentAccount(QWidget *root)
{
    // Matches by prefix because the subtitle grows once the profile is in: "Текущий аккаунт" alone
    // and "Текущий аккаунт · +79990000000" both count. The search goes through all descendants, so
    // the depth of the row in the page does not matter.
    for (Row *r : root->findChildren<Row *>()) {
        if (r->subtitle.startsWith(QStringLiteral("Текущий аккаунт")))
            return r;
    }
    return nullptr;
}

// Whether a root page was built from the profile (which alone has the phone).
bool showsProfile(QWidget *root)
{
    // The whole subtitle is compared, unlike in currentAccount(): a row without the phone number
    // gives false, as does a page without such a row.
    Row *r = currentAccount(root);
    return r && r->subtitle == QStringLiteral("Текущий аккаунт · +79990000000");
}

// The titles come in the order findChildren() yields, which need not be the order on screen, so
// use the list to ask whether a title is there.
QStringList rowTitles(QWidget *page)
{
    QStringList out;
    for (Row *r : page->findChildren<Row *>())
        out.append(r->title);
    return out;
}

QPushButton *backButton(QWidget *page)
{
    // The back arrow is recognised by its object name alone; the first button called "icon" wins,
    // so a page with another such button ahead of it would break the callers, which click the
    // result without a null check.
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->objectName() == QLatin1String("icon"))
            return b;
    }
    return nullptr;
}

// The colour the card shows at the centre-left of a widget inside it.
QColor shownAt(SettingsWindow *card, QWidget *w, QPoint at)
{
    // Grabbing the whole card rather than the widget gives the colour after backgrounds and
    // children are painted over each other. The card must be an ancestor of the widget for mapTo()
    // to work, and the point is used as a pixel index as it stands, which fits a device pixel
    // ratio of 1.
    const QImage picture = card->grab().toImage();
    return QColor(picture.pixel(w->mapTo(card, at)));
}

} // namespace

// One signed-in service serves the whole class, while each test function gets its own window.
// Cards are opened on that window and looked up beneath it, so nothing of one card is carried into
// the next test except what the service, the theme and the stored preferences hold.
class SettingsCard : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<QWidget> window;

    // For tests that start from a card whose profile request is already answered. Tests that watch
    // the time before the answer call SettingsWindow::open() themselves, since settling first
    // would let it pass.
    SettingsWindow *openSettled()
    {
        SettingsWindow *card = SettingsWindow::open(window.get());
        ServiceLogin::settle();
        return card;
    }

private slots:
    // Runs once, before any init(). The account, the emoji picture and the animation preference
    // set here stay in place for all tests, as init() clears only faults and the request log.
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{me()}}});
        service.putFile(kEmojiPath, encoded(picture(64, 64, QColor(0xFF, 0xC1, 0x07))), "image/png");
        prefs::setFlag("animations", false);
    }

    // Runs before every test function and every data row. The theme is put back to light because
    // the dark gallery run leaves it dark, and the log is emptied so that a check for exactly one
    // request counts this test's requests alone.
    void init()
    {
        Theme::get()->setMode(QStringLiteral("light"));
        service.clearFaults();
        service.clearLog();
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        window->show();
        // The tests click, hover and grab, so they start only after the window is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window goes first and takes its card along; settling afterwards lets answers still under
    // way arrive now, before the next init() clears the log, instead of in the middle of the next
    // test.
    void cleanup()
    {
        window.reset();
        ServiceLogin::settle();
    }

    // A second open finds the card, raises it and leaves it on its page.
    void openTwice()
    {
        SettingsWindow *card = openSettled();
        QVERIFY(card);
        QVERIFY(card->isVisible());
        QCOMPARE(card->parentWidget(), window.get());
        QCOMPARE(card->geometry(), window->rect());
        // Moves the card off its root page, so that a second open that reset or rebuilt the stack
        // would be noticed below.
        card->openPage(2);
        QWidget *page = card->stack->currentWidget();
        QVERIFY(page != card->stack->widget(0));
        // Created after the card, so it is the later sibling and lies above it until the card is
        // raised.
        auto *cover = new QWidget(window.get());
        cover->show();
        // A grandchild of the window: open() has to find the card from any widget inside the
        // window, not just from the window itself.
        auto *inner = new QWidget(cover);
        QCOMPARE(SettingsWindow::open(inner), card);
        // Qt keeps siblings in stacking order in children(), and raising a widget moves it to the
        // end of that list.
        QCOMPARE(window->children().last(), card); // raised above the later child
        QCOMPARE(card->stack->currentWidget(), page);
        QCOMPARE(window->findChildren<SettingsWindow *>().size(), 1);
        QVERIFY(!SettingsWindow::open(nullptr));
    }

    // Pages by number stack on the current one; the back arrow pops one at
    // a time; a number outside 1 to 14 does nothing.
    void pageStack()
    {
        SettingsWindow *card = openSettled();
        QWidget *root = card->stack->widget(0);
        // 0 and 15 lie just outside the range, -1 and 100 further off. The count stays 1, which is
        // the root page.
        for (int n : {0, 15, -1, 100}) {
            card->openPage(n);
            QCOMPARE(card->stack->count(), 1);
        }
        card->openPage(2);
        // The same number again adds a second page and does not reuse the first: the root plus two
        // makes a count of 3, with the new page at index 2.
        card->openPage(2);
        QCOMPARE(card->stack->count(), 3);
        QCOMPARE(card->stack->currentIndex(), 2);
        // Guarded pointers, as both pages are deleted further down and the test must see them turn
        // null.
        QPointer<QWidget> second = card->stack->currentWidget();
        QPointer<QWidget> first = card->stack->widget(1);
        QCOMPARE(second->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Уведомления"));

        // The stack changes at once, but the deletion is waited for: the clicked button belongs to
        // the page being removed, so that page has to outlive the handling of its own click.
        QTest::mouseClick(backButton(second), Qt::LeftButton);
        QCOMPARE(card->stack->currentWidget(), first.data());
        QCOMPARE(card->stack->count(), 2);
        QTRY_VERIFY(!second);
        QTest::mouseClick(backButton(first), Qt::LeftButton);
        QCOMPARE(card->stack->currentWidget(), root);
        QCOMPARE(card->stack->count(), 1);
        QTRY_VERIFY(!first);
        // Going back to the root page leaves the card open; it takes one more pop to close it, as
        // popOnRootCloses() shows.
        QVERIFY(card->isVisible());
    }

    void popOnRootCloses()
    {
        // With nothing but the root page on the stack, pop() closes the card itself. The card is
        // deleted some time after the call, hence the guarded pointer and the wait.
        QPointer<SettingsWindow> card = openSettled();
        card->pop();
        QTRY_VERIFY(!card);
        QVERIFY(window->findChildren<SettingsWindow *>().isEmpty());
    }

    // The root page shows the own account with what the profile adds (the
    // phone number, the VIP end date) once the profile is in, and its
    // entry row opens the notifications page.
    void rootPageFromProfile()
    {
        SettingsWindow *card = SettingsWindow::open(window.get());
        // The profile is awaited first and the rebuilt page second, as two separate conditions;
        // the request count then shows that one request was enough for both.
        QTRY_COMPARE(card->profile.value(QStringLiteral("displayName")).toString(), kName);
        QTRY_VERIFY(showsProfile(card->stack->widget(0)));
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/me")).size(), 1);
        // From here on this local name hides the me() function above.
        Row *me = currentAccount(card->stack->widget(0));
        QVERIFY(me->avatar);
        // The account in use has nothing to open, so its row carries no click handler.
        QVERIFY(!me->onClick);
        QVERIFY(rowTitles(card->stack->widget(0)).contains(QStringLiteral("Тарвело VIP")));
        // This loop would pass without checking anything if no row had the title; the contains()
        // check before it rules that out.
        for (Row *r : card->stack->widget(0)->findChildren<Row *>()) {
            if (r->title == QStringLiteral("Тарвело VIP"))
                QVERIFY(r->subtitle.startsWith(QStringLiteral("Значок, обводка · до ")));
        }
        // Calls the handler directly instead of clicking. The loop runs over a list taken
        // beforehand, so the page pushed by the handler does not disturb it, and the count of 2
        // afterwards shows that one page was opened.
        for (Row *r : card->stack->widget(0)->findChildren<Row *>()) {
            if (r->title == QStringLiteral("Уведомления"))
                r->onClick();
        }
        QCOMPARE(card->stack->count(), 2);
    }

    // A late profile rebuilds the root page underneath the open page; back
    // then shows the rebuilt one.
    void lateProfileUnderSubPage()
    {
        // Holds back one answer by 500 ms, which leaves time to open a page on top of the first
        // root page.
        service.delay("GET", QStringLiteral("/api/users/me"), 500, 1);
        SettingsWindow *card = SettingsWindow::open(window.get());
        // The stack has a root page before the profile arrives; it lacks the phone number, which
        // the next check pins down, so the later change can only come from the answer.
        QPointer<QWidget> oldRoot = card->stack->widget(0);
        QVERIFY(!showsProfile(oldRoot));
        card->openPage(2);
        QWidget *page = card->stack->currentWidget();
        // The new root page must take index 0, where the old one was. Appending it instead would
        // put it above the open page and leave back leading to the wrong place.
        QTRY_VERIFY_WITH_TIMEOUT(card->stack->widget(0) != oldRoot, 5000);
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/me")).size(), 1);
        // Swapping the page at index 0 must not change which page is shown, nor leave the old root
        // page in the stack: the count remains 2.
        QCOMPARE(card->stack->currentWidget(), page);
        QCOMPARE(card->stack->count(), 2);
        QTRY_VERIFY(!oldRoot);
        QTest::mouseClick(backButton(page), Qt::LeftButton);
        QCOMPARE(card->stack->currentIndex(), 0);
        QVERIFY(showsProfile(card->stack->currentWidget()));
    }

    // An answer for a card that was closed meanwhile is dropped.
    void answerAfterClose()
    {
        service.hold("GET", QStringLiteral("/api/users/me"), 1);
        QPointer<SettingsWindow> card = SettingsWindow::open(window.get());
        // Waits until the request has reached the service; closing earlier could mean there is no
        // answer left to arrive late.
        QTRY_COMPARE(service.held(), 1);
        card->close();
        QTRY_VERIFY(!card);
        // The answer is let go only after the card is destroyed, so its handler runs, if at all,
        // with no card to write to.
        service.release();
        ServiceLogin::settle();
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/me")).size(), 1);
        QVERIFY(window->findChildren<SettingsWindow *>().isEmpty());
        // Looks for the stack separately, in case the late answer built or kept pages outside a
        // card.
        QVERIFY(window->findChildren<QStackedWidget *>().isEmpty());
    }

    // A refused profile keeps the root page as it was; the next good one
    // replaces it.
    void failedProfileKeepsRoot()
    {
        // Only the first request is refused, so the loadMe() call further down gets the seeded
        // profile. The single logged request shows that the card does not try again by itself.
        service.fail("GET", QStringLiteral("/api/users/me"), 500, R"({"error":"нет"})", 1);
        SettingsWindow *card = openSettled();
        QWidget *root = card->stack->widget(0);
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/me")).size(), 1);
        QCOMPARE(card->stack->count(), 1);
        QCOMPARE(card->stack->currentWidget(), root);
        QVERIFY(card->profile.isEmpty());
        // After this call the old root page may be deleted at any time, so the pointer to it is
        // compared and no longer followed.
        card->loadMe();
        QTRY_VERIFY(card->stack->widget(0) != root);
        QCOMPARE(card->profile.value(QStringLiteral("id")).toString(), kMe);
        QCOMPARE(card->stack->count(), 1);
    }

    // A theme change while a page is open recolours its labels, buttons,
    // inputs and cards at once.
    void themeReachesOpenPage()
    {
        SettingsWindow *card = openSettled();
        QVBoxLayout *body = nullptr;
        // subPage() returns the page and hands out its layout through the second argument. New
        // widgets take the layout's parent as their own, and the page joins the stack only with
        // push().
        QWidget *page = card->subPage(QStringLiteral("Проба"), body);
        QWidget *column = body->parentWidget();
        auto *label = new QLabel(QStringLiteral("Обычный текст"), column);
        auto *edit = new QLineEdit(column);
        auto *button = new QPushButton(QStringLiteral("Кнопка"), column);
        auto *primary = new QPushButton(QStringLiteral("Главная"), column);
        // The object name picks the accent style; the plain button beside it has none and is
        // expected in the panel colour.
        primary->setObjectName(QStringLiteral("primary"));
        QVBoxLayout *rows = nullptr;
        QFrame *frame = settings::cardFrame(column, rows);
        rows->addWidget(new Row(QStringLiteral("lock"), QStringLiteral("Строка"), QString(), frame));
        rows->addWidget(settings::toggleRow(frame, QStringLiteral("Переключатель"), QStringLiteral("Подпись"), true, {}));
        for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(edit),
                 static_cast<QWidget *>(button), static_cast<QWidget *>(primary), static_cast<QWidget *>(frame)})
            body->addWidget(w);
        body->addWidget(settings::hint(QStringLiteral("Серая подсказка"), column));
        // The stretch takes up the spare height, so the widgets keep their natural size and the
        // sample points below stay on plain background.
        body->addStretch(1);
        card->push(page);
        // Lets the layout run once, because the sample points are worked out from the widgets'
        // widths and heights.
        QCoreApplication::processEvents();

        int step = 0;
        // Light comes twice so that the way back from dark is covered too. No events are processed
        // between setMode() and the checks, so the colours have to be right without waiting for a
        // later turn of the event loop.
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("light")}) {
            Theme::get()->setMode(mode);
            const Theme *t = Theme::get();
            QCOMPARE(t->dark, mode == QLatin1String("dark"));
            // The text colour is read from the palette because smoothed letters offer no
            // dependable pixel to sample; the other colours are taken from the picture.
            QCOMPARE(label->palette().color(label->foregroundRole()), t->text);
            // Each point avoids borders and text: 6 pixels in from the side at half height, on the
            // right for the input and on the left for the buttons. The frame is sampled 3 pixels
            // below its top edge, so one 400 wide is read at (200, 3).
            QCOMPARE(shownAt(card, edit, QPoint(edit->width() - 6, edit->height() / 2)), t->input);
            QCOMPARE(shownAt(card, button, QPoint(6, button->height() / 2)), t->panel);
            QCOMPARE(shownAt(card, primary, QPoint(6, primary->height() / 2)), t->accent);
            QCOMPARE(shownAt(card, frame, QPoint(frame->width() / 2, 3)), t->panel);
            // The running number keeps the two light pictures apart: theme-1-light, theme-2-dark,
            // theme-3-light.
            shot(card->grab(card->card->geometry()).toImage(), QStringLiteral("theme-%1-%2").arg(++step).arg(mode));
        }
    }

    // A settings folder that cannot be created: the switch goes back, the
    // problem is shown and the key keeps its old value. Once the folder can
    // be made again, a change is stored and the story switch tells the service.
    void preferenceNotStored()
    {
        const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
        // This deletes the whole folder around the settings file, so the test must run with a
        // settings location of its own.
        QVERIFY(QDir(folder).removeRecursively());
        {
            // An ordinary file with the folder's name keeps the folder from being created. The
            // inner block closes the file before the card is opened.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        SettingsWindow *card = openSettled();
        card->openPage(2);
        // The switches are told apart by position: index 3 is the one for stories and the last is
        // the flash. Adding or moving a switch on the page means adjusting both, which the count
        // of 6 brings to notice.
        const QList<Switch *> switches = card->stack->currentWidget()->findChildren<Switch *>();
        QCOMPARE(switches.size(), 6);
        for (Switch *s : switches) {
            QVERIFY(s->isChecked()); // a fresh installation: all on
            QVERIFY(!s->timer.isActive()); // shown where they stand, not sliding there
        }
        Switch *flash = switches.last();
        QSignalSpy problems(Store::get(), &Store::problem);

        // The click turns the switch off, the write fails and the switch returns to on, so it
        // reads as checked after a single click.
        QTest::mouseClick(flash, Qt::LeftButton);
        QVERIFY(flash->isChecked());
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Не удалось сохранить настройку"));
        // Three views of the same key: the file has no entry, and both the direct and the cached
        // reading still fall back to the default of true. A cache updated before the failed write
        // would show in the last one.
        QVERIFY(!QSettings().contains(QStringLiteral("notifyFlash")));
        QVERIFY(prefs::flag("notifyFlash", true));
        QVERIFY(prefs::cachedFlag("notifyFlash", true));

        // With the blocking file gone, the next write can create the folder, and the same click
        // now sticks. The problem count stays at 1, so success reports nothing.
        QVERIFY(QFile::remove(folder));
        QTest::mouseClick(flash, Qt::LeftButton);
        QVERIFY(!flash->isChecked());
        QCOMPARE(problems.size(), 1);
        QCOMPARE(QSettings().value(QStringLiteral("notifyFlash")).toBool(), false);
        QVERIFY(!prefs::cachedFlag("notifyFlash", true));
        // Neither the failed nor the stored flash change may reach the service; that request
        // belongs to the story switch.
        QVERIFY(service.requests("PUT", QStringLiteral("/api/stories/push")).isEmpty());

        Switch *stories = switches.at(3);
        QTest::mouseClick(stories, Qt::LeftButton);
        QTRY_COMPARE(service.requests("PUT", QStringLiteral("/api/stories/push")).size(), 1);
        const QJsonObject sent =
            QJsonDocument::fromJson(service.requests("PUT", QStringLiteral("/api/stories/push")).first().body).object();
        // The whole body is compared, so any extra member fails the test. The switch started on,
        // hence false after one click.
        QCOMPARE(sent, (QJsonObject{{QStringLiteral("on"), false}}));
        QCOMPARE(QSettings().value(QStringLiteral("notifyStories")).toBool(), false);
        // Removes what was stored, so that later readers of these keys get the defaults again.
        QSettings().remove(QStringLiteral("notifyFlash"));
        QSettings().remove(QStringLiteral("notifyStories"));
    }

    // Every row variant on one card, in light and dark, for a person to look at.
    void rowGallery_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void rowGallery()
    {
        QFETCH(QString, mode);
        // Set before the card is opened, so all of it is built in the mode under test.
        Theme::get()->setMode(mode);
        SettingsWindow *card = openSettled();
        QVBoxLayout *body = nullptr;
        QWidget *page = card->subPage(QStringLiteral("Строки"), body);
        QWidget *column = body->parentWidget();
        body->addWidget(settings::caps(QStringLiteral("Все виды"), column));
        QVBoxLayout *rows = nullptr;
        QFrame *frame = settings::cardFrame(column, rows);
        // Makes a row, lets the caller set its fields and only then puts it into the card, so the
        // row is laid out with its final contents. It returns the row for the one caller that
        // needs it later.
        const auto add = [&](const QString &icon, const QString &title, const QString &subtitle,
                             const std::function<void(Row *)> &fill) {
            auto *r = new Row(icon, title, subtitle, frame);
            // An empty handler marks the row as clickable without doing anything. It is set before
            // fill, which could still replace it.
            r->onClick = [] {};
            fill(r);
            rows->addWidget(r);
            return r;
        };
        add(QStringLiteral("lock"), QStringLiteral("Без подписи"), QString(), [](Row *) {});
        add(QStringLiteral("phone"), QStringLiteral("С подписью и значением"), QStringLiteral("+7 900 000-00-00"),
            [](Row *r) { r->value = QStringLiteral("Все"); });
        add(QStringLiteral("shield"), QStringLiteral("На плитке"), QString(),
            [](Row *r) { r->tile = QColor(88, 101, 242, 40); });
        add(QString(), kName, QStringLiteral("@vera"), [](Row *r) {
            r->avatar = true;
            r->avatarName = kName;
            r->avatarKey = kMe;
            // Ring colours are hex values without a hash sign, separated by a comma, in the same
            // form as in the profile. The rows further down use the word "default" in place of
            // colours.
            r->ring = QStringLiteral("FF6B6B,4FC3FF");
            r->chevron = false;
        });
        add(QStringLiteral("premium"), QStringLiteral("VIP со звездой"), QString(),
            [](Row *r) { r->ring = QStringLiteral("default"); });
        add(QString(), QStringLiteral("VIP с эмодзи"), QString(), [](Row *r) {
            r->ring = QStringLiteral("default");
            r->emoji = QStringLiteral("🔥");
        });
        add(QString(), QStringLiteral("VIP со своим эмодзи"), QString(), [](Row *r) {
            r->ring = QStringLiteral("FFD700,B44FFF");
            // A custom emoji is written as an image link; this one becomes
            // ![e](/media/star-emoji.png), the path initTestCase() put on the service.
            r->emoji = QStringLiteral("![e](") + kEmojiPath + QLatin1Char(')');
        });
        add(QString(), QStringLiteral("Значок статуса"), QString(), [](Row *r) { r->badge = QStringLiteral("😎"); });
        add(QStringLiteral("check"), QStringLiteral("Значок в конце"), QString(),
            [](Row *r) { r->trailIcon = QStringLiteral("check"); });
        // Kept because the mouse is moved onto its end button before the picture is taken.
        Row *device = add(QStringLiteral("lock"), QStringLiteral("С кнопкой"), QStringLiteral("Linux · Москва"),
            [](Row *r) {
            r->endText = QStringLiteral("Завершить");
            r->onEnd = [] {};
        });
        add(QStringLiteral("logout"), QStringLiteral("Опасная"), QString(), [](Row *r) {
            r->danger = true;
            r->chevron = false;
        });
        body->addWidget(frame);
        body->addWidget(settings::hint(QStringLiteral("Подсказка под карточкой, серым мелким шрифтом."), column));
        body->addStretch(1);
        card->push(page);
        // The custom emoji is fetched from the service, so the picture waits for it; grabbed
        // sooner, the row could lack it.
        QTRY_VERIFY(!Images::get()->image(kEmojiPath).isNull());
        QTest::mouseMove(device, device->endButton().center().toPoint());
        // The hover has to arrive and be painted first, so that the picture shows the row with the
        // mouse over it.
        QTRY_VERIFY(device->underMouse());
        QCoreApplication::processEvents();
        // The result is for a person to judge; the test itself only checks that the picture was
        // written. The mode in the name keeps the two runs from overwriting each other.
        const QString path = shot(card->grab(card->card->geometry()).toImage(), QStringLiteral("rows-") + mode);
        QVERIFY(!path.isEmpty());
    }
};

// The class is declared in a .cpp with Q_OBJECT, so the moc include has to follow it here at the
// end.
TARV_GUI_TEST_MAIN(SettingsCard)
#include "test_settings_card.moc"
