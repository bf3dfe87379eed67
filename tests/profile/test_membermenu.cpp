// The menu of a member row: which entries each viewer gets for each row,
// what the entries send (read from the service's request log), the
// questions before removal and ban, a refused change that still reloads,
// and the service's own refusal of whoever lacks the right.
#include <QtTest>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include "core/Api.h"
#include "core/Store.h"
#include "manage/InfoPanel.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"

#include "PanelPage.h"
#include "ProfileFixture.h"

namespace {

// The member as the store's chat lists it.
Person memberOf(const QString &chat, const QString &id)
{
    // An unknown chat or a member not in it gives a default Person with an empty id, not an error.
    // Callers that depend on a real member have to check the id themselves, as
    // entriesByViewerAndRow() does.
    const Chat *c = Store::get()->chat(chat);
    return c ? c->members.value(id) : Person();
}

// The entries of the menu the panel opens for the member ("-" for a
// separator); empty when it opens none. The menu is closed unchosen.
QStringList entries(InfoPanel *panel, const Person &member)
{
    // The panel's menu holds up the caller while it is open, so the reading is done by a timer
    // that ticks inside the menu's own event loop. It has to be started before memberMenu(), since
    // nothing after that call runs until the menu is closed.
    QStringList out;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // A tick may come before the popup is up; it does nothing and the next one, 5 ms later,
        // looks again.
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        // Closing ends the menu's loop and lets memberMenu() return. It comes after the reading
        // because the actions belong to the open menu.
        menu->close();
    });
    watch.start();
    panel->memberMenu(member);
    return out;
}

// Sends one request past the panel, straight through Api, so the answer shows the service's own
// decision and not what the menu hides.
int statusOf(const QByteArray &method, const QString &path)
{
    // -1 stands for no reply yet and -2 is returned after ten seconds without one. Neither is an
    // HTTP status, so a timeout cannot match an expected value in the table.
    int status = -1;
    Api::get()->authorized(QString::fromLatin1(method), path, [&](const Reply &r) { status = r.status; });
    if (!QTest::qWaitFor([&] { return status != -1; }, 10000))
        return -2;
    return status;
}

} // namespace

// Each test gets a new window and panel on reloaded fixtures, while the service and the store live
// on through the whole class. Changes are made through the menu or through Api, then checked in
// the service's log, in the store and on the page.
class TestMemberMenu : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QWidget> window;
    // Owned by window as its child, so it is deleted by window.reset() in cleanup() and set anew
    // in init().
    InfoPanel *panel = nullptr;

    // Runs the member's menu with the answers queued and waits for the
    // requests it sent and the reload after them.
    void run(const QString &chat, const QString &member, DialogAnswerer &answers)
    {
        // Opening the page sends requests of its own. They are waited for and wiped from the log
        // first, so that what sent() lists afterwards comes from the menu and the reload it
        // causes.
        panel->setChat(chat);
        ServiceLogin::settle();
        service.clearLog();
        panel->memberMenu(memberOf(chat, member));
        // The queue must be used up: an answer left over means that an expected menu or question
        // did not appear.
        QTRY_COMPARE(answers.pending(), 0);
        QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join(u'\n')));
        ServiceLogin::settle();
    }

    QStringList sent() const
    {
        // Rebuilding a page fetches its pictures, shared media and invite link again. Those
        // requests say nothing about the menu and are left out: after an appointment in g-own,
        // "PUT /api/chats/g-own/members/u-kira/role" stays and "GET /api/chats/g-own/invite" goes.
        QStringList out;
        for (const TestService::Request &r : service.log()) {
            if (!r.path.startsWith("/media/") && !r.path.endsWith("/media") && !r.path.endsWith("/invite"))
                out.append(QString::fromLatin1(r.method + ' ' + r.path));
        }
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(profile::start(service, "infopage.json")); }

    void init()
    {
        // Tests here remove, ban and promote members, so the service is put back to the fixtures,
        // and the store is loaded again from it, before a panel is built. Qt Test calls init()
        // before each data row too, so rows do not see each other's changes.
        QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/profile/infopage.json")));
        Store::get()->loadChats();
        ServiceLogin::settle();
        window = std::make_unique<QWidget>();
        window->resize(420, 800);
        panel = new InfoPanel(window.get());
        panel->resize(400, 780);
        window->show();
        service.clearLog();
    }

    void cleanup()
    {
        // The window goes first, then replies still under way are waited for, and the faults are
        // dropped last. A refusal set up by one test would otherwise meet the next one's requests.
        window.reset();
        ServiceLogin::settle();
        service.clearFaults();
    }

    void entriesByViewerAndRow_data()
    {
        // An empty list means that no menu opens at all. In the row names, 128 is the right that
        // goes with removal and ban, and 64 the one that goes with appointing an administrator.
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("own row, owner") << "g-own" << "u-me" << QStringList();
        QTest::newRow("own row, member") << "g-member" << "u-me" << QStringList();
        QTest::newRow("owner seen by a member") << "g-member" << "u-oleg" << QStringList{"Написать"};
        QTest::newRow("owner seen by an admin") << "g-admin" << "u-oleg" << QStringList{"Написать"};
        // A bot has no "Написать" entry, and an owner's row offers neither role changes nor
        // removal. With both true nothing is left, so no menu is expected.
        QTest::newRow("bot owner") << "g-botown" << "u-bot" << QStringList();
        QTest::newRow("member seen by a member") << "g-member" << "u-kira" << QStringList{"Написать"};
        // The separator comes first because the bot has no "Написать" entry above it; the next row
        // shows the same rights on a person.
        QTest::newRow("admin with 128 only, bot")
            << "g-ban" << "u-bot" << QStringList{"-", "Удалить из группы", "Заблокировать"};
        QTest::newRow("admin with 128 only, person")
            << "g-ban" << "u-kira" << QStringList{"Написать", "-", "Удалить из группы", "Заблокировать"};
        QTest::newRow("admin with 64 only") << "g-roles" << "u-kira"
                                            << QStringList{"Написать", "Назначить администратором"};
        // The fullest menu: for someone who is an administrator already, the appointing entry
        // gives way to the rights editor and the demotion.
        QTest::newRow("owner on an admin")
            << "g-own" << "u-oleg"
            << QStringList{"Написать", "Права администратора…", "Снять с администраторов", "-", "Удалить из группы",
                   "Заблокировать"};
        QTest::newRow("channel") << "c-own" << "u-kira"
                                 << QStringList{"Написать", "Назначить администратором", "-", "Удалить из канала",
                                        "Заблокировать"};
    }

    void entriesByViewerAndRow()
    {
        QFETCH(QString, chat);
        QFETCH(QString, member);
        QFETCH(QStringList, menu);
        panel->setChat(chat);
        const Person p = memberOf(chat, member);
        // Several rows expect no menu. Without this check a misspelt id would give an empty Person
        // and might pass for the wrong reason.
        QCOMPARE(p.id, member);
        QCOMPARE(entries(panel, p), menu);
        // Nothing is sent by looking.
        ServiceLogin::settle();
        // The log may still hold what setChat() asked for, so it is searched for a member path and
        // not compared with an empty list.
        QVERIFY2(!sent().join(u' ').contains(QStringLiteral("/members/")), qPrintable(sent().join(u' ')));
    }

    void noChatNoMenu()
    {
        panel->setUser(QStringLiteral("u-vera")); // a person without a direct chat
        // The member comes from a real group, so the empty result is due to the page having no
        // chat and not to a missing person.
        QCOMPARE(entries(panel, memberOf(QStringLiteral("g-own"), QStringLiteral("u-kira"))), QStringList());
    }

    void roleChangesSendWithoutAQuestion_data()
    {
        // "role" is the value sent and later found in the store, "shown" the label on the member's
        // row. A plain member has no label text, hence the empty string.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("shown");
        QTest::newRow("appoint") << "u-kira" << "Назначить администратором" << "Admin" << "админ";
        QTest::newRow("demote") << "u-oleg" << "Снять с администраторов" << "Member" << "";
    }

    void roleChangesSendWithoutAQuestion()
    {
        QFETCH(QString, member);
        QFETCH(QString, entry);
        QFETCH(QString, role);
        QFETCH(QString, shown);
        DialogAnswerer answers;
        // The answer is queued before the menu opens, since run() does not get control back until
        // the menu is closed.
        answers.trigger(entry);
        run(QStringLiteral("g-own"), member, answers);
        QCOMPARE(answers.seen().size(), 1); // the menu, no question
        const QString path = QStringLiteral("/api/chats/g-own/members/%1/role").arg(member);
        // The comparison fixes the order as well: the list is fetched after the change, so the
        // store takes the new role from the service.
        QCOMPARE(sent(), QStringList({"PUT " + path, "GET /api/chats"}));
        QCOMPARE(service.requests("PUT", path).first().json(), QJsonObject({{"userId", member}, {"role", role}}));
        QCOMPARE(memberOf(QStringLiteral("g-own"), member).role, role);
        // The reloaded list rebuilds the page with the new role.
        QTRY_VERIFY(panel->body);
        // The row is looked up on each try because a rebuild replaces it; a pointer kept from
        // before would belong to the old page.
        auto roleShown = [&] {
            QFrame *row = panelpage::memberRow(panel, member);
            QLabel *r = row ? row->findChild<QLabel *>(QStringLiteral("role")) : nullptr;
            return r ? r->text() : QString();
        };
        QTRY_COMPARE(roleShown(), shown);
    }

    void aRefusedDemotionStillReloads()
    {
        // The placeholders match any chat and user, and the message in the body is the text the
        // Store::problem signal has to carry below.
        service.fail("PUT", QStringLiteral("/api/chats/{id}/members/{user}/role"), 403, R"({"message":"Нельзя"})");
        QSignalSpy problems(Store::get(), &Store::problem);
        DialogAnswerer answers;
        answers.trigger(QStringLiteral("Снять с администраторов"));
        run(QStringLiteral("g-own"), QStringLiteral("u-oleg"), answers);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Нельзя"));
        QCOMPARE(sent(), QStringList({"PUT /api/chats/g-own/members/u-oleg/role", "GET /api/chats"}));
        // The reload after the refusal brings the service's unchanged role back, so the store and
        // the service agree.
        QCOMPARE(memberOf(QStringLiteral("g-own"), QStringLiteral("u-oleg")).role, QStringLiteral("Admin"));
    }

    void removalAndBanAskFirst_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("request");
        QTest::newRow("remove") << "g-own" << "Удалить из группы" << "Удалить участника?" << "Удалить Кира?"
                                << "DELETE /api/chats/g-own/members/u-kira";
        // The entry's wording follows the chat type, while the question and the form of the
        // request are the same as for a group.
        QTest::newRow("remove from a channel") << "c-own" << "Удалить из канала" << "Удалить участника?"
                                               << "Удалить Кира?" << "DELETE /api/chats/c-own/members/u-kira";
        QTest::newRow("ban") << "g-ban" << "Заблокировать" << "Заблокировать?"
                             << "Кира будет удалён(а) и не сможет вернуться, пока его не разблокируют."
                             << "POST /api/chats/g-ban/bans/u-kira";
    }

    void removalAndBanAskFirst()
    {
        QFETCH(QString, chat);
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, request);
        DialogAnswerer answers;
        // Answers are used in order: the first picks the menu entry, the second answers the
        // question it raises.
        answers.trigger(entry).press(QMessageBox::No);
        run(chat, QStringLiteral("u-kira"), answers);
        // After "No" there is no reload either, as nothing has changed.
        QCOMPARE(sent(), QStringList());
        QCOMPARE(answers.seen().last().title, title);
        QCOMPARE(answers.seen().last().text, text);

        // The same answerer serves the second round. run() clears the log before the menu opens,
        // so the list below belongs to the "Yes" alone.
        answers.trigger(entry).press(QMessageBox::Yes);
        run(chat, QStringLiteral("u-kira"), answers);
        QCOMPARE(sent(), QStringList({request, "GET /api/chats"}));
        // Gone from the chat and, once rebuilt, from the page.
        QVERIFY(!Store::get()->chat(chat)->members.contains(QStringLiteral("u-kira")));
        QTRY_VERIFY(!panelpage::memberRows(panel).contains(QStringLiteral("u-kira")));
        // Someone else still being listed shows that the page was rebuilt with its rows and is not
        // merely empty.
        QVERIFY(panelpage::memberRows(panel).contains(QStringLiteral("u-vera")));
    }

    // The rights editor of an administrator is the management dialog's own.
    void adminRightsOpenTheEditor()
    {
        DialogAnswerer answers;
        answers.trigger(QStringLiteral("Права администратора…")).cancel();
        run(QStringLiteral("g-own"), QStringLiteral("u-oleg"), answers);
        // The menu and the editor; cancelling the editor must send nothing.
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().last().kind, DialogAnswerer::Kind::Dialog);
        QCOMPARE(sent(), QStringList());
    }

    // The service refuses whoever lacks the right, the owner's removal and
    // one's own.
    void theServiceHoldsTheRights_data()
    {
        // The paths leave out the /api prefix that the service's log shows.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("remove without 128") << QByteArray("DELETE") << "/chats/g-roles/members/u-kira" << 403;
        QTest::newRow("ban without 128") << QByteArray("POST") << "/chats/g-roles/bans/u-kira" << 403;
        QTest::newRow("remove as a member") << QByteArray("DELETE") << "/chats/g-member/members/u-kira" << 403;
        QTest::newRow("remove the owner") << QByteArray("DELETE") << "/chats/g-ban/members/u-oleg" << 403;
        QTest::newRow("ban the owner") << QByteArray("POST") << "/chats/g-ban/bans/u-oleg" << 403;
        // Removing oneself is a bad request (400) and not a lack of rights (403): the viewer owns
        // this group.
        QTest::newRow("remove oneself") << QByteArray("DELETE") << "/chats/g-own/members/u-me" << 400;
        QTest::newRow("remove a stranger") << QByteArray("DELETE") << "/chats/g-ban/members/u-anna" << 404;
        QTest::newRow("remove with 128") << QByteArray("DELETE") << "/chats/g-ban/members/u-kira" << 204;
        QTest::newRow("ban with 128") << QByteArray("POST") << "/chats/g-ban/bans/u-vera" << 204;
        // A ban does not need membership: u-anna gives 404 on removal two rows up but can be
        // banned.
        QTest::newRow("ban a non-member") << QByteArray("POST") << "/chats/g-ban/bans/u-anna" << 204;
    }

    void theServiceHoldsTheRights()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QCOMPARE(statusOf(method, path), status);
        if (method == "POST" && status == 204) {
            // The first ban has just succeeded, so the same request again has to report a
            // conflict. The fixed chat in the next check fits because both rows that get here ban
            // in g-ban.
            QCOMPARE(statusOf(method, path), 409); // banned already
            QCOMPARE(statusOf("GET", QStringLiteral("/chats/g-ban/bans")), 200);
        }
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
TARV_GUI_TEST_MAIN(TestMemberMenu)
#include "test_membermenu.moc"
