// The info panel's page on the seeded service: which buttons each kind of
// page offers, the header's subtitle, the information card (copying, the
// business hours, the birthday and its age), gifts, the sorted and capped
// member list, the refused call's hint, the leave and delete questions,
// rebuilds coalesced and skipped when nothing the page shows changed, and
// pictures of the pages in both themes.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolTip>

#include <ctime>

#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "manage/InfoPanel.h"
#include "manage/InfoPanelWidgets.h"
#include "manage/MediaList.h"
#include "media/Away.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "PanelPage.h"
#include "ProfileFixture.h"

namespace {

// The captions of the page's action buttons that are shown, in order.
QStringList actions(InfoPanel *panel)
{
    // Buttons are found by object name in tree order, so the result can be compared with the
    // expected captions as one ordered list.
    QStringList out;
    for (auto *b : panel->body->findChildren<QPushButton *>(QStringLiteral("action"))) {
        // isVisibleTo asks whether the button would show if the body did, so a button the page has
        // hidden is left out even when the window itself is not exposed yet.
        if (!b->isVisibleTo(panel->body))
            continue;
        // The caption is a child label, not the button's own text. Labels without text add nothing
        // to the list.
        for (auto *l : b->findChildren<QLabel *>()) {
            if (!l->text().isEmpty())
                out.append(l->text());
        }
    }
    return out;
}

// The card's rows as "caption: value" (the value without its break hints).
QStringList cardRows(InfoPanel *panel)
{
    // Without a card the list is empty, which lets the waiting checks simply retry until the card
    // appears.
    QStringList out;
    auto *card = panel->body->findChild<QFrame *>(QStringLiteral("card"));
    if (!card)
        return out;
    // Just the direct children are looked at, so a frame nested inside a row is not counted as a
    // row of its own.
    for (QObject *child : card->children()) {
        auto *row = qobject_cast<QFrame *>(child);
        if (!row)
            continue;
        const auto labels = row->findChildren<QLabel *>();
        QString value;
        QString caption;
        for (QLabel *l : labels) {
            // The label named "muted" is the caption and another label with text is the value. If
            // a row had several such labels, the last would win.
            if (l->objectName() == QLatin1String("muted"))
                caption = l->text();
            else if (!l->text().isEmpty())
                value = l->text().remove(QChar(0x200B));
        }
        // A row that lacks one of its labels still gives an entry, such as ": value", so it shows
        // up in a comparison instead of vanishing.
        out.append(caption + QStringLiteral(": ") + value);
    }
    return out;
}

// The header's subtitle, read from its accessible description. A missing header gives a marker
// text rather than an empty string, because the self chat expects an empty subtitle and would
// otherwise pass with no header at all.
QString subtitle(InfoPanel *panel)
{
    QWidget *hero = panel->body->findChild<QWidget *>(QStringLiteral("hero"));
    return hero ? hero->accessibleDescription() : QStringLiteral("<no header>");
}

// The media requests the service saw for a chat.
qsizetype mediaAsks(const TestService &service, const QString &chat)
{
    // Counts requests since the log was last cleared, so callers compare the number before and
    // after a step.
    return service.requests("GET", QStringLiteral("/api/chats/%1/media").arg(chat)).size();
}

// The store's own entry of a chat, to change it as a hub event would.
Chat *storeChat(const QString &id)
{
    // Iterates by reference so the returned pointer leads into the store's own list. Use it at
    // once: adding, removing or reloading chats can leave it dangling.
    for (Chat &c : Store::get()->chats) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// A member with just the fields that the member list's order is tested on. An empty role stands
// for a plain member.
Person member(const QString &id, const QString &name, const QString &role, bool online)
{
    Person p;
    p.id = id;
    p.displayName = name;
    p.role = role;
    p.isOnline = online;
    return p;
}

} // namespace

// One service and one store last for the whole run, while init builds a new window and panel for
// each test and each data row and cleanup puts shared state back. Tests call open to show a page,
// then read it through the helpers above and wait with QTRY checks for what arrives later from the
// service.
class TestInfoPage : public QObject {
    Q_OBJECT
    TestService service;
    // Owns the panel through Qt's parent link, so resetting the window deletes the panel too and
    // the plain pointer below is valid just between init and cleanup.
    std::unique_ptr<QWidget> window;
    InfoPanel *panel = nullptr;

    // Shows a page and waits for it. A person and the direct chat with them are separate pages:
    // "u-anna" as a user offers a button to write, "d-anna" as a chat does not.
    void open(const QString &kind, const QString &id)
    {
        if (kind == QLatin1String("user"))
            panel->setUser(id);
        else
            panel->setChat(id);
        ServiceLogin::settle();
        QCoreApplication::processEvents(); // the extras' rebuild
        QVERIFY(panel->body);
    }

private slots:
    // Runs once, before the first test. With a fixture name other than profile.json, start checks
    // that the chat list loaded and is not empty, but does not look for g-team or the saved names.
    void initTestCase()
    {
        QVERIFY(profile::start(service, "infopage.json"));
        // The pictures are 90 × 60, wider than high, so that the gifts test can see them scaled
        // with their proportions kept. The hues 70, 140, 210 and 280 tell them apart.
        for (int i = 1; i <= 4; ++i) {
            QImage picture(90, 60, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 70, 160, 220));
            service.putFile(QStringLiteral("/media/gift%1.png").arg(i), encoded(picture), "image/png");
        }
    }

    // Runs before each test and before each data row, so rows of one table do not share a panel.
    void init()
    {
        away::forgetAll();
        window = std::make_unique<QWidget>();
        window->resize(420, 900);
        panel = new InfoPanel(window.get());
        panel->resize(400, 880);
        // A fixed day keeps the expected ages true whenever the tests run: born on 5 March 1990
        // gives 35 on 1 June 2025.
        panel->today = QDate(2025, 6, 1);
        window->show();
        service.clearLog();
    }

    // Runs after a failed test as well. The window goes first, so replies still on their way
    // arrive with no panel left to rebuild. The call flag and the chat list are shared by the
    // whole process, so a test that changed them would otherwise affect the next one; the second
    // settle waits for the reloaded list.
    void cleanup()
    {
        window.reset();
        ServiceLogin::settle();
        GroupCall::get()->active = false;
        Store::get()->loadChats();
        ServiceLogin::settle();
        service.clearLog();
    }

    // ---------------------------------------------------------------- buttons

    void buttonsOfEachPage_data()
    {
        // The buttons column is the exact list of shown action captions in order. The flags say
        // whether the page has an information card, a media list, member rows, a button to add
        // members and one to delete the chat.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("media");
        QTest::addColumn<bool>("members");
        QTest::addColumn<bool>("adds");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("self chat") << "chat" << "d-self" << QStringList{"Без звука"} << false << true << false
                                   << false << false;
        // With no chat yet there is nothing to mute, list media from or delete, so the page keeps
        // to writing, calling and the extra menu.
        QTest::newRow("user without a chat") << "user" << "u-vera" << QStringList{"Написать", "Звонок", "Ещё"}
                                             << true << false << false << false << false;
        QTest::newRow("bot without a chat")
            << "user" << "u-bot" << QStringList{"Написать"} << true << false << false << false << false;
        QTest::newRow("direct chat as a chat") << "chat" << "d-anna" << QStringList{"Звонок", "Без звука", "Ещё"}
                                               << true << true << false << false << true;
        // The same person as the row above, opened as a user: the button to write is added in
        // front and the rest stays the same.
        QTest::newRow("user with a chat") << "user" << "u-anna"
                                          << QStringList{"Написать", "Звонок", "Без звука", "Ещё"} << true << true
                                          << false << false << true;
        // The owner gets no button to leave, unlike the admin and the plain member below.
        QTest::newRow("group owner") << "chat" << "g-own" << QStringList{"Без звука", "Управление"} << true << true
                                     << true << true << false;
        // The admin holds the invite right: the card has the invite link.
        QTest::newRow("group admin") << "chat" << "g-admin" << QStringList{"Без звука", "Управление", "Покинуть"}
                                     << true << true << true << true << false;
        QTest::newRow("group member") << "chat" << "g-member" << QStringList{"Без звука", "Покинуть"} << false
                                      << true << true << false << false;
        QTest::newRow("closed channel") << "chat" << "c-closed" << QStringList{"Без звука", "Покинуть"} << true
                                        << true << true << false << false;
    }

    void buttonsOfEachPage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, id);
        QFETCH(QStringList, buttons);
        QFETCH(bool, card);
        QFETCH(bool, media);
        QFETCH(bool, members);
        QFETCH(bool, adds);
        QFETCH(bool, deletes);
        open(kind, id);
        QCOMPARE(actions(panel), buttons);
        // findChild gives null when there is no such frame, so the conversion to bool turns
        // "exists" into a value to compare with the column.
        QCOMPARE(bool(panel->body->findChild<QFrame *>(QStringLiteral("card"))), card);
        QCOMPARE(bool(panel->media), media);
        // An existing media list must sit directly in the current body. With no list the left side
        // is false by short circuit, which matches the expected false.
        QCOMPARE(panel->media && panel->media->parent() == panel->body, media);
        QCOMPARE(!panelpage::memberRows(panel).isEmpty(), members);
        // These two buttons carry their own text instead of a child label, so the action helpers
        // would not find them and the search goes over the page's push buttons by text.
        bool add = false;
        bool remove = false;
        for (auto *b : panel->body->findChildren<QPushButton *>()) {
            add = add || b->text() == QStringLiteral("Добавить");
            remove = remove || b->text() == QStringLiteral("Удалить переписку");
        }
        QCOMPARE(add, adds);
        QCOMPARE(remove, deletes);
    }

    // ---------------------------------------------------------------- texts

    void subtitles_data()
    {
        // The expected lines also pin the Russian plural forms: "5 участников", "3 подписчика", "1
        // подписчик".
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("line");
        // Two listed members online, one of them a bot.
        QTest::newRow("group") << "g-own" << "5 участников, 1 в сети";
        QTest::newRow("closed channel") << "c-closed" << "закрытый канал · 1 подписчик";
        // A channel never counts who is online.
        QTest::newRow("channel with someone online") << "c-own" << "3 подписчика";
        // The self chat has a header but an empty line in it; the subtitle helper keeps that apart
        // from a missing header.
        QTest::newRow("self chat") << "d-self" << "";
    }

    void subtitles()
    {
        QFETCH(QString, chat);
        QFETCH(QString, line);
        open(QStringLiteral("chat"), chat);
        QCOMPARE(subtitle(panel), line);
    }

    // The delay is rounded down to a named step: 604800 seconds is 7 × 86400 and already reads as
    // a week, one second less still reads as a day. From 2592000, which is 30 × 86400, the line
    // stays at a month, even for a year.
    void autoDeleteLines_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("line");
        QTest::newRow("a day") << 86400 << "через сутки";
        QTest::newRow("under a week") << 604799 << "через сутки";
        QTest::newRow("a week") << 604800 << "через неделю";
        QTest::newRow("a month") << 2592000 << "через месяц";
        QTest::newRow("a year") << 31536000 << "через месяц";
    }

    void autoDeleteLines()
    {
        QFETCH(int, seconds);
        QFETCH(QString, line);
        QCOMPARE(autoDeleteLine(seconds), line);
    }

    // The age counts full years up to the given day and is left out at 0 and from 120 on. The rows
    // sit on both sides of each limit.
    void birthLines_data()
    {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("line");
        const QString march5 = QStringLiteral("1990-03-05T00:00:00Z");
        QTest::newRow("35") << march5 << QDate(2025, 6, 1) << "5 марта 1990 (35 лет)";
        // 2026 − 1990 is 36, but the birthday is still a day away, so one year is taken off.
        QTest::newRow("the day before") << march5 << QDate(2026, 3, 4) << "5 марта 1990 (35 лет)";
        QTest::newRow("the birthday") << march5 << QDate(2026, 3, 5) << "5 марта 1990 (36 лет)";
        // The day number 28 is past 5 while the month is not past March, so comparing days without
        // months would wrongly give 36.
        QTest::newRow("earlier month") << march5 << QDate(2026, 2, 28) << "5 марта 1990 (35 лет)";
        // This row and the next cover the forms "год" and "года"; the rows above use "лет".
        QTest::newRow("one") << "2024-05-01T00:00:00Z" << QDate(2025, 5, 1) << "1 мая 2024 (1 год)";
        QTest::newRow("two") << "2023-05-01T00:00:00Z" << QDate(2025, 5, 1) << "1 мая 2023 (2 года)";
        QTest::newRow("zero") << "2025-01-10T00:00:00Z" << QDate(2025, 6, 1) << "10 января 2025";
        QTest::newRow("119") << "1906-06-01T00:00:00Z" << QDate(2025, 6, 1) << "1 июня 1906 (119 лет)";
        QTest::newRow("120") << "1905-06-01T00:00:00Z" << QDate(2025, 6, 1) << "1 июня 1905";
        // Text that cannot be read as a date gives an empty line, the same as no birthday at all.
        QTest::newRow("not a date") << "весной" << QDate(2025, 6, 1) << "";
        QTest::newRow("empty") << "" << QDate(2025, 6, 1) << "";
    }

    void birthLines()
    {
        QFETCH(QString, birth);
        QFETCH(QDate, today);
        QFETCH(QString, line);
        QCOMPARE(birthLine(birth, today), line);
    }

    // Every row of a person's card, in order, and copying with "@".
    void aPersonsCard()
    {
        open(QStringLiteral("user"), QStringLiteral("u-anna"));
        // The business data comes in a reply of its own, so the full card of seven rows may appear
        // some time after open returns.
        QTRY_VERIFY(panel->away.hasBusiness);
        QTRY_COMPARE(cardRows(panel).size(), 7);
        // The status and hours texts are built here by the same functions from the panel's own
        // data, so this checks which rows appear and where, not the wording of those two.
        QCOMPARE(cardRows(panel),
            QStringList({"Телефон: +7 900 111-22-33", "Имя пользователя: @anna", "О себе: Фотограф и путешественница",
                "Статус: " + away::statusLine(panel->away),
                "Часы работы — нажмите, чтобы посмотреть неделю: " + away::openLine(panel->away),
                "День рождения: 5 марта 1990 (35 лет)", "Город: Казань, Татарстан"}));

        // Unfolding the hours adds the week and the zone, after a turn.
        auto *card = panel->body->findChild<QFrame *>(QStringLiteral("card"));
        // Clickable rows are named "hot", and so are member rows elsewhere on the page, hence the
        // search inside the card alone.
        QList<QFrame *> hot;
        for (QObject *o : card->children()) {
            if (auto *f = qobject_cast<QFrame *>(o); f && f->objectName() == QLatin1String("hot"))
                hot.append(f);
        }
        QCOMPARE(hot.size(), 3); // phone, user name, hours
        QTest::mouseClick(hot.at(1), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("@anna"));
        QTest::mouseClick(hot.at(2), Qt::LeftButton, {}, QPoint(10, 10));
        // Seven rows as before, seven weekdays and one for the time zone make 15.
        QTRY_COMPARE(cardRows(panel).size(), 7 + 7 + 1);
        QVERIFY(panel->hoursExpanded);
        const QStringList rows = cardRows(panel);
        // The hours row is at index 4, so the week takes 5 to 11 with Monday as day 1 and Sunday
        // as day 7, and the zone follows at 12.
        QCOMPARE(rows.at(5), "Понедельник: " + away::dayLine(panel->away.hours, 1));
        QCOMPARE(rows.at(11), "Воскресенье: " + away::dayLine(panel->away.hours, 7));
        // A known zone shows its label, not its id.
        QString zone;
        for (const auto &z : away::zones()) {
            if (z.first == QLatin1String("Europe/Moscow"))
                zone = z.second;
        }
        // If the label were missing or equal to the id, the next comparison could pass without
        // showing that the id was replaced.
        QVERIFY(!zone.isEmpty() && zone != QLatin1String("Europe/Moscow"));
        QCOMPARE(rows.at(12), QStringLiteral("Время: ") + zone);
        panel->hoursExpanded = false;
    }

    // At the sheet's narrowest, the fullest pages still fit its width: no
    // row holds the page wider than the scroll area shows.
    void theFullestPagesFitANarrowSheet_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::newRow("person") << "user" << "u-anna";
        QTest::newRow("group") << "chat" << "g-own";
    }

    void theFullestPagesFitANarrowSheet()
    {
        QFETCH(QString, kind);
        QFETCH(QString, id);
        // The width is set before the page is built, so the rows are laid out narrow from the
        // start.
        panel->resize(panel->minimumWidth(), 700);
        open(kind, id);
        // Waits for the late rows, since the fit matters for the full page: the group's card has
        // four rows and the person's has seven.
        QTRY_VERIFY(cardRows(panel).size() >= 4);
        QTRY_COMPARE(panel->body->width(), panel->area->viewport()->width());
        // A scroll area may squeeze or clip its page, so the page's own minimum width is checked
        // as well as its present width. The failure message prints that minimum.
        QVERIFY2(panel->body->minimumSizeHint().width() <= panel->area->viewport()->width(),
            qPrintable(QString::number(panel->body->minimumSizeHint().width())));
        for (auto *b : panel->body->findChildren<QPushButton *>(QStringLiteral("action"))) {
            // Hidden buttons are skipped because the layout gives them no place and their geometry
            // says nothing.
            if (b->isVisibleTo(panel->body))
                QVERIFY(b->geometry().right() <= panel->body->width());
        }
    }

    // A birthday sent as midnight UTC stays on its date five hours west.
    void aBirthdayWestOfGreenwich()
    {
        const QByteArray tz = qgetenv("TZ");
        // In these zone names the sign is reversed: GMT+5 is five hours behind UTC. Midnight UTC
        // on 5 March is therefore 19:00 on 4 March here, and tzset makes the C library take up the
        // change.
        qputenv("TZ", "Etc/GMT+5");
        tzset();
        // Here the local date of that instant is the day before.
        QCOMPARE(parseIso(QStringLiteral("1990-03-05T00:00:00Z")).toLocalTime().date(), QDate(1990, 3, 4));
        open(QStringLiteral("user"), QStringLiteral("u-anna"));
        QTRY_VERIFY(cardRows(panel).contains(QStringLiteral("День рождения: 5 марта 1990 (35 лет)")));
        qputenv("TZ", tz);
        tzset();
    }

    void aGroupsCard()
    {
        open(QStringLiteral("chat"), QStringLiteral("g-own"));
        // The invite link is fetched separately, and the expected list below is built from it, so
        // it has to be there first.
        QTRY_VERIFY(!panel->inviteLink.isEmpty());
        QTRY_COMPARE(cardRows(panel).size(), 4);
        QCOMPARE(cardRows(panel),
            QStringList({"Описание: Ходим в горы по выходным",
                "Ссылка — нажмите, чтобы скопировать: " + Api::base() + "/c/pohody",
                "Приглашение — нажмите, чтобы скопировать: " + panel->inviteLink,
                "Автоудаление сообщений: через сутки"}));
        // The same panel is reused on purpose of the check: link rows left over from the group
        // would show up here as extra rows.
        open(QStringLiteral("chat"), QStringLiteral("c-closed"));
        QCOMPARE(cardRows(panel),
            QStringList({"Описание: Только для своих", "Автоудаление сообщений: через неделю"}));
    }

    // ---------------------------------------------------------------- gifts

    void seventeenGiftsShowSixteen()
    {
        open(QStringLiteral("user"), QStringLiteral("u-anna"));
        // The panel keeps the full list of 17; the limit of 16 applies to the pictures in the
        // grid, and the heading still gives the full count.
        QTRY_COMPARE(panel->gifts.size(), 17);
        QTRY_VERIFY(panel->body->findChild<QWidget *>(QStringLiteral("gifts")));
        QStringList headings;
        for (auto *l : panel->body->findChildren<QLabel *>(QStringLiteral("heading")))
            headings.append(l->text());
        QVERIFY2(headings.contains(QStringLiteral("Подарки · 17")), qPrintable(headings.join(u'|')));
        QWidget *grid = panel->body->findChild<QWidget *>(QStringLiteral("gifts"));
        const auto pictures = grid->findChildren<QLabel *>();
        QCOMPARE(pictures.size(), 16);
        // Distinct vertical positions stand for grid rows, so 16 pictures must fall on four lines.
        QSet<int> rows;
        for (QLabel *p : pictures)
            rows.insert(p->y());
        QCOMPARE(rows.size(), 4);
        QCOMPARE(pictures.at(0)->toolTip(), QStringLiteral("Подарок\nот Вера"));
        QCOMPARE(pictures.at(1)->toolTip(), QStringLiteral("Подарок 2\nот vera"));
        // A title that looks like markup reads as written, line break kept.
        const QString tip = pictures.at(2)->toolTip();
        // Qt decides by mightBeRichText whether a tooltip is drawn as markup. The test takes the
        // same decision and compares the text a reader would see, so both escaped markup and plain
        // text are accepted.
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        QCOMPARE(shown.toPlainText(), QStringLiteral("<b>Подарок 3</b>\nот Вера"));
        // Pictures arrive and fit 60 × 60.
        QTRY_VERIFY(!pictures.at(3)->pixmap().isNull());
        // 90 × 60 scaled into a 60 × 60 square with its proportions kept is 60 × 40.
        QCOMPARE(pictures.at(3)->pixmap().size(), QSize(60, 40));
    }

    // ---------------------------------------------------------------- members

    void twoHundredFiftyMembersShowTwoHundredInOrder()
    {
        // The chat is put straight into the store and exists nowhere on the service, so the test
        // must not reload the chat list before its check. That is also why setChat is called
        // directly and the rows are compared at once.
        Chat big;
        big.id = QStringLiteral("g-big");
        big.type = QStringLiteral("Group");
        big.name = QStringLiteral("Большая");
        big.myRole = QStringLiteral("Member");
        big.memberCount = 250;
        big.members.insert(QStringLiteral("u-me"), member(QStringLiteral("u-me"), QStringLiteral("Я"), {}, true));
        // The owner is offline and has a name near the end of the alphabet, so first place can
        // come from the role alone.
        big.members.insert(QStringLiteral("o"), member(QStringLiteral("o"), QStringLiteral("Яков"), "Owner", false));
        big.members.insert(QStringLiteral("a1"), member(QStringLiteral("a1"), QStringLiteral("Аркадий"), "Admin", false));
        // The admin who is online comes before the other two although "Юрий" sorts after "Аркадий"
        // and "Борис": within a role, presence counts before the name.
        big.members.insert(QStringLiteral("a2"), member(QStringLiteral("a2"), QStringLiteral("Юрий"), "Admin", true));
        big.members.insert(QStringLiteral("a3"), member(QStringLiteral("a3"), QStringLiteral("Борис"), "Admin", false));
        QStringList online{QStringLiteral("u-me")};
        QStringList offline;
        // Members are added from 245 down, so the order of adding cannot pass for sorting. Names
        // are padded to three digits so that text order equals number order.
        for (int i = 245; i >= 1; --i) {
            const QString id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
            // Multiples of 20 up to 240 are online, which makes 12 members.
            const bool on = i % 20 == 0;
            big.members.insert(id, member(id, QStringLiteral("Участник %1").arg(i, 3, 10, QLatin1Char('0')), {}, on));
        }
        for (int i = 1; i <= 245; ++i) {
            const QString id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
            (i % 20 == 0 ? online : offline).append(id);
        }
        QCOMPARE(big.members.size(), 250);
        Store::get()->chats.append(big);
        panel->setChat(big.id);
        // Cyrillic У comes before Я: the signed-in user ("Я") is the last
        // of the online members.
        online.move(0, online.size() - 1);
        // Four with a role, then 13 online (12 and the signed-in user), leave room for 183 of the
        // 233 offline members. The last one shown is m192 and 50 are cut off.
        const QStringList expected = (QStringList{"o", "a2", "a1", "a3"} + online + offline).mid(0, 200);
        QCOMPARE(panelpage::memberRows(panel), expected);
    }

    // ---------------------------------------------------------------- actions

    void aRefusedCallShowsTheHint()
    {
        open(QStringLiteral("user"), QStringLiteral("u-anna"));
        // Set after the page is open, so the button is there to click and the refusal happens at
        // the click. Cleanup clears the flag.
        GroupCall::get()->active = true;
        QPushButton *call = panelpage::action(panel, QStringLiteral("Звонок"));
        QVERIFY(call);
        call->click();
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), Calls::get()->hintText);
        // Without this, an empty hint would match an empty tooltip text and the comparison above
        // would prove nothing.
        QVERIFY(!Calls::get()->hintText.isEmpty());
        QVERIFY(service.requests("POST", QStringLiteral("/api/calls")).isEmpty());
        // The tooltip belongs to the application, not the panel, so it could otherwise stay
        // visible into the next test.
        QToolTip::hideText();
    }

    void leaveAndDeleteAsk_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("request");
        QTest::newRow("leave a group") << "chat" << "g-member" << "Покинуть" << "Покинуть группу?"
                                       << "Покинуть «Соседи»?" << "POST /api/chats/g-member/leave";
        QTest::newRow("leave a channel") << "chat" << "c-closed" << "Покинуть" << "Покинуть канал?"
                                         << "Покинуть «Закрытый клуб»?" << "POST /api/chats/c-closed/leave";
        // The page is opened by the person's id, but the request must name the direct chat,
        // d-anna.
        QTest::newRow("delete a chat") << "user" << "u-anna" << "Удалить переписку" << "Удалить переписку?"
                                       << "Удалить переписку с Анна Смирнова?" << "DELETE /api/chats/d-anna";
    }

    void leaveAndDeleteAsk()
    {
        QFETCH(QString, kind);
        QFETCH(QString, id);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, request);
        open(kind, id);
        // Leaving is an action button with a label caption, while deleting is a "danger" button
        // with its own text, so both kinds are tried in turn.
        auto press = [&] {
            if (QPushButton *b = panelpage::action(panel, button))
                return b->click();
            for (auto *b : panel->body->findChildren<QPushButton *>(QStringLiteral("danger"))) {
                if (b->text() == button)
                    return b->click();
            }
            QFAIL("no such button");
        };
        QSignalSpy closing(panel, &InfoPanel::closeAsked);
        service.clearLog();
        DialogAnswerer answers;
        // The answer is queued before the click so that it is ready when the question opens; a
        // pending count of 0 then shows that it was used.
        answers.press(QMessageBox::No);
        press();
        QTRY_COMPARE(answers.pending(), 0);
        // Gives a request sent despite the "No" time to reach the service, so that the empty log
        // below means something.
        ServiceLogin::settle();
        QCOMPARE(closing.size(), 0);
        // The text is split at its first space: "POST /api/chats/g-member/leave" gives the method
        // "POST" and the path after it.
        const QString method = request.section(u' ', 0, 0);
        const QString path = request.section(u' ', 1);
        QVERIFY(service.requests(method.toLatin1(), path).isEmpty());

        answers.press(QMessageBox::Yes);
        press();
        QTRY_COMPARE(answers.pending(), 0);
        QCOMPARE(closing.size(), 1);
        QTRY_COMPARE(service.requests(method.toLatin1(), path).size(), 1);
        QVERIFY(answers.errors().isEmpty());
        // Two questions were seen by now, after "No" and after "Yes"; the last one is compared.
        QCOMPARE(answers.seen().last().title, title);
        QCOMPARE(answers.seen().last().text, text);
        ServiceLogin::settle();
        // Put the chat back for the rows after.
        QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/profile/infopage.json")));
    }

    // ---------------------------------------------------------------- rebuilds

    // Chat list changes that do not touch the page build nothing and ask
    // the service for nothing; a change of the page's own data builds one
    // page per turn and keeps the loaded media list.
    void rebuildsAreCoalescedAndSkipped()
    {
        open(QStringLiteral("chat"), QStringLiteral("g-own"));
        // Late replies may still cause a rebuild, so they are let through before the build count
        // is taken as the base.
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        MediaList *list = panel->media;
        QVERIFY(list);
        const quint64 builds = panel->builds();
        const qsizetype asked = mediaAsks(service, QStringLiteral("g-own"));
        QCOMPARE(asked, 1);

        Store *store = Store::get();
        for (int i = 0; i < 5; ++i) {
            // The count changes each time, so the signal reports a real change, just not one this
            // page shows.
            storeChat(QStringLiteral("g-member"))->unreadCount = i + 1; // another chat
            emit store->chatsChanged();
        }
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(panel->builds(), builds);

        // Five name changes fall within one turn of the event loop. The build count must not move
        // until the loop runs, then rise by exactly one, and the further turns show that no second
        // build was waiting.
        for (int i = 0; i < 5; ++i) {
            storeChat(QStringLiteral("g-own"))->members[QStringLiteral("u-kira")].displayName
                = QStringLiteral("Кира %1").arg(i);
            emit store->chatsChanged();
        }
        QCOMPARE(panel->builds(), builds);
        QTRY_COMPARE(panel->builds(), builds + 1);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(panel->builds(), builds + 1);
        // The rebuilt page has taken over the same media list, moved into the current body, which
        // is why the service is not asked for the media again.
        QCOMPARE(panel->media, list);
        QCOMPARE(list->parent(), panel->body);
        ServiceLogin::settle();
        QCOMPARE(mediaAsks(service, QStringLiteral("g-own")), asked);

        // Opening the chat anew starts its list afresh.
        panel->setChat(QStringLiteral("g-own"));
        // The old pointer serves for comparison alone from here on, as the list it pointed to may
        // be gone.
        QVERIFY(panel->media != list);
        QTRY_COMPARE(mediaAsks(service, QStringLiteral("g-own")), asked + 1);
    }

    // ---------------------------------------------------------------- looks

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        // Taller than in the other tests, so that more of a long page gets into the picture.
        window->resize(420, 1500);
        panel->resize(400, 1480);
        const QList<QPair<QString, QString>> pages{{"user", "u-anna"}, {"chat", "d-self"}, {"chat", "g-own"},
            {"chat", "g-admin"}, {"chat", "g-member"}, {"chat", "c-closed"}};
        for (const auto &[kind, id] : pages) {
            open(kind, id);
            // This page gets gifts and business hours after it opens, so the picture waits for
            // both and for the rebuild they cause.
            if (id == QLatin1String("u-anna")) {
                QTRY_COMPARE(panel->gifts.size(), 17);
                QTRY_VERIFY(panel->away.hasBusiness);
                ServiceLogin::settle();
                QCoreApplication::processEvents();
            }
            // Pictures are taken once the media list has finished loading, so they do not catch a
            // half-filled page.
            QTRY_VERIFY(panel->media && !panel->media->loading);
            QVERIFY(!shot(window.get(), QStringLiteral("%1-%2").arg(id, mode)).isEmpty());
        }
        // The theme is shared by the whole process, so it goes back to light for whatever runs
        // next.
        Theme::get()->setDark(false);
    }
};

// The test class is declared in a source file, not a header, so its meta-object code has to be
// included below for the slots to be found.
TARV_GUI_TEST_MAIN(TestInfoPage)
#include "test_infopage.moc"
