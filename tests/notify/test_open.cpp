// Opening people and chats against the local test service: a known direct
// chat by user name in any letter case opens without a request, unknown
// names and failed replies reach the user as toasts, a user name travels as
// one encoded path segment, the join prompt shows the title as written and
// sends nothing on No, and chats that arrive with a later reload open then,
// one pending open per chat.

#include "World.h"

#include "chat/ChatPane.h"
#include "manage/ProfileWindow.h"
#include "shell/ChatList.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>

using namespace world;

// All tests share one World, so the window, the store and the seeded chats carry over from slot to
// slot, in the order the slots are declared. init() resets what the checks read: faults, request
// log, open chat and toast. Because the log starts empty, a test can prove that nothing was sent
// at all. The members added in twoPendingOpensBothResolve stay for the slots after it.
class TestOpen : public QObject {
    Q_OBJECT

private:
    World w;

    MainWindow *win() { return w.window.get(); }
    ChatPane *pane() { return win()->pane(); }

    // Empty both before the first toast has created the label and while the label is hidden, so a
    // toast that init() has hidden no longer counts.
    QString toastText()
    {
        return win()->toastLabel && win()->toastLabel->isVisible() ? win()->toastLabel->text() : QString();
    }

    // Changes only the service's data. The window learns of the new members with the next load of
    // the list, which is why callers follow it with loadChats(). An id that matches no chat leaves
    // the list as it was.
    void seedMembers(const QString &chatId, const QJsonArray &members)
    {
        QJsonArray chats = w.service.data().value("chats").toArray();
        for (qsizetype i = 0; i < chats.size(); ++i) {
            QJsonObject c = chats.at(i).toObject();
            if (c.value("id").toString() == chatId) {
                c["members"] = members;
                chats.replace(i, c);
            }
        }
        w.service.seed(QJsonObject{{"chats", chats}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        const QJsonObject me = user(kMe, "Я", "me");
        const QJsonObject anna = user("u-anna", "Анна", "Anna.K");
        const QJsonObject oleg = user("u-oleg", "Олег", "oleg");
        const QJsonObject vera = user("u-vera", "Вера", "vera");
        w.service.seed(QJsonObject{
            {"users", QJsonArray{me, anna, oleg, vera, user("u-odd", "Странный", "a/b?c#d")}},
            {"chats",
                QJsonArray{chat("c-group", "Group", "Дача", {me, anna}), chat("c-anna", "Direct", "", {me, anna}),
                    chat("c-news", "Channel", "<b>Новости</b>", {vera}), chat("c-club", "Group", "Клуб", {vera})}},
        });
        // Four chats are seeded, but only c-group and c-anna have kMe among their members. The
        // other two belong to Vera alone and serve as chats still to be joined.
        w.open(2);
    }

    void init()
    {
        // A fault set by one test would otherwise answer the next one's requests, such as the 204
        // that twoPendingOpensBothResolve sets for every join.
        w.service.clearFaults();
        w.service.clearLog();
        pane()->open(QString());
        if (win()->toastLabel)
            win()->toastLabel->hide();
    }

    void knownNameInOtherCaseOpensWithoutRequest()
    {
        // The seeded name is "Anna.K", so this matches only if letter case is ignored.
        win()->openUsername("anna.k");
        QCOMPARE(pane()->openChatId, QStringLiteral("c-anna"));
        QCOMPARE(win()->chatList->selectedId, QStringLiteral("c-anna"));
        // openDirect compares ids exactly.
        pane()->open(QString());
        win()->openDirect("u-anna");
        QCOMPARE(pane()->openChatId, QStringLiteral("c-anna"));
        // Has to stand before the "U-ANNA" call below, which does reach the service.
        QVERIFY(w.service.log().isEmpty());

        // The id differs from "u-anna" in case only, finds no chat and is sent to the service. The
        // wording of the resulting toast is left open.
        win()->openDirect("U-ANNA");
        QTRY_COMPARE_WITH_TIMEOUT(w.paths("POST", "/api/chats/direct").size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!toastText().isEmpty(), 10000);
    }

    void unknownNameToasts()
    {
        win()->openUsername("nobody");
        QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Не нашли такого пользователя"), 10000);
        QCOMPARE(w.paths("GET", "/api/users/*"), QStringList{"/api/users/@nobody"});
        // Without a user found by the lookup there is no id to ask a direct chat for.
        QVERIFY(w.paths("POST", "/api/chats/direct").isEmpty());
    }

    void nameIsOneEncodedSegment()
    {
        // Without a chat for this user: the lookup, then the direct chat.
        win()->openUsername("a/b?c#d");
        QTRY_COMPARE_WITH_TIMEOUT(pane()->openChatId, QStringLiteral("d-u-me-u-odd"), 10000);
        const QList<TestService::Request> asked = w.service.requests("GET", "/api/users/*");
        QCOMPARE(asked.size(), 1);
        // The raw path is compared: "/" travels as %2F, "?" as %3F and "#" as %23. Left as they
        // are, the first would split the name into two segments, the second would start a query
        // and the third would cut off the rest as a fragment.
        QCOMPARE(asked.at(0).path, QByteArray("/api/users/@a%2Fb%3Fc%23d"));
        QVERIFY(asked.at(0).query.isEmpty());
        QCOMPARE(asked.at(0).segments().last(), QStringLiteral("@a/b?c#d"));
        // The id comes from the lookup's reply; the user name is not sent on as the target.
        QCOMPARE(w.service.requests("POST", "/api/chats/direct").at(0).json().value("targetUserId").toString(),
            QStringLiteral("u-odd"));
    }

    void directReplyWithoutIdToasts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        // The reply has no text of its own, so the toast falls back to a general phrase with the
        // status, here 200.
        QTest::newRow("success without id") << 200 << QByteArray("{}") << "Не получилось (200)";
        // A numeric id does not count as an id even with status 200, and the reply's "message"
        // becomes the toast.
        QTest::newRow("id not a string") << 200 << QByteArray(R"({"data":{"id":5},"message":"Нет чата"})")
                                         << "Нет чата";
        QTest::newRow("refused") << 403 << QByteArray(R"({"error":"<i>Нельзя</i>"})") << "<i>Нельзя</i>";
    }

    void directReplyWithoutIdToasts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        w.service.fail("POST", "/api/chats/direct", status, body);
        // There is no direct chat with Oleg in the seed, so the call gets as far as the prepared
        // reply.
        win()->openDirect("u-oleg");
        QTRY_COMPARE_WITH_TIMEOUT(toastText(), toast, 10000);
        // A QLabel left to detect the format itself would render the <i> of the "refused" row
        // instead of showing it.
        QCOMPARE(win()->toastLabel->textFormat(), Qt::PlainText);
        QVERIFY(pane()->openChatId.isEmpty());
        // Checked after the toast, when the reply has been dealt with: a failed attempt does not
        // ask for the chat list again.
        QVERIFY(w.service.requests("GET", "/api/chats").isEmpty());
    }

    void noAtTheJoinPromptSendsNothing()
    {
        DialogAnswerer answers;
        // The box is checked while it is up, then answered.
        QList<Qt::TextFormat> formats;
        // The emit below returns only once the box is closed, so the box has to be inspected from
        // inside its own event loop. A zero interval fires on every turn until a message box is
        // the modal widget; the timer then stops itself, so the format is recorded once.
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                formats.append(box->textFormat());
                watch.stop();
                answers.press(QMessageBox::No);
            }
        });
        watch.start();
        emit win()->chatList->joinAsked("c-news", "<b>Новости</b>", true);
        QCOMPARE(formats, QList<Qt::TextFormat>{Qt::PlainText});
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Канал"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Подписаться на канал «<b>Новости</b>»?"));
        QVERIFY(answers.errors().isEmpty());

        // The second prompt is cancelled instead of answered with No, and the empty log at the end
        // covers both ways out.
        answers.cancel();
        emit win()->chatList->joinAsked("c-club", "Клуб", false);
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Группа"));
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Вступить в группу «Клуб»?"));
        QVERIFY(w.service.log().isEmpty());
    }

    void twoPendingOpensBothResolve()
    {
        // The service takes both joins, but the chats reach the list only later.
        w.service.fail("POST", "/api/chats/*/join", 204);
        // A search left in the box, so that the check further down can see an accepted join clear
        // it.
        win()->search->setText("клу");
        DialogAnswerer answers;
        // The answer is lined up before the emit, because the emit does not return until the box
        // has been answered.
        answers.press(QMessageBox::Yes);
        emit win()->chatList->joinAsked("c-news", "Новости", true);
        answers.press(QMessageBox::Yes);
        emit win()->chatList->joinAsked("c-club", "Клуб", false);
        QVERIFY(answers.errors().isEmpty());
        // Both joins answered, and the list asked for after the later one:
        // answers that land in one turn share a single reload.
        const auto reloadedAfterBoth = [this] {
            // Walks the log in order of arrival and accepts only a list request that comes after
            // the second join. With POST, GET, POST, GET the first GET is passed over, as joins is
            // still 1, and the last one gives true.
            int joins = 0;
            for (const TestService::Request &r : w.service.log()) {
                if (r.method == "POST" && r.path.endsWith("/join"))
                    ++joins;
                else if (joins == 2 && r.method == "GET" && r.path == "/api/chats")
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reloadedAfterBoth(), 10000);
        // The two joins travel side by side; the service may take either first.
        QStringList joins = w.paths("POST", "/api/chats/*/join");
        joins.sort();
        QCOMPARE(joins, (QStringList{"/api/chats/c-club/join", "/api/chats/c-news/join"}));
        QVERIFY(win()->search->text().isEmpty());
        QCOMPARE(win()->rightStack->currentWidget(), static_cast<QWidget *>(pane()));
        w.reload();
        // The user is a member of neither chat yet, so this reload resolves nothing and both opens
        // go on waiting.
        QVERIFY(pane()->openChatId.isEmpty());

        const QJsonObject me = user(kMe, "Я", "me");
        const QJsonObject vera = user("u-vera", "Вера", "vera");
        // c-club, asked for last, arrives first. If only the latest wish were remembered, this
        // step would still pass, but the wait for c-news below would fail.
        seedMembers("c-club", {vera, me});
        Store::get()->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(pane()->openChatId, QStringLiteral("c-club"), 10000);
        seedMembers("c-news", {vera, me});
        Store::get()->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(pane()->openChatId, QStringLiteral("c-news"), 10000);

        // Both waits are over: a later reload opens nothing.
        pane()->open("c-group");
        // With another chat in front, a pending open that had not been dropped would show itself
        // by moving the pane away from c-group.
        w.reload();
        QCOMPARE(pane()->openChatId, QStringLiteral("c-group"));
    }

    void joinFailureToasts()
    {
        w.service.fail("POST", "/api/chats/*/join", 403, R"({"error":"Чат закрыт"})");
        DialogAnswerer answers;
        answers.press(QMessageBox::Yes);
        // The seed has no chat "c-x"; the wildcard fault answers the join whatever the id.
        emit win()->chatList->joinAsked("c-x", "Икс", false);
        QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Чат закрыт"), 10000);
        QVERIFY(w.service.requests("GET", "/api/chats").isEmpty());
    }

    void profileSheetIsWiredOnce()
    {
        win()->showProfile(QString(), "u-anna");
        ProfileWindow *sheet = ProfileWindow::get(win());
        QCOMPARE(sheet->userId, QStringLiteral("u-anna"));
        win()->showProfile("c-group", QString());
        // The window keeps one sheet and refills it, so switching from a person to a chat must
        // also empty the old userId.
        QCOMPARE(ProfileWindow::get(win()), sheet);
        QCOMPARE(sheet->chatId, QStringLiteral("c-group"));
        QVERIFY(sheet->userId.isEmpty());
        // The mark sits on the sheet that both calls share. Connecting anew on each call would run
        // the handlers several times for one signal.
        QVERIFY(sheet->property("wired").toBool());

        emit sheet->openChat("c-anna");
        QCOMPARE(pane()->openChatId, QStringLiteral("c-anna"));
        QCOMPARE(win()->chatList->selectedId, QStringLiteral("c-anna"));
        // No message "m-9" is seeded; only the switch of chat and of the list's selection is
        // checked.
        emit sheet->goToMessage("c-group", "m-9");
        QCOMPARE(pane()->openChatId, QStringLiteral("c-group"));
        QCOMPARE(win()->chatList->selectedId, QStringLiteral("c-group"));
    }

    void cleanupTestCase()
    {
        w.window.reset();
        Hub::get()->stop();
    }
};

TARV_GUI_TEST_MAIN(TestOpen)
#include "test_open.moc"
