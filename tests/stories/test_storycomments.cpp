// The overlays of the story viewer against the local test service and its
// hub: comment bubbles (loading, live arrival, deletion, motion, stacking,
// expanding, custom emoji), the comments sheet (listing, posting, limits,
// deleting, read-only), the viewers list and the own-story menu with
// deleting frames, and screenshots of them in both themes.

#include <QtTest>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "chat/InputBox.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "stories/Stories.h"
#include "stories/StoryComposer.h"
#include "stories/StoryText.h"
#include "stories/StoryViewer.h"
#include "support/DialogAnswerer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using story::Story;
using story::StoryUser;

namespace {

// Drives the story viewer with synthetic clicks, wheel turns and scripted dialog answers, then
// compares its state, its painted areas and the requests logged by a local test service. One
// signed-in session and one hub serve the whole run, while a test gets its own window and viewer.
// The usual path is to seed the service, open a viewer, wait for its requests to land, act, and
// check both sides. Seeding has to come before opening, because the viewer asks for bubbles as
// soon as it shows a frame. Held or failed requests expose the states in between, and the cleanup
// after a test lets them go again.
const QString kMe = QStringLiteral("u-me");

// A frame of user; "o" own, "x" expired; batch: its publication key.
Story frame(const QString &id, const QString &user, const QString &flags = {}, const QString &batch = {})
{
    // The frame counts as viewed, is ten minutes old and lives one more hour, or expired a minute
    // ago with "x". Both flags combine: "ox" is an own frame past its time. With an empty batch
    // the tests seed comments under the frame's id instead.
    Story s;
    s.id = id;
    s.userId = user;
    s.mediaUrl = QStringLiteral("/media/%1.png").arg(id);
    s.batchId = batch;
    s.isOwn = flags.contains(QLatin1Char('o'));
    s.isViewed = true;
    s.duration = 5;
    s.createdAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(flags.contains(QLatin1Char('x')) ? -60 : 3600);
    return s;
}

StoryUser user(const QString &id, const QList<Story> &stories)
{
    // The name depends only on whether the id is kMe, so two different strangers in one test carry
    // the same name and have to be told apart by id.
    StoryUser u;
    u.userId = id;
    u.name = id == kMe ? QStringLiteral("Я") : QStringLiteral("Вера Павлова");
    u.stories = stories;
    return u;
}

QJsonObject comment(const QString &id, const QString &text, const QString &name = QStringLiteral("Гость"),
    bool canDelete = false, const QString &userId = QStringLiteral("u-guest"))
{
    // The same object serves as an entry of the service's list and as the payload of a hub event.
    // The creation time is fixed, so that sheetLists can compare the date printed in a row.
    return {{"id", id}, {"userId", userId}, {"displayName", name}, {"username", "guest"},
        {"createdAt", "2026-12-12T12:40:00Z"}, {"text", text}, {"canDelete", canDelete}};
}

QJsonArray comments(int n)
{
    // Ids run from c1 to cn with the newest last, which is the order the bubble tests rely on: of
    // twelve, the newest five are c8 to c12.
    QJsonArray out;
    for (int i = 1; i <= n; ++i)
        out.append(comment(QStringLiteral("c%1").arg(i), QStringLiteral("комментарий %1").arg(i)));
    return out;
}

QStringList bubbleIds(const StoryViewer *v)
{
    // Keeps the order of the viewer's own list, oldest first. The painted areas in bubbleAreas run
    // the other way, newest first.
    QStringList ids;
    for (const StoryViewer::Bubble &b : v->bubbles)
        ids << b.id;
    return ids;
}

QList<int> counts(const StoryViewer *v)
{
    // Flattens the frames user by user. Two frames of one user followed by one of another give
    // three numbers, such as 6, 6, 0, so a test sees at once which publication was counted.
    QList<int> out;
    for (const StoryUser &u : v->users) {
        for (const Story &s : u.stories)
            out << s.commentsCount;
    }
    return out;
}

void click(QWidget *w, const QPointF &at)
{
    // Sends the event to the widget itself at a position, since the boxes clicked in the viewer
    // are painted areas and not child widgets. A menu opened by the click has already been
    // answered when this returns, which menuOffers counts on.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

QList<QLabel *> rowLabels(QWidget *sheet)
{
    // Picks the comment rows by their shape: a label set explicitly to rich text whose grandparent
    // is not the sheet. Labels one level below the sheet are left out, as are those with the
    // default automatic format. A change to the nesting of the sheet's layout therefore changes
    // what the tests count as a row.
    QList<QLabel *> out;
    for (QLabel *l : sheet->findChildren<QLabel *>()) {
        if (l->textFormat() == Qt::RichText && l->parentWidget()->parentWidget() != sheet)
            out << l;
    }
    return out;
}

bool showsLabel(QWidget *sheet, const QString &text)
{
    // Requires visibility as well as an exact text, so a label that exists but is still hidden
    // does not pass.
    const QList<QLabel *> labels = sheet->findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(), [&](QLabel *l) { return l->isVisible() && l->text() == text; });
}

} // namespace

class TestStoryComments : public QObject {
    Q_OBJECT

    TestService service;
    // Stays null until initTestCase has signed in; liveComments pushes its events through it.
    TestHub *th = nullptr;
    ScriptedEngine engine;
    std::unique_ptr<QWidget> window;
    // Turns null once the viewer is destroyed. Tests that expect the viewer to close must ask this
    // pointer, because the raw one returned by open() dangles by then.
    QPointer<StoryViewer> viewer;

    // Opens a viewer on the users; the service's feed holds their frames, so
    // that it knows the publication of each.
    StoryViewer *open(const QList<StoryUser> &users, int user = 0, bool preview = false, bool openComments = false)
    {
        // The feed is built from the same frames that the viewer receives, so ids and batch keys
        // agree on both sides and the service can match a request for a frame to the comments of
        // its publication.
        QJsonArray feed;
        for (const StoryUser &u : users) {
            QJsonArray frames;
            for (const Story &s : u.stories) {
                // Puts a real picture behind the frame's address before the viewer exists;
                // bubbleStack and looks later wait for it through the ready flag.
                service.putFile(s.mediaUrl, encoded(picture(360, 640, QColor(40, 90, 140))), "image/png");
                frames.append(QJsonObject{{"id", s.id}, {"userId", s.userId}, {"batchId", s.batchId}});
            }
            feed.append(QJsonObject{{"userId", u.userId}, {"stories", frames}});
        }
        service.seed({{"stories", QJsonObject{{kMe, feed}}}});
        // Starts at the first frame of the chosen user. value(0) yields an empty story instead of
        // an assertion failure when that user has no frames.
        viewer = StoryViewer::open(
            window.get(), users, users.at(user).userId, preview, users.at(user).stories.value(0).id, openComments);
        return viewer;
    }

    // Maps a publication key to its array of comments. The key is the batch id, or the frame's id
    // for a frame without a batch.
    void seedComments(const QJsonObject &byKey) { service.seed({{"storyComments", byKey}}); }

    // Counts both the requests for bubbles and those for the sheet, as they go to the same
    // address. The log is cleared in cleanup, so the number covers the current test or data row
    // alone.
    QList<TestService::Request> commentGets() const { return service.requests("GET", "/api/stories/*/comments"); }

    QString postedText() const
    {
        // Returns the text of the latest post, or an empty string when nothing was posted.
        const auto posts = service.requests("POST", "/api/stories/*/comments");
        return posts.isEmpty() ? QString() : posts.last().json().value("text").toString();
    }

private slots:
    void initTestCase()
    {
        // The engine goes in before a viewer is opened, and the account is seeded before the
        // sign-in that uses it. The final wait for a live hub matters to tests that push events or
        // wait for an echo.
        MediaEngine::install(&engine);
        service.seed({{"users", QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я сама"}, {"username", "me"}}}}});
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        th = new TestHub(&service);
        QVERIFY(hubwaits::live(Hub::get()));
    }

    void cleanupTestCase() { Hub::get()->stop(); }

    void init()
    {
        // A fresh window of fixed size keeps geometry comparable between tests. Waiting for
        // exposure comes first because later checks read keyboard focus and painted pixels.
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // Runs after each data row too. The viewer has to be gone before its parent window is
        // destroyed. Held answers are released before settling, and the log is cleared after it,
        // so that late requests are not counted in the next test. Contact names, clock and theme
        // are shared by the whole process and must be put back here.
        if (viewer)
            viewer->close();
        QTRY_VERIFY(!viewer);
        window.reset();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.clearLog();
        Store::get()->contactNames.clear();
        Store::get()->setClock({});
        Theme::get()->setMode("dark");
    }

    // ---------------------------------------------------------------- text

    void ago_data()
    {
        // The rows sit on both sides of the unit changes: 59 s is still "just now", 60 s is one
        // minute, and 3599 s is 59 minutes because the division rounds down. Hours do not turn
        // into days, as 30 h shows. A time in the future and an invalid one both read as "just
        // now".
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << true << "только что";
        QTest::newRow("60 s") << qint64(60) << true << "1 мин назад";
        QTest::newRow("3599 s") << qint64(3599) << true << "59 мин назад";
        QTest::newRow("3600 s") << qint64(3600) << true << "1 ч назад";
        QTest::newRow("30 h") << qint64(30 * 3600) << true << "30 ч назад";
        QTest::newRow("future") << qint64(-7200) << true << "только что";
        QTest::newRow("invalid") << qint64(0) << false << "только что";
    }

    void ago()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        // Freezes the store's clock, so the row for 60 s compares noon with a moment exactly 60000
        // ms earlier, however slowly the test runs. cleanup restores the clock.
        const qint64 now = QDateTime(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        Store::get()->setClock([now] { return now; });
        const QDateTime when = valid ? QDateTime::fromMSecsSinceEpoch(now - secondsAgo * 1000, Qt::UTC) : QDateTime();
        QCOMPARE(story::ago(when), text);
    }

    void clip_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("posted");
        // The limit counts UTF-16 units, of which this emoji takes two. After 499 letters it would
        // end at 501, so it is dropped whole and 499 units remain; after 498 it ends exactly at
        // 500 and stays. The token is 20 characters long: after 490 letters it would end at 510
        // and goes completely, while in front it leaves room for 480 letters.
        const QString a499(499, QLatin1Char('a'));
        const QString token = QStringLiteral("![e](/media/emo.png)");
        QTest::newRow("501 plain") << QString(501, QLatin1Char('b')) << QString(500, QLatin1Char('b'));
        QTest::newRow("500 fit") << QString(500, QLatin1Char('b')) << QString(500, QLatin1Char('b'));
        QTest::newRow("emoji across 500") << a499 + QStringLiteral("😀x") << a499;
        QTest::newRow("emoji ending at 500") << QString(498, QLatin1Char('a')) + QStringLiteral("😀x")
                                             << QString(498, QLatin1Char('a')) + QStringLiteral("😀");
        QTest::newRow("token across 500") << QString(490, QLatin1Char('a')) + token << QString(490, QLatin1Char('a'));
        QTest::newRow("token before 500") << token + QString(490, QLatin1Char('a')) << token + QString(480, QLatin1Char('a'));
    }

    // The cut itself, and what the sheet posts of what is typed.
    void clip()
    {
        QFETCH(QString, typed);
        QFETCH(QString, posted);
        // Checks the function alone first, so a failure here can be told from one in the sheet,
        // which is driven with the same text below.
        QCOMPARE(story::clipComment(typed, 500), posted);

        StoryViewer *v = open({user(kMe, {frame("cl-1", kMe, "o")})});
        v->openComments();
        auto *input = v->sheet->findChild<InputBox *>();
        // Goes through markup rather than plain text, so that a custom emoji token enters the box
        // as an emoji and has to come back out as the same token in the post.
        input->setMarkup(typed);
        QTest::keyClick(input, Qt::Key_Return);
        // The sheet closes itself once the post has succeeded, which makes its disappearance the
        // sign that the request is in the log.
        QTRY_VERIFY(!v->sheet);
        QCOMPARE(postedText(), posted);
    }

    void emojiHtml()
    {
        // Markup typed by a user must reach the label escaped, while a line break becomes a tag of
        // its own. The last check would catch a tag that slipped through unescaped next to the
        // escaped one.
        const QString html = story::emojiHtml(QStringLiteral("<b>жирно</b>\nвторая"), 16);
        QVERIFY(html.contains("&lt;b&gt;жирно&lt;/b&gt;"));
        QVERIFY(html.contains("<br>"));
        QVERIFY(!html.contains("<b>"));
    }

    // ---------------------------------------------------------------- bubbles

    void bubblesFollowThePublication()
    {
        // Twelve comments exceed the five bubbles shown, so the oldest seven are left out. The
        // empty k3 matters at the end: a bubble found there could only stem from the late answer
        // for k2.
        seedComments({{"k1", comments(12)}, {"k3", QJsonArray{}}});
        const StoryUser vera = user("u-vera",
            {frame("b-1", "u-vera", "", "k1"), frame("b-2", "u-vera", "", "k1"), frame("b-3", "u-vera", "", "k2"),
                frame("b-4", "u-vera", "", "k3")});
        StoryViewer *v = open({vera});
        QTRY_COMPARE(bubbleIds(v), QStringList({"c8", "c9", "c10", "c11", "c12"}));
        // A birth time of 0 marks a bubble that came with the list and is not animated; live ones
        // carry the time of their arrival.
        for (const auto &b : v->bubbles)
            QCOMPARE(b.bornMs, 0);
        QCOMPARE(counts(v), QList<int>({0, 0, 0, 0})); // static bubbles do not count

        // The next frame of the publication keeps them and asks nothing.
        v->show(0, 1);
        // A request that should not happen cannot be waited for, so the traffic is given time to
        // settle before the count is compared.
        ServiceLogin::settle();
        QCOMPARE(commentGets().size(), 1);
        QCOMPARE(bubbleIds(v).size(), 5);

        // Another publication clears them; its answer is ignored once the
        // viewer has moved on again.
        service.hold("GET", "/api/stories/b-3/comments", 1);
        v->show(0, 2);
        QVERIFY(v->bubbles.isEmpty());
        QTRY_COMPARE(service.held(), 1);
        seedComments({{"k2", comments(3)}, {"k3", QJsonArray{}}});
        v->show(0, 3);
        service.release();
        ServiceLogin::settle();
        // One request each for k1, k2 and k3. The second frame of k1 added none.
        QCOMPARE(commentGets().size(), 3);
        QVERIFY(v->bubbles.isEmpty());
        QCOMPARE(v->bubbleKey, QStringLiteral("k3"));
    }

    void whoAsksForBubbles_data()
    {
        // Expiry silences the request for someone else's story but not for an own one, whose
        // comments can still be read. A preview asks for nothing, even though its frame is own and
        // live.
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<int>("requests");
        QTest::newRow("live story of another") << "" << "u-vera" << false << 1;
        QTest::newRow("expired story of another") << "x" << "u-vera" << false << 0;
        QTest::newRow("expired own story") << "ox" << kMe << false << 1;
        QTest::newRow("preview") << "o" << kMe << true << 0;
    }

    void whoAsksForBubbles()
    {
        QFETCH(QString, flags);
        QFETCH(QString, owner);
        QFETCH(bool, preview);
        QFETCH(int, requests);
        open({user(owner, {frame("w-1", owner, flags)})}, 0, preview);
        // Two of the rows expect no request at all, so there is nothing to wait on and the count
        // is read after settling.
        ServiceLogin::settle();
        QCOMPARE(commentGets().size(), requests);
    }

    void liveComments()
    {
        seedComments({{"k1", comments(5)}});
        StoryUser vera = user("u-vera", {frame("l-1", "u-vera", "", "k1"), frame("l-2", "u-vera", "", "k1")});
        // Both frames of k1 start at 5, because loading bubbles does not set the counts. The
        // expected 6 then shows exactly one increment on each.
        vera.stories[0].commentsCount = vera.stories[1].commentsCount = 5;
        // This user is in the viewer but not on screen, so the event for k9 has a matching frame
        // and still must leave its count at 0.
        const StoryUser other = user("u-oleg", {frame("l-3", "u-oleg", "", "k9")});
        StoryViewer *v = open({vera, other});
        QTRY_COMPARE(v->bubbles.size(), 5);
        QSignalSpy events(Hub::get(), &Hub::event);

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // Of the four events only the first takes effect. The second repeats its id, the third
        // belongs to a publication that is not shown, and the fourth has no id. The new bubble
        // pushes out c1, which keeps the number at five.
        th->push("StoryCommentAdded", {QJsonObject{{"storyKey", "k1"}, {"comment", comment("c-live", "привет")}}});
        th->push("StoryCommentAdded", {QJsonObject{{"storyKey", "k1"}, {"comment", comment("c-live", "привет")}}});
        th->push("StoryCommentAdded", {QJsonObject{{"storyKey", "k9"}, {"comment", comment("c-else", "мимо")}}});
        th->push("StoryCommentAdded", {QJsonObject{{"storyKey", "k1"}, {"comment", comment("", "без id")}}});
        // Waits for all four events, including those expected to change nothing; otherwise the
        // comparisons could pass before the later ones had arrived.
        QTRY_COMPARE(events.count(), 4);
        QCOMPARE(bubbleIds(v), QStringList({"c2", "c3", "c4", "c5", "c-live"}));
        QVERIFY(v->bubbles.last().bornMs >= before);
        QCOMPARE(counts(v), QList<int>({6, 6, 0}));

        // The first deletion names a comment that is on screen, but under another key, and must
        // leave c3 alone. The second removes its bubble and leaves the counts at 6: a deletion
        // reported by the hub does not lower them.
        th->push("StoryCommentDeleted", {QJsonObject{{"storyKey", "k9"}, {"commentId", "c3"}}});
        th->push("StoryCommentDeleted", {QJsonObject{{"storyKey", "k1"}, {"commentId", "c-live"}}});
        QTRY_COMPARE(events.count(), 6);
        QCOMPARE(bubbleIds(v), QStringList({"c2", "c3", "c4", "c5"}));
        QCOMPARE(counts(v), QList<int>({6, 6, 0}));
    }

    void bubbleStack_data()
    {
        QTest::addColumn<bool>("caption");
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("lift");
        // The lift is the gap between the lowest bubble and the bottom of the card. A caption and
        // the row of an own story each add 46 to the base of 24, giving 70 for either and 116 for
        // both.
        QTest::newRow("plain") << false << false << 24;
        QTest::newRow("caption") << true << false << 70;
        QTest::newRow("own") << false << true << 70;
        QTest::newRow("own with caption") << true << true << 116;
    }

    void bubbleStack()
    {
        QFETCH(bool, caption);
        QFETCH(bool, own);
        QFETCH(int, lift);
        seedComments({{"st-1", comments(2)}});
        const QString owner = own ? kMe : QStringLiteral("u-vera");
        Story s = frame("st-1", owner, own ? "o" : "");
        if (caption)
            s.text = QStringLiteral("Подпись");
        StoryViewer *v = open({user(owner, {s})});
        QTRY_COMPARE(v->bubbles.size(), 2);
        QTRY_VERIFY(v->ready); // the picture under the bubbles, for the fade below
        // Painting is what fills bubbleAreas, so the widget has to be grabbed before the areas are
        // read, and again after a change.
        v->grab();
        QCOMPARE(v->bubbleAreas.size(), 2);
        QCOMPARE(v->bubbleAreas.at(0).first, QStringLiteral("c2")); // newest first, at the bottom
        const QRectF newest = v->bubbleAreas.at(0).second;
        QCOMPARE(newest.bottom(), v->card().bottom() - lift);
        QCOMPARE(v->bubbleAreas.at(1).second.bottom(), newest.top() - 6);

        // A live one starts 14 px low and invisible, and settles at 320 ms.
        v->addBubble(s.key(), comment("c-new", "снизу"), true);
        // A birth time a minute ahead holds the animation at its start, however long the grab
        // takes. Setting it 320 ms back below jumps to the end without waiting.
        v->bubbles.last().bornMs = QDateTime::currentMSecsSinceEpoch() + 60000;
        const QImage hidden = v->grab().toImage();
        const QRectF low = v->bubbleAreas.at(0).second;
        QCOMPARE(low.bottom(), v->card().bottom() - lift + 14);
        // The older bubble keeps its distance of 6 to the moving one, so the stack is laid out
        // from the shifted position and not from the final one.
        QCOMPARE(v->bubbleAreas.at(1).second.bottom(), low.top() - 6);
        v->bubbles.last().bornMs = QDateTime::currentMSecsSinceEpoch() - 320;
        const QImage shown = v->grab().toImage();
        QCOMPARE(v->bubbleAreas.at(0).second.bottom(), v->card().bottom() - lift);
        // Invisible at opacity 0: darker once settled.
        const QPoint probe = (v->bubbleAreas.at(0).second.topLeft() + QPointF(4, 8)).toPoint();
        QVERIFY2(shown.pixelColor(probe).lightness() < hidden.pixelColor(probe).lightness(),
            qPrintable(shown.pixelColor(probe).name() + " vs " + hidden.pixelColor(probe).name()));
    }

    void bubbleExpands()
    {
        // The text has a line break, a tag and more words than fit one line, so the collapsed form
        // has to shorten it and the expanded one needs several lines.
        seedComments({{"ex-1", QJsonArray{comment("c-long", "первая строка\nвторая <b>строка</b> и ещё много слов "
                                                            "чтобы не влезть в одну строку пузыря")}}});
        StoryViewer *v = open({user("u-vera", {frame("ex-1", "u-vera")})});
        QTRY_COMPARE(v->bubbles.size(), 1);
        v->grab();
        // Kept as a copy, because the next grab fills the areas anew.
        const QRectF collapsed = v->bubbleAreas.at(0).second;
        click(v, collapsed.center());
        QCOMPARE(v->expandedBubble, QStringLiteral("c-long"));
        // pausedAt is -1 while the story runs and zero or more while it is paused. An expanded
        // bubble stops the story and folding it resumes.
        QVERIFY(v->pausedAt >= 0);
        v->grab();
        const QRectF expanded = v->bubbleAreas.at(0).second;
        QVERIFY(expanded.height() > collapsed.height() * 2);
        QCOMPARE(expanded.width(), v->card().width() - 86);
        click(v, expanded.center());
        QVERIFY(v->expandedBubble.isEmpty());
        QCOMPARE(v->pausedAt, -1);
    }

    void customEmojiArrives()
    {
        service.putFile("/media/emo-blue.png", encoded(picture(64, 64, QColor(255, 0, 0))), "image/png");
        // Holding the picture lets the bubble appear first, so the state before its arrival can be
        // looked at.
        service.hold("GET", "/media/emo-blue.png", 1);
        seedComments({{"em-1", QJsonArray{comment("c-em", "![e](/media/emo-blue.png)")}}});
        StoryViewer *v = open({user("u-vera", {frame("em-1", "u-vera")})});
        QTRY_COMPARE(v->bubbles.size(), 1);
        // Counts strongly red pixels inside the bubble. The grab comes first since it refreshes
        // the areas. Widget coordinates address image pixels directly, which fits a device pixel
        // ratio of 1.
        const auto reddish = [&] {
            const QImage img = v->grab().toImage();
            const QRect r = v->bubbleAreas.at(0).second.toRect();
            int n = 0;
            for (int y = r.top(); y < r.bottom(); ++y) {
                for (int x = r.left(); x < r.right(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                }
            }
            return n;
        };
        QTRY_COMPARE(service.held(), 1);
        QCOMPARE(reddish(), 0); // a blank placeholder first
        service.release();
        // A 16 by 16 picture has 256 pixels. The lower bound of 100 tolerates softened edges, and
        // the upper one of 576 fails if the 64 px source is drawn unscaled.
        QTRY_VERIFY(reddish() > 100); // then a picture of about 16 px
        QVERIFY(reddish() < 24 * 24);
    }

    // ---------------------------------------------------------------- sheet

    void sheetLists()
    {
        // The saved contact name has to win over the display name sent with the comment, which is
        // why that one is "Неважно".
        Store::get()->contactNames.insert("u-saved", "Сохранённая");
        seedComments({{"sh-1", QJsonArray{comment("c1", "раз", "Имя <b>жирное</b>"),
                                   comment("c2", "два", "Неважно", true, "u-saved")}}});
        StoryViewer *v = open({user(kMe, {frame("sh-1", kMe, "o")})});
        v->openComments();
        QWidget *sheet = v->sheet;
        QVERIFY(sheet);
        QVERIFY(v->pausedAt >= 0);
        const QRectF c = v->card();
        // The sheet covers the lower 62 percent of the card. The parts are truncated to whole
        // pixels one by one, so the same order of rounding is needed here to match to the pixel.
        QCOMPARE(sheet->geometry(), QRect(int(c.x()), int(c.bottom()) - int(0.62 * c.height()), int(c.width()),
                                        int(0.62 * c.height())));
        v->openComments(); // a second one does nothing
        QCOMPARE(v->sheet, sheet);
        QTRY_COMPARE(rowLabels(sheet).size(), 2);
        const QList<QLabel *> rows = rowLabels(sheet);
        // The name is set in bold by the row itself, and the tags inside it stay visible as text.
        QVERIFY2(rows.at(0)->text().contains("<b>Имя &lt;b&gt;жирное&lt;/b&gt;</b>"), qPrintable(rows.at(0)->text()));
        // The comment was made at 12:40 UTC, so the expected 15:40 needs the process to run in a
        // time zone three hours ahead.
        QVERIFY(rows.at(0)->text().contains("12 дек., 15:40"));
        QVERIFY(rows.at(1)->text().contains("<b>Сохранённая</b>"));
        // Just one of the two comments may be deleted, and only that row gets a button.
        QCOMPARE(sheet->findChildren<QPushButton *>("del").size(), 1);
        // The frame began with a count of 0; the list loaded by the sheet sets it, unlike the one
        // loaded for bubbles.
        QCOMPARE(counts(v), QList<int>({2}));
        QVERIFY(sheet->findChild<InputBox *>()->hasFocus());

        sheet->findChild<QPushButton *>("close")->click();
        // The pointer is cleared within the click, so no waiting is needed. The widget itself may
        // live a little longer, as closeBeforeTheList allows for.
        QVERIFY(!v->sheet);
        QCOMPARE(v->pausedAt, -1);
        QVERIFY(v->hasFocus());
    }

    void sheetPosts()
    {
        seedComments({{"kp", comments(2)}});
        StoryUser me = user(kMe, {frame("p-1", kMe, "o", "kp"), frame("p-2", kMe, "o", "kp")});
        StoryViewer *v = open({me});
        QTRY_COMPARE(v->bubbles.size(), 2);
        v->openComments();
        QWidget *sheet = v->sheet;
        QTRY_COMPARE(rowLabels(sheet).size(), 2);
        auto *input = sheet->findChild<InputBox *>();
        auto *send = sheet->findChild<QPushButton *>("send");

        // Text that is empty after trimming is not sent.
        input->setPlainText("   \n ");
        send->click();
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", "/api/stories/*/comments").isEmpty());

        QSignalSpy events(Hub::get(), &Hub::event);
        // With the first post held, Return is pressed while the answer is still out. The single
        // logged request below proves that neither the disabled button nor the key sends twice.
        service.hold("POST", "/api/stories/*/comments", 1);
        input->setPlainText("  новый  ");
        send->click();
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(!send->isEnabled());
        service.release();
        QTRY_VERIFY(!v->sheet);
        QCOMPARE(service.requests("POST", "/api/stories/*/comments").size(), 1);
        QCOMPARE(postedText(), QStringLiteral("новый"));
        QCOMPARE(v->pausedAt, -1);
        QCOMPARE(v->bubbles.last().text, QStringLiteral("новый"));
        // The sheet's list set both frames of the publication to 2, and the post raised each to 3.
        QCOMPARE(counts(v), QList<int>({3, 3}));
        // The hub's echo of the same comment changes nothing.
        QTRY_VERIFY(events.count() >= 1);
        // Lets the hub's queue run through, so that an echo which added a second bubble or raised
        // the count again would have shown its effect before the next two checks.
        QVERIFY(hubwaits::sync(Hub::get(), th));
        QCOMPARE(v->bubbles.size(), 3);
        QCOMPARE(counts(v), QList<int>({3, 3}));
    }

    void postFails()
    {
        StoryViewer *v = open({user(kMe, {frame("pf-1", kMe, "o")})});
        v->openComments();
        QSignalSpy problems(Store::get(), &Store::problem);
        service.fail("POST", "/api/stories/*/comments", 500, R"({"message":"Сервер устал"})");
        auto *input = v->sheet->findChild<InputBox *>();
        // A failed post must not cost the user the text. The sheet stays open with it, the button
        // works again for another try, and no bubble appears.
        input->setPlainText("не уйдёт");
        v->sheet->findChild<QPushButton *>("send")->click();
        QTRY_COMPARE(problems.count(), 1);
        QVERIFY(problems.at(0).at(0).toString().contains("Сервер устал"));
        QVERIFY(v->sheet);
        QCOMPARE(input->toPlainText(), QStringLiteral("не уйдёт"));
        QVERIFY(v->sheet->findChild<QPushButton *>("send")->isEnabled());
        QVERIFY(v->bubbles.isEmpty());
    }

    // A comment written on one publication while the viewer shows another
    // counts and floats only on its own.
    void postLandsOnItsOwnPublication()
    {
        seedComments({{"ka", QJsonArray{}}, {"kb", comments(1)}});
        StoryUser me = user(kMe, {frame("a-1", kMe, "o", "ka"), frame("b-1", kMe, "o", "kb")});
        // Set by hand because bubbles do not count. In the end the first frame has gone from 0 to
        // 1 through the post, while this one must still be 1 and not 2.
        me.stories[1].commentsCount = 1;
        StoryViewer *v = open({me});
        v->openComments();
        QTRY_COMPARE(service.requests("GET", "/api/stories/a-1/comments").size(), 2); // bubbles, sheet
        ServiceLogin::settle();
        // The sheet stays open across the change of frame and remains bound to a-1, where the post
        // is expected to go.
        v->show(0, 1);
        QTRY_COMPARE(v->bubbles.size(), 1);
        v->sheet->findChild<InputBox *>()->setPlainText("для первой");
        v->sheet->findChild<QPushButton *>("send")->click();
        QTRY_VERIFY(!v->sheet);
        // The echo from the hub carries the first publication's key as well, so it is let through
        // before checking that no bubble landed on the second.
        QVERIFY(hubwaits::sync(Hub::get(), th));
        QCOMPARE(bubbleIds(v), QStringList({"c1"}));
        QCOMPARE(counts(v), QList<int>({1, 1}));
        QVERIFY(service.requests("POST", "/api/stories/a-1/comments").size() == 1);
    }

    void deleteComment()
    {
        seedComments({{"dc-1", QJsonArray{comment("c1", "мой", "Я", true), comment("c2", "чужой")}}});
        StoryViewer *v = open({user(kMe, {frame("dc-1", kMe, "o")})});
        v->openComments();
        QTRY_COMPARE(rowLabels(v->sheet).size(), 2);
        DialogAnswerer answers;
        // The answer is queued before the click, since the question runs a loop of its own and the
        // click does not get past it unanswered.
        answers.press(QMessageBox::No);
        v->sheet->findChild<QPushButton *>("del")->click();
        QTRY_COMPARE(answers.pending(), 0);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Удалить комментарий?"));
        // Gives a wrongly sent deletion the chance to reach the log before its absence is checked.
        ServiceLogin::settle();
        QVERIFY(service.requests("DELETE", "/api/stories/*/comments/*").isEmpty());

        answers.press(QMessageBox::Yes);
        v->sheet->findChild<QPushButton *>("del")->click();
        QTRY_COMPARE(service.requests("DELETE", "/api/stories/dc-1/comments/c1").size(), 1);
        QTRY_COMPARE(rowLabels(v->sheet).size(), 1);
        // The list had set the count to 2. A deletion made in the sheet lowers it, whereas one
        // reported by the hub does not, as liveComments shows.
        QCOMPARE(counts(v), QList<int>({1}));
    }

    void closeBeforeTheList()
    {
        seedComments({{"cb-1", comments(3)}});
        StoryViewer *v = open({user(kMe, {frame("cb-1", kMe, "o")})});
        // The bubbles' request must be finished first, or the hold below would catch it instead of
        // the sheet's.
        QTRY_COMPARE(v->bubbles.size(), 3);
        service.hold("GET", "/api/stories/*/comments", 1);
        v->openComments();
        QTRY_COMPARE(service.held(), 1);
        // Tracks the first sheet apart from v->sheet, which is cleared on closing and later points
        // to the second one.
        QPointer<QWidget> first = v->sheet;
        first->findChild<QPushButton *>("close")->click();
        QTRY_VERIFY(!first);
        service.release();
        ServiceLogin::settle();
        QCOMPARE(counts(v), QList<int>({0})); // the late answer set no count
        v->openComments();
        QTRY_COMPARE(rowLabels(v->sheet).size(), 3);
        // One request for the bubbles and one for each of the two sheets. The late answer to the
        // first was not reused.
        QCOMPARE(commentGets().size(), 3);
    }

    void readOnly()
    {
        // Both frames are own and expired. Their comments can still be listed and deleted, but the
        // sheet offers neither an input nor a send button.
        seedComments({{"ro-1", QJsonArray{comment("c1", "старый", "Гость", true)}}, {"ro-2", QJsonArray{}}});
        StoryViewer *v = open({user(kMe, {frame("ro-1", kMe, "ox"), frame("ro-2", kMe, "ox")})});
        v->openComments();
        QVERIFY(!v->sheet->findChild<InputBox *>());
        QVERIFY(!v->sheet->findChild<QPushButton *>("send"));
        QTRY_COMPARE(rowLabels(v->sheet).size(), 1);
        DialogAnswerer answers;
        answers.press(QMessageBox::Yes);
        v->sheet->findChild<QPushButton *>("del")->click();
        QTRY_COMPARE(rowLabels(v->sheet).size(), 0);
        // The list raised the first count to 1 and the deletion took it back to 0; the second
        // frame was not touched.
        QCOMPARE(counts(v), QList<int>({0, 0}));
        v->sheet->findChild<QPushButton *>("close")->click();

        v->show(0, 1);
        v->openComments();
        QTRY_VERIFY(showsLabel(v->sheet, QStringLiteral("Комментариев нет")));
    }

    void notificationOpensTheSheet()
    {
        // The last argument asks for the comments at once, as a notification would, so the sheet
        // appears and the story pauses without a click.
        StoryViewer *v = open({user(kMe, {frame("no-1", kMe, "o")})}, 0, false, true);
        QTRY_VERIFY(v->sheet);
        QVERIFY(v->pausedAt >= 0);
    }

    // ---------------------------------------------------------------- viewers and menu

    void viewersList()
    {
        // Of the thirty generated viewers, numbers 0, 10 and 20 liked the story, which makes the
        // three rows expected later. The last entry, added below, has neither a time nor a like
        // and takes its name from the contacts.
        QJsonArray list;
        for (int i = 0; i < 30; ++i) {
            list.append(QJsonObject{{"userId", QStringLiteral("v%1").arg(i)}, {"displayName", QStringLiteral("Зритель %1").arg(i)},
                {"viewedAt", "2026-12-12T12:00:00Z"}, {"liked", i % 10 == 0}});
        }
        list.append(QJsonObject{{"userId", "u-saved"}, {"displayName", "Без сохранения"}});
        Store::get()->contactNames.insert("u-saved", "Сохранённая");
        service.seed({{"storyViewers", QJsonObject{{"vw-1", list}}}});
        StoryViewer *v = open({user(kMe, {frame("vw-1", kMe, "o")})});
        click(v, v->viewsBox().center());
        // The panel opens at once in its loading state and does not wait for the answer.
        QVERIFY(v->viewersOpen && v->viewersLoading);
        QVERIFY(v->pausedAt >= 0);
        QTRY_VERIFY(!v->viewersLoading);
        QCOMPARE(v->viewers.size(), 31);
        QCOMPARE(v->viewers.last().name, QStringLiteral("Сохранённая"));
        QVERIFY(!v->viewers.last().viewedAt.isValid());
        // The toggle for likes is placed while painting, so its rectangle is empty until the
        // loaded list has been drawn.
        v->grab();
        QVERIFY(!v->toggleRect.isEmpty());
        click(v, v->toggleRect.center());
        QCOMPARE(v->viewerRows().size(), 3);
        click(v, v->toggleRect.center());
        QCOMPARE(v->viewerRows().size(), 31);

        // The wheel stays between 0 and all rows less half the card.
        const QPoint inside = v->viewersArea().center().toPoint();
        // A row is 52 high, so 31 rows make 1612, less half the card. The forty turns are there to
        // run well past that end, and the single large one back past 0, so both ends are tested
        // for clamping.
        const double limit = 31 * 52.0 - v->card().height() / 2;
        for (int i = 0; i < 40; ++i) {
            QWheelEvent down(inside, v->mapToGlobal(inside), {}, QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QApplication::sendEvent(v, &down);
        }
        QCOMPARE(v->viewersScroll, limit);
        QWheelEvent up(inside, v->mapToGlobal(inside), {}, QPoint(0, 100000), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(v, &up);
        QCOMPARE(v->viewersScroll, 0.0);

        // A failed request lists nobody.
        service.fail("GET", "/api/stories/*/viewers", 500);
        // Opening again replaces the list already loaded. After the failure the old 31 entries
        // must be gone, and with no rows there is no toggle either.
        v->openViewers();
        QTRY_VERIFY(!v->viewersLoading);
        QVERIFY(v->viewers.isEmpty());
        v->grab();
        QVERIFY(v->toggleRect.isEmpty());
    }

    void menuOffers_data()
    {
        // With one frame, deleting the frame and deleting the story are the same, so the menu has
        // a single entry for it. With more, both are offered and the second names the number of
        // frames.
        QTest::addColumn<int>("frames");
        QTest::addColumn<QStringList>("choices");
        QTest::newRow("one frame") << 1 << QStringList{"Добавить в историю", "Удалить историю"};
        QTest::newRow("four frames") << 4
                                     << QStringList{"Добавить в историю", "Удалить этот кадр",
                                            "Удалить историю целиком (4)"};
    }

    void menuOffers()
    {
        QFETCH(int, frames);
        QFETCH(QStringList, choices);
        QList<Story> list;
        for (int i = 0; i < frames; ++i)
            list << frame(QStringLiteral("m-%1").arg(i), kMe, "o", "km");
        StoryViewer *v = open({user(kMe, list)});
        DialogAnswerer answers;
        answers.cancel();
        click(v, v->trashBox().center());
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.seen().at(0).choices, choices);
        QCOMPARE(v->pausedAt, -1); // dismissing resumes
    }

    void deleting_data()
    {
        // After a deletion the viewer shows the frame that moved into the gap: without d-1 it is
        // d-2. When the last one goes, it steps back to d-1. With no frames and no other user left
        // it closes.
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("shown"); // empty: closed
        QTest::newRow("middle of three") << 3 << 1 << "Удалить этот кадр"
                                         << "Удалить этот кадр? Вернуть не получится." << 2 << "d-2";
        QTest::newRow("last of three") << 3 << 2 << "Удалить этот кадр"
                                       << "Удалить этот кадр? Вернуть не получится." << 2 << "d-1";
        QTest::newRow("whole of the only user")
            << 3 << 0 << "Удалить историю целиком (3)"
            << "Удалится вся история — кадров в ней: 3. Вернуть не получится." << 0 << "";
        QTest::newRow("only frame") << 1 << 0 << "Удалить историю"
                                    << "Удалить эту историю? Вернуть не получится." << 0 << "";
    }

    void deleting()
    {
        QFETCH(int, frames);
        QFETCH(int, at);
        QFETCH(QString, action);
        QFETCH(QString, question);
        QFETCH(int, left);
        QFETCH(QString, shown);
        QList<Story> list;
        QJsonArray archive;
        for (int i = 0; i < frames; ++i) {
            list << frame(QStringLiteral("d-%1").arg(i), kMe, "o", "kd");
            archive.append(QJsonObject{{"id", list.last().id}, {"userId", kMe}, {"batchId", "kd"}});
        }
        // The frames also go into the service's archive, so that the deletion finds them there.
        service.seed({{"storyArchive", QJsonObject{{kMe, archive}}}});
        StoryViewer *v = open({user(kMe, list)});
        v->show(0, at);
        DialogAnswerer answers;
        // Two answers are queued in the order of the dialogs: the menu entry first, then the
        // question. Hence seen().at(1) below is the question.
        answers.trigger(action).press(QMessageBox::Yes);
        click(v, v->trashBox().center());
        QTRY_COMPARE(answers.pending(), 0);
        QCOMPARE(answers.seen().at(1).text, question);
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Удалить историю"));
        if (shown.isEmpty()) {
            // Asks the guarded pointer, as v may already be dangling here.
            QTRY_VERIFY(!viewer);
        } else {
            QTRY_COMPARE(v->users.at(0).stories.size(), left);
            QCOMPARE(v->current()->id, shown);
            QCOMPARE(v->pausedAt, -1);
        }
        // Deleting a whole story of three frames also takes a single request.
        QCOMPARE(service.requests("DELETE", "/api/stories/*").size(), 1);
    }

    void deletingFailsOrIsDeclined()
    {
        StoryViewer *v = open({user(kMe, {frame("df-1", kMe, "o")})});
        DialogAnswerer answers;
        // Declining and failing must end alike: the frame is still there and the story runs again.
        answers.trigger("Удалить историю").press(QMessageBox::No);
        click(v, v->trashBox().center());
        QTRY_COMPARE(answers.pending(), 0);
        QCOMPARE(v->pausedAt, -1);
        ServiceLogin::settle();
        QVERIFY(service.requests("DELETE", "/api/stories/*").isEmpty());

        QSignalSpy problems(Store::get(), &Store::problem);
        service.fail("DELETE", "/api/stories/*", 500);
        answers.trigger("Удалить историю").press(QMessageBox::Yes);
        click(v, v->trashBox().center());
        QTRY_COMPARE(problems.count(), 1);
        // The service's failure has no message here, so the viewer's own wording is reported.
        QCOMPARE(problems.at(0).at(0).toString(), QStringLiteral("Не удалось удалить историю"));
        QCOMPARE(v->pausedAt, -1);
        QCOMPARE(v->users.at(0).stories.size(), 1);
    }

    // The result of a deletion applies to the user it was sent for, and the
    // viewer stays where it is when it shows someone else by then.
    void deletionResultFollowsItsUser()
    {
        QJsonArray archive{QJsonObject{{"id", "dr-0"}, {"userId", kMe}}, QJsonObject{{"id", "dr-1"}, {"userId", kMe}}};
        service.seed({{"storyArchive", QJsonObject{{kMe, archive}}}});
        const StoryUser me = user(kMe, {frame("dr-0", kMe, "o"), frame("dr-1", kMe, "o")});
        const StoryUser vera = user("u-vera", {frame("dr-v0", "u-vera"), frame("dr-v1", "u-vera")});
        StoryViewer *v = open({me, vera});
        service.hold("DELETE", "/api/stories/*", 1);
        DialogAnswerer answers;
        answers.press(QMessageBox::Yes);
        // Passing false removes the current frame alone, which is why one of the two own frames
        // remains below.
        v->removeCurrent(false);
        QTRY_COMPARE(service.held(), 1);
        // Moves to the second frame of the other user while the answer is held. Were the result
        // applied to whatever is on screen, this user would lose a frame or the viewer would jump.
        v->show(1, 1);
        service.release();
        ServiceLogin::settle();
        QCOMPARE(v->users.at(0).stories.size(), 1);
        QCOMPARE(v->users.at(1).stories.size(), 2);
        QCOMPARE(v->current()->id, QStringLiteral("dr-v1"));
    }

    // The question's own loop outlives the viewer: a Yes given after the
    // viewer closed deletes nothing.
    void viewerClosedDuringTheQuestion()
    {
        StoryViewer *v = open({user(kMe, {frame("vq-1", kMe, "o")})});
        QTimer closer;
        // removeCurrent does not return while its question is open, so the closing has to come
        // from a timer running inside that loop. It polls every 5 ms until the box is up, stops
        // itself so it acts once, closes the viewer and only then presses Yes.
        connect(&closer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            closer.stop();
            viewer->close();
            box->button(QMessageBox::Yes)->click();
        });
        closer.start(5);
        v->removeCurrent(false);
        // From here on v must not be used, since the viewer is destroyed.
        QTRY_VERIFY(!viewer);
        ServiceLogin::settle();
        QVERIFY(service.requests("DELETE", "/api/stories/*").isEmpty());
    }

    void addToStoryOpensTheComposer()
    {
        // The directory is removed with this object, so it has to outlive the composer that refers
        // to the photo.
        QTemporaryDir files;
        const QString photo = files.filePath(QStringLiteral("more.png"));
        QVERIFY(picture(90, 160, Qt::blue).save(photo));
        StoryViewer *v = open({user(kMe, {frame("ad-1", kMe, "o")})});
        DialogAnswerer answers;
        answers.trigger("Добавить в историю").pickFiles({photo});
        click(v, v->trashBox().center());
        QTRY_VERIFY(!viewer);
        QTRY_COMPARE(answers.pending(), 0);
        // The composer replaces the viewer as a direct child of the window. Searching direct
        // children alone keeps widgets nested deeper from matching.
        QTRY_VERIFY(window->findChild<StoryComposer *>(QString(), Qt::FindDirectChildrenOnly));
        QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join("; ")));
        QPointer<StoryComposer> composer = window->findChild<StoryComposer *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(composer);
        // The composer starts with the picked file alone; the frame already published is not
        // carried over.
        QCOMPARE(composer->frames.size(), 1);
        QCOMPARE(composer->frames.at(0).path, photo);
        composer->close();
        QTRY_VERIFY(!composer);
    }

    // The demo's comments under Anna's first story show as bubbles and in the sheet.
    void demoStoryComments()
    {
        // The path is fixed at compile time from the source directory, so the test does not depend
        // on the working directory.
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
        service.seed({{"storyComments", demo.value("storyComments")}});
        StoryViewer *v = open({user("u-anna", {frame("s-anna-0", "u-anna")})});
        QTRY_COMPARE(v->bubbles.size(), 5);
        // The key is the frame's id, as the frame has no batch. The first bubble matches the first
        // entry because the list holds exactly five comments and none is cut off.
        const QJsonArray list = demo.value("storyComments").toObject().value("s-anna-0").toArray();
        QCOMPARE(v->bubbles.first().name, list.first().toObject().value("displayName").toString());
        QVERIFY(!v->bubbles.first().name.isEmpty());
        v->openComments();
        QTRY_COMPARE(rowLabels(v->sheet).size(), 5);
        QCOMPARE(v->sheet->findChildren<QPushButton *>("del").size(), 1); // the own comment
        QVERIFY(!shot(v, "demo-story-sheet").isEmpty());
    }

    // ---------------------------------------------------------------- looks

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // Covers the cases that can spoil the layout: short text, text too long for one line, a
        // line break with a tag, and a custom emoji between words.
        QJsonArray five{comment("c1", "Красиво!"), comment("c2", "Где это?"),
            comment("c3", "Очень длинный комментарий, который точно не поместится в одну строку пузыря"),
            comment("c4", "строка\nс переносом и <b>тегом</b>"), comment("c5", "Ура ![e](/media/emo-red.png)!")};
        service.putFile("/media/emo-red.png", encoded(picture(64, 64, QColor(255, 0, 0))), "image/png");
        QJsonArray viewersList;
        for (int i = 0; i < 6; ++i) {
            // The times go back in steps of 1900 s, from now to 9500 s ago, so the list mixes
            // minutes with hours. Numbers 0, 2 and 4 liked the story.
            viewersList.append(QJsonObject{{"userId", QStringLiteral("v%1").arg(i)},
                {"displayName", QStringLiteral("Зритель %1").arg(i)},
                {"viewedAt", QDateTime::currentDateTimeUtc().addSecs(-i * 1900).toString(Qt::ISODate)},
                {"liked", i % 2 == 0}});
        }
        service.seed({{"storyComments", QJsonObject{{"lk-1", five}, {"lk-2", QJsonArray{}}}},
            {"storyViewers", QJsonObject{{"lk-1", viewersList}}}});
        Story captioned = frame("lk-1", kMe, "o");
        captioned.text = QStringLiteral("Закат над заливом");
        captioned.viewsCount = 6;
        StoryViewer *v = open({user(kMe, {captioned, frame("lk-2", kMe, "ox")})});
        QTRY_COMPARE(v->bubbles.size(), 5);
        // Both the story's picture and the emoji must have arrived, or the screenshot would show
        // placeholders and differ from run to run.
        QTRY_VERIFY(v->ready);
        QTRY_VERIFY(!Images::get()->image("/media/emo-red.png").isNull());
        QVERIFY(!shot(v, mode + "-bubbles").isEmpty());
        // Set directly instead of by a click, so the story is not paused by it; it is cleared
        // again before the sheet is shown.
        v->expandedBubble = "c4";
        QVERIFY(!shot(v, mode + "-bubble-expanded").isEmpty());
        v->expandedBubble.clear();

        v->openComments();
        QTRY_COMPARE(rowLabels(v->sheet).size(), 5);
        QVERIFY(!shot(v, mode + "-sheet").isEmpty());
        v->sheet->findChild<QPushButton *>("close")->click();
        // The second frame is expired and has no comments, which gives the read-only sheet with
        // its empty notice.
        v->show(0, 1);
        v->openComments();
        QTRY_VERIFY(showsLabel(v->sheet, QStringLiteral("Комментариев нет")));
        QVERIFY(!shot(v, mode + "-sheet-read-only").isEmpty());
        v->sheet->findChild<QPushButton *>("close")->click();

        // Back to the first frame, the one with seeded viewers.
        v->show(0, 0);
        v->openViewers();
        QTRY_VERIFY(!v->viewersLoading);
        QVERIFY(!shot(v, mode + "-viewers").isEmpty());
        // Relies on the screenshot just taken: painting it placed the toggle that is clicked here.
        click(v, v->toggleRect.center());
        QVERIFY(!shot(v, mode + "-viewers-liked").isEmpty());
    }
};

// The class is declared in this source file, so the generated meta-object code has to be included
// after it; without it the test's slots would not link.
TARV_GUI_TEST_MAIN(TestStoryComments)
#include "test_storycomments.moc"
