// The classes that stand in for subsystems not built yet: the names, member
// types and signal signatures their callers are written against, and the
// little each one does.
#include <QPainter>
#include <QSettings>
#include <QtTest>

#include <type_traits>

#include "calls/CallEngine.h"
#include "calls/CallWindow.h"
#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "calls/GroupCallWindow.h"
#include "calls/ScreenPicker.h"
#include "chat/ChatPane.h"
#include "manage/ManageChatDialog.h"
#include "manage/NewChatDialog.h"
#include "manage/ProfileWindow.h"
#include "music/FloatingPlayer.h"
#include "music/Music.h"
#include "music/MusicPlayerViews.h"
#include "music/MusicView.h"
#include "settings/SettingsWindow.h"
#include "stickers/EmojiPanel.h"
#include "stickers/ReactionEffects.h"
#include "stickers/SendEffects.h"
#include "stories/Stories.h"
#include "stories/StoriesBar.h"
#include "stories/StoryComposer.h"
#include "stories/StoryViewer.h"

#include <QPointer>
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "update/UpdateViews.h"
#include "update/Updater.h"

// Pins down the interface that callers of these classes rely on, first at build time and then by
// running it. Type checks and function pointers stop the build when a signal or operation changes
// its signature, and arrives() emits signals and compares what a connected lambda receives. The
// test slots then exercise the small behaviour behind those signatures: visibility, one instance
// per window, refusals without the call module, and empty states. Several slots work on shared
// objects reached through get(), so a slot that changes one puts back the state that later slots
// depend on.
static music::Song songWithId(const QString &id)
{
    music::Song s;
    s.id = id;
    return s;
}

namespace {

// Signals exactly as the callers connect to them.
template <typename T, typename S>
constexpr bool kSignal = std::is_same_v<T, S>;
// The whole pointer-to-member type is compared, so an added argument, or a QString taken by value
// instead of by const reference, fails the build. Taking the address without a cast also requires
// that the signal is not overloaded and is declared in the named class itself, not in a base.
static_assert(kSignal<decltype(&ChatPane::closedByEsc), void (ChatPane::*)()>);
static_assert(kSignal<decltype(&ChatPane::infoAsked), void (ChatPane::*)()>);
static_assert(kSignal<decltype(&ChatPane::profileAsked), void (ChatPane::*)(const QString &)>);
static_assert(kSignal<decltype(&EmojiPanel::reaction), void (EmojiPanel::*)(const QString &)>);
static_assert(kSignal<decltype(&ProfileWindow::openChat), void (ProfileWindow::*)(const QString &)>);
static_assert(
    kSignal<decltype(&ProfileWindow::goToMessage), void (ProfileWindow::*)(const QString &, const QString &)>);
static_assert(kSignal<decltype(&CallEngine::event), void (CallEngine::*)(const QString &, const QStringList &)>);
static_assert(kSignal<decltype(&CallEngine::frameReady), void (CallEngine::*)(const QString &)>);
static_assert(kSignal<decltype(&Calls::changed), void (Calls::*)()>);
static_assert(kSignal<decltype(&Calls::showAsked), void (Calls::*)()>);
static_assert(kSignal<decltype(&Calls::ended), void (Calls::*)()>);
static_assert(kSignal<decltype(&GroupCall::changed), void (GroupCall::*)()>);
static_assert(kSignal<decltype(&GroupCall::opened), void (GroupCall::*)()>);
static_assert(kSignal<decltype(&GroupCall::closed), void (GroupCall::*)()>);
static_assert(kSignal<decltype(&story::Feed::changed), void (story::Feed::*)()>);
static_assert(kSignal<decltype(&StoriesBar::openUser), void (StoriesBar::*)(const QString &)>);
static_assert(kSignal<decltype(&StoriesBar::compose), void (StoriesBar::*)()>);
static_assert(kSignal<decltype(&music::Player::changed), void (music::Player::*)()>);
static_assert(kSignal<decltype(&MusicView::closed), void (MusicView::*)()>);
static_assert(kSignal<decltype(&MusicView::writeTo), void (MusicView::*)(const QString &)>);
static_assert(kSignal<decltype(&MiniPlayer::openComposer), void (MiniPlayer::*)(const QString &)>);
static_assert(kSignal<decltype(&FloatingPlayer::openAsked), void (FloatingPlayer::*)()>);
static_assert(kSignal<decltype(&FloatingPlayer::closeAsked), void (FloatingPlayer::*)()>);
static_assert(kSignal<decltype(&SettingsWindow::signOut), void (SettingsWindow::*)()>);
static_assert(kSignal<decltype(&SettingsWindow::switchAccount), void (SettingsWindow::*)(const QString &)>);
static_assert(kSignal<decltype(&SettingsWindow::addAccount), void (SettingsWindow::*)()>);
static_assert(kSignal<decltype(&SettingsWindow::openUser), void (SettingsWindow::*)(const QString &)>);
static_assert(kSignal<decltype(&Updater::changed), void (Updater::*)()>);
static_assert(kSignal<decltype(&Updater::upToDate), void (Updater::*)()>);
static_assert(kSignal<decltype(&Updater::quitRequested), void (Updater::*)()>);

// Operations as the callers call them: a changed signature stops the build here.
[[maybe_unused]] void (ChatPane::*const kOpen)(const QString &) = &ChatPane::open;
// Only the initialisation matters; the pointers are not called. Default arguments are not part of
// a function's type, so each parameter has to be spelled out even where callers may leave some
// off.
[[maybe_unused]] void (ChatPane::*const kOpenAt)(const QString &, const QString &) = &ChatPane::openAt;
[[maybe_unused]] void (EmojiPanel::*const kPopupReaction)(const QPoint &) = &EmojiPanel::popupReaction;
// A plain function pointer rather than a pointer to member: callers need no object for this one,
// nor for the static functions below.
[[maybe_unused]] void (*const kScatter)(QWidget *, const QString &, const QImage &, const QPoint &) = &sendfx::scatter;
[[maybe_unused]] void (ReactionEffects::*const kStart)(
    const QString &, const QString &, const QString &, bool, bool, const QPointF &)
    = &ReactionEffects::start;
// The trailing const is part of the type. If chipScale lost it, this line would stop compiling, as
// would callers holding a const object.
[[maybe_unused]] std::optional<double> (ReactionEffects::*const kChipScale)(
    const QString &) const = &ReactionEffects::chipScale;
[[maybe_unused]] bool (ReactionEffects::*const kRunning)(const QString &) const = &ReactionEffects::running;
[[maybe_unused]] void (ReactionEffects::*const kMove)(const QString &, const QPointF &) = &ReactionEffects::move;
[[maybe_unused]] void (ReactionEffects::*const kDraw)(QPainter &) = &ReactionEffects::draw;
// A constructor has no address to take, so its parameter is checked through the type trait
// instead.
static_assert(std::is_constructible_v<ReactionEffects, QWidget *>);
[[maybe_unused]] ProfileWindow *(*const kShowUser)(QWidget *, const QString &) = &ProfileWindow::showUser;
[[maybe_unused]] ProfileWindow *(*const kShowChat)(QWidget *, const QString &) = &ProfileWindow::showChat;
[[maybe_unused]] void (*const kSnapshot)(QWidget *, const QString &, const QString &, int)
    = &ManageChatDialog::snapshot;
[[maybe_unused]] bool (CallEngine::*const kEngineStart)(bool, int, const QList<QString> &) = &CallEngine::start;
// Returns the same list type that CallEngine::start takes as its third parameter, so callers can
// pass the result straight on, as callModuleMissing does.
[[maybe_unused]] QList<QString> (*const kServers)() = &CallEngine::p2pServers;
[[maybe_unused]] bool (GroupCall::*const kGroupStart)(const QString &, const QString &, GroupCall::Mode)
    = &GroupCall::start;
[[maybe_unused]] void (*const kAsk)(QWidget *, std::function<void(bool, qint64)>) = &ScreenPicker::ask;
[[maybe_unused]] StoryViewer *(*const kViewerOpen)(
    QWidget *, const QList<story::StoryUser> &, const QString &, bool, const QString &, bool)
    = &StoryViewer::open;
[[maybe_unused]] void (*const kOpenOwn)(QWidget *, const QString &, bool) = &StoryViewer::openOwn;
[[maybe_unused]] StoryComposer *(*const kOpenWith)(QWidget *, const QStringList &) = &StoryComposer::openWith;
[[maybe_unused]] SettingsWindow *(*const kSettingsOpen)(QWidget *) = &SettingsWindow::open;
[[maybe_unused]] UpdateWindow *(*const kUpdateOpen)(QWidget *) = &UpdateWindow::open;
[[maybe_unused]] void (*const kCheckNow)(QWidget *) = &UpdateWindow::checkNow;
[[maybe_unused]] void (Updater::*const kCheck)(bool) = &Updater::check;

// Connects a lambda whose parameters are spelled out by the caller (Want),
// as a caller of the real class would write it, emits the signal with the
// given values and tells whether they arrived unchanged.
template <typename... Want, typename Obj, typename Signal>
bool arrives(Obj *object, Signal signal, std::decay_t<Want>... values)
{
    int calls = 0;
    bool same = false;
    // Copies of the values, made before the emission, so the comparison does not depend on what a
    // slot does to the originals. For a signal without arguments both tuples are empty and equal,
    // and only the call count decides.
    const auto expected = std::make_tuple(values...);
    // The object is also the connection's context. It lives in the emitting thread, so the lambda
    // runs directly inside the emission and its results are ready on the next line.
    QMetaObject::Connection const c = QObject::connect(object, signal, object, [&](Want... got) {
        ++calls;
        // References are decayed to values first, so contents are compared, not addresses.
        same = std::make_tuple(std::decay_t<Want>(got)...) == expected;
    });
    (object->*signal)(values...);
    // The lambda refers to locals of this function, while objects from get() live on and emit
    // again in later tests. Without this the next emission would write to variables that are gone.
    QObject::disconnect(c);
    // Exactly one delivery is required: zero means the signal never reached the lambda, two means
    // something emitted it again. The flag alone would only describe the last delivery.
    return calls == 1 && same;
}

} // namespace

class StandIns : public QObject {
    Q_OBJECT

private slots:
    // The settings card is built and asks for the own profile when it
    // opens: the request goes to a closed loopback port, never elsewhere.
    void initTestCase() { qputenv("TARV_API_BASE", "http://127.0.0.1:9"); }

    void signalsCarryTheirArguments()
    {
        using S = const QString &;
        using L = const QStringList &;
        // Parent of the widgets created with new below, so they are deleted with it when the test
        // returns.
        QWidget window;
        // Non-ASCII letters and a slash, so a conversion that loses or escapes characters on the
        // way would show up as a mismatch.
        const QString id = QStringLiteral("u-анна/1");
        auto *pane = new ChatPane(&window);
        QVERIFY(arrives<>(pane, &ChatPane::closedByEsc));
        QVERIFY(arrives<>(pane, &ChatPane::infoAsked));
        QVERIFY(arrives<S>(pane, &ChatPane::profileAsked, id));
        QVERIFY(arrives<S>(new EmojiPanel(&window), &EmojiPanel::reaction, QStringLiteral("![e](https://x/y.webp)")));
        ProfileWindow *sheet = ProfileWindow::showUser(&window, id);
        QVERIFY(arrives<S>(sheet, &ProfileWindow::openChat, id));
        // The parentheses around arrives<S, S> keep the comma between its template arguments from
        // splitting the QVERIFY macro's argument.
        QVERIFY((arrives<S, S>)(sheet, &ProfileWindow::goToMessage, QStringLiteral("c-1"), QStringLiteral("m-2")));
        QVERIFY((arrives<S, L>)(CallEngine::get(), &CallEngine::event, QStringLiteral("state"),
            QStringList{QStringLiteral("0"), QStringLiteral("connected")}));
        QVERIFY(arrives<S>(CallEngine::get(), &CallEngine::frameReady, QStringLiteral("local")));
        QVERIFY(arrives<>(Calls::get(), &Calls::changed));
        QVERIFY(arrives<>(Calls::get(), &Calls::showAsked));
        QVERIFY(arrives<>(Calls::get(), &Calls::ended));
        QVERIFY(arrives<>(GroupCall::get(), &GroupCall::changed));
        QVERIFY(arrives<>(GroupCall::get(), &GroupCall::opened));
        QVERIFY(arrives<>(GroupCall::get(), &GroupCall::closed));
        QVERIFY(arrives<>(story::Feed::get(), &story::Feed::changed));
        auto *stories = new StoriesBar(&window);
        QVERIFY(arrives<S>(stories, &StoriesBar::openUser, id));
        QVERIFY(arrives<>(stories, &StoriesBar::compose));
        QVERIFY(arrives<>(music::Player::get(), &music::Player::changed));
        auto *music = new MusicView(&window);
        QVERIFY(arrives<S>(music, &MusicView::writeTo, id));
        QVERIFY(arrives<>(music, &MusicView::closed));
        QVERIFY(arrives<S>(new MiniPlayer(&window), &MiniPlayer::openComposer, id));
        FloatingPlayer floating;
        QVERIFY(arrives<>(&floating, &FloatingPlayer::openAsked));
        QVERIFY(arrives<>(&floating, &FloatingPlayer::closeAsked));
        SettingsWindow *card = SettingsWindow::open(&window);
        QVERIFY(arrives<>(card, &SettingsWindow::signOut));
        QVERIFY(arrives<S>(card, &SettingsWindow::switchAccount, id));
        QVERIFY(arrives<>(card, &SettingsWindow::addAccount));
        QVERIFY(arrives<S>(card, &SettingsWindow::openUser, QStringLiteral("boris")));
        QVERIFY(arrives<>(Updater::get(), &Updater::changed));
        QVERIFY(arrives<>(Updater::get(), &Updater::upToDate));
        QVERIFY(arrives<>(Updater::get(), &Updater::quitRequested));
    }

    // Stand-in widgets never cover the window with something empty: they
    // stay hidden when the window shows, except the pane and the music page
    // that the window lays out itself.
    void hiddenUntilBuilt()
    {
        QWidget window;
        window.resize(800, 600);
        auto *pane = new ChatPane(&window);
        auto *bar = new StoriesBar(&window);
        auto *mini = new MiniPlayer(&window);
        auto *update = new UpdateBar(&window);
        // Shown only after the children exist. Qt shows existing children together with their
        // parent unless they were explicitly hidden, whereas a child added to an already visible
        // window stays hidden anyway, and the negative checks below would then prove nothing.
        window.show();
        QVERIFY(pane->isVisible());
        // The stories bar is no stand-in any more: it shows with the window.
        QVERIFY(bar->isVisible());
        QVERIFY(!mini->isVisible());
        QVERIFY(!update->isVisible());
        // The settings card is no stand-in any more: it shows itself.
        QVERIFY(SettingsWindow::open(&window)->isVisible());
        // Nor is the profile sheet.
        QVERIFY(ProfileWindow::showChat(pane, QStringLiteral("c-1"))->isVisible());
        // Nor is the update card; the update bar stays hidden with no offer.
        QVERIFY(UpdateWindow::open(pane)->isVisible());
        FloatingPlayer floating;
        QVERIFY(floating.isWindow());
        // Placing the player must only position it; the check after this fails if place() also
        // shows it.
        floating.place();
        QVERIFY(!floating.isVisible());
    }

    void chatPaneKeepsWhatItShows()
    {
        QWidget window;
        // On the stack and declared after its parent, so it is destroyed first and removes itself
        // from the window, which therefore does not delete it a second time.
        ChatPane pane(&window);
        QVERIFY(pane.baseChatId.isEmpty() && pane.openChatId.isEmpty());
        // Opening at a message sets both ids to the chat, and the message id ends up in neither.
        pane.openAt(QStringLiteral("c-group"), QStringLiteral("m7"));
        QCOMPARE(pane.baseChatId, QStringLiteral("c-group"));
        QCOMPARE(pane.openChatId, QStringLiteral("c-group"));
        // An empty id is the way to close the chat: both ids become empty again.
        pane.open(QString());
        QVERIFY(pane.baseChatId.isEmpty() && pane.openChatId.isEmpty());
    }

    // One sheet, card, viewer and composer per window, found again from any
    // widget inside it.
    void onePerWindow()
    {
        QWidget window;
        auto *inner = new QWidget(&window);
        ProfileWindow *a = ProfileWindow::showUser(inner, QStringLiteral("u-boris"));
        QVERIFY(a);
        // The call was given inner, yet the sheet belongs to the top-level window. That is what
        // lets a later call from another widget of the same window find it.
        QCOMPARE(a->parentWidget(), &window);
        QCOMPARE(a->userId, QStringLiteral("u-boris"));
        // The existing sheet is reused and switched from a user to a chat. The user id has to be
        // cleared with it, or the sheet would describe both at once.
        ProfileWindow *b = ProfileWindow::showChat(&window, QStringLiteral("c-group"));
        QCOMPARE(b, a);
        QCOMPARE(b->chatId, QStringLiteral("c-group"));
        QVERIFY(b->userId.isEmpty());

        QCOMPARE(SettingsWindow::open(inner), SettingsWindow::open(&window));

        story::StoryUser u;
        u.userId = QStringLiteral("u-vera");
        // Two stories, so that opening at s1 below tells a start at the requested story from a
        // start at the first one.
        for (const char *id : {"s0", "s1"}) {
            story::Story s;
            s.id = QString::fromLatin1(id);
            s.userId = u.userId;
            s.mediaUrl = QStringLiteral("/media/%1.jpg").arg(s.id);
            u.stories.append(s);
        }
        // QPointer turns null when the viewer is deleted, which is how the checks below see that
        // it has gone.
        QPointer<StoryViewer> v
            = StoryViewer::open(inner, {u}, QStringLiteral("u-vera"), true, QStringLiteral("s1"), true);
        QVERIFY(v);
        QCOMPARE(v->parentWidget(), &window);
        QCOMPARE(v->users.size(), 1);
        QVERIFY(v->current());
        QCOMPARE(v->current()->id, QStringLiteral("s1"));
        // A new run replaces the one open; with no users it closes at once.
        QPointer<StoryViewer> empty = StoryViewer::open(&window, {}, QStringLiteral("u-x"), true, QString(), false);
        // The viewer without users must still exist when open() returns; its closing comes later,
        // through the event loop.
        QVERIFY(empty && empty != v);
        // Waits for two deletions: the viewer that was replaced and the one that had nothing to
        // show.
        QTRY_VERIFY(!v && !empty);

        QPointer<StoryComposer> c
            = StoryComposer::openWith(inner, {QStringLiteral("/tmp/a.jpg"), QStringLiteral("/tmp/b.mp4")});
        QCOMPARE(c->parentWidget(), &window);
        QCOMPARE(c->frames.size(), 2);
        // Closing has to delete the composer, not just hide it; the wait that follows ends only
        // when the pointer turns null.
        c->close();
        QTRY_VERIFY(!c);

        // Without a widget there is no window to attach to, so both functions return null rather
        // than create a parentless one.
        QVERIFY(!ProfileWindow::showUser(nullptr, QStringLiteral("u")));
        QVERIFY(!SettingsWindow::open(nullptr));
    }

    void callModuleMissing()
    {
        CallEngine *engine = CallEngine::get();
        QCOMPARE(CallEngine::get(), engine);
        QVERIFY(!engine->available());
        // The text is compared exactly because it reaches the user: groupCallRefuses expects the
        // same string as the group call's hint.
        QCOMPARE(engine->lastError, QStringLiteral("Нет модуля звонков (tarvcall.dll)"));
        // The arguments are valid ones, so the refusal comes from the module and not from the
        // input.
        QVERIFY(!engine->start(true, 1, CallEngine::p2pServers()));
        QVERIFY(!engine->running);
        QVERIFY(!engine->camera(true, QString()));
        QVERIFY(!engine->screen(true, 10, 2000));
        QVERIFY(engine->devices().isEmpty());
        QVERIFY(engine->frame(QStringLiteral("local")).isNull());
        // Neither call returns anything to check. They must simply be harmless while no call runs
        // and leave running false.
        engine->createOffer(0);
        engine->stop();
        QVERIFY(!engine->running);
    }

    void callPreview_data()
    {
        QTest::addColumn<QString>("state");
        // The enum travels as an int, which QTest can store without the enum being registered as a
        // metatype; callPreview casts the state back the same way.
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("outgoing");
        QTest::newRow("ringing") << "ringing" << int(Calls::Ringing) << false;
        QTest::newRow("talking") << "talking" << int(Calls::Talking) << true;
        // Both this text and the empty one lead to Calling. Of these four rows only ringing counts
        // as an incoming call, with outgoing false.
        QTest::newRow("other") << "calling" << int(Calls::Calling) << true;
        QTest::newRow("empty") << "" << int(Calls::Calling) << true;
    }

    void callPreview()
    {
        QFETCH(QString, state);
        QFETCH(int, expected);
        QFETCH(bool, outgoing);
        CallWindow::install();
        Calls *calls = Calls::get();
        QStringList order;
        // Both lambdas append to one list, which records the order between the two signals; two
        // separate spies would only give counts.
        QMetaObject::Connection const c1 = connect(calls, &Calls::changed, this, [&] { order << "changed"; });
        QMetaObject::Connection const c2 = connect(calls, &Calls::showAsked, this, [&] { order << "show"; });
        calls->preview(state, QStringLiteral("Борис"), QStringLiteral("/media/b.png"));
        // Disconnected before the comparisons, because a failing QCOMPARE returns at once and
        // would leave lambdas referring to a list that no longer exists.
        disconnect(c1);
        disconnect(c2);
        // Listeners asked to show the call must find its new state already announced, so changed
        // comes first.
        QCOMPARE(order, (QStringList{"changed", "show"}));
        QCOMPARE(int(calls->state), expected);
        QCOMPARE(calls->outgoing, outgoing);
        QCOMPARE(calls->name, QStringLiteral("Борис"));
        QCOMPARE(calls->avatar, QStringLiteral("/media/b.png"));
        // Calls is shared between tests, and a state other than Idle would look like a running
        // call to the next one.
        calls->state = Calls::Idle;
    }

    // Without the module a group call refuses, with the module's reason as
    // its hint and no signal; during a one-to-one call it refuses silently.
    void groupCallRefuses()
    {
        GroupCallWindow::install();
        GroupCall *group = GroupCall::get();
        QSignalSpy changed(group, &GroupCall::changed);
        QSignalSpy opened(group, &GroupCall::opened);
        // Cleared first, so that an empty hint after the first refusal shows that this refusal
        // wrote none.
        group->hintText.clear();
        // Puts Calls into Talking, the one-to-one call that makes the start below refuse silently.
        Calls::get()->preview(QStringLiteral("talking"), QStringLiteral("Вера"), QString());
        QVERIFY(!group->start(QStringLiteral("c-group"), QStringLiteral("Дача"), GroupCall::Call));
        QVERIFY(group->hintText.isEmpty());
        // Back to Idle, so that the second start gets past the one-to-one check and fails on the
        // module instead.
        Calls::get()->state = Calls::Idle;
        QVERIFY(!group->start(QStringLiteral("c-group"), QStringLiteral("Дача"), GroupCall::Mode(0)));
        QCOMPARE(group->hintText, CallEngine::get()->lastError);
        QVERIFY(!group->active);
        QVERIFY(group->tiles().isEmpty());
        // Leaving when no call is active must emit nothing either, which is why the signal counts
        // are compared only after it.
        group->leave();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(opened.count(), 0);

        bool picked = false;
        QWidget window;
        ScreenPicker::ask(&window, [&](bool, qint64) { picked = true; });
        // Gives a queued callback the chance to run, so the check catches a late answer as well as
        // an immediate one.
        QCoreApplication::processEvents();
        QVERIFY(!picked);
    }

    void notificationsOn()
    {
        // Three cases in turn: no stored value, which counts as on, then a stored false and a
        // stored true. The key is removed again at the end so that no setting stays behind.
        QSettings().remove(QStringLiteral("notify"));
        QVERIFY(SettingsWindow::notificationsOn());
        QSettings().setValue(QStringLiteral("notify"), false);
        QVERIFY(!SettingsWindow::notificationsOn());
        QSettings().setValue(QStringLiteral("notify"), true);
        QVERIFY(SettingsWindow::notificationsOn());
        QSettings().remove(QStringLiteral("notify"));
    }

    void musicStopEmptiesQueue()
    {
        music::Player *player = music::Player::get();
        // The queue and index are filled in directly, without starting playback, so playing() must
        // be false even though a song is selected.
        player->queue = {songWithId(QStringLiteral("s1")), songWithId(QStringLiteral("s2"))};
        player->index = 1;
        QVERIFY(!player->playing());
        // Created after the queue is filled, so the single changed counted below belongs to
        // stop().
        QSignalSpy changed(player, &music::Player::changed);
        player->stop();
        QCOMPARE(changed.count(), 1);
        QVERIFY(player->queue.isEmpty());
        // With an empty queue no position is valid, and -1 stands for no song; 0 would point past
        // the end.
        QCOMPARE(player->index, -1);
    }

    void storiesFeed()
    {
        story::Feed *feed = story::Feed::get();
        QSignalSpy changed(feed, &story::Feed::changed);
        // The feed is empty until it loads (tests/stories load it from the
        // test service; here no service runs).
        QVERIFY(feed->users.isEmpty());
        QCOMPARE(changed.count(), 0);
        story::StoryUser u;
        u.userId = QStringLiteral("u-vera");
        feed->users = {u};
        // Addresses are compared: user() hands out a pointer into the feed's own list, not a copy.
        // Such a pointer must not be kept across a change to users.
        QCOMPARE(feed->user(QStringLiteral("u-vera")), &feed->users[0]);
        QVERIFY(!feed->user(QStringLiteral("u-none")));
        // The feed is shared, so the made-up user is taken out again.
        feed->users.clear();
        // Has no result to check; with neither a window nor a story it only has to return.
        StoryViewer::openOwn(nullptr, QString(), false);
    }

    // The new group dialog runs modally; cancelled, exec() does not accept
    // and no chat id is held.
    void newChatDialogCancelled_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("group") << int(NewChatDialog::Group) << "Новая группа";
        QTest::newRow("channel") << int(NewChatDialog::Channel) << "Новый канал";
    }

    void newChatDialogCancelled()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QWidget window;
        DialogAnswerer answers;
        // Arranged before exec(), which blocks in its own event loop until the dialog is closed; a
        // press arranged afterwards would come too late.
        answers.press(QStringLiteral("Отмена"));
        NewChatDialog dialog(NewChatDialog::Kind(kind), &window);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(dialog.createdId.isEmpty());
        // One dialog seen means that cancelling closed it without a further question.
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, title);
        QVERIFY(answers.errors().isEmpty());
        const QString picture = QDir::temp().filePath(QStringLiteral("tarv-standin-manage.png"));
        // A picture left by an earlier run would make the final check fail for the wrong reason.
        QFile::remove(picture);
        ManageChatDialog::snapshot(&window, QStringLiteral("c-group"), picture, 2);
        QVERIFY(!QFile::exists(picture));
    }
};

TARV_GUI_TEST_MAIN(StandIns)
#include "test_standins.moc"

