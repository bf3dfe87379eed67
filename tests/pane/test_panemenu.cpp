// The chat menu and the scheduled messages list against the test service:
// the entries offered for each kind of chat, role and state; what each
// entry asks and sends; the list of scheduled messages with its titles,
// cancelling and failures, including what the composer scheduled; with
// pictures of both menus in both themes.

#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/SearchBar.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "pane/MenuWorld.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PopupSnoop.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace menuworld;

namespace {

// A menu as the test expects it: "text:icon" for an entry tinted
// textSecondary, "text:icon!" for one tinted danger, "—" for a separator.
using Layout = QStringList;

// Both separators belong to this block, so rows can put it between the upper entries and the
// clearing entry without adding their own. It fits a chat that is neither muted, pinned nor
// archived; the row for a chat with all three set spells out its own block.
const Layout kToggles{"—", "Без звука:mute", "Закрепить чат:pin", "В архив:archive", "—"};

// Flattens the parts in the order given and adds nothing between them: join({{"Профиль:info"},
// head}) is a layout of three entries, the profile and the two of head.
Layout join(std::initializer_list<Layout> parts)
{
    Layout out;
    for (const Layout &p : parts)
        out += p;
    return out;
}

// The requests of the log as "METHOD path?query" (as received).
QStringList lines(const QList<TestService::Request> &log)
{
    QStringList out;
    // The question mark is added just for a request that has a query, so a plain one reads "GET
    // /api/chats". The path keeps its percent encoding, which the tests with odd ids compare
    // literally.
    for (const TestService::Request &r : log)
        out.append(QString::fromLatin1(r.method + ' ' + r.path + (r.query.isEmpty() ? "" : "?" + r.query)));
    return out;
}

} // namespace

// Each test gets a reseeded service, a new pane and new recorders from init. A test queues its
// answers first, then opens a menu; the answerer works through the queue while the menus and boxes
// are open, and the snoop keeps what they looked like. The test then compares those records, the
// service's request log and the toasts. Sizes and indexes into the records therefore count from
// the start of the test.
class TestPaneMenu : public QObject, PaneRig {
    Q_OBJECT

    std::unique_ptr<PopupSnoop> snoop;
    // Must hold its answers before a menu opens, because the click that opens the chat menu comes
    // back after the menu is done. Null in pictures() once that test closes its menus itself.
    std::unique_ptr<DialogAnswerer> answer;
    // Records Store::problem, which carries good news as well as failures: "Заблокирован(а)"
    // arrives here just like a refusal does.
    std::unique_ptr<QSignalSpy> toasts;

    // The log is emptied after loading, so a test can compare the whole log with what its menu
    // entry sent, without the requests that opening the chat made.
    void openLoaded(const QString &key)
    {
        openAndLoad(pane, key);
        service.clearLog();
    }

    // Runs the chat menu from the header's button; the answers queued
    // before are applied to it and to what follows.
    void runMenu()
    {
        // The click runs the menu and the boxes that follow it to their end, so the queue can be
        // checked right after it without waiting. An answer left over means that a menu or box the
        // test counted on did not show. An entry whose popup waits for the service cannot go
        // through here if a further answer is queued for that popup.
        QTest::mouseClick(pane->header, Qt::LeftButton, {}, pane->header->menuButton().center().toPoint());
        QVERIFY2(answer->errors().isEmpty(), qPrintable(answer->errors().join(QLatin1Char('\n'))));
        QCOMPARE(answer->pending(), 0);
    }

    // The chat menu's layout, read as it showed.
    Layout menuOf(const QString &key)
    {
        // Opening comes first and the cancel is queued before the click, as runMenu expects an
        // empty queue when the click is over.
        openLoaded(key);
        answer->cancel();
        const qsizetype before = snoop->menus.size();
        [&] { runMenu(); }();
        // Exactly one menu must have been added. Otherwise the result is a layout that equals no
        // row of the table, so the comparison in the caller fails and shows the reason.
        if (snoop->menus.size() != before + 1)
            return {QStringLiteral("no menu")};
        const Theme *t = Theme::get();
        Layout out;
        for (const PopupSnoop::Entry &e : snoop->menus.constLast().entries) {
            if (e.text == QStringLiteral("—")) {
                out.append(e.text);
                continue;
            }
            // An icon is recognised by drawing each known one in both tints and comparing the
            // pictures. "delete" in the danger colour gives "delete!", in the secondary colour
            // "delete"; an icon or tint outside the list stays "?" and makes the row fail. A new
            // menu icon has to be added to the list below.
            QString name = QStringLiteral("?");
            for (const char *icon : {"info", "search", "alarm", "phone", "video", "mute", "unmute", "pin", "archive",
                     "unarchive", "delete", "lock", "logout"}) {
                const QString n = QLatin1String(icon);
                if (e.icon == PopupSnoop::iconImage(n, t->secondaryText))
                    name = n;
                else if (e.icon == PopupSnoop::iconImage(n, t->danger))
                    name = n + QLatin1Char('!');
            }
            out.append(e.text + QLatin1Char(':') + name);
        }
        return out;
    }

    // Opens the scheduled list of what the pane shows and returns it as it
    // showed, once the answers queued before are used up.
    PopupSnoop::Menu scheduledList()
    {
        // The count before opening is also the index the list will get. A submenu opened from the
        // list is recorded after it, so at(before) is still the list while constLast() would be
        // the submenu.
        const qsizetype before = snoop->menus.size();
        pane->scheduledList();
        // The wait macro leaves its function with a bare return, which a function returning a Menu
        // does not allow, hence the lambda. The wait is needed because the list shows after the
        // service has answered.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(answer->pending(), 0, 10000); }();
        if (snoop->menus.size() <= before)
            return {};
        return snoop->menus.at(before);
    }

    // Puts scheduled messages for the chat into the service.
    void schedule(const QString &chatId, const QJsonArray &items)
    {
        // QJsonObject hands out copies, so the changed object has to be put back into the data.
        // The chat's earlier items are replaced, not extended; other chats keep theirs.
        QJsonObject all = service.data().value("scheduled").toObject();
        all.insert(chatId, items);
        service.data().insert("scheduled", all);
    }

    // Turns a local wall clock time into the UTC text the service stores. Titles show local time,
    // so the expected strings hold in any time zone: 14:07 at UTC+3 is sent as 11:07Z and is read
    // as 14:07 again.
    static QString localIso(const QDate &date, const QTime &time)
    {
        return QDateTime(date, time, Qt::LocalTime).toUTC().toString(Qt::ISODate);
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(startPaneLive(service, menuworld::world(), th, live, kOdd));
        store = Store::get();
        // Topics are asked for by forum, apart from the chat list. This is done once here and init
        // does not repeat it; searchAndInfo needs kTopic in the store.
        store->loadTopics(kForum);
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(kTopic), 10000);
    }

    void init()
    {
        Theme::get()->setDark(false);
        // Every test starts from the whole world: some delete and leave.
        service.seed(menuworld::world());
        // Tests write these two keys into the service's data themselves, so they are taken out for
        // the next one; a block left behind would turn "Заблокировать" into "Разблокировать".
        service.data().remove("blocked");
        service.data().remove("scheduled");
        // The store has to learn again of chats that an earlier test removed; kMember, waited for
        // below, is one that deleteAndLeave leaves.
        store->loadChats();
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(kOddDirect) && store->chat(kMember), 10000);
        QVERIFY(hostPane(window, pane));
        // Requests still under way must end before the log is cleared, or they would land in the
        // log of the test.
        ServiceLogin::settle();
        service.clearLog();
        service.clearFaults();
        snoop = std::make_unique<PopupSnoop>();
        answer = std::make_unique<DialogAnswerer>();
        answer->setCloseUnexpected(true);
        toasts = std::make_unique<QSignalSpy>(store, &Store::problem);
    }

    void cleanup()
    {
        // The answerer's errors are looked at once more here, for popups that opened outside
        // runMenu. The pointer is null after pictures().
        if (answer)
            QVERIFY2(answer->errors().isEmpty(), qPrintable(answer->errors().join(QLatin1Char('\n'))));
        answer.reset();
        snoop.reset();
        toasts.reset();
        window.reset();
        // With the window gone, what it still had under way is let run out, so that it does not
        // reach into the next test.
        ServiceLogin::settle();
    }

    // ------------------------------------------------------------ entries

    void entries_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<Layout>("layout");
        // The rows below differ in the entries around these shared ones. Of the rows, just the
        // person can be blocked; the call is offered in groups and not in channels; starting a
        // broadcast takes an admin or the owner.
        const Layout head{"Поиск по переписке:search", "Отложенные сообщения:alarm"};
        const Layout clear{"Очистить историю:delete"};
        QTest::newRow("person") << kDirect
                                << join({{"Профиль:info"}, head, kToggles, clear,
                                       {"Заблокировать:lock!", "Удалить переписку:delete!"}});
        QTest::newRow("bot") << kBotChat
                             << join({{"Профиль:info"}, head, kToggles, clear, {"Удалить переписку:delete!"}});
        QTest::newRow("saved messages") << kSaved
                                        << join({{"Сведения:info"}, head, kToggles, clear,
                                               {"Удалить переписку:delete!"}});
        QTest::newRow("group member") << kMember
                                      << join({{"О группе:info"}, head, {"Групповой звонок:phone"}, kToggles, clear,
                                             {"Покинуть группу:logout!"}});
        QTest::newRow("group admin") << kAdmin
                                     << join({{"О группе:info"}, head,
                                            {"Групповой звонок:phone", "Начать трансляцию:video"}, kToggles, clear,
                                            {"Покинуть группу:logout!"}});
        // The owner's layout ends with clearing the history: there is no entry for leaving one's
        // own group.
        QTest::newRow("group owner") << kOwner
                                     << join({{"О группе:info"}, head,
                                            {"Групповой звонок:phone", "Начать трансляцию:video"}, kToggles, clear});
        QTest::newRow("channel reader") << kReader
                                        << join({{"О канале:info"}, head, kToggles, clear, {"Покинуть канал:logout!"}});
        QTest::newRow("channel admin") << kChannelAdmin
                                       << join({{"О канале:info"}, head, {"Начать трансляцию:video"}, kToggles, clear,
                                              {"Покинуть канал:logout!"}});
        // With all three states set, each toggle offers the way back. Mute and archive change
        // their icon with the text, while pinning keeps "pin" in both states.
        QTest::newRow("muted, pinned, archived")
            << kStates
            << join({{"О группе:info"}, head, {"Групповой звонок:phone"},
                   {"—", "Включить уведомления:unmute", "Открепить чат:pin", "Вернуть из архива:unarchive", "—"}, clear,
                   {"Покинуть группу:logout!"}});
    }

    void entries()
    {
        QFETCH(QString, chat);
        QFETCH(Layout, layout);
        QCOMPARE(menuOf(chat), layout);
    }

    // The menu's top-right corner is the point the header reports.
    void placement()
    {
        window->resize(640, 520); // inside the offscreen screen, so nothing moves it
        pane->resize(640, 520);
        openLoaded(kGroup);
        QSignalSpy asked(pane->header, &ChatHeader::menuAsked);
        answer->cancel();
        runMenu();
        QCOMPARE(asked.size(), 1);
        const QPoint at = asked.at(0).at(0).toPoint();
        const QRect menu = snoop->menus.constLast().geometry;
        // QRect::right() is the last column inside the rectangle, one less than the edge: a menu
        // at x 400 that is 200 wide has right() 599 and its edge at 600.
        QCOMPARE(menu.right() + 1, at.x());
        QCOMPARE(menu.top(), at.y());
    }

    // The search entry searches what the pane shows (a forum's topic); the
    // information entry asks for the chat's page.
    void searchAndInfo()
    {
        // For a topic the two ids differ: baseChatId is the forum and openChatId the topic. The
        // search must take the second, or it would look through the wrong conversation.
        pane->open(kTopic);
        ServiceLogin::settle();
        QCOMPARE(pane->baseChatId, kForum);
        QCOMPARE(pane->openChatId, kTopic);
        answer->trigger(QStringLiteral("Поиск по переписке"));
        runMenu();
        QVERIFY(pane->search->isVisible());
        QCOMPARE(pane->search->chatId, kTopic);

        QSignalSpy info(pane, &ChatPane::infoAsked);
        answer->trigger(QStringLiteral("О группе"));
        runMenu();
        QCOMPARE(info.size(), 1);
    }

    // ------------------------------------------------------------ actions

    void blockAndUnblock()
    {
        // The steps build on each other: declined, blocked, unblocked, then refused. The toasts
        // add up over them, which is why the waits count to 1, 2 and 3.
        openLoaded(kDirect);
        const QString blockPath = QStringLiteral("/api/users/%1/block").arg(kAnna);
        answer->trigger(QStringLiteral("Заблокировать")).press(QMessageBox::No);
        runMenu();
        // An empty log proves something once a request sent by mistake has had time to arrive, so
        // the test settles before it looks.
        ServiceLogin::settle();
        QCOMPARE(lines(service.log()), QStringList());
        QCOMPARE(snoop->boxes.size(), 1);
        QCOMPARE(snoop->boxes.at(0).title, QStringLiteral("Заблокировать?"));
        QCOMPARE(snoop->boxes.at(0).text, QStringLiteral("Анна не сможет писать вам и звонить."));
        QVERIFY(!pane->peerBlocked);

        answer->trigger(QStringLiteral("Заблокировать")).press(QMessageBox::Yes);
        runMenu();
        QTRY_COMPARE_WITH_TIMEOUT(firstTexts(*toasts), QStringList{"Заблокирован(а)"}, 10000);
        QCOMPARE(lines(service.log()), QStringList{"POST " + blockPath});
        QVERIFY(pane->peerBlocked);
        QCOMPARE(service.data().value("blocked").toObject().value(kMe).toArray(), QJsonArray{kAnna});

        // Unblocking asks nothing.
        service.clearLog();
        // Two boxes have shown by now, one for each attempt to block; unblocking must leave that
        // number as it is.
        const qsizetype boxes = snoop->boxes.size();
        answer->trigger(QStringLiteral("Разблокировать"));
        runMenu();
        QTRY_COMPARE_WITH_TIMEOUT(toasts->size(), 2, 10000);
        QCOMPARE(toasts->at(1).at(0).toString(), QStringLiteral("Разблокирован(а)"));
        QCOMPARE(snoop->boxes.size(), boxes);
        QCOMPARE(lines(service.log()), QStringList{"DELETE " + blockPath});
        QVERIFY(!pane->peerBlocked);

        // A refusal says why and leaves the flag as it was.
        const QByteArray body = R"({"message":"Нельзя заблокировать"})";
        service.fail("POST", "/api/users/{id}/block", 403, body);
        answer->trigger(QStringLiteral("Заблокировать")).press(QMessageBox::Yes);
        runMenu();
        QTRY_COMPARE_WITH_TIMEOUT(toasts->size(), 3, 10000);
        // The expected toast is built by the same Reply::error() from the same status and body, so
        // the test does not fix how a refusal is worded.
        Reply refused;
        refused.status = 403;
        refused.body = body;
        QCOMPARE(toasts->at(2).at(0).toString(), refused.error());
        QVERIFY(!pane->peerBlocked);
    }

    // A peer opened as blocked offers unblocking; ids travel as one segment.
    void blockedFromOpeningAndOddIds()
    {
        // The block has to be in the service before the chat is opened, since opening is when the
        // pane learns of it; the wait below is for that answer.
        service.data().insert("blocked", QJsonObject{{kMe, QJsonArray{kOddPeer}}});
        pane->open(kOddDirect);
        QTRY_VERIFY_WITH_TIMEOUT(pane->peerBlocked, 10000);
        ServiceLogin::settle();
        service.clearLog();
        answer->trigger(QStringLiteral("Разблокировать"));
        runMenu();
        QTRY_COMPARE_WITH_TIMEOUT(firstTexts(*toasts), QStringList{"Разблокирован(а)"}, 10000);
        // The slash, question mark, hash and ampersand of the id arrive as %2F, %3F, %23 and %26.
        // Sent raw, the slash would split the path, and the question mark would start a query.
        QCOMPARE(lines(service.log()), QStringList{"DELETE /api/users/u-a%2Fb%3Fc%23d%26e/block"});

        openLoaded(kOdd);
        answer->trigger(QStringLiteral("Очистить историю")).press(QMessageBox::Yes);
        runMenu();
        // Clearing is followed by a reload of the chat list. Once that request is logged the
        // deletion is too, and it must be the first line.
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests("GET", "/api/chats").isEmpty(), 10000);
        QCOMPARE(lines(service.log()).constFirst(), QStringLiteral("DELETE /api/chats/g-a%2Fb%3Fc%23d%26e/messages"));
    }

    void clearHistory()
    {
        openLoaded(kDirect);
        // Without messages to begin with, the wait for an empty list further down would pass at
        // once and show nothing.
        QVERIFY(!store->messages(kDirect).isEmpty());
        answer->trigger(QStringLiteral("Очистить историю")).press(QMessageBox::No);
        runMenu();
        ServiceLogin::settle();
        QCOMPARE(lines(service.log()), QStringList());

        answer->trigger(QStringLiteral("Очистить историю")).press(QMessageBox::Yes);
        runMenu();
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(kDirect).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests("GET", "/api/chats").isEmpty(), 10000);
        // The three requests are the deletion and the two reloads. Waiting for all of them keeps
        // mid(1, 2) from returning a shorter list.
        QTRY_VERIFY_WITH_TIMEOUT(lines(service.log()).size() >= 3, 10000);
        // The cleared chat's page and the chat list go out together, over
        // connections of their own: either may come first.
        const QStringList log = lines(service.log());
        QCOMPARE(log.constFirst(), QStringLiteral("DELETE /api/chats/d-anna/messages"));
        QStringList after = log.mid(1, 2);
        after.sort();
        QCOMPARE(after, (QStringList{"GET /api/chats", "GET /api/chats/d-anna/messages?limit=50"}));
        const PopupSnoop::Box &box = snoop->boxes.constLast();
        QCOMPARE(box.title, QStringLiteral("Очистить историю?"));
        QCOMPARE(box.text, QStringLiteral("Переписка пропадёт только у вас — у собеседника останется."));
        QVERIFY(toasts->isEmpty());
    }

    // Deleting and leaving empty the pane before the service is asked.
    void deleteAndLeave_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("request");
        QTest::newRow("delete") << kDirect << "Удалить переписку"
                                << "Удалить переписку?"
                                << "Удалить переписку с Анна?"
                                << "DELETE /api/chats/d-anna";
        QTest::newRow("leave") << kMember << "Покинуть группу"
                               << "Покинуть?"
                               << "Покинуть «Участники»?"
                               << "POST /api/chats/g-member/leave";
    }

    void deleteAndLeave()
    {
        QFETCH(QString, chat);
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, request);
        openLoaded(chat);
        // Declining comes first and must leave both the open chat and the log untouched; the same
        // entry is then confirmed in the same pane.
        answer->trigger(entry).press(QMessageBox::No);
        runMenu();
        ServiceLogin::settle();
        QCOMPARE(pane->openChatId, chat);
        QCOMPARE(lines(service.log()), QStringList());

        // The pane is empty by the time the request leaves.
        QString shownAtRequest = QStringLiteral("unset");
        // The variable starts as "unset" and not empty, so the comparison below also fails if no
        // request was logged at all. The connection is made after the declined round and fires
        // once, which makes it see the first request of the confirmed one.
        connect(
            &service, &TestService::requestLogged, pane, [&](int) { shownAtRequest = pane->openChatId; },
            Qt::SingleShotConnection);
        answer->trigger(entry).press(QMessageBox::Yes);
        runMenu();
        // Checked without waiting: the pane empties during the menu call itself, whereas the store
        // drops the chat after the service has answered.
        QVERIFY(pane->openChatId.isEmpty());
        QVERIFY(!pane->header->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!store->chat(chat), 10000);
        QCOMPARE(lines(service.log()), QStringList{request});
        QCOMPARE(shownAtRequest, QString());
        QCOMPARE(snoop->boxes.constLast().title, title);
        QCOMPARE(snoop->boxes.constLast().text, text);
    }

    // kGroup starts with the three states off and kStates with them on. The body names the state
    // wanted, true or false, so a request is not a mere flip of whatever the service holds.
    void togglesActAtOnce_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("mute") << kGroup << "Без звука"
                              << "PUT /api/chats/g-team/mute" << QByteArray(R"({"muted":true})");
        QTest::newRow("pin") << kGroup << "Закрепить чат"
                             << "PUT /api/chats/g-team/pin" << QByteArray(R"({"pinned":true})");
        QTest::newRow("archive") << kGroup << "В архив"
                                 << "PUT /api/chats/g-team/archive" << QByteArray(R"({"archived":true})");
        QTest::newRow("unmute") << kStates << "Включить уведомления"
                                << "PUT /api/chats/g-states/mute" << QByteArray(R"({"muted":false})");
        QTest::newRow("unpin") << kStates << "Открепить чат"
                               << "PUT /api/chats/g-states/pin" << QByteArray(R"({"pinned":false})");
        QTest::newRow("unarchive") << kStates << "Вернуть из архива"
                                   << "PUT /api/chats/g-states/archive" << QByteArray(R"({"archived":false})");
    }

    void togglesActAtOnce()
    {
        QFETCH(QString, chat);
        QFETCH(QString, entry);
        QFETCH(QString, request);
        QFETCH(QByteArray, body);
        openLoaded(chat);
        answer->trigger(entry);
        runMenu();
        QTRY_COMPARE_WITH_TIMEOUT(service.log().size(), 1, 10000);
        QCOMPARE(lines(service.log()), QStringList{request});
        // Both sides are parsed, so spacing and the order of keys do not matter.
        QCOMPARE(QJsonDocument::fromJson(service.log().at(0).body), QJsonDocument::fromJson(body));
        QVERIFY(snoop->boxes.isEmpty());
    }

    // Titles that are markup are shown as the characters they are.
    void markupTitlesArePlain_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("block") << kIraChat << "Заблокировать"
                               << "<b>Ира</b> не сможет писать вам и звонить.";
        QTest::newRow("delete") << kIraChat << "Удалить переписку"
                                << "Удалить переписку с <b>Ира</b>?";
        QTest::newRow("leave") << kMarkupGroup << "Покинуть группу"
                               << "Покинуть «<b>Ира</b>»?";
    }

    void markupTitlesArePlain()
    {
        QFETCH(QString, chat);
        QFETCH(QString, entry);
        QFETCH(QString, text);
        openLoaded(chat);
        answer->trigger(entry).press(QMessageBox::No);
        runMenu();
        QCOMPARE(snoop->boxes.size(), 1);
        QCOMPARE(snoop->boxes.at(0).text, text);
        // The text alone would be the same in either case. By default a message box guesses the
        // format and would draw "<b>Ира</b>" in bold without the tags, so the format has to be
        // checked as well.
        QCOMPARE(snoop->boxes.at(0).format, Qt::PlainText);
    }

    // ------------------------------------------------------------ scheduled

    // From the chat menu's entry: nothing waits.
    void scheduledEmptyAndFailed()
    {
        openLoaded(kDirect);
        // Two answers for two popups: the first picks the entry in the chat menu, the second
        // closes the list that follows.
        answer->trigger(QStringLiteral("Отложенные сообщения")).cancel();
        // Clicked directly and not through runMenu, because the list waits for the service's reply
        // and its answer is still queued when the click returns.
        QTest::mouseClick(pane->header, Qt::LeftButton, {}, pane->header->menuButton().center().toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(answer->pending(), 0, 10000);
        QCOMPARE(snoop->menus.size(), 2);
        // Index 0 is the chat menu and index 1 the list.
        const PopupSnoop::Menu empty = snoop->menus.at(1);
        QCOMPARE(empty.texts(), (QStringList{"Отложенных сообщений нет", "Отложить — правой кнопкой по «Отправить»"}));
        QVERIFY(!empty.entries.at(0).enabled && !empty.entries.at(1).enabled);
        QCOMPARE(lines(service.log()), QStringList{"GET /api/scheduled?chatId=d-anna"});

        const QByteArray body = R"({"message":"Сервис отдыхает"})";
        service.fail("GET", "/api/scheduled", 500, body);
        answer->cancel();
        const PopupSnoop::Menu failed = scheduledList();
        Reply refused;
        refused.status = 500;
        refused.body = body;
        QCOMPARE(failed.texts(), (QStringList{refused.error(), "Отложить — правой кнопкой по «Отправить»"}));
        QVERIFY(!failed.entries.at(0).enabled && !failed.entries.at(1).enabled);
    }

    void scheduledTitles_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("title");
        const QString march = localIso(QDate(2027, 3, 5), QTime(14, 7));
        QTest::newRow("a moment") << QJsonObject{{"id", "s-1"}, {"content", "Позвонить в банк"}, {"sendAt", march}}
                                  << "5 мар., 14:07 — Позвонить в банк";
        QTest::newRow("when online") << QJsonObject{{"id", "s-2"}, {"content", "Ты где?"}}
                                     << "когда будет в сети — Ты где?";
        // A sendAt that is null counts the same as one that is missing: the message waits for the
        // other person to come online.
        QTest::newRow("null moment") << QJsonObject{{"id", "s-3"}, {"content", "Ты где?"}, {"sendAt", QJsonValue()}}
                                     << "когда будет в сети — Ты где?";
        // Line breaks turn into spaces, the double one into a single space, and a long text is
        // cut: "Первая строка письма вторая строка и ещё" is 40 characters, followed by the
        // ellipsis.
        QTest::newRow("long, on lines") << QJsonObject{{"id", "s-4"},
            {"content", "Первая строка письма\nвторая строка\n\nи ещё третья, длинная"},
            {"sendAt", localIso(QDate(2027, 12, 31), QTime(9, 0))}}
                                        << "31 дек., 09:00 — Первая строка письма вторая строка и ещё…";
    }

    void scheduledTitles()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QString, title);
        QCOMPARE(ChatPane::scheduledTitle(item), title);
    }

    // Two waiting messages, one cancelled from its submenu; the list opens
    // under the header, 320 px left of its right edge.
    void scheduledCancel()
    {
        window->resize(640, 520);
        pane->resize(640, 520);
        // Contains characters that mean something in a URL, to show that cancelling encodes the id
        // as one path segment.
        const QString odd = QStringLiteral("s/1?x#y&z");
        schedule(kDirect,
            {QJsonObject{{"id", odd}, {"content", "Купить цветы"}, {"senderId", kMe},
                 {"sendAt", localIso(QDate(2027, 3, 8), QTime(8, 30))}},
                QJsonObject{{"id", "s-2"}, {"content", "С праздником!"}, {"senderId", kMe}}});
        const QString first = QStringLiteral("8 мар., 08:30 — Купить цветы");
        openLoaded(kDirect);
        // The two strings are a path: the entry in the list, then the entry in its submenu.
        answer->trigger({first, QStringLiteral("Отменить")});
        const PopupSnoop::Menu list = scheduledList();
        QCOMPARE(list.texts(), (QStringList{first, "когда будет в сети — С праздником!"}));
        QVERIFY(list.entries.at(0).submenu && list.entries.at(1).submenu);
        const Theme *t = Theme::get();
        QCOMPARE(list.entries.at(0).icon, PopupSnoop::iconImage(QStringLiteral("alarm"), t->secondaryText));
        // Measured from the header's bottom edge: with a header 640 wide the list starts 320 from
        // its left.
        QCOMPARE(list.geometry.topLeft(),
            pane->header->mapToGlobal(QPoint(pane->header->width() - 320, pane->header->height())));
        // The submenu's only entry.
        const PopupSnoop::Menu sub = snoop->menus.constLast();
        QCOMPARE(sub.texts(), QStringList{"Отменить"});
        QCOMPARE(sub.entries.at(0).icon, PopupSnoop::iconImage(QStringLiteral("close"), t->danger));

        QTRY_COMPARE_WITH_TIMEOUT(firstTexts(*toasts), QStringList{"Отменено"}, 10000);
        QCOMPARE(lines(service.requests("DELETE", "**")), QStringList{"DELETE /api/scheduled/s%2F1%3Fx%23y%26z"});
        // The service must have dropped the cancelled message and kept the other one.
        const QJsonArray left = service.data().value("scheduled").toObject().value(kDirect).toArray();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.at(0).toObject().value("id").toString(), QStringLiteral("s-2"));

        // Gone already: the service's refusal is the toast.
        service.clearLog();
        answer->trigger({QStringLiteral("когда будет в сети — С праздником!"), QStringLiteral("Отменить")});
        // The item keeps its id and text, so the queued title is still found in the list, but its
        // sender is now kOleg and the service turns the cancelling down. The checks below ask for
        // some text other than the success toast, without fixing its wording.
        schedule(kDirect, {QJsonObject{{"id", "s-2"}, {"content", "С праздником!"}, {"senderId", kOleg}}});
        scheduledList();
        QTRY_COMPARE_WITH_TIMEOUT(toasts->size(), 2, 10000);
        QVERIFY(toasts->at(1).at(0).toString() != QStringLiteral("Отменено"));
        QVERIFY(!toasts->at(1).at(0).toString().isEmpty());
    }

    // What the composer scheduled in this run is in the list.
    void scheduledFromTheComposer()
    {
        // Within the screen, which would otherwise push the list in itself.
        window->resize(640, 520);
        pane->resize(640, 520);
        openLoaded(kDirect);
        const QDateTime when(QDate(2027, 3, 5), QTime(14, 7), Qt::LocalTime);
        pane->input->setPlainText(QStringLiteral("Не забудь про встречу"));
        // The moment goes with At; WhenOnline below gets an empty QDateTime, and its title then
        // says "когда будет в сети".
        pane->sendWith(ChatPane::At, when, QString(), false);
        pane->input->setPlainText(QStringLiteral("Перезвони,\nкогда сможешь"));
        pane->sendWith(ChatPane::WhenOnline, QDateTime(), QString(), false);
        // One toast for each message. Both must be with the service before the list is asked for,
        // or it could come back short.
        QTRY_COMPARE_WITH_TIMEOUT(toasts->size(), 2, 10000);
        QCOMPARE(service.requests("POST", "/api/scheduled").size(), 2);
        answer->cancel();
        const PopupSnoop::Menu list = scheduledList();
        QCOMPARE(list.texts(),
            (QStringList{"5 мар., 14:07 — Не забудь про встречу", "когда будет в сети — Перезвони, когда сможешь"}));
        // Wider than the 320 px it is placed for, the list moves left and
        // still ends at the header's right edge.
        QVERIFY(list.geometry.width() > 320);
        const QPoint corner = pane->header->mapToGlobal(QPoint(pane->header->width(), pane->header->height()));
        QCOMPARE(list.geometry.top(), corner.y());
        // The right edge may fall up to 4 px short of the header's but not past it: with the
        // corner at x 640, the list has to end between 636 and 640.
        QVERIFY2(list.geometry.x() + list.geometry.width() <= corner.x()
                && list.geometry.x() + list.geometry.width() >= corner.x() - 4,
            qPrintable(QStringLiteral("%1 + %2 vs %3").arg(list.geometry.x()).arg(list.geometry.width()).arg(corner.x())));
    }

    // ------------------------------------------------------------ pictures

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        schedule(kAdmin,
            {QJsonObject{{"id", "s-1"}, {"content", "Итоги недели: что сделали и что осталось"}, {"senderId", kMe},
                 {"sendAt", localIso(QDate(2027, 3, 5), QTime(14, 7))}},
                QJsonObject{
                    {"id", "s-2"}, {"content", "Не забудьте про ретро 🙂"}, {"senderId", kMe}}});
        openLoaded(kAdmin);
        QStringList saved;
        // Grabbed while open, then closed.
        auto grabNext = [&](const QString &name) {
            // An open menu holds up the code that opened it, so the picture is taken from a timer
            // that runs meanwhile. It is started before the menu and looks every 10 ms until a
            // popup is visible.
            auto *poll = new QTimer(window.get());
            poll->setInterval(10);
            connect(poll, &QTimer::timeout, this, [poll, name, &saved] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible())
                    return;
                // deleteLater() takes effect later, back in the event loop, so the timer is also
                // stopped at once; otherwise it could fire again while the picture is taken or the
                // menu closes.
                poll->deleteLater();
                poll->stop();
                saved.append(shot(menu, name));
                menu->close();
            });
            poll->start();
        };
        // With the answerer still there, both it and the timer would act on the same popup.
        answer.reset(); // the pictures close the menus themselves
        grabNext(QStringLiteral("menu-admin-") + mode);
        QTest::mouseClick(pane->header, Qt::LeftButton, {}, pane->header->menuButton().center().toPoint());
        // Set up after the click has returned, so the first menu is closed and this timer cannot
        // catch it again.
        grabNext(QStringLiteral("scheduled-") + mode);
        pane->scheduledList();
        // The list opens after the service's reply, so its picture comes later than the call. The
        // wait also keeps "saved", which the timers hold by reference, alive until both have
        // written to it.
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 2, 10000);
        for (const QString &path : saved)
            QVERIFY(!path.isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestPaneMenu)
#include "test_panemenu.moc"
