// What the info panel asks of the service, read from the service's request
// log: the extra data of a page in their order (and only what the page may
// see), late replies of a page no longer shown, the "Ещё" menu's story
// mute, block and report, and opening or creating a direct chat.
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "core/Api.h"
#include "core/Store.h"
#include "manage/InfoPanel.h"
#include "media/Away.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"

#include "ProfileFixture.h"

namespace {

// u-boris has the direct chat d-boris in the store and u-gleb has none, which is what the report
// and openDirect() tests turn on.
const QString kBoris = QStringLiteral("u-boris");
const QString kGleb = QStringLiteral("u-gleb");

// The panel's own requests since the log was cleared: "METHOD path", the
// pictures and the shared-media list's pages left out.
QStringList calls(const TestService &service)
{
    // "/media/p1.png" and a path ending in "/media" are dropped, while invite links stay in, since
    // extrasOfChats() is about them. The order of sending is kept and is part of what the tests
    // compare.
    QStringList out;
    for (const TestService::Request &r : service.log()) {
        if (!r.path.startsWith("/media/") && !r.path.endsWith("/media"))
            out.append(QString::fromLatin1(r.method + ' ' + r.path));
    }
    return out;
}

QPushButton *moreButton(InfoPanel *panel)
{
    // The page's action tiles share one object name, so the button is told apart by the caption
    // label inside it. Null when the page has no such tile.
    for (auto *b : panel->body->findChildren<QPushButton *>(QStringLiteral("action"))) {
        const auto *caption = b->findChild<QLabel *>(QStringLiteral("small"));
        if (caption && caption->text() == QStringLiteral("Ещё"))
            return b;
    }
    return nullptr;
}

} // namespace

// The service and the store are shared by all tests of the class, and init() reloads neither: what
// a test changes there stays for those after it, unless it is undone. The window and the panel are
// new each time.
class TestProfileActions : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QWidget> window;
    // A child of window, gone after cleanup() resets it.
    InfoPanel *panel = nullptr;

    // Opens the person's page, waits for its extra data and forgets the log.
    void showUser(const QString &id)
    {
        panel->setUser(id);
        ServiceLogin::settle();
        service.clearLog();
    }

    // Runs the "Ещё" menu with the answers given and waits for the replies.
    void runMenu(DialogAnswerer &answers)
    {
        // Looked up for each run, since a rebuild between two runs would have replaced the button.
        QPushButton *more = moreButton(panel);
        QVERIFY(more);
        // The answers must be queued before this click: they are given while the menu and the
        // dialogs after it are open.
        more->click();
        QTRY_COMPARE(answers.pending(), 0);
        QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join(QLatin1Char('\n'))));
        ServiceLogin::settle();
    }

private slots:
    void initTestCase() { QVERIFY(profile::start(service)); }

    void init()
    {
        // Away states are kept outside the panel, so a new panel alone would not give the test a
        // fresh start.
        away::forgetAll();
        window = std::make_unique<QWidget>();
        window->resize(800, 700);
        panel = new InfoPanel(window.get());
        panel->resize(400, 680);
        window->show();
        service.clearLog();
    }

    void cleanup()
    {
        // The panel is destroyed before the wait, so replies still under way arrive without a page
        // and are out of the log's way when the next test clears it.
        window.reset();
        ServiceLogin::settle();
        service.clearFaults();
    }

    void extrasOfAPersonInOrder()
    {
        panel->setUser(kBoris);
        ServiceLogin::settle();
        // The whole list is compared, so a request added, dropped or moved fails here.
        QCOMPARE(calls(service),
            QStringList({"GET /api/users/u-boris", "GET /api/users/u-boris/away", "GET /api/gifts/user/u-boris",
                "GET /api/users/u-boris/block", "GET /api/stories/push/mute/u-boris"}));
        QCOMPARE(panel->userJson.value(QStringLiteral("bio")).toString(), QStringLiteral("Люблю горы"));
        QVERIFY(!panel->blocked);
    }

    void extrasOfChats_data()
    {
        // "asked" also tells whether a link is expected: an empty list means that the panel must
        // end up without one.
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("saved messages") << "d-self" << QStringList();
        QTest::newRow("owner") << "g-team" << QStringList{"GET /api/chats/g-team/invite"};
        QTest::newRow("member") << "g-club" << QStringList();
        QTest::newRow("admin without the right") << "g-helpers" << QStringList();
        QTest::newRow("admin with the right") << "c-news" << QStringList{"GET /api/chats/c-news/invite"};
        QTest::newRow("unknown") << "no-such-chat" << QStringList();
    }

    void extrasOfChats()
    {
        QFETCH(QString, chat);
        QFETCH(QStringList, asked);
        panel->setChat(chat);
        ServiceLogin::settle();
        QCOMPARE(calls(service), asked);
        // Both sides must agree: a link is there exactly when it was asked for.
        QCOMPARE(panel->inviteLink.isEmpty(), asked.isEmpty());
        // For g-team the link is the service's origin followed by "/+g-team".
        if (!asked.isEmpty())
            QCOMPARE(panel->inviteLink, service.origin() + QStringLiteral("/+") + chat);
    }

    // The service itself refuses the link to whoever lacks the right.
    void inviteLinkNeedsTheRight()
    {
        // Asked through Api directly because the panel sends no such request for this chat, as the
        // "member" row above shows. Zero means that no reply has come yet.
        int status = 0;
        Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/chats/g-club/invite"),
            [&](const Reply &r) { status = r.status; });
        QTRY_COMPARE(status, 403);
    }

    // The first person's replies, held back until the second one's page is
    // up, must not fill the second one's page: neither has a direct chat.
    void lateRepliesOfAnotherPersonAreDropped()
    {
        // Four patterns hold five requests: the wildcard covers both the away state and the block
        // flag, next to the record, the gifts and the story mute.
        for (const char *path : {"/api/users/u-dina", "/api/users/u-dina/*", "/api/gifts/user/u-dina",
                 "/api/stories/push/mute/u-dina"})
            service.hold("GET", QString::fromLatin1(path));
        panel->setUser(QStringLiteral("u-dina"));
        // The page may change only after all five are on their way, or the late replies would not
        // exist to be dropped.
        QTRY_COMPARE(service.held(), 5);
        panel->setUser(QStringLiteral("u-vera"));
        // The chat id is empty on both pages, so comparing it could not tell a late reply from a
        // current one; the panel has to know its page in another way.
        QVERIFY(panel->chatId.isEmpty());
        QTRY_COMPARE(panel->userJson.value(QStringLiteral("displayName")).toString(), QStringLiteral("Вера"));
        service.release();
        ServiceLogin::settle();
        // Shows that the first person's block flag was really asked for, so the false flag below
        // means a dropped reply and not a missing request.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/u-dina/block")).size(), 1);
        QCOMPARE(panel->userJson.value(QStringLiteral("displayName")).toString(), QStringLiteral("Вера"));
        // A bio here could only have come from the first person's record.
        QVERIFY(!panel->userJson.contains(QStringLiteral("bio")));
        QVERIFY(!panel->blocked); // Dina is blocked; Vera is not
    }

    void blockAsksThenPostsAndUnblockDoesNot()
    {
        showUser(kBoris);
        DialogAnswerer answers;
        answers.trigger(QStringLiteral("Заблокировать")).press(QMessageBox::No);
        runMenu(answers);
        // Declining leaves both the service and the flag as they were.
        QVERIFY(calls(service).isEmpty());
        QVERIFY(!panel->blocked);

        answers.trigger(QStringLiteral("Заблокировать")).press(QMessageBox::Yes);
        runMenu(answers);
        // One request and nothing after it: the flag changes without fetching the page's data
        // again.
        QCOMPARE(calls(service), QStringList{"POST /api/users/u-boris/block"});
        QVERIFY(panel->blocked);
        // The menu is recorded before the question, so the last entry is the question.
        const auto &asked = answers.seen().at(answers.seen().size() - 1);
        QCOMPARE(asked.title, QStringLiteral("Заблокировать?"));
        QCOMPARE(asked.text, QStringLiteral("Борис Петров не сможет писать вам и звонить."));
        QCOMPARE(asked.choices.size(), 2);

        service.clearLog();
        // The answerer's record grows over all the menus of this test, so the count before the
        // third one is noted and compared with.
        const qsizetype seen = answers.seen().size();
        // This entry exists only once the flag is set, so finding it also proves that the menu
        // follows panel->blocked.
        answers.trigger(QStringLiteral("Разблокировать"));
        runMenu(answers);
        QCOMPARE(calls(service), QStringList{"DELETE /api/users/u-boris/block"});
        QCOMPARE(answers.seen().size(), seen + 1); // the menu alone: no question
        QVERIFY(!panel->blocked);
    }

    void aRefusedBlockKeepsTheFlagAndTellsTheWindow()
    {
        showUser(kBoris);
        service.fail("POST", QStringLiteral("/api/users/{id}/block"), 500, R"({"message":"Сбой"})");
        QSignalSpy problems(Store::get(), &Store::problem);
        DialogAnswerer answers;
        answers.trigger(QStringLiteral("Заблокировать")).press(QMessageBox::Yes);
        runMenu(answers);
        QCOMPARE(problems.size(), 1);
        // The flag follows the service's success and not the click, so a refused request must
        // leave it false.
        QVERIFY(!panel->blocked);
    }

    void reportSendsTheReasonAndTheChat_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("chat");
        QTest::newRow("with a direct chat") << kBoris << QStringLiteral("d-boris");
        // Without a direct chat the report still carries "chatId", as an empty string.
        QTest::newRow("without") << kGleb << QString();
    }

    void reportSendsTheReasonAndTheChat()
    {
        QFETCH(QString, user);
        QFETCH(QString, chat);
        showUser(user);
        DialogAnswerer answers;
        // Three steps in order: the menu entry, the reason from the list, and OK on the message
        // that confirms the sending. The reason picked by its Russian name goes out as "violence".
        answers.trigger(QStringLiteral("Пожаловаться")).pick(QStringLiteral("Насилие")).press(QMessageBox::Ok);
        runMenu(answers);
        const auto posts = service.requests("POST", QStringLiteral("/api/reports"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().json(),
            QJsonObject({{"targetUserId", user}, {"reason", "violence"}, {"chatId", chat}}));
        const auto &told = answers.seen().last();
        QCOMPARE(told.title, QStringLiteral("Жалоба"));
        QCOMPARE(told.text, QStringLiteral("Жалоба отправлена. Спасибо!"));
        // init() does not reload the fixtures, so the stored report is taken out here and not left
        // for the next row.
        service.data().remove(QStringLiteral("reports"));

        // A cancelled reason sends nothing.
        service.clearLog();
        answers.trigger(QStringLiteral("Пожаловаться")).cancel();
        runMenu(answers);
        QVERIFY(calls(service).isEmpty());
    }

    void storyMuteFlipsAfterEachSuccess()
    {
        showUser(kBoris);
        QVERIFY(!panel->storiesMuted);
        DialogAnswerer answers;
        // The entry's text names the change to come, so the second text can be found only if the
        // first reply has set the flag. The flag goes false, true, false, and the two requests
        // carry true and then false.
        answers.trigger(QStringLiteral("Не уведомлять о новых историях"));
        runMenu(answers);
        answers.trigger(QStringLiteral("Уведомлять о новых историях"));
        runMenu(answers);
        const auto puts = service.requests("PUT", QStringLiteral("/api/stories/push/mute/u-boris"));
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts.at(0).json(), QJsonObject({{"muted", true}}));
        QCOMPARE(puts.at(1).json(), QJsonObject({{"muted", false}}));
        QVERIFY(!panel->storiesMuted);
        QVERIFY(calls(service).size() == 2); // the flag never rebuilds or refetches
    }

    void openDirect()
    {
        QSignalSpy opened(panel, &InfoPanel::openChat);
        // Opening oneself must not emit, so the two calls together give one signal. For u-boris it
        // comes at once and without a request, because the store already has the chat.
        panel->openDirect(profile::kMe);
        panel->openDirect(kBoris);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("d-boris"));
        QVERIFY(calls(service).isEmpty());

        opened.clear();
        panel->openDirect(kGleb);
        // Here the signal has to wait for the creation and for the reload of the list. The new
        // chat stays in the store afterwards, so a test that needs u-gleb without a direct chat
        // has to run before this one, as the report test does.
        QTRY_COMPARE(opened.size(), 1);
        const QString id = opened.first().first().toString();
        QCOMPARE(id, QStringLiteral("d-u-me-u-gleb"));
        QVERIFY(Store::get()->chat(id)); // opened once the chat list holds it
        // Only the first request is compared, as the reload of the list follows it.
        QCOMPARE(calls(service).first(), QStringLiteral("POST /api/chats/direct"));
        QCOMPARE(service.requests("POST", QStringLiteral("/api/chats/direct")).first().json(),
            QJsonObject({{"targetUserId", kGleb}}));
    }

    void aCreatedChatWithoutAnIdOpensNothing()
    {
        // The service reports success but leaves out the id the panel needs in order to open the
        // chat.
        service.route("POST", QStringLiteral("/api/chats/direct"),
            [](const TestService::Call &) { return TestService::Response::json(QJsonObject()); });
        QSignalSpy opened(panel, &InfoPanel::openChat);
        QSignalSpy changed(Store::get(), &Store::chatsChanged);
        panel->openDirect(QStringLiteral("u-vera"));
        QVERIFY(changed.wait(10000));
        ServiceLogin::settle();
        // A second reload gives an opening still waiting for a list change the chance to show
        // itself; the count must stay zero after it too.
        Store::get()->loadChats();
        ServiceLogin::settle();
        QCOMPARE(opened.size(), 0);
        addOpenRoutes(service);
    }
};

TARV_GUI_TEST_MAIN(TestProfileActions)
#include "test_profileactions.moc"
