// The info panel on a seeded store: which chat a page stands for, the back
// stack, what a new page keeps and resets, the sheet that is found again,
// the scroll position across rebuilds; and the page's own widgets and
// formatters: plural, presence lines, breakable values, the header's size,
// hit zones and looks, badge strips and copy feedback.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "look/Theme.h"
#include "manage/InfoPanel.h"
#include "manage/InfoPanelWidgets.h"
#include "manage/ProfileWindow.h"
#include "support/GuiFixture.h"
#include "manage/ManageChatDialog.h"
#include "support/IcuPlurals.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "ProfileFixture.h"

namespace {

// The four cases of the seeded store: u-boris has a direct chat, u-vera is known from a group but
// has none, u-gleb has a saved contact name, and g-team is a group that the viewer may manage.
const QString kBoris = QStringLiteral("u-boris");
const QString kVera = QStringLiteral("u-vera");
const QString kGleb = QStringLiteral("u-gleb");
const QString kTeam = QStringLiteral("g-team");

// The page's header in this file's own build of the widgets: the panel's
// copy is another type, so tests reach it as a plain widget.
QWidget *panelHero(InfoPanel *panel)
{
    // Null before the first page is built; otherwise the header is found by its object name.
    return panel->body ? panel->body->findChild<QWidget *>(QStringLiteral("hero")) : nullptr;
}

} // namespace

// Most state is read from the panel's own fields, and some tests set them by hand to see what a
// new page resets. The store and the service are shared by the whole class; windows, panels and
// sheets are made per test.
class TestProfilePanel : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QWidget> window;

    // The window owns the panel, so tests need not delete it. A panel made before window->show()
    // is shown along with the window; one made afterwards has to be shown by the test.
    InfoPanel *newPanel()
    {
        auto *panel = new InfoPanel(window.get());
        panel->resize(340, 600);
        return panel;
    }

private slots:
    void initTestCase() { QVERIFY(profile::start(service)); }

    void init()
    {
        // The window is left hidden, as the navigation tests need no geometry; tests that click,
        // scroll or grab pictures show it themselves.
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
    }

    void cleanup()
    {
        // Deleting the window takes its panels and sheets with it, and the replies they asked for
        // are then waited for, so that they do not run into the next test.
        window.reset();
        ServiceLogin::settle();
    }

    // ---------------------------------------------------------------- navigation

    void currentForAPersonWithoutAChat()
    {
        InfoPanel *panel = newPanel();
        panel->setUser(kVera);
        QVERIFY(panel->chatId.isEmpty());
        // With no direct chat, current() makes up a chat for the page: no id, type "Direct", the
        // person as peer and sole member.
        Chat c = panel->current();
        QVERIFY(c.id.isEmpty());
        QCOMPARE(c.type, QStringLiteral("Direct"));
        QCOMPARE(c.peerId, kVera);
        QCOMPARE(c.members.size(), 1);
        // The first chat that lists the person gives the record until the
        // service's own arrives.
        QCOMPARE(c.members.value(kVera).displayName, QStringLiteral("Вера из группы"));
        QCOMPARE(c.memberPermissions, 255);
        QVERIFY(c.isPublic);

        // The field is set by hand in place of a reply. The foreign id in it shows that the name
        // and the picture are taken from the record while the person keeps the id the page was
        // opened for.
        panel->userJson = QJsonObject{{QStringLiteral("id"), QStringLiteral("someone-else")},
            {QStringLiteral("displayName"), QStringLiteral("Вера Павловна")},
            {QStringLiteral("avatarUrl"), QStringLiteral("/media/p1.png")}};
        c = panel->current();
        QCOMPARE(c.members.value(kVera).displayName, QStringLiteral("Вера Павловна"));
        QCOMPARE(c.members.value(kVera).id, kVera);
        QCOMPARE(c.avatarUrl, QStringLiteral("/media/p1.png"));

        // A saved contact name wins over the service's record.
        panel->setUser(kGleb);
        // Three sources in rising order of weight: the chat that lists the person, the service's
        // record, the saved contact. So "Глеб" from the record loses to "Глеб (работа)".
        panel->userJson = QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Глеб")}};
        QCOMPARE(panel->current().members.value(kGleb).displayName, QStringLiteral("Глеб (работа)"));
        QCOMPARE(panel->current().title(profile::kMe), QStringLiteral("Глеб (работа)"));
    }

    // The page and current() mean the same chat: the first direct chat of
    // the list, also when there are two.
    void aPersonsPageIsTheFirstDirectChat()
    {
        InfoPanel *panel = newPanel();
        panel->setUser(kBoris);
        QCOMPARE(panel->chatId, QStringLiteral("d-boris"));
        QCOMPARE(panel->current().id, QStringLiteral("d-boris"));
    }

    void backStackRoundTrips()
    {
        InfoPanel *panel = newPanel();
        panel->setChat(kTeam);
        // Any tab but the first will do; it makes the reset to 0 visible after the round trip.
        panel->mediaTab = 2;
        panel->openUser(kVera);
        // An entry is the pair of chat id and user id of the page left behind, with one of them
        // empty: {g-team, ""} for a group.
        QCOMPARE(panel->backStack, (QList<QPair<QString, QString>>{{kTeam, QString()}}));
        QCOMPARE(panel->userId, kVera);
        QVERIFY(panel->chatId.isEmpty());
        panel->back();
        QVERIFY(panel->backStack.isEmpty());
        QCOMPARE(panel->chatId, kTeam);
        QVERIFY(panel->userId.isEmpty());
        QCOMPARE(panel->mediaTab, 0); // the chat id changed twice

        panel->setUser(kBoris);
        panel->openUser(kVera);
        // A person's page is stored by the user id alone, even though it stood for the chat
        // d-boris. Going back finds that chat again from the person.
        QCOMPARE(panel->backStack, (QList<QPair<QString, QString>>{{QString(), kBoris}}));
        panel->back();
        QCOMPARE(panel->userId, kBoris);
        QCOMPARE(panel->chatId, QStringLiteral("d-boris"));
        QVERIFY(panel->backStack.isEmpty());
    }

    void pageStateAcrossShows()
    {
        InfoPanel *panel = newPanel();
        panel->setChat(kTeam);
        // The fields are filled by hand with values that differ from their defaults, so that
        // whatever setChat() resets can be seen.
        panel->mediaTab = 3;
        panel->hoursExpanded = true;
        panel->inviteLink = QStringLiteral("https://x/+a");
        panel->blocked = true;
        panel->setChat(kTeam); // same chat: the tab stays, the page data go
        QCOMPARE(panel->mediaTab, 3);
        QVERIFY(panel->inviteLink.isEmpty());
        QVERIFY(!panel->blocked);
        panel->setUser(kBoris);
        // The chat id went from g-team to d-boris, which resets the tab; the expanded hours are a
        // choice for the whole panel and stay.
        QCOMPARE(panel->mediaTab, 0);
        QVERIFY(panel->hoursExpanded);
        panel->mediaTab = 1;
        // Opening the same person leaves the chat id at d-boris, so the tab stays at 1, although a
        // new page is shown.
        panel->openUser(kBoris); // the same direct chat again
        QCOMPARE(panel->mediaTab, 1);
        QVERIFY(panel->hoursExpanded);
        // The choice lives as long as its panel: a new one starts with the hours folded.
        QVERIFY(!InfoPanel(window.get()).hoursExpanded);
    }

    void backWithAnEmptyStackDoesNothing()
    {
        InfoPanel *panel = newPanel();
        panel->setChat(kTeam);
        // Guarded, so that it turns null if the page is deleted; the comparison with body alone
        // would not tell that.
        QPointer<QWidget> page = panel->body;
        const quint64 serial = panel->serial();
        panel->back();
        // A page given up with deleteLater() would still be alive here. Delivering the deferred
        // deletions by hand makes such a loss visible at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page);
        QCOMPARE(panel->body, page.data());
        QCOMPARE(panel->serial(), serial);
    }

    void anUnknownChatKeepsThePage()
    {
        InfoPanel *panel = newPanel();
        // On a new panel there is nothing to keep, so no page is built; after g-team is up, the
        // same call must leave its page in place.
        panel->setChat(QStringLiteral("no-such-chat"));
        QVERIFY(!panel->body);
        panel->setChat(kTeam);
        QWidget *page = panel->body;
        QVERIFY(page);
        panel->setChat(QStringLiteral("no-such-chat"));
        QCOMPARE(panel->body, page);
    }

    void theSheetIsFoundAgainAndRaised()
    {
        window->show();
        ProfileWindow *sheet = ProfileWindow::showUser(window.get(), kBoris);
        QVERIFY(sheet && sheet->isVisible());
        // Puts an entry on the back stack, so that the later showChat() can be seen to clear it.
        sheet->panel->openUser(kVera);
        QCOMPARE(sheet->panel->backStack.size(), 1);
        // A sibling that covers the sheet and takes the focus; without it the checks for order and
        // focus would pass even if the sheet were not raised.
        auto *other = new QWidget(window.get());
        other->setGeometry(0, 0, 100, 100);
        other->show();
        other->raise();
        other->setFocus();
        // The sheet is asked for from another widget of the same window and must still be the one
        // already open, not a second one.
        QCOMPARE(ProfileWindow::showChat(other, kTeam), sheet);
        QVERIFY(sheet->panel->backStack.isEmpty());
        QCOMPARE(sheet->panel->chatId, kTeam);
        // Qt keeps sibling widgets in stacking order, so the last child is the topmost.
        QCOMPARE(window->children().last(), sheet); // on top of its siblings
        QCOMPARE(window->focusWidget(), sheet);
        QCOMPARE(window->findChildren<ProfileWindow *>().size(), 1);
    }

    void aThemeChangeKeepsTheScrollAndShowStartsAtTheTop()
    {
        InfoPanel *panel = newPanel();
        // Low enough for the page to be taller than its view, so that there is something to
        // scroll.
        panel->resize(340, 200);
        window->show();
        panel->setUser(kBoris);
        QScrollBar *bar = panel->area->verticalScrollBar();
        // The range is known only after the layout has run. Setting 60 earlier would be cut down
        // to the current maximum and the test would lose its starting point.
        QTRY_VERIFY(bar->maximum() > 60);
        bar->setValue(60);
        QPointer<QWidget> old = panel->body;
        emit Theme::get()->changed();
        // The new page is in place as soon as the signal returns, while the scroll position is
        // checked with retries, since it can be set only when the new page has its height.
        QVERIFY(panel->body != old);
        QTRY_VERIFY(!old); // the old page went, later
        QTRY_COMPARE(bar->value(), 60);
        bar->setValue(60);
        panel->setChat(kTeam);
        QCOMPARE(bar->value(), 0);
        QTRY_VERIFY(!old);
        // Lets work queued by the rebuild run. A scroll position restored late, the 60 from the
        // page before, would show up in the check after the loop.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
    }

    // ---------------------------------------------------------------- formatters

    void pluralForms_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        // The last digit chooses the form, except where the last two are 11 to 14: 21 takes the
        // singular, but 11 and 111 take the plural of five, and 112 does so although 2 does not.
        const QList<QPair<int, const char *>> rows{{1, "1 участник"}, {2, "2 участника"}, {5, "5 участников"},
            {11, "11 участников"}, {12, "12 участников"}, {14, "14 участников"}, {21, "21 участник"},
            {111, "111 участников"}, {112, "112 участников"}};
        for (const auto &r : rows)
            QTest::addRow("%d", r.first) << r.first << QString::fromUtf8(r.second);
    }

    void pluralForms()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(plural(n, "участник", "участника", "участников"), text);
    }

    // ICU's Russian rules for whole numbers, the judge of the one helper.
    void pluralAgreesWithIcu()
    {
        // One form name for each number from 0 to 200, found by index. An empty list means that
        // the ICU module is not there to ask.
        const QStringList forms = icuRussianPlurals(200);
        if (forms.isEmpty())
            QSKIP("python3-icu is not installed (make deps installs it)");
        for (int n = 0; n <= 200; ++n) {
            const QString &form = forms.at(n);
            // The letters stand for the three arguments of plural(): 22 is "few" in ICU, so "22 b"
            // is expected. Whatever is neither "one" nor "few" takes the third form.
            const QString word = form == QLatin1String("one") ? QStringLiteral("a")
                : form == QLatin1String("few")               ? QStringLiteral("b")
                                                              : QStringLiteral("c");
            QCOMPARE(plural(n, "a", "b", "c"), QStringLiteral("%1 %2").arg(n).arg(word));
        }
    }

    void lastSeenLines_data()
    {
        QTest::addColumn<bool>("bot");
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("line");
        // Now is 13 December 2026, 12:00 in Moscow (UTC+3).
        QTest::newRow("bot") << true << QJsonObject{{QStringLiteral("isOnline"), true}} << QStringLiteral("бот");
        QTest::newRow("online") << false << QJsonObject{{QStringLiteral("isOnline"), true}}
                                << QStringLiteral("в сети");
        // The hidden flag outweighs a time that is given all the same, so the line must not show
        // that time.
        QTest::newRow("hidden") << false
                                << QJsonObject{{QStringLiteral("lastSeenHidden"), true},
                                       {QStringLiteral("lastSeenAt"), QStringLiteral("2026-12-13T08:00:00Z")}}
                                << QStringLiteral("был(а) недавно");
        QTest::newRow("no record") << false << QJsonObject() << QStringLiteral("был(а) недавно");
        // 06:30 UTC is 09:30 in Moscow on the same day, so the time stands without a date.
        QTest::newRow("today") << false
                               << QJsonObject{{QStringLiteral("lastSeenAt"), QStringLiteral("2026-12-13T06:30:00Z")}}
                               << QStringLiteral("был(а) в 09:30");
        // 23:05 in Moscow yesterday is 20:05 UTC.
        QTest::newRow("yesterday")
            << false << QJsonObject{{QStringLiteral("lastSeenAt"), QStringLiteral("2026-12-12T20:05:00Z")}}
            << QStringLiteral("был(а) вчера в 23:05");
        // 21:30 UTC on the 11th is already the 12th in Moscow: yesterday.
        QTest::newRow("yesterday by local date")
            << false << QJsonObject{{QStringLiteral("lastSeenAt"), QStringLiteral("2026-12-11T21:30:00Z")}}
            << QStringLiteral("был(а) вчера в 00:30");
        // Older than yesterday: day and month are added, and 07:00 UTC becomes 10:00.
        QTest::newRow("dated") << false
                               << QJsonObject{{QStringLiteral("lastSeenAt"), QStringLiteral("2026-03-05T07:00:00Z")}}
                               << QStringLiteral("был(а) 5 марта в 10:00");
    }

    void lastSeenLines()
    {
        QFETCH(bool, bot);
        QFETCH(QJsonObject, record);
        QFETCH(QString, line);
        // The expected lines hold Moscow times. In another zone the rows would fail with confusing
        // differences, so the zone is checked first.
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Moscow"));
        Person p;
        p.isBot = bot;
        // The person's own last-seen fields are not what counts.
        p.lastSeenAt = QDateTime::currentDateTimeUtc();
        // 09:00 UTC is noon in Moscow. The moment is passed in, so the result does not depend on
        // the day the test runs.
        const QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::UTC);
        QCOMPARE(lastSeenLine(p, record, now), line);
    }

    void breakableValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        // A zero-width space lets a line break without showing anything. In the expected link each
        // "|" stands for one, which keeps the row readable.
        const QString z(QChar(0x200B));
        // A break is allowed after a slash, dot, underscore, question mark, equals sign, ampersand
        // and hyphen, but not after the colon: "https:" stays together with its first slash.
        QTest::newRow("link") << QStringLiteral("https://t.example/a_b?x=1&y-2")
                              << QStringLiteral("https:/|/|t.|example/|a_|b?|x=|1&|y-|2").replace(QLatin1Char('|'), z);
        // A value with spaces can wrap at them and stays as it is, even though it holds dots and a
        // hyphen.
        QTest::newRow("spaces") << QStringLiteral("ул. Ленина, д. 5-а") << QStringLiteral("ул. Ленина, д. 5-а");
        QTest::newRow("plain") << QStringLiteral("boris") << QStringLiteral("boris");
    }

    void breakableValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(breakable(value), shown);
    }

    // ---------------------------------------------------------------- widgets

    void heroHeightFollowsItsWidth_data()
    {
        // The height grows with the width but not in proportion: 100 more pixels from 500 to 600
        // add 30, where 160 more from 340 to 500 add 130.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("340") << 340 << 280;
        QTest::newRow("500") << 500 << 410;
        QTest::newRow("600") << 600 << 440;
    }

    void heroHeightFollowsItsWidth()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        window->show();
        Hero hero(window.get());
        hero.show();
        QCOMPARE(hero.heightForWidth(width), height);
        // The height asked for is wrong on purpose: the header must replace the 100 with the
        // height that fits its width and hold it as its minimum.
        hero.resize(width, 100);
        QCOMPARE(hero.height(), height);
        QCOMPARE(hero.minimumHeight(), height);
    }

    void heroHitZones()
    {
        window->show();
        Hero hero(window.get());
        // With three photos a step back from the first and a step on from the last land on
        // different indexes, so the wrapping can be told from standing still.
        hero.photos = {QStringLiteral("/media/p1.png"), QStringLiteral("/media/p2.png"), QStringLiteral("/media/p3.png")};
        int closed = 0;
        int managed = 0;
        hero.onClose = [&] { ++closed; };
        hero.onManage = [&] { ++managed; };
        hero.resize(500, 410);
        hero.show();
        const int w = hero.width();
        // The header acts on the release, so no press is sent. The default y of 200 keeps clear of
        // the corner controls, which are hit at y = 29.
        auto release = [&](double x, double y = 200) { QTest::mouseRelease(&hero, Qt::LeftButton, {}, QPoint(int(x), int(y))); };

        // At 500 pixels wide this is x = 100, in the part that steps back: from 0 it wraps to 2.
        // The two releases at x = 400 step on, to 0 and then to 1.
        release(0.2 * w);
        QCOMPARE(hero.index, 2);
        release(0.8 * w);
        QCOMPARE(hero.index, 0);
        release(0.8 * w);
        QCOMPARE(hero.index, 1);

        // The close control wins over the photo under it.
        release(w - 29, 29);
        QCOMPARE(closed, 1);
        QCOMPARE(hero.index, 1);
        // Without the right to manage, the manage corner is photo: the next one.
        release(w - 69, 29);
        QCOMPARE(managed, 0);
        QCOMPARE(hero.index, 2);
        hero.canManage = true;
        release(w - 69, 29);
        QCOMPARE(managed, 1);
        QCOMPARE(hero.index, 2);
        // The back control only while there is somewhere to go back to.
        release(29, 29);
        QCOMPARE(hero.index, 1);

        QVERIFY(!window->findChild<ImageViewer *>());
        // The middle opens the viewer at the photo being shown, which is index 1 and therefore
        // p2.png.
        release(0.5 * w);
        auto *viewer = window->findChild<ImageViewer *>();
        QVERIFY(viewer);
        QCOMPARE(viewer->index(), 1);
        QCOMPARE(viewer->currentUrl(), QStringLiteral("/media/p2.png"));
    }

    // The manage corner of an administrator's group page opens the
    // management dialog for that group, over the panel; a member's page has
    // no such corner.
    void theManageCornerOpensTheDialog()
    {
        window->show();
        InfoPanel *panel = newPanel();
        // The window is already visible, so a child added now stays hidden until it is shown
        // itself.
        panel->show();
        QString opened;
        QWidget *openedParent = nullptr;
        // Runs inside the dialog's own loop. It notes the chat and the parent before reject() ends
        // the dialog, and does nothing when no dialog is up.
        const auto closeDialog = [&] {
            if (auto *dialog = qobject_cast<ManageChatDialog *>(QApplication::activeModalWidget())) {
                opened = dialog->chatId;
                openedParent = dialog->parentWidget();
                dialog->reject();
            }
        };
        for (const QString &chat : {QStringLiteral("g-club"), kTeam}) {
            panel->setChat(chat);
            // Looked up for each chat, because setChat() replaces the page and its header.
            QWidget *hero = panelHero(panel);
            QVERIFY(hero);
            // Queued before the release, since an opened dialog would keep the release from
            // returning and nothing after it could close the dialog.
            QTimer::singleShot(0, this, closeDialog);
            QTest::mouseRelease(hero, Qt::LeftButton, {}, QPoint(hero->width() - 69, 29));
            // When no dialog opens, the timer fires here and is not left over for the next chat.
            QCoreApplication::processEvents();
        }
        QCOMPARE(opened, kTeam);
        QCOMPARE(openedParent, panel);
    }

    void aSinglePhotoOpensTheViewerAnywhere()
    {
        window->show();
        Hero hero(window.get());
        hero.photos = {QStringLiteral("/media/p1.png")};
        hero.resize(500, 410);
        // With several photos x = 40 would step back; with a single one there is nowhere to step,
        // so the viewer opens and the index stays at 0.
        QTest::mouseRelease(&hero, Qt::LeftButton, {}, QPoint(40, 300));
        QVERIFY(window->findChild<ImageViewer *>());
        QCOMPARE(hero.index, 0);
    }

    void badgeStripsAreMeasuredOnce()
    {
        QWidget row;
        Person plain;
        // A person without badges gets no strip at all, and the next check makes sure that no
        // empty widget was left in the row.
        QVERIFY(!badgeStrip(plain, &row));
        QVERIFY(row.findChildren<QWidget *>().isEmpty());
        Person star;
        star.statusEmoji = QStringLiteral("⭐");
        BadgeStrip *strip = badgeStrip(star, &row);
        QVERIFY(strip);
        QVERIFY(strip->width() > 2);
        QCOMPARE(strip->height(), 20);
        // Equal limits mean that the width is fixed, so a layout can neither squeeze nor stretch
        // the strip.
        QCOMPARE(strip->minimumWidth(), strip->maximumWidth());
    }

    void copyFeedbackRevertsUnlessRebuilt()
    {
        // A page of its own on the heap, so that deleteLater() can take it and the row away in the
        // middle of the feedback.
        auto *page = new QWidget(window.get());
        int copies = 0;
        // The row calls the handler on a click and the counter stands in for the copying, so the
        // test leaves the clipboard alone.
        Clickable *row = infoRow(QStringLiteral("link"), QStringLiteral("@boris"), QStringLiteral("Имя пользователя"),
            page, [&] { ++copies; }, true);
        row->resize(300, 60);
        QCOMPARE(row->objectName(), QStringLiteral("hot"));
        QLabel *caption = row->findChild<QLabel *>(QStringLiteral("muted"));
        QVERIFY(caption);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(copies, 1);
        QCOMPARE(caption->text(), QStringLiteral("Скопировано"));
        // The original caption comes back by a timer, so the check keeps trying, for up to five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(caption->text(), QStringLiteral("Имя пользователя"), 5000);

        // A page rebuilt before the timer fires takes the label and its timer.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(caption->text(), QStringLiteral("Скопировано"));
        // Turns null when the label is deleted with the page, which is how the end of the old row
        // is noticed.
        QPointer<QLabel> gone(caption);
        page->deleteLater();
        QTRY_VERIFY(!gone);

        Clickable *cold = infoRow(QString(), QStringLiteral("x"), QStringLiteral("y"), window.get(), {}, false);
        QCOMPARE(cold->objectName(), QStringLiteral("cold"));
    }

    // ---------------------------------------------------------------- looks

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        // Set before the sheet is built, so the page is drawn in this theme from the start.
        Theme::get()->setDark(mode == QLatin1String("dark"));
        window->show();
        // A placeholder: a person without photos, a gradient and initials.
        ProfileWindow *sheet = ProfileWindow::showUser(window.get(), kGleb);
        // The bio comes with the service's record, so its presence shows that the reply is in. A
        // later rebuild would replace the header looked up below, hence the further wait.
        QTRY_VERIFY(sheet->panel->userJson.contains(QStringLiteral("bio")));
        ServiceLogin::settle(); // every extra in, every rebuild done
        QWidget *hero = panelHero(sheet->panel);
        QVERIFY(hero);
        QVERIFY(!shot(window.get(), QStringLiteral("placeholder-") + mode).isEmpty());
        QImage picture = hero->grab().toImage();
        // Initials in white over the gradient, near the middle.
        bool white = false;
        // Scans one row of pixels, two fifths of the way down, over the middle third of the width,
        // and stops at the first very light one. The exact place of the letters does not matter
        // that way.
        for (int x = picture.width() / 3; x < 2 * picture.width() / 3 && !white; ++x)
            white = picture.pixelColor(x, picture.height() * 2 / 5).lightness() > 220;
        QVERIFY(white);

        // Three photos with their bar, the back control and the title.
        sheet->panel->setChat(kTeam);
        // Going through the group first puts an entry on the back stack, and with it the header
        // shows its back control.
        sheet->panel->openUser(kBoris);
        QTRY_COMPARE(sheet->panel->userJson.value(QStringLiteral("avatars")).toArray().size(), 3);
        // The record only names the photos; the first picture has to be loaded as well, or the
        // grab would show a header without it.
        QTRY_VERIFY(!Images::get()->image(QStringLiteral("/media/p1.png")).isNull());
        ServiceLogin::settle();
        // The page has changed since the first look, so the header from before is no longer valid.
        hero = panelHero(sheet->panel);
        QVERIFY(hero);
        QVERIFY(!shot(window.get(), QStringLiteral("photos-") + mode).isEmpty());
        picture = hero->grab().toImage();
        // The first photo is red, under the shades; the bar's first segment
        // is brighter than the others.
        const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 3);
        // The shades darken the photo, so the test asks for red to lead green by a margin and not
        // for an exact colour.
        QVERIFY2(middle.red() > middle.green() + 60, qPrintable(middle.name()));
        // Both samples lie at the height of the bar, 20 pixels from either edge: the first falls
        // on the segment of the shown photo, the second on the last segment.
        const QColor first = picture.pixelColor(20, 7);
        const QColor last = picture.pixelColor(picture.width() - 20, 7);
        QVERIFY2(first.lightness() > last.lightness() + 40, qPrintable(first.name() + last.name()));
        sheet->close();
    }
};

TARV_GUI_TEST_MAIN(TestProfilePanel)
#include "test_profilepanel.moc"
