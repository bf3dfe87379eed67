// The main window's connections as a table: each row emits one source (a
// pane's signal, a service's signal or a tray action) on a signed-in window
// against the local test service, and checks what the row must bring about.

#include "attach/AttachWindows.h"
#include "attach/ImageViewer.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/ScheduleSheet.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "manage/ProfileWindow.h"
#include "music/FloatingPlayer.h"
#include "music/Music.h"
#include "music/MusicPlayerViews.h"
#include "music/MusicView.h"
#include "service/TestService.h"
#include "settings/SettingsWindow.h"
#include "shell/ChatList.h"
#include "shell/FolderBar.h"
#include "shell/LoginView.h"
#include "shell/MainWindow.h"
#include "shell/SideTop.h"
#include "stickers/PackWindow.h"
#include "stories/StoriesBar.h"
#include "stories/StoryComposer.h"
#include "stories/StoryViewer.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/NotifyRecorder.h"
#include "update/UpdateViews.h"
#include "update/Updater.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QtTest>

#include <functional>
#include <memory>

// Only the id is set; the other fields keep their defaults. That is enough for the floating-player
// row, which needs a queue that is not empty and never plays the song.
static music::Song songWithId(const QString &id)
{
    music::Song s;
    s.id = id;
    return s;
}

namespace {

// The account the tests sign in as. settingsFromSheets also uses it as the key under which sticker
// packs and coins are seeded, so the two must stay the same id.
const QString kMe = QStringLiteral("u-me");

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints itself as usual
    // while being counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Goes by the exact visible text, so a relabelled menu entry gives null here and fails the
// caller's QVERIFY before the action is triggered.
QAction *trayAction(MainWindow *w, const QString &text)
{
    for (QAction *a : w->ensureTray()->contextMenu()->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

// One window and one local service live through the whole run: initTestCase builds them, init puts
// the window back to a known state before each test row, and cleanupTestCase takes them down. The
// table test wiring() runs the lambdas made by buildRows(); the other tests have data tables of
// their own or a single long sequence. Since everything is shared, a test that changes something
// init does not reset has to put it back itself.
class TestHookWiring : public QObject {
    Q_OBJECT

    using Step = std::function<void()>;
    // A QVERIFY or QCOMPARE that fails inside the step returns from the lambda only. Nothing
    // follows the call in wiring(), so the row still ends there, with the failure already
    // recorded.
    struct Row {
        const char *name;
        Step run; // emits the source and verifies the effect (QTRY_* inside)
    };

    // Declared ahead of the window, so it is destroyed after it: members go in reverse order.
    TestService service;
    // Kept after the first seeding because settingsFromSheets extends its users and later puts its
    // chats back.
    QJsonObject fixture;
    std::unique_ptr<MainWindow> window;
    // Collects the balloons. init empties the list, which is why the notification rows can wait
    // for a size of exactly 1.
    std::unique_ptr<NotifyRecorder> recorder;
    // Filled once by buildRows(). The data table hands over an index into this list, so its order
    // must not change during the run.
    QList<Row> rows;

    // Borrowed from the unique_ptr. Null until initTestCase has built the window and again after
    // cleanupTestCase has reset it.
    MainWindow *w() const { return window.get(); }

    // Takes tokens straight from the service and saves them in the session, without going through
    // the sign-in view. It does not touch the window, so with a window already built init calls
    // reopen() after it.
    void signIn()
    {
        TestService::Tokens const t = service.issueTokens(kMe);
        Session::get()->save(t.access, t.refresh, kMe);
    }

    int count(const QByteArray &method, const QString &pattern) const
    {
        return int(service.requests(method, pattern).size());
    }

    void buildRows();

private slots:
    // The order matters: the service runs before its address is read, the data is seeded before
    // the window asks for it, and the session is saved before the window is built, so the window
    // comes up signed in.
    void initTestCase()
    {
        QVERIFY(service.start());
        // Set before signing in and building the window, so the client finds the local address
        // from its first request on.
        qputenv("TARV_API_BASE", service.origin().toLatin1());
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/hooks/hooks.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Malformed JSON gives an empty object here rather than an error; it would show up further
        // down, when the three chats fail to arrive.
        fixture = QJsonDocument::fromJson(file.readAll()).object();
        service.seed(fixture);
        recorder = std::make_unique<NotifyRecorder>();
        signIn();
        window = std::make_unique<MainWindow>();
        window->show();
        // The chats come over HTTP, so this spins the event loop until they are in. Three is the
        // number of chats in the fixture; init and several tests count on the same figure.
        QTRY_COMPARE_WITH_TIMEOUT(int(Store::get()->chats.size()), 3, 10000);
        buildRows();
    }

    // Every row starts from the same place: signed in on the main page, the
    // window shown, the conversation pane in front and empty.
    void init()
    {
        // Tests that sign out leave the session empty. New tokens are saved first, so that
        // reopen() finds an account to open with.
        if (!MainWindow::signedIn()) {
            signIn();
            w()->reopen();
        }
        // When this wait fails, Qt Test skips the test function itself, so no row runs on a
        // half-loaded list.
        QTRY_COMPARE_WITH_TIMEOUT(int(Store::get()->chats.size()), 3, 10000);
        // The quit rows for the tray and the updater leave this flag set on a window that goes on
        // being used.
        w()->quitting = false;
        w()->show();
        // show() undoes the rows that hide the window; showNormal() also takes it out of a
        // minimised or maximised state.
        w()->showNormal();
        w()->pages->setCurrentWidget(w()->mainPage);
        w()->rightStack->setCurrentWidget(w()->pane());
        w()->search->clear();
        // An empty id closes the conversation. The list keeps its own selection, so that is
        // cleared separately on the next line.
        w()->pane()->open(QString());
        w()->chatList->select(QString());
        recorder->balloons.clear();
    }

    // The name becomes the data tag, so a single row can be run from the command line as
    // wiring:"name".
    void wiring_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(rows.at(i).name) << i;
    }

    void wiring()
    {
        QFETCH(int, row);
        rows.at(row).run();
    }

    // With the music section in front, every way of opening a chat brings
    // the conversation to the front with that chat open and selected.
    void openingShowsTheConversation_data()
    {
        // The number picks the case in the test's switch. For routes 4 and 5 the chat id is only
        // the expected result: the calls themselves get a user name or a user id and have to find
        // the chat from it.
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("chatId");
        QTest::newRow("found message in the search") << 0 << "g-team";
        QTest::newRow("click on a notification") << 1 << "c-news";
        QTest::newRow("write from a profile sheet") << 2 << "d-anna";
        QTest::newRow("message from a profile sheet") << 3 << "g-team";
        QTest::newRow("user name link") << 4 << "d-anna";
        QTest::newRow("direct chat by user id") << 5 << "d-anna";
        QTest::newRow("new group or channel") << 6 << "c-news";
    }

    void openingShowsTheConversation()
    {
        QFETCH(int, route);
        QFETCH(QString, chatId);
        // This signal toggles the music section. init has put the conversation in front, so one
        // emit is enough to bring up the music.
        emit w()->sideTop->musicAsked(QPoint());
        // Proves the starting point. Without it the last checks could pass on a pane that had been
        // in front all along.
        QCOMPARE(w()->rightStack->currentWidget(), w()->musicView);
        switch (route) {
        case 0:
            emit w()->chatList->openedMessage(chatId, QStringLiteral("m2"), QStringLiteral("2026-12-10T09:00:00Z"));
            break;
        case 1:
            // The tray's signal carries no chat, so the target has to be in place before it is
            // emitted.
            w()->notifyTarget = chatId;
            emit w()->ensureTray()->messageClicked();
            break;
        case 2:
        case 3: {
            // The chat id is left empty and only the person is given; the sheet then serves as the
            // sender for both routes.
            w()->showProfile(QString(), QStringLiteral("u-anna"));
            auto *sheet = w()->findChild<ProfileWindow *>();
            QVERIFY(sheet);
            if (route == 2)
                emit sheet->openChat(chatId);
            else
                emit sheet->goToMessage(chatId, QStringLiteral("m2"));
            break;
        }
        case 4:
            w()->openUsername(QStringLiteral("anna"));
            break;
        case 5:
            w()->openDirect(QStringLiteral("u-anna"));
            break;
        case 6:
            w()->openCreated(chatId);
            break;
        }
        // Checked without waiting, so each route has to bring the pane forward and open the chat
        // before its call returns.
        QCOMPARE(w()->rightStack->currentWidget(), w()->pane());
        QCOMPARE(w()->pane()->baseChatId, chatId);
        QCOMPARE(w()->chatList->selectedId, chatId);
    }

    // Closing the poll sheet, the scheduled-send sheet or the image viewer
    // gives the keyboard back to the composer, never to the chat list's
    // search: what the user types next goes into the message.
    void focusComesBack_data()
    {
        QTest::addColumn<int>("sheet");
        QTest::newRow("poll sheet") << 0;
        QTest::newRow("scheduled-send sheet") << 1;
        QTest::newRow("image viewer") << 2;
    }

    void focusComesBack()
    {
        QFETCH(int, sheet);
        // Nothing of the earlier tests lies over the window.
        qDeleteAll(w()->findChildren<ProfileWindow *>(QString(), Qt::FindDirectChildrenOnly));
        // The composer that should get the keyboard back belongs to an open conversation, and init
        // has left the pane empty.
        w()->openChat(QStringLiteral("d-anna"));
        w()->activateWindow();
        // Qt reports a focus widget only while the application has an active window, so the focus
        // checks below would mean nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(w()));
        InputBox *input = w()->pane()->input;
        QVERIFY(input);
        input->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), input);

        // The calls below are not asked for the sheet they open. It is found afterwards as a
        // visible direct child of the window that is not in this list.
        const QList<QWidget *> before = w()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        switch (sheet) {
        case 0:
            attach::askPoll(w()->pane(), QStringLiteral("d-anna"));
            break;
        case 1:
            // The callback does nothing because the sheet is left with Escape and no time is ever
            // chosen.
            ScheduleSheet::open(w()->pane(), [](const QDateTime &, bool) {});
            break;
        case 2:
            ImageViewer::show(w()->pane(), QStringLiteral("/media/none.png"));
            break;
        }
        // A QPointer, because closing may delete the sheet: it then turns null by itself, and the
        // later check accepts a sheet that is gone as well as one that is merely hidden.
        QPointer<QWidget> over;
        for (QWidget *child : w()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!before.contains(child) && child->isVisible())
                over = child;
        }
        QVERIFY(over);
        // The composer must have lost the focus first; otherwise the check that it comes back
        // would be true from the start.
        QTRY_VERIFY(QApplication::focusWidget() != input);
        // The key goes to whatever holds the focus, as a real key press would, and to the sheet
        // itself when nothing does.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : over.data(), Qt::Key_Escape);
        QTRY_VERIFY(!over || !over->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), input);
        QVERIFY(!w()->search->hasFocus());
        // Typing goes into the message.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
        QVERIFY(w()->search->text().isEmpty());
        QVERIFY(input->toPlainText().endsWith(QStringLiteral("ok")));
        // Takes the typed "ok" out again, so that it does not stay behind as text in the shared
        // composer.
        input->clear();
    }

    // The unread count in the title follows the store through changes of
    // single chats (new messages, a read, a mute, each named by the store
    // before it reports the list) and through changes of the whole list.
    void unreadCountFollowsChanges()
    {
        // Numbers the messages, giving each its own id and a later time: the third is "unread-3",
        // sent at 10:00:03.
        int n = 0;
        // Emits the hub's signal directly, so the message takes the path of a live event without a
        // connection. The title is read right after it, so that path has to finish within the
        // emit.
        const auto receive = [&n](const char *chatId) {
            emit Hub::get()->event(QStringLiteral("ReceiveMessage"),
                QJsonArray{QJsonObject{{"id", QStringLiteral("unread-%1").arg(++n)}, {"chatId", chatId},
                    {"senderId", "u-boris"}, {"content", "ещё"},
                    {"sentAt", QStringLiteral("2026-12-12T10:00:%1Z").arg(n, 2, 10, QLatin1Char('0'))}}});
        };
        Store *store = Store::get();
        const auto title = [this] { return w()->windowTitle(); };
        QCOMPARE(title(), QStringLiteral("Тарвело"));
        receive("g-team");
        QCOMPARE(title(), QStringLiteral("Тарвело (1)"));
        receive("g-team");
        receive("d-anna");
        receive("c-news");
        // Two in g-team, one in d-anna and one in c-news make 4.
        QCOMPARE(title(), QStringLiteral("Тарвело (4)"));
        // Muted: its two unread no longer count.
        receive("c-news");
        Chat *news = store->find(QStringLiteral("c-news"));
        QVERIFY(news);
        // Set on the store's own object, so the two signals that follow are what tells the window
        // about it, in the order the store uses: first the chat, then the list.
        news->isMuted = true;
        emit store->chatChanged(QStringLiteral("c-news"));
        emit store->chatsChanged();
        // The count stood at 5 with two in c-news; leaving those out gives 3.
        QCOMPARE(title(), QStringLiteral("Тарвело (3)"));
        receive("c-news");
        QCOMPARE(title(), QStringLiteral("Тарвело (3)"));
        emit Hub::get()->event(QStringLiteral("ChatRead"), QJsonArray{QJsonObject{{"chatId", "g-team"}}});
        // Reading g-team takes away its two and leaves the one in d-anna.
        QCOMPARE(title(), QStringLiteral("Тарвело (1)"));
        QCOMPARE(w()->ensureTray()->toolTip(), QStringLiteral("Тарвело — непрочитанных: 1"));
        // The whole list again from the service, which has none unread; the
        // next single change counts on from there.
        store->loadChats();
        // This one waits, since the fresh list comes from the service; the changes above were
        // local and showed at once.
        QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("Тарвело"), 10000);
        receive("d-anna");
        QCOMPARE(title(), QStringLiteral("Тарвело (1)"));
        QCOMPARE(w()->ensureTray()->toolTip(), QStringLiteral("Тарвело — непрочитанных: 1"));
        // A chat gone from the list takes its count along.
        store->chats.removeIf([](const Chat &c) { return c.id == QLatin1String("d-anna"); });
        // No single chat is named this time, so the window has to notice from the list alone that
        // d-anna and its one unread are gone.
        emit store->chatsChanged();
        QCOMPARE(title(), QStringLiteral("Тарвело"));
        // Brings the removed chat back, because init waits for three chats before the next test.
        store->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(int(store->chats.size()), 3, 10000);
        QCOMPARE(title(), QStringLiteral("Тарвело"));
    }

    // The pack catalogue (a pack the coins do not cover) and the gift sheet
    // (the service says "no_coins") close and open the settings card on its
    // coins page. That card is the window's like any other: its sign-out
    // signs out, and a purchase (handed to the shop bot's chat by user
    // name) opens that chat.
    void settingsFromSheets_data()
    {
        QTest::addColumn<bool>("gift");
        QTest::addColumn<bool>("purchase");
        QTest::newRow("pack catalogue, sign out") << false << false;
        QTest::newRow("pack catalogue, purchase") << false << true;
        QTest::newRow("gift sheet, sign out") << true << false;
        QTest::newRow("gift sheet, purchase") << true << true;
    }

    // Both sheets must lead to the same settings card. The first half gets there by way of a
    // refused purchase; the second half uses the card's signals to check that the window has
    // connected it fully.
    void settingsFromSheets()
    {
        QFETCH(bool, gift);
        QFETCH(bool, purchase);
        // Starts from the fixture's list, so that its people are still there next to the added
        // shop account.
        QJsonArray users = fixture.value(QStringLiteral("users")).toArray();
        users.append(QJsonObject{{"id", "u-shop"}, {"username", "shopbot"}, {"displayName", "Магазин"}});
        const QJsonArray items{QJsonObject{{"id", "i1"}, {"imageUrl", "/media/i1.png"}, {"emoji", "😀"}}};
        // With 20 coins neither the pack at 50 nor the gift at 25 is affordable. The pack is also
        // marked locked.
        service.seed(QJsonObject{{"users", users},
            {"stickerPacks",
                QJsonObject{{kMe,
                    QJsonObject{{"emoji", QJsonArray()},
                        {"stickers",
                            QJsonArray{QJsonObject{{"id", "s-coin"}, {"name", "Зимние истории"}, {"stickers", items},
                                {"locked", true}, {"price", 50}}}}}}}},
            {"giftCatalogue", QJsonArray{QJsonObject{{"id", "g-rose"}, {"title", "Роза"}, {"price", 25}}}},
            {"coins", QJsonObject{{kMe, 20}}}});

        // Other tests may leave a settings card open, and the search for a new card below would
        // find that one instead.
        qDeleteAll(w()->findChildren<SettingsWindow *>(QString(), Qt::FindDirectChildrenOnly));
        DialogAnswerer answers;
        if (gift) {
            // Forces the refusal from the service, so the gift branch tests the handling of the
            // "no_coins" answer.
            service.fail("POST", QStringLiteral("/api/gifts/send"), 402, R"({"error":"no_coins"})");
            // Queued before the click, in the order the dialogs come up: Yes to the first, Ok to
            // the second.
            answers.press(QMessageBox::Yes).press(QMessageBox::Ok);
            attach::giveGift(w()->pane(), QStringLiteral("d-anna"), QStringLiteral("u-anna"));
            auto *grid = w()->findChild<QWidget *>(QStringLiteral("giftGrid"));
            QVERIFY(grid);
            // The grid's state is read from its accessible texts: a name must be set and the
            // description empty before there is anything to click.
            QTRY_VERIFY_WITH_TIMEOUT(
                !grid->accessibleName().isEmpty() && grid->accessibleDescription().isEmpty(), 10000);
            // The gifts are drawn by the grid and are not widgets, so the click aims at the middle
            // of the first of three columns. With a width of 392 the pitch is (392 - 32) / 3 =
            // 120, and the point is x = 16 + 60 = 76, y = 40 + 72 = 112. A change of the grid's
            // margins has to be followed here.
            const double pitch = (grid->width() - 32.0) / 3.0;
            QTest::mouseClick(grid, Qt::LeftButton, {}, QPointF(16 + pitch / 2, 40 + (pitch + 24) / 2).toPoint());
        } else {
            PackWindow *sheet = PackWindow::showCatalog(w(), false);
            // Applies the layout at once instead of at the next pass of the event loop, so the
            // button's position computed below belongs to the final size.
            sheet->card->layout()->activate();
            QTRY_VERIFY_WITH_TIMEOUT(sheet->page->loaded, 10000);
            QCOMPARE(sheet->page->packs.size(), 1);
            // The button is an area within the page, so the click is sent to the page at the
            // centre of that area.
            QTest::mouseClick(sheet->page, Qt::LeftButton, {}, sheet->page->rowButton(0).center().toPoint());
        }
        SettingsWindow *card = nullptr;
        // The condition assigns as well as tests: it is evaluated again until a card is found, and
        // the pointer is kept for the steps below.
        QTRY_VERIFY_WITH_TIMEOUT(
            (card = w()->findChild<SettingsWindow *>(QString(), Qt::FindDirectChildrenOnly)), 10000);
        QCOMPARE(SettingsWindow::askedPages().last(), 10);
        // No answer left over means that both expected dialogs really appeared. In the catalogue
        // branch nothing was queued.
        QCOMPARE(answers.pending(), 0);
        QVERIFY(answers.errors().isEmpty());
        // The fault would otherwise stay in force for later tests on the same service.
        service.clearFaults();

        if (!purchase) {
            // Leaves the session empty on purpose; init signs in again before the next row.
            emit card->signOut();
            QVERIFY(!MainWindow::signedIn());
            QCOMPARE(w()->pages->currentWidget(), w()->login());
            return;
        }
        emit card->openUser(QStringLiteral("shopbot"));
        // init left the pane without a chat, so the first id to appear is that of the chat opened
        // for the shop account.
        QTRY_VERIFY_WITH_TIMEOUT(!w()->pane()->baseChatId.isEmpty(), 10000);
        const Chat *shop = Store::get()->chat(w()->pane()->baseChatId);
        QVERIFY(shop);
        QCOMPARE(shop->peerId, QStringLiteral("u-shop"));
        QCOMPARE(w()->rightStack->currentWidget(), w()->pane());
        // The chat list as every other test expects it.
        w()->pane()->open(QString());
        // The purchase may have added a chat to the service. Seeding the fixture's chats and
        // loading them again restores the three that init waits for.
        service.seed(QJsonObject{{"chats", fixture.value(QStringLiteral("chats"))}});
        Store::get()->loadChats();
        QTRY_COMPARE_WITH_TIMEOUT(int(Store::get()->chats.size()), 3, 10000);
    }

    void cleanupTestCase()
    {
        // The window goes first, while the recorder and the hub it works with are still there.
        window.reset();
        recorder.reset();
        Hub::get()->stop();
    }
};

// The lambdas capture only the test object and ask w() for the window when they run. Rows start
// from the state init leaves, so each changes just what it needs, and undoes by hand what init
// does not cover.
void TestHookWiring::buildRows()
{
    rows = {
        {"1 signedIn shows the main page",
         [this] {
             // init has put the main page in front, so the row moves away from it first; otherwise
             // the check would prove nothing.
             w()->pages->setCurrentWidget(w()->login());
             emit w()->login()->signedIn();
             QCOMPARE(w()->pages->currentWidget(), w()->mainPage);
         }},
        {"2 theme change remakes the search icon",
         [this] {
             QAction *lens = w()->search->actions().value(0);
             QVERIFY(lens);
             // The cache key identifies the icon's contents, so a different key shows that the
             // icon was replaced. An empty icon would differ too, hence the extra null check.
             qint64 const before = lens->icon().cacheKey();
             emit Theme::get()->changed();
             QVERIFY(lens->icon().cacheKey() != before);
             QVERIFY(!lens->icon().isNull());
         }},
        {"3 stories bar user opens the viewer",
         [this] {
             story::StoryUser anna;
             anna.userId = QStringLiteral("u-anna");
             for (const char *id : {"sa-0", "sa-1"}) {
                 story::Story s;
                 s.id = QString::fromLatin1(id);
                 s.userId = anna.userId;
                 s.mediaUrl = QStringLiteral("/media/%1.jpg").arg(s.id);
                 // sa-0 is already seen and sa-1 is not, so a viewer that simply began at the
                 // first frame would show the wrong one.
                 s.isViewed = s.id == QLatin1String("sa-0");
                 anna.stories.append(s);
             }
             story::StoryUser other = anna;
             other.userId = QStringLiteral("u-other");
             // Another user with the same frames stands first, so the viewer has to look up Anna
             // by id and cannot just take the head of the list.
             story::Feed::get()->users = {other, anna};
             emit w()->storiesBar->openUser(QStringLiteral("u-anna"));
             auto *viewer = w()->findChild<StoryViewer *>();
             // Cleared before the checks, so a failing one does not leave these users in the
             // shared feed. It also means that the viewer has to work from its own data from here
             // on.
             story::Feed::get()->users.clear();
             QVERIFY(viewer);
             QVERIFY(viewer->current());
             QCOMPARE(viewer->current()->userId, QStringLiteral("u-anna"));
             QCOMPARE(viewer->current()->id, QStringLiteral("sa-1")); // the first unviewed frame
             QVERIFY(!viewer->preview);
             // Turns null when the viewer is deleted, so the wait below demands that closing
             // destroys it and does not only hide it.
             QPointer<StoryViewer> gone(viewer);
             viewer->close();
             QTRY_VERIFY(!gone);
         }},
        {"4 stories bar compose opens the composer",
         [this] {
             // A composer left from before would be found by the last check and keep it from
             // passing.
             if (auto *old = w()->findChild<StoryComposer *>())
                 delete old;
             // The composer opens straight into its file dialog; cancelled with
             // no frames, it closes again.
             DialogAnswerer answers;
             answers.cancel();
             emit w()->storiesBar->compose();
             QCOMPARE(answers.pending(), 0);
             QCOMPARE(answers.seen().size(), 1);
             QCOMPARE(answers.seen().at(0).kind, DialogAnswerer::Kind::FileDialog);
             QCOMPARE(answers.seen().at(0).title, QStringLiteral("Снимки и видео для истории"));
             QTRY_VERIFY(!w()->findChild<StoryComposer *>());
         }},
        {"5 theme change repaints the logo bar",
         [this] {
             PaintCounter counter;
             w()->logoBar->installEventFilter(&counter);
             QTRY_VERIFY(w()->logoBar->isVisible());
             // Paints still pending from showing the window are handled here and then dropped with
             // the reset to zero, so only those that follow the theme change are counted.
             QCoreApplication::processEvents();
             counter.paints = 0;
             emit Theme::get()->changed();
             QTRY_VERIFY(counter.paints > 0);
             w()->logoBar->removeEventFilter(&counter);
         }},
        {"6 music closed returns to the conversation",
         [this] {
             w()->rightStack->setCurrentWidget(w()->musicView);
             emit w()->musicView->closed();
             QCOMPARE(w()->rightStack->currentWidget(), w()->pane());
         }},
        {"7 music writeTo opens the direct chat",
         [this] {
             w()->rightStack->setCurrentWidget(w()->musicView);
             emit w()->musicView->writeTo(QStringLiteral("u-anna"));
             QCOMPARE(w()->rightStack->currentWidget(), w()->pane());
             QCOMPARE(w()->pane()->baseChatId, QStringLiteral("d-anna"));
             QCOMPARE(w()->chatList->selectedId, QStringLiteral("d-anna"));
         }},
        {"8 mini player composer shows the music section",
         [this] {
             emit w()->miniPlayer->openComposer(QStringLiteral("u-boris"));
             QCOMPARE(w()->rightStack->currentWidget(), w()->musicView);
         }},
        {"9+12 chat list opened makes the pane current and opens the chat",
         [this] {
             w()->rightStack->setCurrentWidget(w()->musicView);
             emit w()->chatList->opened(QStringLiteral("g-team"));
             QCOMPARE(w()->rightStack->currentWidget(), w()->pane());
             QCOMPARE(w()->pane()->baseChatId, QStringLiteral("g-team"));
         }},
        {"10 search text filters the chat list",
         [this] {
             // The spaces around the text are part of the test: the filter has to arrive trimmed.
             w()->search->setText(QStringLiteral("  Коман "));
             QCOMPARE(w()->chatList->filter, QStringLiteral("Коман"));
             w()->search->clear();
             QVERIFY(w()->chatList->filter.isEmpty());
         }},
        {"11 folder tab picks the folder",
         [this] {
             emit w()->folderBar->picked(QStringLiteral("f-work"));
             QCOMPARE(w()->chatList->folderId, QStringLiteral("f-work"));
             // The empty id takes the folder filter off. init does not reset it, so leaving it set
             // would narrow the list in later rows.
             emit w()->folderBar->picked(QString());
             QVERIFY(w()->chatList->folderId.isEmpty());
         }},
        {"13 Escape in the pane drops the list selection",
         [this] {
             w()->chatList->select(QStringLiteral("g-team"));
             emit w()->pane()->closedByEsc();
             QVERIFY(w()->chatList->selectedId.isEmpty());
         }},
        {"14 pane info shows the chat's profile",
         [this] {
             w()->pane()->open(QStringLiteral("g-team"));
             // The signal names no chat; the sheet has to take it from the pane, which is why
             // g-team is opened first.
             emit w()->pane()->infoAsked();
             auto *sheet = w()->findChild<ProfileWindow *>();
             QVERIFY(sheet);
             QCOMPARE(sheet->chatId, QStringLiteral("g-team"));
             QVERIFY(sheet->userId.isEmpty());
         }},
        {"15 pane profile shows the person",
         [this] {
             emit w()->pane()->profileAsked(QStringLiteral("u-boris"));
             auto *sheet = w()->findChild<ProfileWindow *>();
             QVERIFY(sheet);
             // When row 14 has run before, its sheet for g-team may still be around, so this also
             // checks that the sheet found is the one for the new person.
             QCOMPARE(sheet->userId, QStringLiteral("u-boris"));
             QVERIFY(sheet->chatId.isEmpty());
         }},
        {"16 found message opens its chat",
         [this] {
             emit w()->chatList->openedMessage(QStringLiteral("g-team"), QStringLiteral("m2"),
                                               QStringLiteral("2026-12-10T09:00:00Z"));
             QCOMPARE(w()->pane()->baseChatId, QStringLiteral("g-team"));
         }},
        {"17 found person clears the search and opens the direct chat",
         [this] {
             w()->search->setText(QStringLiteral("анна"));
             w()->rightStack->setCurrentWidget(w()->musicView);
             emit w()->chatList->openedUser(QStringLiteral("u-anna"));
             QVERIFY(w()->search->text().isEmpty());
             QCOMPARE(w()->rightStack->currentWidget(), w()->pane());
             QCOMPARE(w()->pane()->baseChatId, QStringLiteral("d-anna"));
         }},
        {"18 join asked prompts",
         [this] {
             DialogAnswerer answers;
             answers.press(QMessageBox::No);
             // Taken before the prompt, so that answering No can be checked as "no further join
             // request" whatever was sent earlier.
             int const joins = count("POST", QStringLiteral("/api/chats/*/join"));
             emit w()->chatList->joinAsked(QStringLiteral("g-club"), QStringLiteral("Клуб"), false);
             QCOMPARE(answers.seen().size(), 1);
             QCOMPARE(answers.seen().at(0).text, QStringLiteral("Вступить в группу «Клуб»?"));
             QCOMPARE(count("POST", QStringLiteral("/api/chats/*/join")), joins);
         }},
        {"19 music button twice goes there and back",
         [this] {
             emit w()->sideTop->musicAsked(QPoint());
             QCOMPARE(w()->rightStack->currentWidget(), w()->musicView);
             emit w()->sideTop->musicAsked(QPoint());
             QCOMPARE(w()->rightStack->currentWidget(), w()->pane());
         }},
        {"20 stories button toggles the bar and its setting",
         [this] {
             // The bar may start out either way, so the row compares with what it finds. The
             // second click restores both the bar and the saved setting.
             bool const shown = w()->storiesBar->isVisible();
             emit w()->sideTop->storiesAsked(QPoint());
             QCOMPARE(w()->storiesBar->isVisible(), !shown);
             QCOMPARE(QSettings().value(QStringLiteral("storiesOpen")).toBool(), !shown);
             emit w()->sideTop->storiesAsked(QPoint());
             QCOMPARE(w()->storiesBar->isVisible(), shown);
             QCOMPARE(QSettings().value(QStringLiteral("storiesOpen")).toBool(), shown);
         }},
        {"21 settings opened twice connects its requests once",
         [this] {
             emit w()->sideTop->settingsAsked();
             emit w()->sideTop->settingsAsked();
             QList<SettingsWindow *> const cards = w()->findChildren<SettingsWindow *>();
             QCOMPARE(cards.size(), 1);
             int const asked = count("GET", QStringLiteral("/api/users/@nobody"));
             emit cards.at(0)->openUser(QStringLiteral("nobody"));
             // The unknown name ends in a toast once the first answer is in;
             // a second connection would have asked in the same breath.
             QTRY_VERIFY_WITH_TIMEOUT(w()->toastLabel && w()->toastLabel->isVisible(), 10000);
             QCOMPARE(count("GET", QStringLiteral("/api/users/@nobody")), asked + 1);
             emit cards.at(0)->openUser(QStringLiteral("anna"));
             QCOMPARE(w()->pane()->baseChatId, QStringLiteral("d-anna"));
         }},
        {"22 menu button shows the main menu",
         [this] {
             DialogAnswerer answers;
             answers.cancel();
             emit w()->sideTop->menuAsked(w()->mapToGlobal(QPoint(20, 20)));
             QCOMPARE(answers.seen().size(), 1);
             QCOMPARE(answers.seen().at(0).kind, DialogAnswerer::Kind::Menu);
         }},
        {"23 theme change restyles the main page",
         [this] {
             // Emptied first, so the rule found below can only have been written by the theme
             // handler, with the current background colour.
             w()->mainPage->setStyleSheet(QString());
             emit Theme::get()->changed();
             QVERIFY(w()->mainPage->styleSheet().contains(QStringLiteral("#searchWrap { background: ")
                                                          + Theme::get()->background.name()));
         }},
        {"24 tray open brings the window back",
         [this] {
             w()->hide();
             QAction *open = trayAction(w(), QStringLiteral("Открыть Тарвело"));
             QVERIFY(open);
             open->trigger();
             QVERIFY(w()->isVisible());
         }},
        {"25 tray quit closes for good",
         [this] {
             QAction *quit = trayAction(w(), QStringLiteral("Выйти"));
             QVERIFY(quit);
             // Only the window is closed; the object lives on, and init clears the flag and shows
             // it again for the next row.
             quit->trigger();
             QVERIFY(w()->quitting);
             QVERIFY(!w()->isVisible());
         }},
        {"26 tray click and double click raise; other reasons do not",
         [this] {
             w()->hide();
             // Context is the request for the tray's menu, so the window must stay hidden. It is
             // hidden again before the double click, so each reason has to raise it alone.
             emit w()->ensureTray()->activated(QSystemTrayIcon::Context);
             QVERIFY(!w()->isVisible());
             emit w()->ensureTray()->activated(QSystemTrayIcon::Trigger);
             QVERIFY(w()->isVisible());
             w()->hide();
             emit w()->ensureTray()->activated(QSystemTrayIcon::DoubleClick);
             QVERIFY(w()->isVisible());
         }},
        {"27 balloon click opens its target",
         [this] {
             w()->notifyTarget = QStringLiteral("c-news");
             emit w()->ensureTray()->messageClicked();
             QCOMPARE(w()->pane()->baseChatId, QStringLiteral("c-news"));
         }},
        {"28 updater quit closes for good",
         [this] {
             emit Updater::get()->quitRequested();
             QVERIFY(w()->quitting);
             QVERIFY(!w()->isVisible());
         }},
        {"29 a required update opens the update card once",
         [this] {
             Updater *u = Updater::get();
             // With no required offer in place the same signal must open nothing, which shows that
             // the card below comes from the offer.
             emit u->changed();
             QVERIFY(!w()->findChild<UpdateWindow *>());
             u->state = Updater::Available;
             u->offer.required = true;
             emit u->changed();
             auto *card = w()->findChild<UpdateWindow *>();
             QVERIFY(card);
             // Deleted at once, so the search after the second signal can only find a newly opened
             // card.
             delete card;
             emit u->changed();
             QVERIFY(!w()->findChild<UpdateWindow *>());
             // The updater is shared by the whole process, so the made-up offer is taken back
             // here.
             u->state = Updater::Idle;
             u->offer = Updater::Offer();
         }},
        {"31 floating player body raises and shows the music",
         [this] {
             w()->hide();
             emit w()->floating->openAsked();
             QVERIFY(w()->isVisible());
             QCOMPARE(w()->rightStack->currentWidget(), w()->musicView);
         }},
        {"32 and 33 floating player follows the music, its close stops it",
         [this] {
             music::Player *player = music::Player::get();
             // The floating player shows while the main window is hidden and there is a song in
             // the queue. Both are arranged here, and the dismissed flag is cleared, before the
             // signal is sent.
             player->queue = {songWithId(QStringLiteral("s-1"))};
             player->index = 0;
             w()->hide();
             w()->floatingDismissed = false;
             emit player->changed();
             QVERIFY(w()->floating->isVisible());
             emit w()->floating->closeAsked();
             QVERIFY(player->queue.isEmpty());
             QVERIFY(w()->floatingDismissed);
             QVERIFY(!w()->floating->isVisible());
             player->queue = {songWithId(QStringLiteral("s-2"))};
             player->index = 0;
             emit player->changed();
             QVERIFY(!w()->floating->isVisible()); // dismissed until the window is shown again
             // The queue is emptied without a signal, so updateFloating() is called by hand once
             // the window is shown again.
             player->queue.clear();
             player->index = -1;
             w()->show();
             w()->updateFloating();
         }},
        {"34 chat list change updates the unread count",
         [this] {
             Chat *team = Store::get()->find(QStringLiteral("g-team"));
             QVERIFY(team);
             team->unreadCount = 4;
             emit Store::get()->chatsChanged();
             QCOMPARE(w()->windowTitle(), QStringLiteral("Тарвело (4)"));
             // init does not reset unread counts, so the row takes its 4 back and checks that the
             // title loses the figure.
             team->unreadCount = 0;
             emit Store::get()->chatsChanged();
             QCOMPARE(w()->windowTitle(), QStringLiteral("Тарвело"));
         }},
        {"35 incoming message notifies",
         [this] {
             // A copy, so the signal's argument does not point into the store's list while the
             // handlers run.
             Chat const team = *Store::get()->chat(QStringLiteral("g-team"));
             Message m;
             m.id = QStringLiteral("m-new");
             m.chatId = team.id;
             m.senderId = QStringLiteral("u-boris");
             m.content = QStringLiteral("Новая встреча");
             m.text = m.content;
             emit Store::get()->incoming(team, m);
             QTRY_COMPARE_WITH_TIMEOUT(recorder->balloons.size(), 1, 5000);
             QCOMPARE(recorder->balloons.at(0).target, QStringLiteral("g-team"));
         }},
        {"36 story comment notifies",
         [this] {
             QJsonObject const comment{{"storyId", "s-7"}, {"userId", "u-boris"}, {"displayName", "Борис"},
                                       {"text", "Класс"}};
             emit Hub::get()->event(QStringLiteral("StoryCommentAdded"), QJsonArray{QJsonObject{{"comment", comment}}});
             QTRY_COMPARE_WITH_TIMEOUT(recorder->balloons.size(), 1, 5000);
             // The target's prefix tells what a click should open: "storyc:" goes with the id of
             // the commented story, while the next row's "story:" goes with the author's id.
             QCOMPARE(recorder->balloons.at(0).target, QStringLiteral("storyc:s-7"));
         }},
        {"37 story notice notifies",
         [this] {
             QJsonObject const notice{{"authorId", "u-anna"}, {"name", "Анна"}, {"text", "Море"}};
             emit Hub::get()->event(QStringLiteral("StoryNotice"), QJsonArray{notice});
             QTRY_COMPARE_WITH_TIMEOUT(recorder->balloons.size(), 1, 5000);
             QCOMPARE(recorder->balloons.at(0).target, QStringLiteral("story:u-anna"));
         }},
        {"38 store problem shows a toast",
         [this] {
             emit Store::get()->problem(QStringLiteral("Не удалось отправить"));
             QVERIFY(w()->toastLabel && w()->toastLabel->isVisible());
             QCOMPARE(w()->toastLabel->text(), QStringLiteral("Не удалось отправить"));
         }},
        {"39 forced sign-out goes to the sign-in view",
         [this] {
             // The session is emptied before the signal, so the window's handler already finds
             // nobody signed in. init signs in again afterwards.
             Session::get()->clear(QStringLiteral("test"));
             emit Api::get()->signedOut();
             QCOMPARE(w()->pages->currentWidget(), w()->login());
         }},
        {"40 return pill goes back to the parked account",
         [this] {
             emit w()->login()->returnAsked(); // nothing parked: stays
             QCOMPARE(w()->pages->currentWidget(), w()->mainPage);
             w()->addAccount();
             QCOMPARE(w()->pages->currentWidget(), w()->login());
             emit w()->login()->returnAsked();
             QCOMPARE(w()->pages->currentWidget(), w()->mainPage);
             QVERIFY(MainWindow::signedIn());
         }},
        {"41 hub live reloads the chats and contact names",
         [this] {
             int const chats = count("GET", QStringLiteral("/api/chats"));
             int const names = count("GET", QStringLiteral("/api/users/contact-names"));
             // Goes offline first, so the second signal is a real change to live. Exactly one more
             // request of each kind is expected for the pair.
             emit Hub::get()->stateChanged(false);
             emit Hub::get()->stateChanged(true);
             QTRY_COMPARE_WITH_TIMEOUT(count("GET", QStringLiteral("/api/chats")), chats + 1, 10000);
             QTRY_COMPARE_WITH_TIMEOUT(count("GET", QStringLiteral("/api/users/contact-names")), names + 1, 10000);
         }},
    };
}

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// below for its slots to be found and run.
TARV_GUI_TEST_MAIN(TestHookWiring)
#include "test_hookwiring.moc"
