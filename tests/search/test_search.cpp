// The chat list's global search and its context menu, against the test
// service: the pause before a search, the query encoding (checked against
// Python's urllib), replies of older searches or of another account, the at
// sign, a failed section, what the global section leaves out; the menu of
// every kind of chat, what its entries send, the removal of the highlighted
// chat, folder toggling and creation. Screenshots of the results and of the
// menu, light and dark, land in <build>/shots/test_search/.

#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "service/TestService.h"
#include "shell/ChatList.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/Api.h"

namespace {

// Drives the chat list with real key, text and context-menu events against a local test service,
// and checks both what the list holds and which requests reach the service. The fixture is seeded
// and loaded into the shared store before each test, and the request log is then emptied, so tests
// count requests from zero. Most searches set the filter, stop the pause timer and call search()
// directly, which saves the wait and avoids a second send. Menus and dialogs run their own event
// loops, so whatever answers them has to be set up before the right click is sent.
const QString kMe = QStringLiteral("u-me");

// The names are built around the search text "ab": it matches five users (Me Abbott, Anna Abel,
// Abacus, Boris Abramov, vera_ab) but not Zed. The eight chats with u-me among their members fill
// the store; the three "p-" chats lack that member, and p-hidden is not public either. Tests also
// rely on order and repetition: c-anna is the second chat, u-anna is its second member, and f-work
// lists c-lab twice.
const char *const kFixture = R"({
 "users": [
  {"id": "u-me", "displayName": "Me Abbott", "username": "me"},
  {"id": "u-anna", "displayName": "Anna Abel", "username": "anna", "isOnline": true},
  {"id": "u-bot", "displayName": "Abacus", "username": "abacus_bot", "isBot": true},
  {"id": "u-boris", "displayName": "Boris Abramov", "username": "boris"},
  {"id": "u-zed", "displayName": "Zed", "username": "zed"},
  {"id": "u-vera", "displayName": "Вера Абрикосова", "username": "vera_ab", "statusEmoji": "🌸"}
 ],
 "chats": [
  {"id": "c-saved", "type": "Direct", "name": "", "members": [{"id": "u-me", "displayName": "Me Abbott"}],
   "createdAt": "2026-11-01T09:00:00Z", "isPinned": true, "pinnedAt": "2026-11-20T00:00:00Z"},
  {"id": "c-anna", "type": "Direct", "name": "",
   "members": [{"id": "u-me", "displayName": "Me Abbott"}, {"id": "u-anna", "displayName": "Anna Abel", "isOnline": true}],
   "createdAt": "2026-11-01T09:00:00Z", "unreadCount": 3,
   "lastMessage": {"id": "m-1", "chatId": "c-anna", "senderId": "u-anna", "content": "Let's grab lunch",
                   "sentAt": "2026-12-11T10:00:00Z"}},
  {"id": "c-bot", "type": "Direct", "name": "", "isMuted": true, "archivedAt": "2026-12-01T00:00:00Z",
   "members": [{"id": "u-me", "displayName": "Me Abbott"}, {"id": "u-bot", "displayName": "Abacus", "isBot": true}],
   "createdAt": "2026-11-01T09:00:00Z"},
  {"id": "c-lab", "type": "Group", "name": "Lab", "myRole": "Owner",
   "members": [{"id": "u-me"}, {"id": "u-anna"}], "createdAt": "2026-11-02T09:00:00Z"},
  {"id": "c-abc", "type": "Group", "name": "Abc club", "myRole": "Member",
   "members": [{"id": "u-me"}, {"id": "u-boris"}], "createdAt": "2026-11-03T09:00:00Z",
   "lastMessage": {"id": "m-2", "chatId": "c-abc", "senderId": "u-boris", "content": "Abacus is broken",
                   "sentAt": "2026-12-12T09:00:00Z"}},
  {"id": "c-news", "type": "Channel", "name": "Absolute news", "myRole": "Member",
   "members": [{"id": "u-me"}], "createdAt": "2026-11-04T09:00:00Z"},
  {"id": "c-mine", "type": "Channel", "name": "Abroad", "myRole": "Owner",
   "members": [{"id": "u-me"}], "createdAt": "2026-11-05T09:00:00Z"},
  {"id": "c-back", "type": "Group", "name": "Back again", "myRole": "Member", "archivedAt": "2026-12-01T00:00:00Z",
   "members": [{"id": "u-me"}, {"id": "u-zed"}], "createdAt": "2026-11-06T09:00:00Z",
   "lastMessage": {"id": "m-5", "chatId": "c-back", "senderId": "u-zed", "content": "hello again",
                   "sentAt": "2026-12-05T09:00:00Z"}},
  {"id": "p-art", "type": "Group", "name": "Abstract art", "memberCount": 12, "members": [{"id": "u-zed"}]},
  {"id": "p-cats", "type": "Channel", "name": "About cats", "memberCount": 120, "members": [{"id": "u-zed"}]},
  {"id": "p-hidden", "type": "Group", "name": "Abyss", "isPublic": false, "members": [{"id": "u-zed"}]}
 ],
 "messages": [
  {"id": "m-1", "chatId": "c-anna", "senderId": "u-anna", "content": "Let's grab lunch", "sentAt": "2026-12-11T10:00:00Z"},
  {"id": "m-2", "chatId": "c-abc", "senderId": "u-boris", "content": "Abacus is broken", "sentAt": "2026-12-12T09:00:00Z"},
  {"id": "m-3", "chatId": "p-art", "senderId": "u-zed", "content": "abs", "sentAt": "2026-12-12T10:00:00Z"},
  {"id": "m-4", "chatId": "c-lab", "senderId": "u-anna", "content": "nothing here", "sentAt": "2026-12-10T10:00:00Z"}
 ],
 "folders": {"u-me": [
  {"id": "f-work", "name": "Работа", "emoji": "💼", "chatIds": ["c-lab", "c-anna", "c-lab"]},
  {"id": "f-friends", "name": "Друзья", "emoji": "", "chatIds": ["c-anna"]}
 ]}
})";

// Reduces chats to their ids in list order, so two results can be compared without depending on
// any other field of Chat.
QStringList ids(const QList<Chat> &chats)
{
    QStringList out;
    for (const Chat &c : chats)
        out.append(c.id);
    return out;
}

// The global section as "p:id" for people and "c:id" for chats.
QStringList globalIds(const ChatList &list)
{
    // The prefix keeps a person and a chat apart, and the order is kept, so a comparison also
    // checks that people stand before chats.
    QStringList out;
    for (const ChatList::Global &g : list.globals)
        out.append(g.isUser ? QStringLiteral("p:") + g.person.id : QStringLiteral("c:") + g.chat.id);
    return out;
}

QStringList hitIds(const ChatList &list)
{
    // The order is kept because it is part of what is checked: m-2, sent on 12 December, has to
    // stand before m-1 of 11 December.
    QStringList out;
    for (const ChatList::Found &f : list.messageHits)
        out.append(f.messageId);
    return out;
}

// Python's urllib.parse.quote(s, safe='') of each text, or an empty list when
// python3 cannot be run.
QStringList pythonQuote(const QStringList &texts)
{
    // The texts travel as JSON over standard input rather than as arguments, so spaces, quotes and
    // emoji reach Python unchanged. json.dumps writes plain ASCII, so the way back does not depend
    // on the locale either.
    QProcess py;
    py.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, json, urllib.parse\n"
                           "texts = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                           "print(json.dumps([urllib.parse.quote(t, safe='') for t in texts]))\n")});
    if (!py.waitForStarted(10000))
        return {};
    py.write(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
    // The script reads its input to the end before it does anything; without closing the channel
    // it would wait forever and the call below would run into its 20 seconds.
    py.closeWriteChannel();
    // A timeout or a failing script gives the same empty list as a missing python3. The caller can
    // tell this from an answer because it asks for two texts and so expects two back.
    if (!py.waitForFinished(20000) || py.exitCode() != 0)
        return {};
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(py.readAllStandardOutput()).array())
        out.append(v.toString());
    return out;
}

// Describes a menu with its separators ("-"), check marks and submenus, the
// way a person reads it: top-level entries joined by "|", a submenu's as
// "Title>[a;b]".
QString describe(const QMenu *menu, bool nested = false)
{
    // Walks the actions in menu order and calls itself once for a submenu. A menu with "Закрепить"
    // and a folder submenu holding one unchecked folder becomes "Закрепить|В папку>[[ ]
    // Друзья;-;Создать папку…]". The inner list uses ";" so that it cannot be mistaken for
    // top-level entries.
    QStringList parts;
    for (QAction *a : menu->actions()) {
        // Hidden entries are skipped before anything else, hidden separators included, so the text
        // holds only what is on screen.
        if (!a->isVisible())
            continue;
        if (a->isSeparator())
            parts.append(QStringLiteral("-"));
        else if (a->menu())
            parts.append(a->text() + QStringLiteral(">[") + describe(a->menu(), true) + QLatin1Char(']'));
        else if (a->isCheckable())
            parts.append((a->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + a->text());
        else
            parts.append(a->text());
    }
    return parts.join(nested ? QLatin1Char(';') : QLatin1Char('|'));
}

// Waits inside the menu's own loop for the popup, reads it, lets `look` do
// something with it (a screenshot), then closes it without choosing.
class MenuReader : public QObject {
public:
    // Stays empty when no popup ever came up, so comparing it with an expected menu fails in that
    // case too.
    QString structure;
    // Optional. It runs while the menu is still open and after its structure has been read, so it
    // may open submenus or change the active entry without affecting the text.
    std::function<void(QMenu *)> look;

    // The right click does not return while the menu is open, so the reading is done from a timer,
    // which keeps firing inside the menu's loop. Every 5 ms it looks for an active popup; closing
    // the menu is what lets the right click return. The reader must therefore exist before the
    // click.
    MenuReader()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // One reader serves one menu. The flag is set before `look` runs, because that
            // callback may itself show a popup, and a tick arriving then must not read or close it
            // as if it were the menu.
            if (!menu || m_done)
                return;
            m_done = true;
            structure = describe(menu);
            if (look)
                look(menu);
            menu->close();
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
    bool m_done = false;
};

// A right click on a row, as the viewport delivers it.
void rightClick(ChatList &list, int row, int dy = 10)
{
    // rowTop() counts from the top of the whole content and the event needs a place in the
    // viewport, so the scroll offset is taken off. A row starting at 200 in a list scrolled by 50
    // is clicked at y 160 with the default dy of 10.
    const QPoint pos(120, list.rowTop(row) - list.verticalScrollBar()->value() + dy);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
    // sendEvent delivers synchronously: it returns only after the menu, and any dialog its entry
    // opens, has been closed. Checks may therefore follow a right click directly, except for what
    // depends on a reply from the service.
    QApplication::sendEvent(list.viewport(), &event);
}

} // namespace

// initTestCase() runs once, init() before each test function and again before each row of its data
// table. The service, store, session and theme are shared by all tests, while each test builds its
// own ChatList, so anything a test changes in the shared ones has to be reset by init() or by the
// test itself.
class SearchTest : public QObject {
    Q_OBJECT

private:
    // One service for the whole run; its origin is handed to the client once in initTestCase().
    TestService service;

    // Seeds the service and loads chats and folders into the store.
    void load()
    {
        // The store is cleared before loading so that the sizes waited for below prove that new
        // data arrived and not that old data is still there. Eight chats are expected because
        // three of the fixture's eleven do not have u-me as a member.
        service.seed(QJsonDocument::fromJson(kFixture).object());
        service.clearFaults();
        Store *store = Store::get();
        store->clear();
        store->loadChats();
        store->loadFolders();
        QTRY_VERIFY_WITH_TIMEOUT(store->chats.size() == 8, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(store->folders.size() == 2, 10000);
        // Emptied last, when both loads have been answered. Tests that expect an empty log, or
        // exactly one request in it, would otherwise count the loading as well.
        service.clearLog();
    }

    // The row positions used for clicks need a list that is laid out. A failed QVERIFY here
    // returns only from this helper: the caller goes on, though the test is already marked as
    // failed.
    static void showList(ChatList &list, int width = 380, int height = 700)
    {
        list.resize(width, height);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }

    int searches() const
    {
        // Counts requests that reached the service, not replies the list has handled. Held
        // requests count too: in staleReplies three held ones and three new ones make six. A test
        // that needs results has to wait for the list's own fields after waitForTriple().
        return int(service.requests("GET", QStringLiteral("/api/users/search")).size()
            + service.requests("GET", QStringLiteral("/api/chats/search")).size()
            + service.requests("GET", QStringLiteral("/api/search/messages")).size());
    }

    // The index of the chat's row, with the list switched into the archive
    // when the chat is only there.
    static int rowOf(ChatList &list, const QString &chatId)
    {
        // `rows` holds chats only, so when the list shows its special row on top, every chat sits
        // one row lower: index 3 is row 4. The first pass looks at the current view and the second
        // at the other one. If neither has the chat, the flag has been flipped twice and the list
        // is back in the view it started with.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < list.rows.size(); ++i) {
                if (list.rows.at(i).id == chatId)
                    return i + (list.special() ? 1 : 0);
            }
            list.inArchive = !list.inArchive;
            list.rebuild();
        }
        return -1;
    }

    // Every search route answered: the three replies of the current search.
    void waitForTriple(int before) { QTRY_COMPARE_WITH_TIMEOUT(searches(), before + 3, 10000); }

private slots:
    void initTestCase()
    {
        // The origin is read after the service has started, and is put into the environment before
        // load() makes the first request. A failure here keeps the whole test case from running.
        QVERIFY(service.start());
        qputenv("TARV_API_BASE", service.origin().toUtf8());
        const TestService::Tokens t = service.issueTokens(kMe);
        Session::get()->save(t.access, t.refresh, kMe);
    }

    void init()
    {
        // The theme is shared, and screenshots() changes it; setting it each time makes a test
        // independent of the one before it.
        Theme::get()->setMode(QStringLiteral("dark"));
        load();
    }

    // Typing into the field: one character searches nothing, and the three
    // requests go out once, kSearchDelayMs after the last keystroke.
    void debounce()
    {
        ChatList list;
        QLineEdit edit;
        connect(&edit, &QLineEdit::textChanged, &list, &ChatList::setFilter);
        // The waiting times checked below are all derived from these 400 ms, so the interval is
        // pinned first.
        QCOMPARE(list.searchTimer.interval(), 400);
        QVERIFY(list.searchTimer.isSingleShot());

        QTest::keyClicks(&edit, QStringLiteral("a"));
        QCOMPARE(list.filter, QStringLiteral("a"));
        QVERIFY(!list.searchTimer.isActive()); // nothing can be sent any more
        // The seven include c-bot and c-back, which carry an archive date, so a filter looks
        // through archived chats as well as the main list.
        QCOMPARE(list.rows.size(), 7);         // the local rows follow at once: all but "Избранное"

        // "ab", and "c" while the pause runs: the pause starts again.
        QTest::keyClicks(&edit, QStringLiteral("b"));
        QVERIFY(list.searchTimer.isActive());
        // Lets at least 150 of the 400 ms pass before the next key. If that key did not restart
        // the pause, the requests would leave less than 250 ms later, and the lower bound of 400
        // ms below would catch it.
        QTRY_VERIFY(list.searchTimer.remainingTime() < 250);
        QCOMPARE(searches(), 0);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(&edit, QStringLiteral("c"));
        // The spy may be made after the keystroke because nothing can be sent before the pause has
        // run out.
        QSignalSpy logged(&service, &TestService::requestLogged);
        QVERIFY(logged.wait(5000));
        const qint64 waited = clock.elapsed();
        // The clock was started just before the last key, so the measured time covers the whole
        // pause. The upper bound is loose because it also includes sending the request and the
        // service logging it.
        QVERIFY2(waited >= 400, qPrintable(QString::number(waited)));
        QVERIFY2(waited < 2000, qPrintable(QString::number(waited)));
        waitForTriple(0);
        QVERIFY(!list.searchTimer.isActive());
        QCOMPARE(searches(), 3);
        // Users, chats and messages, once each, all for the last text. They
        // travel on separate connections, so the log holds them in the order
        // they arrived, which a loaded machine can change.
        QStringList paths;
        for (const TestService::Request &r : service.log())
            paths.append(QString::fromLatin1(r.path + '?' + r.query));
        paths.sort();
        QCOMPARE(paths,
            (QStringList{QStringLiteral("/api/chats/search?q=abc"), QStringLiteral("/api/search/messages?q=abc"),
                QStringLiteral("/api/users/search?q=abc")}));

        // Back to one character: the results go at once, with nothing sent.
        QTRY_VERIFY(!list.foundChats.isEmpty());
        // Only the chats were waited for, because "abc" matches the chat "Abc club" but no user's
        // name in the fixture. With them present, the emptiness check below has something to
        // prove. The first Backspace leaves "ab", still long enough to search; the second leaves
        // "a", which drops the results and stops the timer.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QVERIFY(list.foundUsers.isEmpty() && list.foundChats.isEmpty() && list.messageHits.isEmpty());
        QVERIFY(!list.searchTimer.isActive());
        QCOMPARE(searches(), 3);
    }

    // The query as the service receives it: UTF-8, everything but letters,
    // digits and "-._~" escaped, as Python's quote(s, safe='') writes it.
    // People and chats are searched without one leading at sign.
    void encoding_data()
    {
        // `typed` goes into the filter, `name` is the query expected for people and chats, and
        // `whole` the one for messages. The two differ only when the text starts with an at sign.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("whole");
        QTest::newRow("latin") << "ab"
                               << "ab"
                               << "ab";
        QTest::newRow("cyrillic, space") << "при вет"
                                         << "%D0%BF%D1%80%D0%B8%20%D0%B2%D0%B5%D1%82"
                                         << "%D0%BF%D1%80%D0%B8%20%D0%B2%D0%B5%D1%82";
        QTest::newRow("ampersand, equals") << "a&b=c"
                                           << "a%26b%3Dc"
                                           << "a%26b%3Dc";
        QTest::newRow("hash") << "#tag"
                              << "%23tag"
                              << "%23tag";
        QTest::newRow("slash") << "a/b"
                               << "a%2Fb"
                               << "a%2Fb";
        // A bare plus in a query is commonly read back as a space, so it has to travel as %2B for
        // "1+1" to be searched as typed.
        QTest::newRow("plus") << "1+1"
                              << "1%2B1"
                              << "1%2B1";
        QTest::newRow("question mark") << "a?b"
                                       << "a%3Fb"
                                       << "a%3Fb";
        QTest::newRow("percent") << "100%"
                                 << "100%25"
                                 << "100%25";
        QTest::newRow("emoji") << "😀 ok"
                               << "%F0%9F%98%80%20ok"
                               << "%F0%9F%98%80%20ok";
        QTest::newRow("unreserved") << "~-._"
                                    << "~-._"
                                    << "~-._";
        // Only whitespace at the ends is trimmed; a tab inside the text is kept and sent as %09.
        QTest::newRow("inner tab") << "a\tb"
                                   << "a%09b"
                                   << "a%09b";
        QTest::newRow("at sign") << "@anna"
                                 << "anna"
                                 << "%40anna";
        // Only one at sign is taken off, so "@@x" looks for people named "@x" and the second sign
        // is still escaped.
        QTest::newRow("two at signs") << "@@x"
                                      << "%40x"
                                      << "%40%40x";
        // The text is trimmed before the at sign is removed and not again afterwards: "@ x" leaves
        // " x", and its space is sent as %20.
        QTest::newRow("at sign, space") << "@ x"
                                        << "%20x"
                                        << "%40%20x";
    }

    void encoding()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(QString, whole);
        // Repeats the list's own preparation, so that Python is given the exact text that should
        // be encoded. For "@anna" it gets "anna" and "@anna", which must give "anna" and
        // "%40anna".
        const QString trimmed = typed.trimmed();
        const QString person = trimmed.startsWith(QLatin1Char('@')) ? trimmed.mid(1) : trimmed;
        const QStringList python = pythonQuote({person, trimmed});
        if (python.isEmpty())
            qWarning("python3 could not be run: the expected values of the table stand alone");
        else
            QCOMPARE(python, (QStringList{name, whole}));

        ChatList list;
        list.setFilter(typed);
        // setFilter() started the pause. Left running, it would send a second set of three
        // requests after the direct call below.
        list.searchTimer.stop();
        list.search();
        waitForTriple(0);
        const QByteArray q = "q=";
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/search")).at(0).query, q + name.toLatin1());
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats/search")).at(0).query, q + name.toLatin1());
        QCOMPARE(service.requests("GET", QStringLiteral("/api/search/messages")).at(0).query, q + whole.toLatin1());
        // And the service reads back what was typed.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/search/messages")).at(0).queryValue(QStringLiteral("q")),
            trimmed);
    }

    // An at sign alone is one character: it filters, and sends nothing.
    void atSignAlone()
    {
        ChatList list;
        QLineEdit edit;
        connect(&edit, &QLineEdit::textChanged, &list, &ChatList::setFilter);
        // Spaces are typed on both sides to show that the length is judged after trimming: three
        // keystrokes still leave one character.
        QTest::keyClicks(&edit, QStringLiteral(" @ "));
        QCOMPARE(list.filter, QStringLiteral("@"));
        QVERIFY(!list.searchTimer.isActive());
        list.search(); // even when asked directly
        QVERIFY(list.foundUsers.isEmpty() && list.foundChats.isEmpty() && list.messageHits.isEmpty());
        QCOMPARE(searches(), 0);
        QVERIFY(service.log().isEmpty());
    }

    // What the global section leaves out: the user, the peers of direct chats
    // and every chat the user is in; a private chat never comes back. The
    // messages of a second search replace those of the first.
    void globalSection()
    {
        ChatList list;
        showList(list);
        list.setFilter(QStringLiteral("ab"));
        list.searchTimer.stop();
        list.search();
        waitForTriple(0);
        // Of the five users found, u-me is the account itself, and u-anna and u-bot already have
        // direct chats, the second of them archived. Boris stays, because sharing the group c-abc
        // with him is not a direct chat.
        QTRY_COMPARE(globalIds(list),
            (QStringList{QStringLiteral("p:u-boris"), QStringLiteral("p:u-vera"), QStringLiteral("c:p-art"),
                QStringLiteral("c:p-cats")}));
        // The service did offer the others.
        QCOMPARE(list.foundUsers.size(), 5);
        // Lab, Abc club, Absolute news and Abroad are the user's own, Abstract art and About cats
        // are not. Abyss contains "ab" too but is private, so the service gives six and not seven.
        QCOMPARE(list.foundChats.size(), 6);
        // m-3 also contains "ab" but was written in p-art, where the user is not a member, and m-4
        // does not contain it at all.
        QTRY_COMPARE(hitIds(list), (QStringList{QStringLiteral("m-2"), QStringLiteral("m-1")}));
        QCOMPARE(list.messageHits.at(0).chatName, QStringLiteral("Abc club"));
        QCOMPARE(list.messageHits.at(0).preview, QStringLiteral("Abacus is broken"));
        QCOMPARE(list.messageHits.at(0).time, QDateTime(QDate(2026, 12, 12), QTime(9, 0), Qt::UTC));

        // The same text is searched again so that results which were added up instead of replaced
        // would show as four hits instead of two.
        list.search();
        waitForTriple(3);
        QTRY_COMPARE(service.requests("GET", QStringLiteral("/api/search/messages")).size(), 2);
        QTRY_COMPARE(hitIds(list), (QStringList{QStringLiteral("m-2"), QStringLiteral("m-1")}));

        // A person who gets a direct chat leaves the section at the next rebuild.
        Store *store = Store::get();
        // The chat is put into the store by hand, with just the fields that make it a direct chat
        // with Boris, so no request or reply is involved.
        Chat direct;
        direct.id = QStringLiteral("c-boris");
        direct.type = QStringLiteral("Direct");
        direct.peerId = QStringLiteral("u-boris");
        store->chats.append(direct);
        // Changing the list of chats directly announces nothing, so the signal is sent by hand.
        // The list rebuilds within the emit, which is why the next check does not wait.
        emit store->chatsChanged();
        QCOMPARE(globalIds(list),
            (QStringList{QStringLiteral("p:u-vera"), QStringLiteral("c:p-art"), QStringLiteral("c:p-cats")}));
    }

    // Replies of a search that is no longer current change nothing: those of
    // an older text after a newer search went out, and any after the field
    // was cleared.
    void staleReplies_data()
    {
        QTest::addColumn<bool>("cleared");
        QTest::newRow("newer search") << false;
        QTest::newRow("field cleared") << true;
    }

    void staleReplies()
    {
        QFETCH(bool, cleared);
        ChatList list;
        // Each hold catches one request. The first search is therefore stuck entirely, while the
        // second one, sent to the same routes, is answered at once and overtakes it.
        service.hold("GET", QStringLiteral("/api/users/search"), 1);
        service.hold("GET", QStringLiteral("/api/chats/search"), 1);
        service.hold("GET", QStringLiteral("/api/search/messages"), 1);
        list.setFilter(QStringLiteral("ab"));
        list.searchTimer.stop();
        list.search();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 3, 10000);

        if (cleared) {
            list.setFilter(QString());
        } else {
            // Zed is the only user that "zed" matches and "ab" does not match him, so one result
            // with his id shows that the newer search is the one on display.
            list.setFilter(QStringLiteral("zed"));
            list.searchTimer.stop();
            list.search();
            waitForTriple(3);
            QTRY_COMPARE(list.foundUsers.size(), 1);
        }
        const QList<Person> users = list.foundUsers;
        const QList<Chat> chats = list.foundChats;
        const QStringList hits = hitIds(list);

        // The newer search's chats and messages may still be on their way
        // (only its users were waited for): every reply is in before the
        // held ones are let go, so the checks below see the stale ones land.
        QTRY_COMPARE_WITH_TIMEOUT(Api::get()->net()->findChildren<QNetworkReply *>().size(), 3, 10000);
        // Made only when no replies but the three held ones are left, so a count of three means
        // that exactly the stale replies have come in.
        QSignalSpy finished(Api::get()->net(), &QNetworkAccessManager::finished);
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        QCOMPARE(list.foundUsers.size(), users.size());
        if (!cleared)
            QCOMPARE(list.foundUsers.at(0).id, QStringLiteral("u-zed"));
        QCOMPARE(ids(list.foundChats), ids(chats));
        QCOMPARE(hitIds(list), hits);
        // After the newer search Zed is in the global section, since he has no direct chat with
        // the user; after clearing, nothing may be there. Had the stale replies been taken in,
        // Boris and the others would show up in both cases.
        QCOMPARE(list.globals.isEmpty(), cleared);
    }

    // Another account signed in: the results of the previous one go at once,
    // its replies still under way are dropped, and the same text is searched
    // again for the account now signed in.
    void accountChange()
    {
        ChatList list;
        list.setFilter(QStringLiteral("ab"));
        list.searchTimer.stop();
        list.search();
        waitForTriple(0);
        QTRY_COMPARE(list.messageHits.size(), 2);
        QTRY_COMPARE(list.globals.size(), 4);

        // The second search of the same text is kept waiting, so that the account change happens
        // with replies still under way and older results already on display.
        service.hold("GET", QStringLiteral("/api/users/search"), 1);
        service.hold("GET", QStringLiteral("/api/chats/search"), 1);
        service.hold("GET", QStringLiteral("/api/search/messages"), 1);
        list.search();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 3, 10000);
        // Clearing the store stands for the change of account here. The checks right after it do
        // not wait, so the results have to go within this call.
        Store::get()->clear();
        QVERIFY(list.foundUsers.isEmpty() && list.foundChats.isEmpty() && list.messageHits.isEmpty());
        QVERIFY(list.globals.isEmpty());
        QVERIFY(list.searchTimer.isActive());
        // The new search is held back for now. If it ran, its results would fill the lists and
        // hide whether the old replies had been dropped.
        list.searchTimer.stop();
        QSignalSpy finished(Api::get()->net(), &QNetworkAccessManager::finished);
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        QVERIFY(list.foundUsers.isEmpty() && list.foundChats.isEmpty() && list.messageHits.isEmpty());

        list.searchTimer.start();
        // Two earlier searches made six requests, so nine in all show that the restarted timer
        // sent a third set without the text being touched.
        waitForTriple(6);
        QTRY_COMPARE(list.messageHits.size(), 2);
    }

    // A failed message search takes away only the messages section.
    void failedMessageSearch()
    {
        ChatList list;
        showList(list);
        list.setFilter(QStringLiteral("ab"));
        list.searchTimer.stop();
        list.search();
        waitForTriple(0);
        QTRY_COMPARE(list.messageHits.size(), 2);
        QTRY_COMPARE(list.globals.size(), 4);

        // The failure applies to one request only. The two hits and four global entries from the
        // first search are on display beforehand, so the test sees one section vanish and the
        // other stay.
        service.fail("GET", QStringLiteral("/api/search/messages"), 500, "{\"error\":\"boom\"}", 1);
        QSignalSpy problems(Store::get(), &Store::problem);
        QSignalSpy finished(Api::get()->net(), &QNetworkAccessManager::finished);
        list.search();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        QVERIFY(list.messageHits.isEmpty());
        QCOMPARE(list.globals.size(), 4);
        // Counting rows as well as fields shows that the header goes together with its hits, and
        // that people and chats share a single global header.
        int headers = 0;
        for (int i = 0; i < list.rowCount(); ++i) {
            const ChatList::Kind k = list.kindAt(i);
            QVERIFY(k != ChatList::Kind::HitHeader && k != ChatList::Kind::Hit);
            headers += k == ChatList::Kind::GlobalHeader ? 1 : 0;
        }
        QCOMPARE(headers, 1);
        QVERIFY(problems.isEmpty()); // a search failure shows nothing
    }

    // Malformed replies: a user list without "items", a chat reply that is an
    // object, hits whose fields are not strings.
    void oddReplies()
    {
        ChatList list;
        // People are expected in an object under "items". A bare array must give no users, even
        // though its element looks like a valid one.
        service.route("GET", QStringLiteral("/api/users/search"), [](const TestService::Call &) {
            return TestService::Response::json(QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("u-x")}}});
        });
        // Chats are the other way round: the reply should be a bare array, and here an object with
        // "items" takes its place.
        service.route("GET", QStringLiteral("/api/chats/search"), [](const TestService::Call &) {
            return TestService::Response::json(QJsonObject{{QStringLiteral("items"), QJsonArray{}}});
        });
        // The outer array is right this time and only its entries are odd: one object with fields
        // of the wrong types, and one plain string.
        service.route("GET", QStringLiteral("/api/search/messages"), [](const TestService::Call &) {
            return TestService::Response::json(
                QJsonArray{QJsonObject{{QStringLiteral("messageId"), 7}, {QStringLiteral("chatId"), QJsonValue()},
                               {QStringLiteral("content"), QJsonArray{}}, {QStringLiteral("sentAt"), true}},
                    QStringLiteral("not an object")});
        });
        list.setFilter(QStringLiteral("ab"));
        list.searchTimer.stop();
        QSignalSpy finished(Api::get()->net(), &QNetworkAccessManager::finished);
        list.search();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        QVERIFY(list.foundUsers.isEmpty());
        QVERIFY(list.foundChats.isEmpty());
        // Both entries are kept as hits, the string included. Wrong types turn into empty ids and
        // an invalid time, so code that uses a hit has to cope with those.
        QCOMPARE(list.messageHits.size(), 2);
        QVERIFY(list.messageHits.at(0).messageId.isEmpty());
        QVERIFY(!list.messageHits.at(0).time.isValid());
        // The real routes again for the tests after this one.
        addSearchRoutes(service);
    }

    // The menu of each kind of chat, with separators and folder checks.
    void menus_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<bool>("withFolders");
        QTest::addColumn<QString>("expected");
        // A pattern for the submenu: %1 and %2 take the two folders in store order, each with its
        // check mark. The first has an emoji and a space before its name; the second has no emoji
        // and so no leading space.
        const QString folders = QStringLiteral("В папку>[%1;%2;-;Создать папку…]");
        const QString none = folders.arg(QStringLiteral("[ ] 💼 Работа"), QStringLiteral("[ ] Друзья"));
        QTest::newRow("own chat") << "c-saved" << true
                                  << "Открепить|" + none + "|В архив|Отключить звук|-|Очистить историю";
        QTest::newRow("direct, unread, in both folders")
            << "c-anna" << true
            << "Закрепить|" + folders.arg(QStringLiteral("[x] 💼 Работа"), QStringLiteral("[x] Друзья"))
                + "|В архив|Отключить звук|Отметить прочитанным|-|Очистить историю|Заблокировать|Удалить чат";
        // A bot can be deleted but not blocked. The chat is archived, so rowOf() has to switch the
        // view to find it, and both the archive and the sound entry show their opposite wording.
        QTest::newRow("bot, muted, archived")
            << "c-bot" << true
            << "Закрепить|" + none + "|Вернуть из архива|Включить звук|-|Очистить историю|Удалить чат";
        // An owner gets no entry for leaving, neither in a group nor in a channel. c-lab is listed
        // twice in the first folder and still gives a single check mark.
        QTest::newRow("group owner") << "c-lab" << true
                                     << "Закрепить|"
                + folders.arg(QStringLiteral("[x] 💼 Работа"), QStringLiteral("[ ] Друзья"))
                + "|В архив|Отключить звук|-|Очистить историю";
        QTest::newRow("group member") << "c-abc" << true
                                      << "Закрепить|" + none
                + "|В архив|Отключить звук|-|Очистить историю|Покинуть группу";
        QTest::newRow("channel member") << "c-news" << true
                                        << "Закрепить|" + none
                + "|В архив|Отключить звук|-|Очистить историю|Покинуть канал";
        QTest::newRow("channel owner") << "c-mine" << true
                                       << "Закрепить|" + none + "|В архив|Отключить звук|-|Очистить историю";
        // Its last message, of 5 December, is newer than its archive date of 1 December. The menu
        // still offers to take it out of the archive, because the date is still set.
        QTest::newRow("archived, back through a new message")
            << "c-back" << true
            << "Закрепить|" + none + "|Вернуть из архива|Отключить звук|-|Очистить историю|Покинуть группу";
        // With no folders the submenu holds the creation entry alone, without a separator above
        // it.
        QTest::newRow("no folders") << "c-abc" << false
                                    << "Закрепить|В папку>[Создать папку…]|В архив|Отключить звук|-|Очистить историю|"
                                       "Покинуть группу";
    }

    void menus()
    {
        QFETCH(QString, chatId);
        QFETCH(bool, withFolders);
        QFETCH(QString, expected);
        // Done before the list is built, in the store alone; init() loads the folders again for
        // the next row.
        if (!withFolders) {
            Store::get()->folders.clear();
            emit Store::get()->foldersChanged();
        }
        ChatList list;
        showList(list);
        const int row = rowOf(list, chatId);
        QVERIFY(row >= 0);
        MenuReader reader;
        rightClick(list, row);
        QCOMPARE(reader.structure, expected);
        QVERIFY(service.log().isEmpty()); // closing the menu does nothing
    }

    // Rows other than chats have no menu.
    void noMenu()
    {
        ChatList list;
        // The height leaves empty space under the last row, which the click at the end of this
        // test needs.
        showList(list, 380, 1400);
        QVERIFY(list.special()); // the archive row is there
        // The results are put in by hand, so no search has to run. Boris has no direct chat with
        // the user and is therefore not filtered out of the global section.
        list.foundUsers = {Person::parse(QJsonObject{{QStringLiteral("id"), QStringLiteral("u-boris")},
            {QStringLiteral("displayName"), QStringLiteral("Boris")}})};
        ChatList::Found hit;
        hit.chatId = QStringLiteral("c-abc");
        hit.messageId = QStringLiteral("m-2");
        list.messageHits = {hit};
        DialogAnswerer answerer;
        // A menu that did open would otherwise keep the right click from returning; here it should
        // be closed and reported, and the check at the end finds it in seen().
        answerer.setCloseUnexpected(true);
        rightClick(list, 0); // the archive row
        // No chat matches "zz", so only the results placed above are left. Changing the text to
        // another searchable one rebuilds the rows but keeps those results until new replies come.
        list.setFilter(QStringLiteral("zz"));
        list.searchTimer.stop();
        QCOMPARE(list.rowCount(), 4); // headers, the person, the hit
        for (int row = 0; row < 4; ++row) {
            QVERIFY(list.kindAt(row) != ChatList::Kind::Chat);
            rightClick(list, row);
        }
        // With four rows, rowTop(4) is the end of the last one, so 20 pixels further down there is
        // no row at all.
        const QPoint below(120, list.rowTop(4) + 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, below, list.viewport()->mapToGlobal(below));
        QApplication::sendEvent(list.viewport(), &event);
        QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.errors().join(QLatin1Char('\n'))));
    }

    // The plain entries go to the store with the opposite state.
    void toggles_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::newRow("pin") << "c-abc"
                             << "Закрепить"
                             << "PUT"
                             << "/api/chats/c-abc/pin"
                             << R"({"pinned":true})";
        QTest::newRow("unpin") << "c-saved"
                               << "Открепить"
                               << "PUT"
                               << "/api/chats/c-saved/pin"
                               << R"({"pinned":false})";
        QTest::newRow("archive") << "c-abc"
                                 << "В архив"
                                 << "PUT"
                                 << "/api/chats/c-abc/archive"
                                 << R"({"archived":true})";
        QTest::newRow("unarchive") << "c-back"
                                   << "Вернуть из архива"
                                   << "PUT"
                                   << "/api/chats/c-back/archive"
                                   << R"({"archived":false})";
        QTest::newRow("mute") << "c-abc"
                              << "Отключить звук"
                              << "PUT"
                              << "/api/chats/c-abc/mute"
                              << R"({"muted":true})";
        QTest::newRow("unmute") << "c-bot"
                                << "Включить звук"
                                << "PUT"
                                << "/api/chats/c-bot/mute"
                                << R"({"muted":false})";
        // Reading is reported for the chat's last message, so the path carries m-1 from the
        // fixture's lastMessage, and the body is an empty object.
        QTest::newRow("mark read") << "c-anna"
                                   << "Отметить прочитанным"
                                   << "POST"
                                   << "/api/chats/c-anna/messages/m-1/read"
                                   << "{}";
    }

    void toggles()
    {
        QFETCH(QString, chatId);
        QFETCH(QString, entry);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        ChatList list;
        showList(list);
        const int row = rowOf(list, chatId);
        QVERIFY(row >= 0);
        DialogAnswerer answerer;
        // The answer is queued before the click, because the click returns only when the menu is
        // gone.
        answerer.trigger(entry);
        rightClick(list, row);
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join(QLatin1Char('\n'))));
        // The log has been empty since load(), so its first entry is the request made by the menu
        // entry, and any other request sent before it would be compared in its place.
        QTRY_COMPARE_WITH_TIMEOUT(service.log().size(), 1, 10000);
        const TestService::Request r = service.log().at(0);
        QCOMPARE(QString::fromLatin1(r.method), method);
        QCOMPARE(QString::fromLatin1(r.path), path);
        QCOMPARE(QJsonDocument(r.json()).toJson(QJsonDocument::Compact), body.toUtf8());
    }

    // Destructive entries ask first; only Yes goes on. Deleting or leaving
    // the highlighted chat clears the highlight and tells the owner while
    // the chat is still there; any other chat keeps the highlight.
    void removals_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("highlighted");
        const QString clearText = QStringLiteral("Переписка пропадёт только у вас — у собеседника останется.");
        const QString deleteText
            = QStringLiteral("Чат исчезнет из списка. Переписка сохранится и вернётся, если собеседник напишет.");
        QTest::newRow("clear") << "c-anna"
                               << "Очистить историю"
                               << "Очистить историю?" << clearText << "DELETE"
                               << "/api/chats/c-anna/messages" << true;
        QTest::newRow("delete, highlighted") << "c-anna"
                                             << "Удалить чат"
                                             << "Удалить чат?" << deleteText << "DELETE"
                                             << "/api/chats/c-anna" << true;
        QTest::newRow("delete, other") << "c-anna"
                                       << "Удалить чат"
                                       << "Удалить чат?" << deleteText << "DELETE"
                                       << "/api/chats/c-anna" << false;
        QTest::newRow("leave group, highlighted") << "c-abc"
                                                  << "Покинуть группу"
                                                  << "Покинуть?"
                                                  << "Покинуть «Abc club»?"
                                                  << "POST"
                                                  << "/api/chats/c-abc/leave" << true;
        QTest::newRow("leave channel, other") << "c-news"
                                              << "Покинуть канал"
                                              << "Покинуть?"
                                              << "Покинуть «Absolute news»?"
                                              << "POST"
                                              << "/api/chats/c-news/leave" << false;
    }

    void removals()
    {
        QFETCH(QString, chatId);
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, highlighted);
        ChatList list;
        showList(list);
        // When the chat acted on is not the highlighted one, c-lab carries the highlight, so the
        // test can tell that it was left alone and not merely empty.
        const QString selected = highlighted ? chatId : QStringLiteral("c-lab");
        list.select(selected);
        const int row = rowOf(list, chatId);
        // Made after select(), so that only signals caused by the menu are counted.
        QSignalSpy opened(&list, &ChatList::opened);
        // Records the state at the very moment of the signal: the highlight is already empty and
        // the chat can still be looked up. Checking afterwards would not do, since the chat leaves
        // the store later on.
        bool storeHeldChat = false;
        connect(&list, &ChatList::opened, this,
            [&] { storeHeldChat = Store::get()->chat(chatId) != nullptr && list.selectedId.isEmpty(); });

        DialogAnswerer answerer;
        // First round: the question is answered with No, and neither the highlight nor the owner
        // may notice anything. The row stays valid for the second round because nothing has moved.
        answerer.trigger(entry).press(QMessageBox::No);
        rightClick(list, row);
        // The first thing seen is the menu and the second the question, hence index 1 below.
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).kind, DialogAnswerer::Kind::MessageBox);
        QCOMPARE(answerer.seen().at(1).title, title);
        QCOMPARE(answerer.seen().at(1).text, text);
        QVERIFY(opened.isEmpty());
        QCOMPARE(list.selectedId, selected);

        answerer.trigger(entry).press(QMessageBox::Yes);
        rightClick(list, row);
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join(QLatin1Char('\n'))));
        QTRY_COMPARE_WITH_TIMEOUT(service.requests(method.toLatin1(), path).size(), 1, 10000);
        // Tells removing a chat from clearing its history, which also uses DELETE.
        // "/api/chats/c-anna" has three slashes and removes the chat, "/api/chats/c-anna/messages"
        // has four and does not; leaving is a POST and always counts as removal.
        const bool removal = method != QLatin1String("DELETE") || path.count(QLatin1Char('/')) == 3;
        if (removal && highlighted) {
            QCOMPARE(opened.size(), 1);
            // An empty id tells the owner that no chat is open any more.
            QCOMPARE(opened.at(0).at(0).toString(), QString());
            QVERIFY(storeHeldChat);
            QVERIFY(list.selectedId.isEmpty());
            QTRY_VERIFY(Store::get()->chat(chatId) == nullptr);
        } else {
            QVERIFY(opened.isEmpty());
            QCOMPARE(list.selectedId, selected);
        }
    }

    // Blocking asks with the chat's title as written (never as markup), and
    // reports either outcome through the store.
    void block_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("blocked") << false;
        QTest::newRow("refused") << true;
    }

    void block()
    {
        QFETCH(bool, fails);
        // A name that would be markup in a rich-text box.
        QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
        // The indexes follow the fixture: c-anna is the second chat and u-anna its second member.
        // Qt's JSON values are copies, so each changed level has to be put back into the one above
        // it, up to the service's data.
        QJsonObject anna = chats.at(1).toObject();
        QJsonArray members = anna.value(QStringLiteral("members")).toArray();
        QJsonObject peer = members.at(1).toObject();
        peer.insert(QStringLiteral("displayName"), QStringLiteral("<b>Anna</b>"));
        members.replace(1, peer);
        anna.insert(QStringLiteral("members"), members);
        chats.replace(1, anna);
        service.data().insert(QStringLiteral("chats"), chats);
        // The store still has the old name, so the chats are loaded again and the test waits for
        // the new title before opening the menu.
        Store::get()->loadChats();
        QTRY_VERIFY(Store::get()->chat(QStringLiteral("c-anna"))
            && Store::get()->chat(QStringLiteral("c-anna"))->title(kMe) == QStringLiteral("<b>Anna</b>"));
        if (fails)
            service.fail("POST", QStringLiteral("/api/users/*/block"), 403, "{\"error\":\"Нельзя\"}");

        ChatList list;
        showList(list);
        QSignalSpy problems(Store::get(), &Store::problem);
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("Заблокировать")).press(QMessageBox::Yes);
        int boxes = 0;
        Qt::TextFormat format = Qt::AutoText;
        // The box is gone once rightClick() returns, so its text format is read when the answer is
        // given, while it is still the active modal widget. The menu's own answer finds no message
        // box there and is not counted.
        connect(&answerer, &DialogAnswerer::answered, this, [&](int) {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                format = box->textFormat();
            }
        });
        rightClick(list, rowOf(list, QStringLiteral("c-anna")));
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Заблокировать?"));
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("<b>Anna</b> не сможет писать вам и звонить."));
        QCOMPARE(boxes, 1);
        QCOMPARE(format, Qt::PlainText);
        // The question is closed before the service has replied, so the message arrives only in
        // this wait, whether the request succeeds or fails.
        QVERIFY(problems.wait(10000));
        // One signal carries both outcomes: the service's own error text on a refusal, and a fixed
        // confirmation on success.
        QCOMPARE(problems.at(0).at(0).toString(), fails ? QStringLiteral("Нельзя") : QStringLiteral("Заблокирован(а)"));
        QCOMPARE(service.requests("POST", QStringLiteral("/api/users/u-anna/block")).size(), 1);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/users/u-anna/block")).at(0).json(), QJsonObject());
        QVERIFY(Store::get()->chat(QStringLiteral("c-anna"))); // the chat stays
    }

    // Folder entries: unchecking removes every copy of the id, checking
    // appends it at the end.
    void folderToggle_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("chatIds");
        QTest::newRow("uncheck, listed twice") << "c-lab"
                                               << "💼 Работа" << QStringList{QStringLiteral("c-anna")};
        QTest::newRow("check") << "c-abc"
                               << "Друзья" << QStringList{QStringLiteral("c-anna"), QStringLiteral("c-abc")};
    }

    void folderToggle()
    {
        QFETCH(QString, chatId);
        QFETCH(QString, entry);
        QFETCH(QStringList, chatIds);
        ChatList list;
        showList(list);
        DialogAnswerer answerer;
        // The list is a path through the menu: first the submenu, then the entry within it.
        answerer.trigger({QStringLiteral("В папку"), entry});
        rightClick(list, rowOf(list, chatId));
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join(QLatin1Char('\n'))));
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", QStringLiteral("/api/folders")).size(), 1, 10000);
        const QJsonObject sent = service.requests("POST", QStringLiteral("/api/folders")).at(0).json();
        QStringList got;
        for (const QJsonValue &v : sent.value(QStringLiteral("chatIds")).toArray())
            got.append(v.toString());
        // The whole folder is sent, not just the change. Unchecking c-lab turns [c-lab, c-anna,
        // c-lab] into [c-anna]; checking c-abc turns [c-anna] into [c-anna, c-abc].
        QCOMPARE(got, chatIds);
        // The name is sent without the emoji shown in the menu, so the part after the last space
        // is compared: "💼 Работа" gives "Работа", and "Друзья" is taken whole.
        QCOMPARE(sent.value(QStringLiteral("name")).toString(), entry.section(QLatin1Char(' '), -1));
    }

    // A new folder: the typed name trimmed and cut to 32 UTF-16 units, never
    // inside a character; a blank name or Cancel creates nothing.
    void newFolder_data()
    {
        QTest::addColumn<QString>("typed"); // empty: Cancel
        QTest::addColumn<QString>("name");  // empty: nothing created
        // The 38 units checked below and the two added letters make the 40 of the row's name. The
        // cut at 32 falls inside the last word, so no space is left at the end.
        const QString forty = QStringLiteral("Очень длинное имя папки для проверки!!");
        QCOMPARE(forty.size(), 38);
        QTest::newRow("40 characters") << forty + QStringLiteral("ab") << forty.left(32);
        // The emoji takes two units, 32 and 33, so a plain cut would keep half of it. The name
        // ends before it, with 31 units.
        QTest::newRow("emoji across the limit") << QString(31, u'x') + QStringLiteral("😀tail") << QString(31, u'x');
        // Here the emoji fills units 31 and 32 exactly and has to stay; only "tail" goes.
        QTest::newRow("emoji up to the limit")
            << QString(30, u'x') + QStringLiteral("😀tail") << QString(30, u'x') + QStringLiteral("😀");
        // A flag is two code points of two units each, so 29 + 4 makes 33. All of it goes: cutting
        // between code points would leave half a flag, which is a different character to the
        // reader.
        QTest::newRow("flag across the limit") << QString(29, u'x') + QStringLiteral("🇷🇺") << QString(29, u'x');
        QTest::newRow("trimmed") << QStringLiteral("  Семья  ") << QStringLiteral("Семья");
        QTest::newRow("spaces only") << QStringLiteral("    ") << QString();
        QTest::newRow("cancel") << QString() << QString();
    }

    void newFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        ChatList list;
        showList(list);
        DialogAnswerer answerer;
        answerer.trigger({QStringLiteral("В папку"), QStringLiteral("Создать папку…")});
        if (typed.isEmpty())
            answerer.cancel();
        else
            answerer.type(typed);
        rightClick(list, rowOf(list, QStringLiteral("c-abc")));
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join(QLatin1Char('\n'))));
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).kind, DialogAnswerer::Kind::InputDialog);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Новая папка"));
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Название папки"));
        // Called directly as well, since a blank name and Cancel send no request in which the
        // result could be seen.
        QCOMPARE(ChatList::newFolderName(typed), name);

        Store *store = Store::get();
        if (name.isEmpty()) {
            QCOMPARE(store->folders.size(), 2);
            QVERIFY(service.log().isEmpty());
            return;
        }
        // The folder appears without waiting for the service: the size is checked before the
        // request is waited for.
        QCOMPARE(store->folders.size(), 3); // at once
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", QStringLiteral("/api/folders")).size(), 1, 10000);
        const QJsonObject sent = service.requests("POST", QStringLiteral("/api/folders")).at(0).json();
        QCOMPARE(sent.value(QStringLiteral("name")).toString(), name);
        QVERIFY(sent.value(QStringLiteral("name")).toString().size() <= 32);
        // 0xD83D is the first half of the emoji used in the table. A name ending in it would have
        // been cut in the middle of that character.
        QVERIFY(!sent.value(QStringLiteral("name")).toString().endsWith(QChar(0xD83D)));
        QCOMPARE(sent.value(QStringLiteral("emoji")).toString(), QString());
        // The new folder starts with the chat whose menu was used, and with nothing else.
        QCOMPARE(sent.value(QStringLiteral("chatIds")).toArray(), QJsonArray{QStringLiteral("c-abc")});
        QVERIFY(!sent.value(QStringLiteral("id")).toString().isEmpty());
    }

    // The results with all three sections, and the menu with its folder
    // submenu, for a person to look at.
    void screenshots_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void screenshots()
    {
        QFETCH(QString, mode);
        // Set before the list is built, and after init() has chosen dark for every test.
        Theme::get()->setMode(mode);
        ChatList list;
        showList(list, 380, 1000);
        list.setFilter(QStringLiteral("ab"));
        list.searchTimer.stop();
        list.search();
        waitForTriple(0);
        QTRY_VERIFY(list.globals.size() == 4 && list.messageHits.size() == 2);
        list.select(QStringLiteral("c-abc"));
        QVERIFY(!shot(&list, QStringLiteral("search-") + mode).isEmpty());

        list.setFilter(QString());
        list.resize(380, 560);
        QImage menuShot;
        MenuReader reader;
        // Menus are windows of their own, so grabbing the list does not include them. The list,
        // the menu and the submenu are grabbed one by one and put together into one picture.
        reader.look = [&](QMenu *menu) {
            // The list with the menu where it opened, and the folder submenu beside it.
            QAction *folders = nullptr;
            for (QAction *a : menu->actions()) {
                if (a->menu())
                    folders = a;
            }
            // A failure here leaves only this callback. menuShot then stays null, and the check
            // after the right click stops the test.
            QVERIFY(folders);
            menu->setActiveAction(folders);
            const QImage menuImage = menu->grab().toImage();
            QMenu *sub = folders->menu();
            // Opened by hand at the right edge of its entry, so that it is laid out and shown when
            // it is grabbed, and closed again before the reader closes the menu.
            sub->popup(menu->mapToGlobal(menu->actionGeometry(folders).topRight()));
            const QImage subImage = sub->grab().toImage();
            sub->close();
            // Room on the right for the submenu, in the list's own background.
            const QImage listImage = list.grab().toImage();
            QImage canvas(listImage.size() + QSize(260, 0), listImage.format());
            // Set before painting, so that the positions below, which are in widget coordinates,
            // land in the right place on a scaled display too.
            canvas.setDevicePixelRatio(listImage.devicePixelRatio());
            canvas.fill(Theme::get()->panel);
            QPainter p(&canvas);
            p.drawImage(0, 0, listImage);
            // menu->pos() is a place on the screen; the picture starts at the list's corner, so it
            // is converted first.
            const QPoint at = list.mapFromGlobal(menu->pos());
            p.drawImage(at, menuImage);
            // The submenu is moved 4 pixels to the left so that it overlaps the menu's edge a
            // little and the two look joined.
            p.drawImage(at + QPoint(menu->width() - 4, menu->actionGeometry(folders).top()), subImage);
            // Painting has to be finished before the picture is handed over and saved.
            p.end();
            menuShot = canvas;
        };
        const int row = rowOf(list, QStringLiteral("c-anna"));
        const QPoint pos(150, list.rowTop(row) + 30);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list.viewport(), &event);
        QVERIFY(!menuShot.isNull());
        // This call stores a plain picture of the list and gives its path; the combined picture is
        // then saved over it, so it ends up beside the other screenshots.
        const QString path = shot(&list, QStringLiteral("menu-") + mode);
        QVERIFY(!path.isEmpty());
        QVERIFY(menuShot.save(path));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it is included
// below, once the class is complete.
TARV_GUI_TEST_MAIN(SearchTest)
#include "test_search.moc"
