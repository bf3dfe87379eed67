// The music section against the test service: what showHome, the tabs, the
// search and composer pages ask for and which replies count; liking and
// playing from a row; links; where everything sits at two widths and when
// scrolled; the counted words and play counts; what a row shows; an account
// switch; and screenshots of both faces in both themes.

#include <QtTest>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScrollBar>

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "music/Music.h"
#include "music/MusicView.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/PaintCounter.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "../messageview/PaintLog.h"

namespace {

// Signed-in user of every test. The sign-in and the seeded data both use this id, so t4, the one
// track it composed, counts as the user's own.
const QString kMe = QStringLiteral("u-me");
const QString kComposer = QStringLiteral("u-comp");

// Builds one track as the service stores it. The play count decides its place under "popular" and
// the creation time its place under "new". The composer's name follows from the id: kMe gives "Я
// Сам", any other id gives "Лира".
QJsonObject track(const QString &id, const QString &title, double plays, const QString &createdAt,
    const QString &composer = kComposer)
{
    return QJsonObject{{"id", id}, {"title", title}, {"genre", "Инди"}, {"plays", plays}, {"likes", 1},
        {"durationMs", 185000}, {"createdAt", createdAt}, {"composerId", composer},
        {"composerName", composer == kMe ? "Я Сам" : "Лира"}, {"audioUrl", "/media/music/" + id + ".m4a"}};
}

// Seed for each test. The two orders differ on purpose, so a list tells which tab it came from: by
// plays it is t2 (5000), t1 (900), t3 (30), t4 (7); by date it is t4 (April), t2 (March), t3
// (February), t1 (January).
QJsonObject world()
{
    QJsonObject tracks;
    tracks.insert("t1", track("t1", "Первый", 900, "2026-01-01T00:00:00Z"));
    tracks.insert("t2", track("t2", "Второй", 5000, "2026-03-01T00:00:00Z"));
    tracks.insert("t3", track("t3", "Третий", 30, "2026-02-01T00:00:00Z"));
    tracks.insert("t4", track("t4", "Свой", 7, "2026-04-01T00:00:00Z", kMe));
    // Only kComposer gets a composer record below. kMe has a user entry alone, so its page has to
    // take its name from there. The one seeded like is t3, and every track starts with a like
    // count of 1.
    return QJsonObject{{"users", QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я Сам"}},
                                     QJsonObject{{"id", kComposer}, {"displayName", "Лира"}}}},
        {"chats", QJsonArray{}}, {"messages", QJsonArray{}}, {"musicTracks", tracks},
        {"musicLikes", QJsonObject{{kMe, QJsonArray{"t3"}}}},
        {"musicMe", QJsonObject{{kMe, QJsonObject{{"isComposer", false}}}}},
        {"musicComposers",
            QJsonObject{{kComposer,
                QJsonObject{{"name", "Лира"}, {"about", "Пишу песни о море."}, {"links", "www.x.org http://y.ru/a"}}}}}};
}

// Reduces a list to its ids in order, so that one comparison checks both membership and sorting.
QStringList ids(const QList<music::Song> &list)
{
    QStringList out;
    for (const music::Song &s : list)
        out << s.id;
    return out;
}

// Types the text key by key; QTest::keyClicks takes ASCII only.
void type(QWidget *w, const QString &text)
{
    // Goes by code point, not by QChar, so a character outside the basic plane arrives as one key
    // event with both surrogates. The key code is unknown and the event's text carries the
    // character.
    for (const char32_t c : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
}

// Adds up the songs of all tabs. A tab whose entry exists but holds an empty list counts as
// nothing, so zero means no songs are left, not that the hash has no keys.
qsizetype songCount(const QHash<int, QList<music::Song>> &lists)
{
    qsizetype n = 0;
    for (const auto &l : lists)
        n += l.size();
    return n;
}

QJsonObject expected()
{
    // Read from the source tree, so the working directory does not matter. A file that cannot be
    // opened gives an empty object; the callers check the number of rows, otherwise a missing file
    // would pass with nothing tested.
    QFile f(QStringLiteral(TARV_SOURCE_DIR "/tests/music/data/musicview_expected.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

// One object runs all the slots, and a slot named with _data supplies the rows for the slot of the
// same name. The tests drive the view with real key and mouse events, then read its fields
// directly, and sometimes plant lists in them to reach a state without requests. What the view
// asked for is read from the service's log. Account, player, theme and engine are shared by the
// whole process, so init() has to put them back before each test.
class MusicViewTest : public QObject {
    Q_OBJECT

    TestService service;
    // Declared before the view, so the view is destroyed first. MediaEngine is given a plain
    // pointer to this member, which therefore has to last as long as the test object.
    ScriptedEngine engine;
    std::unique_ptr<MusicView> view;

    // Logged GET requests matching the pattern, counted since the last clearLog(). Tests clear the
    // log just before the action they measure.
    QList<TestService::Request> gets(const QString &pattern) const { return service.requests("GET", pattern); }

    // Paints now and answers the hit of that kind (and row or tab).
    std::optional<MusicView::Hit> hit(const QString &kind, int index = -1)
    {
        // The hits are made while painting, so this must be a synchronous repaint(). A queued
        // update() would leave rectangles from the state before.
        view->viewport()->repaint();
        for (const MusicView::Hit &h : std::as_const(view->hits)) {
            // A negative index accepts any, so hit("like") gives the first heart painted. An index
            // given for a row or a tab has to match exactly.
            if (h.kind == kind && (index < 0 || h.index == index))
                return h;
        }
        return std::nullopt;
    }

    // A click in the middle of the hit, in viewport coordinates.
    bool click(const QString &kind, int index = -1, Qt::MouseButton button = Qt::LeftButton)
    {
        // Repaints through hit() first, so the click aims at the present layout. A hit that is not
        // on screen gives false and no event is sent.
        const auto h = hit(kind, index);
        if (!h)
            return false;
        // Hits are kept in content coordinates and the mouse event needs viewport ones. With the
        // page scrolled by 100, a hit centred at y 129 is clicked at y 29.
        const QPointF at = h->rect.center() - QPointF(0, view->verticalScrollBar()->value());
        QTest::mouseClick(view->viewport(), button, Qt::NoModifier, at.toPoint());
        return true;
    }

    // Replaces the view, for tests that need another size or changed data from the start. The
    // window must be exposed before painting and clicking mean anything. A failed check returns
    // from this helper only; the calling test runs on with the failure recorded.
    void fresh(int width = 1000, int height = 800)
    {
        view = std::make_unique<MusicView>(nullptr);
        view->resize(width, height);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // The home face with its account and first tab answered.
    void home()
    {
        // Cleared first, so the log afterwards holds the requests of showHome() and whatever the
        // test does next. Both answers are awaited because the account decides where the list
        // starts: a click aimed before it arrived could miss its row.
        service.clearLog();
        view->showHome();
        QTRY_VERIFY(music::Account::get()->me.loaded);
        QTRY_VERIFY(view->loaded.value(MusicView::Popular));
    }

private slots:
    void initTestCase()
    {
        // Installed before any view or playback exists, so that what the tests play goes to the
        // scripted engine and its players can be inspected.
        MediaEngine::install(&engine);
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
    }

    void init()
    {
        // Faults and held requests of the test before must be gone before new data is seeded. The
        // account and the player are reset after that, as they outlive the view and would bring
        // likes, a queue or an index along.
        service.clearFaults();
        service.seed(world());
        music::Account::get()->reset();
        music::Player::get()->stop();
        Theme::get()->setMode(QStringLiteral("dark"));
        // Built after the resets, so the view starts from the seeded world. The log is cleared
        // last, so nothing asked during the setup counts in a test.
        fresh();
        service.clearLog();
    }

    void cleanup()
    {
        // Order matters: held replies are let go first so that settling can finish, and the view
        // is destroyed only after that, so no late reply of this test runs into the next one.
        service.release();
        ServiceLogin::settle();
        view.reset();
    }

    void showHomeAsksAccountAndPopular()
    {
        // Relies on init() clearing the log after the view was made: from there until showHome()
        // not one music request may be logged.
        QVERIFY(gets("/api/music/**").isEmpty()); // made, nothing asked
        view->showHome();
        QTRY_COMPARE(gets("/api/music/me").size(), 1);
        QTRY_COMPARE(gets("/api/music/feed").size(), 1);
        // The query is compared as raw bytes, so the order of the parameters counts too.
        QCOMPARE(gets("/api/music/feed").first().query, QByteArray("sort=popular&take=40"));
        QTRY_COMPARE(ids(view->shown()), QStringList({"t2", "t1", "t3", "t4"}));
    }

    void tabRepliesLandUnderTheirOwnTab()
    {
        // No count is given, so every feed request is held until it is released. That lets the
        // test choose the order of the answers.
        service.hold("GET", "/api/music/feed");
        view->showHome();
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(click("tab", MusicView::New));
        QCOMPARE(view->tab, MusicView::New);
        // Both requests have to be waiting at the service before one is released; otherwise the
        // answers could come in the order they were asked for.
        QTRY_COMPARE(service.held(), 2);
        QCOMPARE(gets("/api/music/feed").last().query, QByteArray("sort=new&take=40"));
        // The newer tab is answered first, then the one asked before.
        QVERIFY(service.releaseLast("/api/music/feed"));
        QTRY_VERIFY(view->loaded.value(MusicView::New));
        // The answer to the newer request may mark only its own tab. A view that filed replies
        // under the tab selected or asked for first would fail here.
        QVERIFY(!view->loaded.value(MusicView::Popular));
        service.release();
        QTRY_VERIFY(view->loaded.value(MusicView::Popular));
        QCOMPARE(ids(view->lists.value(MusicView::New)), QStringList({"t4", "t2", "t3", "t1"}));
        QCOMPARE(ids(view->lists.value(MusicView::Popular)), QStringList({"t2", "t1", "t3", "t4"}));
        // The popular reply came last, yet the selected tab decides what is shown, not the latest
        // answer.
        QCOMPARE(ids(view->shown()), ids(view->lists.value(MusicView::New)));
    }

    void searchWaitsForAPauseAndEncodesTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        // Each row of the data file pairs a text with its expected encoding, and the encoding
        // names the test row. The check below makes an empty or unreadable file fail.
        const QJsonArray rows = expected().value("quote").toArray();
        QVERIFY(!rows.isEmpty());
        for (const QJsonValue &v : rows) {
            const QJsonObject o = v.toObject();
            QTest::newRow(qPrintable(o.value("encoded").toString()))
                << o.value("text").toString() << o.value("encoded").toString();
        }
    }

    void searchWaitsForAPauseAndEncodesTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        home();
        // Spaces round the text, typed in well under 300 ms per key.
        type(view->searchEdit, QStringLiteral("  ") + text + QStringLiteral(" "));
        QTRY_COMPARE(gets("/api/music/search").size(), 1);
        // Compared undecoded, so this checks the escaping itself. The spaces typed round the text
        // must be missing here and in the stored query.
        QCOMPARE(gets("/api/music/search").first().query, "q=" + encoded.toLatin1());
        QCOMPARE(view->query, text);
        // The first wait ends as soon as one request is there. Only after settling does the second
        // count prove that no other key sent one of its own.
        ServiceLogin::settle();
        QCOMPARE(gets("/api/music/search").size(), 1);
    }

    void fiveQuickKeysMakeOneSearch()
    {
        home();
        // Four keys and then one more, with no wait between the calls. Each key has to restart the
        // pause, so the only search sent is for "Второ", which finds t2.
        type(view->searchEdit, QStringLiteral("Втор"));
        type(view->searchEdit, QStringLiteral("о"));
        QTRY_COMPARE(ids(view->results), QStringList({"t2"}));
        QCOMPARE(gets("/api/music/search").size(), 1);
        QCOMPARE(view->debounce->interval(), 300);
    }

    void clearingSendsNothingAndShowsTheTab()
    {
        home();
        type(view->searchEdit, QStringLiteral("Перв"));
        QTRY_COMPARE(ids(view->shown()), QStringList({"t1"}));
        // The search for "Перв" was logged already. Clearing here makes the last check of this
        // test count only what emptying the field sends.
        service.clearLog();
        view->searchEdit->clear();
        // Awaited rather than checked at once, as the query may follow the field with a delay.
        // Then the results are dropped and the popular list, still in memory, shows again in its
        // own order.
        QTRY_VERIFY(view->query.isEmpty());
        QVERIFY(view->results.isEmpty());
        QCOMPARE(ids(view->shown()), QStringList({"t2", "t1", "t3", "t4"}));
        QVERIFY(gets("/api/music/search").isEmpty());
    }

    void anOlderSearchReplyIsIgnored()
    {
        home();
        // Held from after home(), so both searches wait at the service and can be answered newest
        // first.
        service.hold("GET", "/api/music/search");
        type(view->searchEdit, QStringLiteral("Т"));
        // The first search must be out before more keys are typed. Otherwise the pause would merge
        // "Т" and "рет" into one request and there would be no older reply to ignore.
        QTRY_COMPARE(service.held(), 1);
        type(view->searchEdit, QStringLiteral("рет"));
        QTRY_COMPARE(service.held(), 2);
        QVERIFY(service.releaseLast("/api/music/search"));
        QTRY_COMPARE(ids(view->results), QStringList({"t3"}));
        service.release();
        // Gives the late reply for "Т" time to arrive. Without this the last comparison would pass
        // simply because the reply had not been handled yet.
        ServiceLogin::settle();
        QCOMPARE(ids(view->results), QStringList({"t3"}));
    }

    void anotherComposerDropsTheFirstReply()
    {
        // Both page requests are held, so the reply for the page already left can be delivered
        // while the page now open is still waiting.
        service.hold("GET", "/api/music/composers/{id}");
        view->openComposer(kComposer);
        QTRY_COMPARE(service.held(), 1);
        view->openComposer(kMe);
        QTRY_COMPARE(service.held(), 2);
        // The first composer's reply comes first and is dropped.
        service.release("/api/music/composers/" + kComposer);
        // Replies are children of the network manager until they are deleted. When a single one is
        // left, the first reply has been handled and removed, and the other is still held. Only
        // then do the checks below prove that it was dropped.
        QTRY_COMPARE(Api::get()->net()->findChildren<QNetworkReply *>().size(), 1);
        QCOMPARE(view->page.id, kMe);
        QVERIFY(!view->pageLoaded);
        QVERIFY(view->page.name.isEmpty());
        service.release();
        QTRY_VERIFY(view->pageLoaded);
        // kMe composed t4 alone. A page mixed with the first composer's reply would also hold t1,
        // t2 or t3.
        QCOMPARE(ids(view->page.songs), QStringList({"t4"}));
        QCOMPARE(view->page.tracks, 1);
        QVERIFY(!view->searchEdit->isVisible());
    }

    void composerIdIsOneSegment()
    {
        // Unescaped, the slash would start a new path segment and the question mark a query.
        // Escaped as %2F and %3F they stay part of one id.
        view->openComposer(QStringLiteral("a/b?c"));
        QTRY_COMPARE(gets("/api/music/composers/**").size(), 1);
        QCOMPARE(gets("/api/music/composers/**").first().path, QByteArray("/api/music/composers/a%2Fb%3Fc"));
        // A failed request also sets pageLoaded, so the flag means answered, not found.
        QTRY_VERIFY(view->pageLoaded);
        QVERIFY(view->page.songs.isEmpty()); // 404: the page stays empty
    }

    void reloadOnAPageAsksForThePageAndTheAccountOnly()
    {
        view->openComposer(kComposer);
        QTRY_VERIFY(view->pageLoaded);
        // Opening the page asked for it once already. The log is cleared so the counts below
        // belong to reload() alone.
        service.clearLog();
        view->reload();
        QTRY_COMPARE(gets("/api/music/composers/{id}").size(), 1);
        QTRY_COMPARE(gets("/api/music/me").size(), 1);
        // The two awaited requests prove nothing about others. The absence of feed and liked
        // requests is checked only after the traffic has settled.
        ServiceLogin::settle();
        QVERIFY(gets("/api/music/feed").isEmpty());
        QVERIFY(gets("/api/music/liked").isEmpty());
    }

    void reloadAtHomeAsksForTheTabAndTheSearch()
    {
        home();
        type(view->searchEdit, QStringLiteral("Втор"));
        QTRY_COMPARE(ids(view->results), QStringList({"t2"}));
        service.clearLog();
        view->reload();
        // Checked without waiting: reload() clears the flag at once, before any reply. Tests that
        // reload and then wait for loaded depend on this.
        QVERIFY(!view->loaded.value(MusicView::Popular));
        QVERIFY(!view->lists.value(MusicView::Popular).isEmpty()); // the list stays meanwhile
        QTRY_COMPARE(gets("/api/music/feed").size(), 1);
        QTRY_COMPARE(gets("/api/music/search").size(), 1);
        QTRY_COMPARE(gets("/api/music/me").size(), 1);
    }

    void likingUpdatesEveryCopy()
    {
        home();
        // The new tab is visited and left again so that both tabs hold a filled list. That gives
        // two separate copies of t1 before any is liked.
        QVERIFY(click("tab", MusicView::New));
        QTRY_VERIFY(view->loaded.value(MusicView::New));
        QVERIFY(click("tab", MusicView::Popular));
        // The tab asks for its list again: that answer, sent before the like,
        // must not arrive after it.
        ServiceLogin::settle();
        // Planted directly, to have a page copy and a search copy of t1 as well without opening a
        // page or searching.
        view->page.songs = view->lists.value(MusicView::Popular);
        view->results = view->lists.value(MusicView::Popular);
        // The new order is t4, t2, t3, t1, so index 3 is t1. The player's queue is the fifth copy
        // that the like has to reach.
        music::Player::get()->play(view->lists.value(MusicView::New), 3); // t1 is queued
        service.clearLog();
        // t1 is the second row of "Главная".
        QVERIFY(click("like", 1));
        QTRY_COMPARE(service.requests("POST", "/api/music/tracks/t1/like").size(), 1);
        // A list without t1 gives a default song, which is not liked, so a lost row fails the
        // checks just as an unchanged one does.
        const auto t1 = [](const QList<music::Song> &list) {
            for (const music::Song &s : list) {
                if (s.id == QLatin1String("t1"))
                    return s;
            }
            return music::Song();
        };
        QTRY_VERIFY(t1(view->lists.value(MusicView::Popular)).liked);
        // The seeded count is 1 and one like makes it 2. A like counted twice, once on the click
        // and once on the reply, would show 3.
        QCOMPARE(t1(view->lists.value(MusicView::Popular)).likes, 2);
        QVERIFY(t1(view->lists.value(MusicView::New)).liked);
        QVERIFY(t1(view->page.songs).liked);
        QVERIFY(t1(view->results).liked);
        QVERIFY(t1(music::Player::get()->queue).liked);
        QCOMPARE(t1(music::Player::get()->queue).likes, 2);
        QVERIFY(gets("/api/music/liked").isEmpty()); // "Главная" is selected
        // The planted copies are taken out again before the second half, which looks at the tab's
        // list.
        view->results.clear();
        view->page.songs.clear();

        // On "Избранное" the liked list is asked for again.
        QVERIFY(click("tab", MusicView::Liked));
        QTRY_VERIFY(view->loaded.value(MusicView::Liked));
        // t3 was liked in the seed and t1 only now, so t3 comes first and row 0 below is the one
        // to be unliked.
        QCOMPARE(ids(view->shown()), QStringList({"t3", "t1"}));
        service.clearLog();
        QVERIFY(click("like", 0)); // t3: unliked
        QTRY_COMPARE(service.requests("DELETE", "/api/music/tracks/t3/like").size(), 1);
        // On this tab membership itself depends on likes, so changing the heart is not enough: the
        // list is fetched again and t3 leaves it.
        QTRY_COMPARE(gets("/api/music/liked").size(), 1);
        QTRY_COMPARE(ids(view->shown()), QStringList({"t1"}));
    }

    // A reload asked for before a like is answered after it: the service
    // read the list before the like, and the like stays on screen.
    void likeOutlivesAnOlderReload()
    {
        home();
        // The count of 1 holds only the next feed request, the one reload() sends. Later ones
        // pass.
        service.hold("GET", "/api/music/feed", 1);
        view->reload();
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(click("like", 1)); // t1
        // Looks in the view's list on every call. The reload replaces that list, so a song kept
        // from before would go on showing the old state.
        const auto t1 = [this] {
            for (const music::Song &s : view->lists.value(MusicView::Popular)) {
                if (s.id == QLatin1String("t1"))
                    return s;
            }
            return music::Song();
        };
        // The like has to show while the reload is still held. Only then is the old reply
        // released, which brings t1 without a like.
        QTRY_VERIFY(t1().liked);
        service.release();
        QTRY_VERIFY(view->loaded.value(MusicView::Popular));
        QVERIFY(t1().liked);
        QCOMPARE(t1().likes, 2);
        // The next reload, asked for after the like, is taken as it comes.
        service.data()["musicLikes"] = QJsonObject{{kMe, QJsonArray{"t3"}}};
        // The service's likes were just put back to t3 alone, so this newer reply says t1 is not
        // liked. The view must believe it: a like outweighs only replies asked for before it, not
        // all later ones.
        view->reload();
        // The flag was true before the call, but reload() clears it at once, so this waits for the
        // new reply.
        QTRY_VERIFY(view->loaded.value(MusicView::Popular));
        QTRY_VERIFY(!t1().liked);
    }

    // An empty list says why in its place.
    void emptyListsSayWhy_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("line");
        // The same tab appears again in the last row with its reply allowed through. The pair
        // shows that an unanswered list and an empty one get different lines.
        QTest::newRow("tab not answered yet") << int(MusicView::New) << QString() << false << "Загружаем…";
        QTest::newRow("search found nothing") << int(MusicView::Popular) << "zzz" << true << "Ничего не нашлось";
        QTest::newRow("no liked tracks") << int(MusicView::Liked) << QString() << true
                                         << "Отмечайте треки сердцем — они соберутся здесь";
        QTest::newRow("no tracks") << int(MusicView::New) << QString() << true << "Треков пока нет";
    }

    void emptyListsSayWhy()
    {
        QFETCH(int, tab);
        QFETCH(QString, query);
        QFETCH(bool, answered);
        QFETCH(QString, line);
        // Emptied before home(), so every list the view gets is empty and the line depends only on
        // tab, query and answer.
        service.data()["musicTracks"] = QJsonObject();
        service.data()["musicLikes"] = QJsonObject();
        home();
        // Set after home(), whose own feed request must be answered. The single hold then catches
        // the request of the tab clicked below.
        if (!answered)
            service.hold("GET", "/api/music/feed", 1);
        QVERIFY(click("tab", tab));
        if (answered)
            QTRY_VERIFY(view->loaded.value(tab));
        else
            QTRY_COMPARE(service.held(), 1);
        if (!query.isEmpty()) {
            type(view->searchEdit, query);
            // The logged request shows only that the search was sent. Settling afterwards lets its
            // empty reply arrive, so the line painted is the final one.
            QTRY_COMPARE(gets("/api/music/search").size(), 1);
            ServiceLogin::settle();
        }
        QVERIFY(view->shown().isEmpty());
        // Records the texts drawn instead of pixels, so the line can be compared word for word. On
        // failure all recorded lines are printed.
        PaintLog log(view->viewport()->size());
        view->viewport()->render(&log);
        const QStringList lines = log.lines();
        QVERIFY2(lines.contains(line), qPrintable(lines.join('|')));
        QVERIFY(!shot(view.get(), QStringLiteral("empty-") + QString::number(tab) + (query.isEmpty() ? "" : "-search"))
                     .isEmpty());
        service.release();
    }

    void clickingRowsPlaysAndPauses()
    {
        home();
        music::Player *player = music::Player::get();
        // A click on a row makes the whole shown list the queue and starts at that row, so next
        // and previous follow what is on screen.
        QVERIFY(click("song", 1));
        QTRY_COMPARE(service.requests("POST", "/api/music/tracks/{id}/play").size(), 1);
        QCOMPARE(ids(player->queue), ids(view->shown()));
        QCOMPARE(player->index, 1);
        QTRY_VERIFY(player->playing());
        QVERIFY(click("song", 1)); // the playing row pauses
        QTRY_VERIFY(!player->playing());
        // Pausing keeps the place in the queue, which is what lets the next click on the same row
        // resume.
        QCOMPARE(player->index, 1);
        QVERIFY(click("song", 1)); // and resumes
        QTRY_VERIFY(player->playing());
        QVERIFY(click("song", 2)); // another row replaces the queue
        QCOMPARE(player->index, 2);
        QCOMPARE(player->queue.at(2).id, QStringLiteral("t3"));
        // Five clicks' worth of state, yet two plays in all: one for t1 and one for t3. Pausing
        // and resuming t1 reported nothing in between.
        QTRY_COMPARE(service.requests("POST", "/api/music/tracks/{id}/play").size(), 2);
    }

    void buttonsOfThePage_data()
    {
        QTest::addColumn<QString>("composer");
        QTest::addColumn<QString>("kind");
        QTest::newRow("write to another composer") << kComposer << "write";
        QTest::newRow("back home") << kComposer << "home";
        QTest::newRow("own page has no write") << kMe << "profile";
    }

    void buttonsOfThePage()
    {
        QFETCH(QString, composer);
        QFETCH(QString, kind);
        QSignalSpy writes(view.get(), &MusicView::writeTo);
        view->openComposer(composer);
        QTRY_VERIFY(view->pageLoaded);
        // Writing is offered on another composer's page only and uploading on the own page only,
        // so the two buttons are never there together.
        QCOMPARE(bool(hit("write")), composer != kMe);
        QCOMPARE(bool(hit("upload")), composer == kMe);
        QVERIFY(click(kind));
        if (kind == QLatin1String("write")) {
            QCOMPARE(writes.size(), 1);
            QCOMPARE(writes.first().first().toString(), composer);
        } else {
            QCOMPARE(writes.size(), 0);
        }
        // "home" is the only one of these buttons that leaves the page, and the search field comes
        // back with the home face.
        QCOMPARE(view->onPage, kind != QLatin1String("home"));
        QCOMPARE(view->searchEdit->isVisible(), kind == QLatin1String("home"));
    }

    void closeAndOwnPage()
    {
        QSignalSpy closed(view.get(), &MusicView::closed);
        // Has to be in the data before home() loads the account, since the "mine" button exists
        // only for a composer.
        service.data().insert("musicMe", QJsonObject{{kMe, QJsonObject{{"isComposer", true}}}});
        home();
        QVERIFY(click("close"));
        // Closing only emits the signal. The view stays usable, so the test can go on to click
        // "mine" on it.
        QCOMPARE(closed.size(), 1);
        QVERIFY(click("mine"));
        QVERIFY(view->onPage);
        QCOMPARE(view->page.id, kMe);
        QTRY_COMPARE(ids(view->page.songs), QStringList({"t4"}));
        QCOMPARE(view->page.name, QStringLiteral("Я Сам")); // no page record: the user's name
    }

    void staleAndRightClicksDoNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("stale");
        // Each row uses index 3, the last of the four seeded tracks, so shrinking the list makes
        // that index point past its end.
        QTest::newRow("like, stale row") << "like" << false << true;
        QTest::newRow("song, stale row") << "song" << false << true;
        QTest::newRow("like, right button") << "like" << true << false;
        QTest::newRow("menu, right button") << "menu" << true << false;
    }

    void staleAndRightClicksDoNothing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, right);
        QFETCH(bool, stale);
        home();
        // Paints four rows and takes the hit of the last. The view keeps the same hits for the
        // event sent below.
        const auto h = hit(kind, 3);
        QVERIFY(h);
        if (stale)
            view->lists[MusicView::Popular].resize(2); // the list shrank since the last paint
        service.clearLog();
        // A release alone is enough, as the view acts on the release. The page is not scrolled, so
        // content and viewport coordinates are the same here.
        QMouseEvent release(QEvent::MouseButtonRelease, h->rect.center(), view->viewport()->mapToGlobal(h->rect.center()),
            right ? Qt::RightButton : Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // Straight to the handler: no paint in between renews the hits.
        QCoreApplication::sendEvent(view->viewport(), &release);
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", "/api/music/**").isEmpty());
        QVERIFY(service.requests("DELETE", "/api/music/**").isEmpty());
        // The player was stopped in init(), which leaves the index at -1. Any row played by the
        // event would have changed it.
        QCOMPARE(music::Player::get()->index, -1);
    }

    void linksOpen_data()
    {
        QTest::addColumn<QString>("about");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("www") << "Сайт www.x.org" << QStringList{"https://www.x.org"};
        QTest::newRow("http") << "Тут http://y.ru/a?b=1" << QStringList{"http://y.ru/a?b=1"};
        QTest::newRow("https") << "https://z.com/x" << QStringList{"https://z.com/x"};
        // Hosts known to the view count as links without a scheme and get https. The next row
        // shows that an ordinary name with a dot does not.
        QTest::newRow("host") << "Мы в vk.com/lira и t.me/lira" << QStringList{"https://vk.com/lira", "https://t.me/lira"};
        QTest::newRow("no scheme, no host") << "пишите на lira.example" << QStringList{};
    }

    void linksOpen()
    {
        QFETCH(QString, about);
        QFETCH(QStringList, opened);
        LinkCatcher catcher;
        QJsonObject composers{{kComposer, QJsonObject{{"name", "Лира"}, {"about", about}}}};
        // Replaces the seeded record, which carried two links of its own in "links". Only those in
        // the tested text are counted now.
        service.data().insert("musicComposers", composers);
        view->openComposer(kComposer);
        QTRY_VERIFY(view->pageLoaded);
        view->viewport()->repaint();
        // A copy, because a click can cause a repaint, which rebuilds the view's own list while
        // this loop walks it.
        const QList<MusicView::Hit> all = view->hits;
        int n = 0;
        for (const MusicView::Hit &h : all) {
            if (h.kind != QLatin1String("link"))
                continue;
            // A link of almost no width could not be clicked in the middle. The page is short and
            // not scrolled, so the rectangle is used as it is.
            QVERIFY(h.rect.width() > 4);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, h.rect.center().toPoint());
            ++n;
        }
        // The number of hits is compared apart from the opened addresses, so a link that is
        // painted but does not open is told from one that was not recognised.
        QCOMPARE(n, opened.size());
        QStringList got;
        for (const QUrl &u : catcher.urls)
            got << u.toString();
        QCOMPARE(got, opened);
    }

    // Only web links leave the program, as from messages: a scheme that
    // merely begins with "http" is no web link.
    void linkUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: nothing to open
        QTest::newRow("http") << "http://y.ru/a?b=1" << "http://y.ru/a?b=1";
        QTest::newRow("https") << "https://z.com/x" << "https://z.com/x";
        QTest::newRow("www") << "www.x.org" << "https://www.x.org";
        QTest::newRow("host") << "t.me/lira" << "https://t.me/lira";
        // These four rows begin with the letters of http but name other schemes, so comparing a
        // prefix would let them through. The whole scheme has to match.
        QTest::newRow("scheme http+x") << "http+x://evil/run" << "";
        QTest::newRow("scheme httpfoo") << "httpfoo:payload" << "";
        QTest::newRow("scheme https-x") << "https-x://evil" << "";
        QTest::newRow("scheme httpx") << "httpx://evil" << "";
        // The space makes the host invalid, so the result is an empty url even though the scheme
        // is right.
        QTest::newRow("invalid") << "http://exa mple.com" << "";
    }

    void linkUrls()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        // An invalid or refused link comes back as an empty QUrl, whose text is empty, so one
        // comparison covers both outcomes.
        QCOMPARE(MusicView::linkUrl(text).toString(), url);
    }

    void aWrappedLinkGivesTwoHits()
    {
        // Longer than one line of the 500 wide page, shorter than two.
        const QFontMetricsF fm(Theme::get()->font(14, 400));
        // Grown ten letters at a time until it measures 644 pixels, which is 460 times 1.4. The
        // width is measured in the page's font, so the link wraps whatever letters the machine's
        // font has.
        QString url = QStringLiteral("https://x.org/");
        while (fm.horizontalAdvance(url) < 460 * 1.4)
            url += QStringLiteral("abcdefghij");
        service.data().insert("musicComposers", QJsonObject{{kComposer, QJsonObject{{"name", "Лира"}, {"links", url}}}});
        // The narrow view replaces the 1000 wide one, on which this link would fit one line.
        fresh(500);
        view->openComposer(kComposer);
        QTRY_VERIFY(view->pageLoaded);
        view->viewport()->repaint();
        QList<MusicView::Hit> links;
        for (const MusicView::Hit &h : std::as_const(view->hits)) {
            if (h.kind == QLatin1String("link"))
                links << h;
        }
        // One hit per line the link runs over, together as wide as the link.
        QVERIFY2(links.size() >= 2, qPrintable(QString::number(links.size())));
        double width = 0;
        for (qsizetype i = 0; i < links.size(); ++i) {
            // Each part carries the whole address, so a click on either line opens the full link
            // and not the piece under the pointer.
            QCOMPARE(links.at(i).link, url);
            width += links.at(i).rect.width();
            // Each part starts at or below the end of the part before. Half a pixel is allowed for
            // rounding.
            if (i > 0)
                QVERIFY(links.at(i).rect.top() >= links.at(i - 1).rect.bottom() - 0.5);
        }
        // The parts together are as wide as the unbroken link, so no letters lack a hit and none
        // are covered twice.
        QVERIFY(qAbs(width - fm.horizontalAdvance(url)) < 4);
    }

    void searchFieldGeometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("field");
        QTest::addColumn<double>("left");
        // At 1000 the list is 900 wide and centred, which leaves 50 at each side; the field is set
        // in by 20 more: 50 + 20 = 70 and 900 - 40 = 860. At 500 the margin is 16 and the inset 8:
        // 16 + 8 = 24 and 468 - 16 = 452.
        QTest::newRow("1000") << 1000 << QRect(70, 64, 860, 38) << 50.0;
        QTest::newRow("500") << 500 << QRect(24, 64, 452, 38) << 16.0;
    }

    void searchFieldGeometry()
    {
        QFETCH(int, width);
        QFETCH(QRect, field);
        QFETCH(double, left);
        fresh(width);
        home();
        QCOMPARE(view->searchEdit->geometry(), field);
        const auto row = hit("song", 0);
        QVERIFY(row);
        QCOMPARE(row->rect.left(), left);
        // Checks the right margin through the width: 1000 - 2 * 50 = 900 and 500 - 2 * 16 = 468.
        QCOMPARE(row->rect.width(), width - 2 * left);
    }

    void listStart_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<double>("top");
        // The search field ends at 64 + 38 = 102 and results start 16 below it, at 118. Tabs add
        // 40, giving 158. Above the list the block for a listener adds 60 (218), the one for a
        // pending application or a composer 78 (236). While the account is unknown no block is
        // there.
        QTest::newRow("search") << "none" << true << 118.0;
        QTest::newRow("account loading") << "hold" << false << 158.0;
        QTest::newRow("not a composer") << "none" << false << 218.0;
        QTest::newRow("pending") << "pending" << false << 236.0;
        QTest::newRow("composer") << "composer" << false << 236.0;
    }

    void listStart()
    {
        QFETCH(QString, account);
        QFETCH(bool, searching);
        QFETCH(double, top);
        QJsonObject me{{"isComposer", account == "composer"}, {"composerName", "Я Сам"}};
        if (account == "pending")
            me.insert("application", QJsonObject{{"status", "pending"}, {"pseudonym", "Лис"}});
        service.data().insert("musicMe", QJsonObject{{kMe, me}});
        if (account == "hold")
            service.hold("GET", "/api/music/me");
        // Not home(), because that waits for the account, which the "hold" row never gets
        // answered.
        view->showHome();
        QTRY_VERIFY(view->loaded.value(MusicView::Popular));
        if (account != "hold")
            QTRY_VERIFY(music::Account::get()->me.loaded);
        if (searching) {
            type(view->searchEdit, QStringLiteral("Перв"));
            QTRY_COMPARE(ids(view->results), QStringList({"t1"}));
        }
        const auto row = hit("song", 0);
        QVERIFY(row);
        QCOMPARE(row->rect.top(), top);
        // While searching, the tabs and the account block are gone. The "apply" button therefore
        // needs both a listener's account and an empty search.
        QCOMPARE(bool(hit("tab")), !searching);
        QCOMPARE(bool(hit("apply")), account == "none" && !searching);
        QCOMPARE(bool(hit("upload")), account == "composer");
        QCOMPARE(bool(hit("mine")), account == "composer");
    }

    void scrolledClicksLandOnTheirAction()
    {
        // The four seeded tracks fit into 800 pixels. Thirty more make the content 218 + 34 * 66 +
        // 24 = 2486 high, so there is something to scroll.
        for (int i = 0; i < 30; ++i)
            service.data()["musicTracks"] = [&] {
                // Values read from a QJsonObject are copies, so the object is taken out, extended
                // and stored back as a whole.
                QJsonObject t = service.data().value("musicTracks").toObject();
                t.insert(QString("x%1").arg(i), track(QString("x%1").arg(i), "Ещё", i, "2025-01-01T00:00:00Z"));
                return t;
            }();
        home();
        // Painting sets the scroll range. Without it the bar could still have its old maximum and
        // cut the 100 down.
        view->viewport()->repaint();
        view->verticalScrollBar()->setValue(100);
        // The field is a child widget and has to be moved along with the painted content: 64 - 100
        // = -36.
        QCOMPARE(view->searchEdit->geometry().top(), -36);
        // "Новое" sits at content y 112..146: on screen at 12..46.
        const auto tab = hit("tab", MusicView::New);
        QVERIFY(tab);
        // The tab's middle is at content y 129, which is 29 on screen. The y is written out rather
        // than computed, so a wrong scroll offset in the view cannot be cancelled by the same
        // error in the test.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(int(tab->rect.center().x()), 29));
        QCOMPARE(view->tab, MusicView::New);
        QTRY_VERIFY(view->loaded.value(MusicView::New));
        // The empty new tab shortened the page until it was answered.
        view->viewport()->repaint();
        view->verticalScrollBar()->setValue(100);
        // A row's heart under the pointer after scrolling.
        const auto heart = hit("like", 5);
        QVERIFY(heart);
        service.clearLog();
        // In the new order the first four rows are t4, t2, t3 and t1, so row 5 is one of the added
        // tracks. None of those is liked, so the click sends a POST and not a DELETE.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
            (heart->rect.center() - QPointF(0, 100)).toPoint());
        QTRY_COMPARE(service.requests("POST", "/api/music/tracks/{id}/like").size(), 1);
        // The path splits into api, music, tracks, id and like, so segment 3 is the id. It must be
        // that of the row under the pointer, not of one displaced by the scrolling.
        QCOMPARE(service.requests("POST", "/api/music/tracks/{id}/like").first().segments().value(3),
            view->shown().at(5).id);
    }

    void onlyVisibleRowsArePainted()
    {
        QList<music::Song> many;
        for (int i = 0; i < 10000; ++i)
            many << music::Song::parse({{"id", QString("m%1").arg(i)}, {"title", "Т"}});
        // home() comes first, as its reply would replace the planted list.
        home();
        view->lists[MusicView::Popular] = many;
        view->viewport()->repaint();
        // The content height comes from the row count.
        QCOMPARE(view->contentHeight, 218.0 + 66 * 10000 + 24);
        // The content is 218 + 660000 + 24 = 660242 high. With a viewport of 800 the last
        // reachable position is 659442.
        QCOMPARE(view->verticalScrollBar()->maximum(), int(218 + 66 * 10000 + 24) - view->viewport()->height());
        view->verticalScrollBar()->setValue(66 * 5000);
        view->viewport()->repaint();
        int rows = 0;
        // Larger than any row index, so the first row found always replaces it.
        int lowest = 1 << 30;
        for (const MusicView::Hit &h : std::as_const(view->hits)) {
            if (h.kind == QLatin1String("song")) {
                ++rows;
                lowest = qMin(lowest, h.index);
            }
        }
        // 800 / 66 is 12 in whole numbers; two more are allowed for rows cut off at the top and
        // bottom edges. The lower bound of 12 below shows that the screen is filled.
        QVERIFY2(rows <= 800 / 66 + 2, qPrintable(QString::number(rows)));
        QVERIFY(rows >= 800 / 66);
        // At 330000 the rows above the top edge take up 330000 - 218 = 329782 pixels, and divided
        // by 66 that is 4996. Row 4996 ends at 330020, so its last 20 pixels are visible and it is
        // the first one painted.
        QCOMPARE(lowest, (66 * 5000 - 218) / 66);
    }

    void aHeightResizeMovesTheScrollRange()
    {
        home();
        view->viewport()->repaint();
        // Four rows give 218 + 264 + 24 = 506. At 800 nothing scrolls; at 300 the range must
        // become 206. The width stays the same, so this shows that a change of height alone is
        // enough.
        const int content = int(std::lround(view->contentHeight));
        view->resize(1000, 300);
        QTRY_COMPARE(view->viewport()->height(), 300);
        QCOMPARE(view->verticalScrollBar()->maximum(), qMax(0, content - 300));
        QCOMPARE(view->verticalScrollBar()->pageStep(), 300);
    }

    void countedWordsFollowTheRussianRule()
    {
        const QJsonArray rows = expected().value("plural").toArray();
        // Keeps the test from passing on a missing or shortened data file.
        QVERIFY(rows.size() > 1000);
        const QHash<QString, QPair<QString, QString>> words{{"one", {"трек", "прослушивание"}},
            {"few", {"трека", "прослушивания"}}, {"many", {"треков", "прослушиваний"}}};
        for (const QJsonValue &v : rows) {
            const qint64 n = qint64(v.toArray().at(0).toDouble());
            const auto w = words.value(v.toArray().at(1).toString());
            // The track count is an int and the play count 64 bits wide. For a number above
            // INT_MAX the track count is just 1, and only the word for the plays is checked.
            const QString line = MusicView::counters(n <= INT_MAX ? int(n) : 1, n);
            if (n <= INT_MAX)
                QVERIFY2(line.startsWith(QString("%1 %2 · ").arg(n).arg(w.first)), qPrintable(line));
            // The space in front makes the whole last word count. The play number before it is not
            // compared here, as it may be shortened; playCounts() covers that.
            QVERIFY2(line.endsWith(QStringLiteral(" ") + w.second), qPrintable(line));
        }
    }

    void playCounts_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1,0 тыс.";
        QTest::newRow("1500") << qint64(1500) << "1,5 тыс.";
        // The unit is chosen before rounding: 999999 is below a million, so it stays in thousands,
        // and 999.999 rounded to one decimal gives 1000,0.
        QTest::newRow("999999") << qint64(999999) << "1000,0 тыс.";
        QTest::newRow("1000000") << qint64(1000000) << "1,0 млн";
        QTest::newRow("2345678") << qint64(2345678) << "2,3 млн";
        // A negative number gets no unit and no special text, just its digits.
        QTest::newRow("-5") << qint64(-5) << "-5";
        QTest::newRow("0") << qint64(0) << "0";
    }

    void playCounts()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(MusicView::plays(n), text);
    }

    void detailsLine_data()
    {
        QTest::addColumn<QJsonObject>("song");
        QTest::addColumn<bool>("onPage");
        QTest::addColumn<QString>("line");
        QTest::newRow("hidden, no reason")
            << QJsonObject{{"composerName", "Лира"}, {"hidden", true}} << false << "Лира · скрыт: на проверке";
        QTest::newRow("hidden, reason") << QJsonObject{{"hidden", true}, {"hiddenReason", "жалоба"}} << true
                                        << "скрыт: жалоба";
        // With no composer the separator stays in front of the genre, while a song with neither
        // gives an empty line. On a page the composer is left out together with the separator.
        QTest::newRow("no composer, genre") << QJsonObject{{"genre", "Рок"}} << false << " · Рок";
        QTest::newRow("nothing") << QJsonObject{} << false << "";
        QTest::newRow("page leaves composer out")
            << QJsonObject{{"composerName", "Лира"}, {"genre", "Рок"}} << true << "Рок";
    }

    void detailsLine()
    {
        QFETCH(QJsonObject, song);
        QFETCH(bool, onPage);
        QFETCH(QString, line);
        QString got = MusicView::details(music::Song::parse(song), onPage);
        // The line can contain the Unicode marks that isolate a name's writing direction. They are
        // invisible, so they are removed here and the rows can hold plain text.
        got.remove(QChar(0x2068)).remove(QChar(0x2069));
        QCOMPARE(got, line);
    }

    // Pixels of the play-count triangle and the equaliser bars.
    void rowPixels_data()
    {
        QTest::addColumn<QString>("composer");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("triangle");
        QTest::newRow("fits") << "Лира" << false << true;
        // Seventy wide letters fill the details column, which leaves no place for the play count.
        // A hidden song shows no play count even when there is room.
        QTest::newRow("does not fit") << QString(70, QChar(0x0428)) << false << false;
        QTest::newRow("hidden") << "Лира" << true << false;
    }

    void rowPixels()
    {
        QFETCH(QString, composer);
        QFETCH(bool, hidden);
        QFETCH(bool, triangle);
        fresh(700);
        home();
        const music::Song song = music::Song::parse(
            {{"id", "p1"}, {"title", "Т"}, {"composerName", composer}, {"hidden", hidden}, {"plays", 123456}});
        // Planted after home() has its reply. Rendering follows without returning to the event
        // loop, so nothing can replace the row before it is drawn.
        view->lists[MusicView::Popular] = {song};
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&image);
        const auto row = hit("song", 0);
        QVERIFY(row);
        // The triangle's middle, where it would stand after the details.
        const double d = emoji::lineWidth(Theme::get()->font(13, 400), MusicView::details(song, false) + " · ");
        // The row's text starts 68 from its left edge. After the details and the separator, 4
        // pixels more reach the middle of the triangle, 43 below the row's top.
        const QPoint mid(int(row->rect.left() + 68 + d + 4), int(row->rect.top() + 43));
        const QColor at = image.pixelColor(mid);
        const QColor muted = Theme::get()->muted;
        // Antialiasing mixes the colour with the background, so red and green may each differ from
        // the muted colour by less than 40.
        const bool drawn = qAbs(at.red() - muted.red()) < 40 && qAbs(at.green() - muted.green()) < 40;
        // The text column is 218 narrower than the row. A point past its end can lie on other
        // parts of the row, so its colour says nothing; the check is then only that this row
        // expects no triangle.
        if (mid.x() < row->rect.left() + 68 + (row->rect.width() - 218))
            QCOMPARE(drawn, triangle);
        else
            QVERIFY(!triangle);
    }

    // Rows keep pictures of their texts, cover and heart between paints: a
    // change of any of them (title, details, plays, likes, liked, theme)
    // shows at the next paint exactly as a view that never painted the old
    // row shows it.
    void changedRowsPaintAsNew_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("title") << "title";
        QTest::newRow("genre") << "genre";
        QTest::newRow("plays") << "plays";
        QTest::newRow("likes") << "likes";
        QTest::newRow("liked") << "liked";
        QTest::newRow("duration") << "duration";
        QTest::newRow("theme") << "theme";
    }
    void changedRowsPaintAsNew()
    {
        QFETCH(QString, change);
        // Renders at once into an image of the viewport's size, so two images from views of the
        // same size can be compared pixel by pixel.
        const auto paint = [](MusicView &v) {
            QImage image(v.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            v.viewport()->render(&image);
            return image;
        };
        music::Song song = music::Song::parse({{"id", "k1"}, {"title", "Ключ"}, {"composerName", "Лира"},
            {"genre", "Инди"}, {"plays", 1500}, {"likes", 3}, {"durationMs", 185000}});
        // The row is planted and its tab marked as loaded, so no request is needed and no reply
        // can change the row between the two paints.
        view->lists[MusicView::Popular] = {song};
        view->loaded[MusicView::Popular] = true;
        // This first paint fills what the view keeps for the row. Without it the test could not
        // notice an outdated picture being used again.
        const QImage before = paint(*view);
        if (change == "title")
            song.title = QStringLiteral("Замок");
        else if (change == "genre")
            song.genre = QStringLiteral("Джаз");
        else if (change == "plays")
            song.plays = 2500000;
        else if (change == "likes")
            song.likes = 12;
        else if (change == "liked")
            song.liked = true;
        else if (change == "duration")
            song.durationMs = 61000;
        else
            Theme::get()->setMode(QStringLiteral("light"));
        // The view holds its own copy of the song, so the change reaches it only through this
        // assignment. For the theme the same row is put back unchanged.
        view->lists[MusicView::Popular] = {song};
        const QImage after = paint(*view);
        // The reference view has the same size and row but never painted the old state, so
        // whatever it shows was drawn anew.
        MusicView other(nullptr);
        other.resize(view->size());
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.lists[MusicView::Popular] = {song};
        other.loaded[MusicView::Popular] = true;
        // Shows that the change is visible at all. Otherwise two equally outdated images would
        // satisfy the comparison after it.
        QVERIFY(after != before);
        QCOMPARE(after, paint(other));
    }

    void pausedCurrentRowShowsStillBars()
    {
        home();
        music::Player *player = music::Player::get();
        player->play(view->shown(), 0);
        QVERIFY(player->playing());
        // Pausing leaves row 0 current, so the bars stay on its cover but must be drawn at rest.
        player->toggle();
        QVERIFY(!player->playing());
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&image);
        const auto row = hit("song", 0);
        QVERIFY(row);
        const double left = row->rect.left();
        const int base = int(row->rect.top()) + 44;
        for (int j = 0; j < 4; ++j) {
            // Four bars, 8 pixels apart, the first starting 18 from the row's left; 2 more lands
            // inside a bar. The last one is sampled at 18 + 24 + 2 = 44.
            const int x = int(left + 18 + 8 * j + 2);
            // White at 3 and 6 pixels above the base and not at 8, so each resting bar ends
            // between those heights. All four have to be equal.
            QCOMPARE(image.pixelColor(x, base - 3), QColor(Qt::white));
            QCOMPARE(image.pixelColor(x, base - 6), QColor(Qt::white));
            QVERIFY(image.pixelColor(x, base - 8) != QColor(Qt::white));
        }
        QVERIFY(!view->equaliser->isActive());
    }

    void theEqualiserMovesOnlyWhilePlaying()
    {
        home();
        music::Player *player = music::Player::get();
        player->play(view->shown(), 0);
        // The timer is started by painting the playing row, so a paint has to come before the
        // check.
        view->viewport()->repaint();
        QVERIFY(view->equaliser->isActive());
        PaintCounter counter;
        // Counts the viewport's paint events. Three or more without any call from here mean that
        // each paint schedules the next.
        view->viewport()->installEventFilter(&counter);
        // The chain goes on by itself while the row is on screen.
        QTRY_VERIFY(counter.paints >= 3);
        player->toggle();
        QTRY_VERIFY(!view->equaliser->isActive());
        // Another paint while paused must not start the timer again.
        view->viewport()->repaint();
        QVERIFY(!view->equaliser->isActive());
        // Scrolled out of sight, the playing row schedules nothing.
        player->toggle();
        // Forty empty songs make the content 218 + 44 * 66 + 24 = 3146 high. The bar's maximum is
        // then 2346, so 2000 is within reach, and the repaint that follows sets that range.
        view->lists[MusicView::Popular] = view->lists.value(MusicView::Popular) + QList<music::Song>(40);
        view->viewport()->repaint();
        view->verticalScrollBar()->setValue(2000);
        QTRY_VERIFY(!view->equaliser->isActive());
        // Row 0 still plays but is not painted at this position, so the paint gives no reason to
        // go on.
        view->viewport()->repaint();
        QVERIFY(!view->equaliser->isActive());
    }

    void anAccountSwitchForgetsEverything()
    {
        home();
        // Visits a page first, so that there are page songs to forget besides the tab's list.
        view->openComposer(kComposer);
        QTRY_VERIFY(view->pageLoaded);
        view->showHome();
        ServiceLogin::settle();
        // Only the request from the reload below is held. The one the view sends after the switch
        // passes and can be answered first.
        service.hold("GET", "/api/music/feed", 1);
        view->reload();
        QTRY_COMPARE(service.held(), 1);
        music::Account::get()->reset(); // the shell's reopen
        // Checked without waiting: the old account's songs are gone as soon as reset() returns,
        // before any new reply.
        QVERIFY(songCount(view->lists) == 0);
        QVERIFY(view->page.songs.isEmpty());
        QVERIFY(view->query.isEmpty());
        // The section on screen asks again, for the account signed in now.
        QTRY_VERIFY(view->loaded.value(MusicView::Popular));
        // Kept for the last comparison. The held reply will be built from data without tracks, so
        // taking it would empty the list.
        const QStringList now = ids(view->lists.value(MusicView::Popular));
        QCOMPARE(now.size(), 4);
        // The reply asked for before the switch, answered from other data,
        // changes nothing: it was for the account before.
        service.data().insert("musicTracks", QJsonObject{});
        service.release();
        // With no reply left under the network manager the old one has been handled too, and the
        // unchanged list below means it was ignored.
        QTRY_VERIFY(Api::get()->net()->findChildren<QNetworkReply *>().isEmpty());
        QCOMPARE(ids(view->lists.value(MusicView::Popular)), now);
    }

    // The lists dropped while the section was hidden are asked for when it
    // shows again, not before.
    void aHiddenSectionLoadsWhenShown()
    {
        home();
        ServiceLogin::settle();
        service.clearLog();
        // Hidden before the reset, so the account change meets a section nobody sees.
        view->hide();
        music::Account::get()->reset();
        QCoreApplication::processEvents(); // what the account change put off
        ServiceLogin::settle();
        // Covers every music address, the account included, so a hidden section asks for nothing
        // at all.
        QVERIFY(gets("/api/music/**").isEmpty());
        QVERIFY(!view->loaded.value(MusicView::Popular));
        view->show();
        QTRY_VERIFY(view->loaded.value(MusicView::Popular));
        QCOMPARE(ids(view->lists.value(MusicView::Popular)).size(), 4);
        // Exactly one request each: being shown and having lost its lists must not both trigger a
        // load.
        QCOMPARE(gets("/api/music/feed").size(), 1);
        QCOMPARE(gets("/api/music/me").size(), 1);
    }

    // The demo's music: covers and a banner served by the service, the own
    // page with its track under review, and a track that plays from the list.
    void demoData_data() { addThemeRows(); }

    void demoData()
    {
        QFETCH(QString, mode);
        // Set before the new view is made, so the view is built in that theme.
        Theme::get()->setMode(mode);
        QString problem;
        QVERIFY2(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"), &problem),
            qPrintable(problem));
        // Made after the fixtures replaced the seeded data. With a height of 900 the eight rows
        // end at 236 + 8 * 66 = 764, so all their covers are on screen.
        fresh(1000, 900);
        home();
        QCOMPARE(view->shown().size(), 8);
        // Every cover has to be in memory before the screenshot, which would otherwise show gaps
        // depending on timing.
        for (const music::Song &s : view->shown())
            QTRY_VERIFY2(Images::get()->holds(s.coverUrl), qPrintable(s.coverUrl));
        QVERIFY(hit("upload")); // the demo user is a composer
        QVERIFY(click("song", 0));
        QTRY_COMPARE(service.requests("POST", "/api/music/tracks/{id}/play").size(), 1);
        QVERIFY(music::Player::get()->playing());
        // The most recently made player belongs to the row just clicked. Its source must be the
        // audio file and not the cover or an empty address.
        QVERIFY(engine.players.last()->source().path().endsWith(QStringLiteral(".m4a")));
        QVERIFY(!shot(view.get(), "demo-home-" + mode).isEmpty());

        view->openComposer(QStringLiteral("u-dmitry"));
        QTRY_VERIFY(view->pageLoaded);
        QTRY_VERIFY(Images::get()->holds(view->page.avatarUrl));
        view->viewport()->repaint();
        // Counts hits, not addresses, so a link that wrapped onto a second line would count twice.
        int links = 0;
        for (const MusicView::Hit &h : std::as_const(view->hits))
            links += h.kind == QLatin1String("link") ? 1 : 0;
        QCOMPARE(links, 3);
        QVERIFY(!shot(view.get(), "demo-page-" + mode).isEmpty());

        QVERIFY(click("home"));
        QTRY_VERIFY(!view->onPage);
        QVERIFY(click("mine"));
        QTRY_VERIFY(view->pageLoaded);
        QCOMPARE(view->page.id, kMe);
        QVERIFY(hit("profile"));
        bool underReview = false;
        // One hidden track on the own page is enough. The text comes from details(), the same
        // function the rows' lines are checked with above.
        for (const music::Song &s : view->page.songs)
            underReview |= MusicView::details(s, true).contains(QStringLiteral("скрыт: на проверке"));
        QVERIFY(underReview);
        QVERIFY(!shot(view.get(), "demo-own-" + mode).isEmpty());
    }

    void shots_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("width");
        // Two themes by two widths give four rows, named like "dark-500".
        for (const char *m : {"light", "dark"}) {
            for (int w : {1000, 500})
                QTest::newRow(qPrintable(QString("%1-%2").arg(m).arg(w))) << QString(m) << w;
        }
    }

    void shots()
    {
        QFETCH(QString, mode);
        QFETCH(int, width);
        Theme::get()->setMode(mode);
        const QString tag = mode + QString::number(width);
        QJsonObject musicMe{{kMe, QJsonObject{{"isComposer", false}}}};
        // Works in a fixed order: the account goes into the data, then a new view is made, then it
        // loads. Row 1 is played so the picture includes a current row. A failed check inside
        // leaves only the lambda.
        const auto homeShot = [&](const QJsonObject &me, const QString &name) {
            service.data().insert("musicMe", QJsonObject{{kMe, me}});
            fresh(width, 900);
            home();
            music::Player::get()->play(view->shown(), 1);
            QVERIFY(!shot(view.get(), name + "-" + tag).isEmpty());
        };
        homeShot(QJsonObject{{"isComposer", false}}, "home-listener");
        homeShot(QJsonObject{{"isComposer", false}, {"application", QJsonObject{{"status", "pending"}, {"pseudonym", "Лис"}}}},
            "home-pending");
        homeShot(QJsonObject{{"isComposer", true}, {"composerName", "Я Сам"}}, "home-composer");
        // Goes on with the view of the last homeShot() call, the composer's home, and uses it for
        // the search and both pages too.
        type(view->searchEdit, QStringLiteral("Втор"));
        QTRY_COMPARE(ids(view->results), QStringList({"t2"}));
        QVERIFY(!shot(view.get(), "search-" + tag).isEmpty());
        // The own page comes first. Opening the other one straight from it clears pageLoaded, so
        // the second wait is for the new page.
        view->openComposer(kMe);
        QTRY_VERIFY(view->pageLoaded);
        QVERIFY(!shot(view.get(), "page-own-" + tag).isEmpty());
        view->openComposer(kComposer);
        QTRY_VERIFY(view->pageLoaded);
        QVERIFY(!shot(view.get(), "page-other-" + tag).isEmpty());
    }
};

// Supplies the main function for this class. The class is declared in a source file, so its
// generated meta-object code has to be included below, after the definition.
TARV_GUI_TEST_MAIN(MusicViewTest)
#include "test_musicview.moc"
