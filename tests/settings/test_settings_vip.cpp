// The VIP page against the local test service: the state from the profile
// (active, ended a second ago, odd values), locked rows, the perk list with
// and without the service's limits, bad answers, the badge sheet with
// standard and custom emoji, "Убрать", the ring sheet, saving failures,
// answers that arrive after the page or the card went, and pictures.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <memory>

#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "packs/PackFixture.h"
#include "settings/BadgeSheet.h"
#include "settings/RingSheet.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsWindow.h"
#include "settings/VipHead.h"
#include "stickers/EmojiPanel.h"
#include "PageTest.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using settings::BadgeSheet;
using settings::RingSheet;
using settings::Row;

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kProfile = QStringLiteral("/api/users/me");
const QString kLimits = QStringLiteral("/api/limits");
// This title stands on the page twice, on the badge row at the top and on the first perk. The
// tests need rowTitled() to give the top one; state() would notice a mix-up, since it wants a
// height of 72 and perk rows are 64 high.
const QString kBadge = QStringLiteral("Значок рядом с именем");
const QString kRing = QStringLiteral("Цвета обводки");
const QString kHours = QStringLiteral("Статус и часы работы");
const QString kLocked = QStringLiteral("Настраивается с VIP");

// Counts from the moment of the call, in UTC with milliseconds: inSeconds(-1) is a time already
// past, inSeconds(86400 * 40) one 40 days ahead. A value made in a _data function is therefore a
// little old when its row runs, which changes neither case.
QString inSeconds(qint64 s) { return QDateTime::currentDateTimeUtc().addSecs(s).toString(Qt::ISODateWithMs); }

// The fields in extra go in last and replace a default of the same name. With an empty extra the
// profile has just id, name and username, so it has no VIP.
QJsonObject person(const QJsonObject &extra)
{
    QJsonObject me{{"id", kMe}, {"displayName", "Алексей Воронцов"}, {"username", "alexey_v"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        me.insert(it.key(), it.value());
    return me;
}

// One entry per row, in findChildren order; numbered() picks from this list by position.
QStringList subtitles(QWidget *page)
{
    QStringList out;
    for (Row *r : page->findChildren<Row *>())
        out << r->subtitle;
    return out;
}

// The subtitles of the three perks whose numbers the service names.
QStringList numbered(QWidget *page)
{
    // The page has 14 rows, 3 settings rows and then 11 perks, so mid(5, 3) takes rows 5, 6 and 7:
    // file size, circle length and story lifetime. With any other count the positions would mean
    // nothing, so the result is one entry such as "rows: 12", which fails the comparison and tells
    // the reason.
    const QStringList all = subtitles(page);
    return all.size() == 14 ? all.mid(5, 3) : QStringList{QStringLiteral("rows: %1").arg(all.size())};
}

} // namespace

// Each test starts from a profile seeded on the service and loaded into the store, opens the
// settings card on a fresh window, and then works the page's rows by mouse. Results are read from
// three places: the page's widgets, the service's request log, and the profile as the store and
// the card hold it after a reload.
class VipPageTest : public PageTest {
    Q_OBJECT

    QPointer<SettingsWindow> holder; // the settings card; null once it closed

    // The own profile on the service, loaded into the store.
    void useProfile(const QJsonObject &extra)
    {
        service.seed(QJsonObject{{"users", QJsonArray{person(extra)}}});
        // The spy has to exist before loadMe(), or a quick answer could be missed. A failed wait
        // returns from this helper only: the failure is recorded, but the calling test runs on.
        QSignalSpy loaded(Store::get(), &Store::meChanged);
        Store::get()->loadMe();
        QVERIFY(loaded.wait(10000));
    }

    // The card with its profile in, then the VIP page on it.
    QWidget *openVip()
    {
        holder = SettingsWindow::open(window.get());
        // QTRY_VERIFY leaves its function with a plain return when it fails, which does not
        // compile in a function that returns a pointer; the void lambda gives it one to leave.
        // Waiting here means the page is built with the profile already in; followsALateProfile()
        // covers the other order.
        [&] { QTRY_VERIFY(!holder->profile.isEmpty()); }();
        holder->openPage(6);
        return holder->stack->currentWidget();
    }

    // The line under which a save reports: "Сохраняем…", then "Сохранено" or the service's own
    // message. It is empty when nothing was saved.
    QLabel *status(QWidget *page) const { return page->findChild<QLabel *>(QStringLiteral("status")); }

    // The bodies of the profile PUTs in the service's log. Tests compare the whole list, so a
    // second save or an extra field in the body fails them as surely as a wrong value.
    QList<QJsonObject> saves() const
    {
        QList<QJsonObject> out;
        for (const TestService::Request &r : service.requests("PUT", kProfile))
            out << r.json();
        return out;
    }

    // Searches the whole window, not just the settings card, and gives null when no such sheet is
    // open. Inside a test that names its own variable "sheet" it must be called as this->sheet,
    // because the local name hides it.
    template <typename Sheet> Sheet *sheet() const { return window->findChild<Sheet *>(); }

    // Clicks the picker's cell, scrolled into view first.
    static void clickCell(EmojiPanel *panel, const std::function<bool(const EmojiPanel::Cell &)> &which)
    {
        // The first pass finds the cell and scrolls to its section, the second looks it up afresh
        // and clicks. The sections are read again after the scroll, so the click uses the current
        // scroll value.
        for (int pass = 0; pass < 2; ++pass) {
            for (const EmojiPanel::Section &s : panel->sections()) {
                for (const EmojiPanel::Cell &c : s.cells) {
                    if (!which(c))
                        continue;
                    if (pass == 0) {
                        // The goto leaves both inner loops at once and goes on to the second pass;
                        // a break would only leave the loop over the cells.
                        panel->scrollTo(s.y);
                        goto scrolled;
                    }
                    // Cell rectangles do not move with the scrolling, so the click point is
                    // shifted by 92 less the scroll: a cell centred at y 500 with the panel
                    // scrolled by 450 is clicked at y 142.
                    QTest::mouseClick(panel, Qt::LeftButton, {},
                        c.rect.translated(0, 92 - panel->scroll).center().toPoint());
                    return;
                }
            }
            // Reached when a pass ends without a match. It returns from this helper only, so the
            // test goes on with the failure recorded.
            QFAIL("no such cell");
        // The lone semicolon is needed: before C++23 a label must be followed by a statement.
        scrolled:;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        prefs::setFlag("animations", false);
        // The pictures of the two custom emoji that init() puts in the pack; they are served under
        // the same paths as the pack items name.
        packfix::putStill(service, "/media/ce-1.png", QColor("#e8594f"), "1");
        packfix::putStill(service, "/media/ce-2.png", QColor("#3f8ee8"), "2");
    }

    void init()
    {
        // One emoji pack with two stickers, owned by the signed-in user. badgeSheet() picks "ce-2"
        // from it, and picture() waits for the image of "ce-1".
        service.seed(QJsonObject{{"stickerPacks",
                                     QJsonObject{{kMe, QJsonObject{{"emoji",
                                                           QJsonArray{packfix::pack("e-cats", "Котики",
                                                               QJsonArray{packfix::item("ce-1", "/media/ce-1.png", "🐱"),
                                                                   packfix::item("ce-2", "/media/ce-2.png", "😺")})}}}}}}});
        // With no "limits" entry in its data the service answers with numbers of its own, the ones
        // perks() expects: 2000 MB against 200, 3 minutes against 1, 3 days against one.
        service.data().remove("limits");
        // VIP for 40 days is the starting state. A test that needs another one calls useProfile()
        // again before it opens the page.
        useProfile({{"vipExpiresAt", inSeconds(86400 * 40)}});
        QVERIFY(freshWindow());
        window->resize(1100, 900);
    }

    void cleanup() { dropWindow(); }

    // The state follows the profile's "vipExpiresAt" only: active, ended a
    // second ago, missing or not a text.
    void state_data()
    {
        QTest::addColumn<QJsonValue>("expires");
        QTest::addColumn<bool>("vip");
        QTest::newRow("active") << QJsonValue(inSeconds(86400 * 40)) << true;
        QTest::newRow("ended a second ago") << QJsonValue(inSeconds(-1)) << false;
        // Undefined is this table's mark for a missing key: state() then leaves "vipExpiresAt" out
        // of the profile altogether.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("a number") << QJsonValue(4102444800.0) << false;
        QTest::newRow("not a time") << QJsonValue("скоро") << false;
    }

    void state()
    {
        QFETCH(QJsonValue, expires);
        QFETCH(bool, vip);
        // The badge and the ring colours are set in the rows without VIP too, so those rows also
        // prove that a saved choice does not unlock anything or replace the locked subtitle.
        QJsonObject extra{{"statusEmoji", "😀"}, {"vipRingColors", "2979FF,E53935"}};
        if (!expires.isUndefined())
            extra.insert("vipExpiresAt", expires);
        useProfile(extra);
        QWidget *page = openVip();
        QCOMPARE(page->findChild<settings::VipHead *>()->vip(), vip);
        const QString until = settings::vipUntil(holder->profile);
        // vipUntil() gives an empty text exactly when VIP is not active. The label below is
        // compared with that same text, so this test checks that the two agree, not how the date
        // is written.
        QCOMPARE(until.isEmpty(), !vip);
        QVERIFY(page->findChild<QLabel *>("title"));
        QStringList texts;
        for (QLabel *l : page->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(vip ? "VIP до " + until : "Подписка не подключена"));
        QPushButton *buy = nullptr;
        // Takes the button under either of its two captions, so that a wrong caption fails the
        // comparison below with both texts shown, not just as a missing button.
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Продлить") || b->text() == QStringLiteral("Купить VIP"))
                buy = b;
        }
        QVERIFY(buy);
        QCOMPARE(buy->text(), vip ? QStringLiteral("Продлить") : QStringLiteral("Купить VIP"));

        Row *badge = rowTitled(page, kBadge);
        Row *ring = rowTitled(page, kRing);
        Row *hours = rowTitled(page, kHours);
        QVERIFY(badge && ring && hours);
        for (Row *r : {badge, ring, hours}) {
            QCOMPARE(r->height(), 72);
            QCOMPARE(r->trailIcon, vip ? QString() : QStringLiteral("lock"));
            QCOMPARE(bool(r->onClick), vip);
        }
        if (vip) {
            QCOMPARE(badge->subtitle, QStringLiteral("Виден всем собеседникам"));
            QCOMPARE(badge->emoji, QStringLiteral("😀"));
            QCOMPARE(badge->endText, QStringLiteral("Убрать"));
            QCOMPARE(ring->ring, QStringLiteral("2979FF,E53935"));
            // The badge row has no chevron here because an emoji is set and "Убрать" takes its
            // end. With no badge the row does have one, as badgeSheet() checks.
            QVERIFY(ring->chevron && hours->chevron && !badge->chevron);
        } else {
            for (Row *r : {badge, ring, hours}) {
                QCOMPARE(r->subtitle, kLocked);
                QVERIFY(!r->chevron);
                QCOMPARE(r->endText, QString());
            }
        }
        // A click on each row: the unlocked ones open their sheet or page,
        // the locked ones do nothing at all.
        const int pages = int(holder->stack->count());
        // The point is halfway down the 72 px row and away from the end button; a click on the
        // button would remove the badge and not open the sheet.
        QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(100, 36));
        QCOMPARE(sheet<BadgeSheet>() != nullptr, vip);
        // Deleted on the spot, so the test need not wait for a closing sheet to go before the next
        // row is clicked.
        if (BadgeSheet *s = sheet<BadgeSheet>())
            delete s;
        QTest::mouseClick(ring, Qt::LeftButton, {}, QPoint(100, 36));
        QCOMPARE(sheet<RingSheet>() != nullptr, vip);
        if (RingSheet *s = sheet<RingSheet>())
            delete s;
        QTest::mouseClick(hours, Qt::LeftButton, {}, QPoint(100, 36));
        // The working hours open as a further page on the card's stack, not as a sheet, so an
        // unlocked click adds exactly one to the count taken before the clicks.
        QCOMPARE(int(holder->stack->count()), pages + (vip ? 1 : 0));
        ServiceLogin::settle();
        QVERIFY(saves().isEmpty());
    }

    // Opened before the card has the profile: the page follows it when it
    // comes, in place, with the status line kept.
    void followsALateProfile()
    {
        service.hold("GET", kProfile, 1);
        holder = SettingsWindow::open(window.get());
        // The card's request must have reached the service before the page is opened, so that the
        // page is sure to be built without a profile.
        QTRY_COMPARE(service.held(), 1);
        holder->openPage(6);
        QWidget *early = holder->stack->currentWidget();
        // The service already holds an active profile, and init() loaded it into the store, yet
        // the page shows the locked state: it goes by the card's own profile, which is still
        // empty.
        QVERIFY(!early->findChild<settings::VipHead *>()->vip());
        QCOMPARE(rowTitled(early, kBadge)->subtitle, kLocked);
        // Set by hand, with no save behind it, to see that the text is carried over to the page
        // that takes this one's place.
        status(early)->setText(QStringLiteral("Сохранено"));
        const QPointer<QWidget> gone(early);
        service.release();
        QTRY_VERIFY(!holder->profile.isEmpty());
        QWidget *page = holder->stack->currentWidget();
        QVERIFY(page != early);
        // The replaced page has to be deleted, not just hidden. That may happen a little later,
        // hence the wait.
        QTRY_VERIFY(!gone);
        QVERIFY(page->findChild<settings::VipHead *>()->vip());
        QCOMPARE(rowTitled(page, kBadge)->subtitle, QStringLiteral("Не выбран"));
        QVERIFY(rowTitled(page, kHours)->onClick);
        QCOMPARE(status(page)->text(), QStringLiteral("Сохранено"));
        // Back leads to the root page, as from the page it replaced.
        holder->pop();
        QCOMPARE(holder->stack->currentIndex(), 0);
    }

    // Until "/limits" answers the perks show the usual numbers; its answer
    // replaces them.
    void perks()
    {
        service.hold("GET", kLimits, 1);
        QWidget *page = openVip();
        const QStringList titles{"Значок рядом с именем", "Цвета обводки", "Статус и часы работы",
            "Значок рядом с именем", "Цветная обводка снимка", "Файлы крупнее", "Кружки длиннее",
            "Истории живут дольше", "Расшифровка голосовых", "Озвучка сообщений", "Перевод сообщений",
            "Отложенная отправка", "Наборы для VIP", "Видеть скрытое время в сети"};
        QStringList shown;
        for (Row *r : page->findChildren<Row *>())
            shown << r->title;
        QCOMPARE(shown, titles);
        // Only once the request is held is it certain that the numbers checked next are the page's
        // own and not an answer's.
        QTRY_COMPARE(service.held(), 1);
        QCOMPARE(numbered(page),
            (QStringList{"До 500 МБ вместо 100", "До 2 минуты вместо 1 минута", "2 суток вместо сутки"}));
        service.release();
        QTRY_COMPARE(numbered(page),
            (QStringList{"До 2000 МБ вместо 200", "До 3 минуты вместо 1 минута", "3 суток вместо сутки"}));
        // A single request serves all three numbered perks.
        QCOMPARE(service.requests("GET", kLimits).size(), 1);
        // Skips the three settings rows; the perks after them are plain text that cannot be
        // clicked, even with VIP active.
        for (Row *r : page->findChildren<Row *>().mid(3))
            QVERIFY(!r->onClick && r->height() == 64);
    }

    // Answers the page cannot use leave the usual numbers or give plain
    // zeros; nothing breaks.
    void badLimits_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("shown");
        const QStringList usual{"До 500 МБ вместо 100", "До 2 минуты вместо 1 минута", "2 суток вместо сутки"};
        QTest::newRow("array") << QByteArray(R"([1, 2, 3])") << usual;
        QTest::newRow("data array") << QByteArray(R"({"data": [{"file.vip": 1}]})") << usual;
        QTest::newRow("empty") << QByteArray("{}") << usual;
        // A key that is there but holds no number counts as 0, while a missing key keeps its usual
        // number: "900" as a text gives "До 0 МБ", and the regular size, not named here, stays at
        // 100.
        QTest::newRow("strings") << QByteArray(R"({"file.vip": "900", "circle.seconds.vip": "3",
            "story.lifetime.vip.hours": null})")
                                 << QStringList{"До 0 МБ вместо 100", "До 0 с вместо 1 минута", "0 суток вместо сутки"};
        // Numbers are cut towards zero and held within plus and minus 1e15: -5.9 becomes -5, 90.99
        // becomes 90 and reads "1 мин 30 с", 1e300 and 1e19 both end at 1000000000000000. Without
        // the bound such values would not fit an integer.
        QTest::newRow("huge and negative")
            << QByteArray(R"({"file.vip": 1e300, "file.regular": -5.9, "circle.seconds.vip": -90,
                "circle.seconds.regular": 90.99, "story.lifetime.vip.hours": -1e300, "story.lifetime.hours": 1e19})")
            << QStringList{"До 1000000000000000 МБ вместо -5", "До -90 с вместо 1 мин 30 с",
                   "-1000000000000000 часов вместо 1000000000000000 часов"};
        QTest::newRow("not json") << QByteArray("file.vip=1") << usual;
    }

    void badLimits()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, shown);
        // Despite its name the call is used here with status 200, so the body arrives as a
        // successful answer and the page has to judge its content.
        service.fail("GET", kLimits, 200, answer);
        QWidget *page = openVip();
        // Several rows expect the numbers that were on the page from the start, so comparing at
        // once would pass before the answer came. The request is awaited first, then the answer is
        // given time to arrive.
        QTRY_COMPARE(service.requests("GET", kLimits).size(), 1);
        ServiceLogin::settle();
        QCOMPARE(numbered(page), shown);
        QVERIFY(!page->grab().isNull());
    }

    // Badges the service may hold: odd custom-emoji texts are drawn as
    // text, never taken for a sticker.
    void oddBadges_data()
    {
        QTest::addColumn<QJsonValue>("badge");
        QTest::addColumn<QString>("emoji");
        QTest::newRow("no closing bracket") << QJsonValue("![e](") << "![e](";
        QTest::newRow("no opening bracket") << QJsonValue("![e(") << "![e(";
        QTest::newRow("empty id") << QJsonValue("![e]()") << "![e]()";
        // A badge that is not a text counts as none, and the row says "Не выбран".
        QTest::newRow("number") << QJsonValue(7) << "";
        QTest::newRow("long") << QJsonValue(QString(500, u'ж')) << QString(500, u'ж');
    }

    void oddBadges()
    {
        QFETCH(QJsonValue, badge);
        QFETCH(QString, emoji);
        useProfile({{"vipExpiresAt", inSeconds(3600)}, {"statusEmoji", badge}});
        QWidget *page = openVip();
        Row *row = rowTitled(page, kBadge);
        QCOMPARE(row->emoji, emoji);
        QCOMPARE(row->subtitle, emoji.isEmpty() ? QStringLiteral("Не выбран") : QStringLiteral("Виден всем собеседникам"));
        QVERIFY(!page->grab().isNull());
        ServiceLogin::settle();
        // A lookup by id would mean the text had been taken for a custom emoji.
        QVERIFY(service.requests("GET", QStringLiteral("/api/stickers/{id}")).isEmpty());
    }

    // A standard emoji is saved as itself, once; a custom one as its
    // sticker id, once; the sheet closes; both profiles are loaded again.
    void badgeSheet_data()
    {
        QTest::addColumn<QString>("cell"); // an emoji, or "#" + a sticker id
        QTest::addColumn<QString>("saved");
        QTest::newRow("standard") << "😀" << "😀";
        QTest::newRow("custom") << "#ce-2" << "![e](ce-2)";
    }

    void badgeSheet()
    {
        QFETCH(QString, cell);
        QFETCH(QString, saved);
        QWidget *page = openVip();
        ServiceLogin::settle();
        // Opening the card asks for the profile as well. The log is emptied once that is over, so
        // the two requests counted below are those that follow the save.
        service.clearLog();
        Row *row = rowTitled(page, kBadge);
        QCOMPARE(row->subtitle, QStringLiteral("Не выбран"));
        QVERIFY(row->chevron);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 36));
        QPointer<BadgeSheet> sheet = this->sheet<BadgeSheet>();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->card->size(), QSize(420, 540));
        EmojiPanel *picker = sheet->picker;
        QVERIFY(!picker->isWindow());
        // Custom emoji have no cells until the packs are in; clicking sooner would find no "ce-2".
        QTRY_VERIFY(picker->packsLoaded);
        // "#ce-2" is matched against the cell's sticker id without the "#", anything else against
        // the cell's text.
        clickCell(picker, [&](const EmojiPanel::Cell &c) {
            return cell.startsWith('#') ? c.id == cell.mid(1) : c.text == cell;
        });
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Сохранено"));
        QCOMPARE(saves(), (QList<QJsonObject>{QJsonObject{{"statusEmoji", saved}}}));
        // The store and the card both ask for the profile again.
        QTRY_COMPARE(service.requests("GET", kProfile).size(), 2);
        QTRY_COMPARE(Store::get()->profile.statusEmoji, saved);
        QTRY_COMPARE(holder->profile.value("statusEmoji").toString(), saved);
        // Gives a second save time to show up before the count is checked again.
        ServiceLogin::settle();
        QCOMPARE(saves().size(), 1);
    }

    // "Убрать" saves the empty badge and nothing else; the row's own click
    // opens the sheet.
    void removeBadge()
    {
        useProfile({{"vipExpiresAt", inSeconds(3600)}, {"statusEmoji", "😀"}});
        QWidget *page = openVip();
        Row *row = rowTitled(page, kBadge);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->endButton().center().toPoint());
        QVERIFY(!sheet<BadgeSheet>());
        // Compared without waiting: the text must be there as soon as the click returns, and it is
        // soon replaced by "Сохранено".
        QCOMPARE(status(page)->text(), QStringLiteral("Сохраняем…"));
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Сохранено"));
        QCOMPARE(saves(), (QList<QJsonObject>{QJsonObject{{"statusEmoji", ""}}}));
        QTRY_VERIFY(Store::get()->profile.statusEmoji.isEmpty());
    }

    // The ring sheet's pick is saved as "vipRingColors".
    void ringSheet()
    {
        QWidget *page = openVip();
        Row *row = rowTitled(page, kRing);
        // A profile without "vipRingColors" gives the row the word "default", not an empty text.
        QCOMPARE(row->ring, QStringLiteral("default"));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 36));
        QPointer<RingSheet> sheet = this->sheet<RingSheet>();
        QVERIFY(sheet);
        // The cell's place is worked out from the canvas width, so the click follows the layout.
        // Preset 3 must match the colours expected below, whose list ends with its first colour
        // again.
        QTest::mouseClick(sheet->canvas, Qt::LeftButton, {},
            RingSheet::Canvas::presetCell(3, sheet->canvas->width()).center().toPoint());
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Сохранено"));
        QCOMPARE(saves(), (QList<QJsonObject>{QJsonObject{{"vipRingColors", "4FC3FF,2979FF,00E5C0,4FC3FF"}}}));
        QTRY_COMPARE(Store::get()->profile.vipRingColors, QStringLiteral("4FC3FF,2979FF,00E5C0,4FC3FF"));
    }

    // Escape or a click outside closes the badge sheet and saves nothing.
    void badgeSheetClosed_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("outside") << false;
    }

    void badgeSheetClosed()
    {
        QFETCH(bool, escape);
        QWidget *page = openVip();
        QTest::mouseClick(rowTitled(page, kBadge), Qt::LeftButton, {}, QPoint(100, 36));
        QPointer<BadgeSheet> sheet = this->sheet<BadgeSheet>();
        QVERIFY(sheet);
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(!sheet);
        ServiceLogin::settle();
        QVERIFY(saves().isEmpty());
        QCOMPARE(status(page)->text(), QString());
        // Only the sheet closes; the same Escape or click must not take the settings card with it.
        QVERIFY(holder->isVisible());
    }

    // A refused save tells why; the profiles are loaded again all the same.
    void refusedSave()
    {
        QWidget *page = openVip();
        ServiceLogin::settle();
        service.clearLog();
        service.fail("PUT", kProfile, 500, R"({"message":"Значок недоступен"})", 1);
        QTest::mouseClick(rowTitled(page, kRing), Qt::LeftButton, {}, QPoint(100, 36));
        RingSheet *sheet = this->sheet<RingSheet>();
        QTest::mouseClick(sheet->canvas, Qt::LeftButton, {},
            RingSheet::Canvas::presetCell(0, sheet->canvas->width()).center().toPoint());
        // The service's message is shown word for word: it speaks of the badge although the ring
        // was being saved.
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Значок недоступен"));
        QTRY_COMPARE(service.requests("GET", kProfile).size(), 2);
    }

    // "Продлить" and "Купить VIP" close the card, then ask for the shop bot.
    void shop_data()
    {
        QTest::addColumn<bool>("vip");
        QTest::newRow("extend") << true;
        QTest::newRow("buy") << false;
    }

    void shop()
    {
        QFETCH(bool, vip);
        // Replaces the active profile from init() with one that has no end time.
        if (!vip)
            useProfile({});
        QWidget *page = openVip();
        QSignalSpy asked(holder.data(), &SettingsWindow::openUser);
        QPushButton *button = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->text() == (vip ? QStringLiteral("Продлить") : QStringLiteral("Купить VIP")))
                button = b;
        }
        QVERIFY(button);
        QCOMPARE(button->size(), QSize(132, 34));
        QTest::mouseClick(button, Qt::LeftButton);
        // The signal must have come by the time the click returns, while the card may take longer
        // to go, so only that is waited for.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("shopbot"));
        QTRY_VERIFY(!holder);
    }

    // The limits and the save answer for a page that was popped touch
    // nothing of it (the sanitizer build sees any access); the profiles are
    // still reloaded while the card is there, and not once it is gone.
    void answersAfterPop()
    {
        // First round: the limits answer comes after its page is gone. The request is seen held
        // before the pop, so the answer cannot slip in earlier.
        service.hold("GET", kLimits, 1);
        QPointer<QWidget> page = openVip();
        QTRY_COMPARE(service.held(), 1);
        holder->pop();
        QTRY_VERIFY(!page);
        service.release();
        ServiceLogin::settle();

        page = openVip();
        ServiceLogin::settle();
        service.clearLog();
        // Second round: the page goes while its save is under way, but the card stays. The store
        // and the card each reload the profile, which makes two requests, and the saved badge
        // reaches the store.
        service.hold("PUT", kProfile, 1);
        Row *row = rowTitled(page, kBadge);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 36));
        BadgeSheet *badges = sheet<BadgeSheet>();
        QTRY_VERIFY(badges->picker->packsLoaded);
        clickCell(badges->picker, [](const EmojiPanel::Cell &c) { return c.text == QStringLiteral("😀"); });
        QTRY_COMPARE(service.held(), 1);
        holder->pop();
        QTRY_VERIFY(!page);
        service.release();
        QTRY_COMPARE(service.requests("GET", kProfile).size(), 2);
        QTRY_COMPARE(Store::get()->profile.statusEmoji, QStringLiteral("😀"));

        page = openVip();
        ServiceLogin::settle();
        service.clearLog();
        // Third round: the whole card closes during the save. The log was emptied before it, so
        // any profile request found at the end would come from the late answer.
        service.hold("PUT", kProfile, 1);
        QTest::mouseClick(rowTitled(page, kRing), Qt::LeftButton, {}, QPoint(100, 36));
        RingSheet *rings = sheet<RingSheet>();
        QTest::mouseClick(rings->canvas, Qt::LeftButton, {},
            RingSheet::Canvas::presetCell(1, rings->canvas->width()).center().toPoint());
        QTRY_COMPARE(service.held(), 1);
        holder->close();
        QTRY_VERIFY(!holder);
        service.release();
        ServiceLogin::settle();
        QVERIFY(service.requests("GET", kProfile).isEmpty());
    }

    void picture_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("vip");
        QTest::newRow("active light") << "light" << true;
        QTest::newRow("active dark") << "dark" << true;
        QTest::newRow("ended light") << "light" << false;
        QTest::newRow("ended dark") << "dark" << false;
    }

    void picture()
    {
        QFETCH(QString, mode);
        QFETCH(bool, vip);
        Theme::get()->setMode(mode);
        // Badge and ring colours are set in both states, so the "ended" pictures show the locked
        // rows of someone who had made choices.
        useProfile({{"vipExpiresAt", inSeconds(vip ? 86400 * 40 : -1)}, {"statusEmoji", "🚀"},
            {"vipRingColors", "FF8A65,FF5252,D81B60,FF8A65"}});
        QWidget *page = openVip();
        ServiceLogin::settle();
        QCOMPARE(page->findChild<settings::VipHead *>()->vip(), vip);
        const QString name = QStringLiteral("vip-%1-%2").arg(vip ? "active" : "ended", mode);
        QVERIFY(!shot(holder->grab(holder->card->geometry()).toImage(), name).isEmpty());
        if (vip) {
            QTest::mouseClick(rowTitled(page, kBadge), Qt::LeftButton, {}, QPoint(100, 36));
            QPointer<BadgeSheet> badges = sheet<BadgeSheet>();
            QVERIFY(badges);
            QTRY_VERIFY(badges->picker->packsLoaded);
            // Loaded packs do not mean loaded pictures; without this wait the shot could show the
            // sticker's cell still empty.
            QTRY_VERIFY(!Images::get()->image("/media/ce-1.png").isNull());
            QVERIFY(holder->isVisible());
            QVERIFY(!shot(window.get(), "badges-" + mode).isEmpty());
            badges->close();
            QTRY_VERIFY(!badges);
        }
        // The perk list, scrolled into view.
        auto *area = page->findChild<QScrollArea *>();
        // The end of the page is the perk list, so the furthest scroll position brings it into the
        // second picture.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QVERIFY(!shot(holder->grab(holder->card->geometry()).toImage(), name + "-perks").isEmpty());
    }
};

TARV_GUI_TEST_MAIN(VipPageTest)
#include "test_settings_vip.moc"
