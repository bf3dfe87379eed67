// The stories feed against the test service and its hub: the users read from
// a feed reply, the own archive, viewing, liking and deleting frames, the
// reload on story events, ids that must stay one path segment, publication
// runs, and replies that arrive for an account no longer active.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>

#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "stories/Stories.h"
#include "support/ServiceLogin.h"

using story::Feed;
using story::Story;
using story::StoryUser;

namespace {

// kMe is signed in for every test except removeReloadsAfterSuccessOnly, which switches to kVera
// and back. The JSON text in usersComparedWhole spells "u-gleb" out by hand, so a new value for
// kGleb has to be repeated there.
const QString kMe = QStringLiteral("u-me");
const QString kVera = QStringLiteral("u-vera");
const QString kGleb = QStringLiteral("u-gleb");
const QString kDan = QStringLiteral("u-dan");
const QString kBare = QStringLiteral("u-bare");

// A fixture written as JSON text; a typo in it is a bug of the test itself.
QJsonValue J(const QByteArray &json)
{
    // A QJsonDocument that parsed holds an object or an array, so the null check catches bad text
    // and the return needs only two cases.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        qFatal("bad fixture (%s): %s", qPrintable(error.errorString()), json.constData());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// The smallest frame the reader keeps: an id, an owner and a media address made from the id, as in
// expectedFrame. An empty batch or date leaves its key out altogether, so the reader meets a
// missing field and not an empty string.
QJsonObject frame(const QString &id, const QString &user, const QString &batch = {}, const QString &created = {})
{
    QJsonObject f{{"id", id}, {"userId", user}, {"mediaUrl", "/media/" + id + ".jpg"}};
    if (!batch.isEmpty())
        f.insert("batchId", batch);
    if (!created.isEmpty())
        f.insert("createdAt", created);
    return f;
}

// The id goes in under both keys, and expectedUser in turn expects it in the user and in the
// person.
QJsonObject storyUser(const QString &id, const QString &display, const QString &username, const QJsonArray &frames)
{
    return {{"userId", id}, {"id", id}, {"displayName", display}, {"username", username}, {"stories", frames}};
}

// Converting to UTC first makes equal moments print alike whatever zone they were held in. An
// invalid time gets a word of its own, so it stands out in a failed comparison.
QString when(const QDateTime &t) { return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : "invalid"; }

// Every field as one line, so two lists compare field by field.
QStringList describe(const Story &s)
{
    // The comparisons see only what is listed here: a field added to Story goes unchecked until it
    // is added to this list too. The envelope is written as hex because its raw bytes need not be
    // printable text.
    return {"id=" + s.id, "userId=" + s.userId, "mediaUrl=" + s.mediaUrl, "text=" + s.text,
        "overlaysJson=" + s.overlaysJson, "batchId=" + s.batchId,
        QStringLiteral("isVideo=%1 isViewed=%2 isOwn=%3 isLiked=%4")
            .arg(s.isVideo)
            .arg(s.isViewed)
            .arg(s.isOwn)
            .arg(s.isLiked),
        QStringLiteral("duration=%1 likes=%2 views=%3 musicStartMs=%4 comments=%5")
            .arg(s.duration)
            .arg(s.likesCount)
            .arg(s.viewsCount)
            .arg(s.musicStartMs)
            .arg(s.commentsCount),
        "createdAt=" + when(s.createdAt), "audioUrl=" + s.audioUrl, "musicLabel=" + s.musicLabel,
        "envelope=" + QString::fromLatin1(s.envelope.toHex()), "expiresAt=" + when(s.expiresAt)};
}

QStringList describe(const StoryUser &u)
{
    // Five lines for the user, then the lines of the user's frames in order, so a lost, extra or
    // swapped frame also makes two lists differ.
    QStringList out{"user=" + u.userId, "name=" + u.name, "avatarUrl=" + u.avatarUrl,
        QStringLiteral("isVip=%1").arg(u.isVip),
        "person=" + u.person.id + "/" + u.person.displayName + "/" + u.person.username + "/" + u.person.avatarUrl};
    for (const Story &s : u.stories)
        out << describe(s);
    return out;
}

QStringList describe(const QList<StoryUser> &users)
{
    QStringList out;
    for (const StoryUser &u : users)
        out << describe(u);
    return out;
}

QStringList ids(const QList<Story> &list)
{
    QStringList out;
    for (const Story &s : list)
        out << s.id;
    return out;
}

// A user of a feed reply as the reader must have made it.
StoryUser expectedUser(const QString &id, const QString &name, const QString &display, const QString &username)
{
    // name and display are separate because a saved contact name replaces only the first: Vera is
    // expected with the name "Верочка" while her person keeps "Вера". Fields not set here keep
    // their defaults, and the comparison checks those as well.
    StoryUser u;
    u.userId = id;
    u.name = name;
    u.person.id = id;
    u.person.displayName = display;
    u.person.username = username;
    return u;
}

Story expectedFrame(const QString &id, const QString &user)
{
    // Everything beyond these three fields stays at Story's default, so a value the reader fills
    // in from nowhere shows up as a difference.
    Story s;
    s.id = id;
    s.userId = user;
    s.mediaUrl = "/media/" + id + ".jpg";
    return s;
}

} // namespace

// All tests share one service, one hub and the Feed that Feed::get() returns, set up once in
// initTestCase. State would therefore leak from test to test if init() did not reset it before
// each one and each data row.
class StoryFeedTest : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *th = nullptr;
    Feed *feed = nullptr;

    // The feed the service holds for the signed-in user.
    void seedFeed(const QJsonArray &users) { service.seed({{"stories", QJsonObject{{kMe, users}}}}); }

    // Loads the feed and waits for its reply to be applied.
    bool loadFeed()
    {
        // The spy has to exist before load() is called, or a signal sent early would be missed.
        QSignalSpy changed(feed, &Feed::changed);
        feed->load();
        // QVERIFY leaves its function with a bare return, which a function returning bool does not
        // allow. The lambda gives it a void function to leave, and the failure is then read back
        // from the test's state.
        [&] { QVERIFY(changed.wait(10000)); }();
        return !QTest::currentTestFailed();
    }

    QList<TestService::Request> feedRequests() const { return service.requests("GET", QStringLiteral("/api/stories")); }

    // The raw paths the service received, method first.
    QStringList rawPaths(const QByteArray &method) const
    {
        // Paths are kept as received, percent signs included, because idsStayOneSegment compares
        // the encoding itself. The question mark is added only when there is a query.
        QStringList out;
        for (const TestService::Request &r : service.log()) {
            if (r.method == method)
                out << QString::fromLatin1(r.query.isEmpty() ? r.path : r.path + '?' + r.query);
        }
        return out;
    }

    // A publication "p" of three frames by Vera, then a single frame "solo".
    QJsonArray likeable() const
    {
        // The tests address these frames by index: p-1 to p-3 are 0 to 2 and solo is 3. The like
        // counts start apart, 4 against 9, so a change that spills over into the other publication
        // is visible.
        QJsonArray frames;
        for (const char *id : {"p-1", "p-2", "p-3"}) {
            QJsonObject f = frame(id, kVera, "p");
            f.insert("likesCount", 4);
            frames.append(f);
        }
        QJsonObject solo = frame("solo", kVera);
        solo.insert("likesCount", 9);
        frames.append(solo);
        return {storyUser(kVera, "Вера", "vera", frames)};
    }

private slots:
    // The order matters: the service is seeded before the sign-in, and the hub stands before the
    // stores are loaded. Gleb's saved name is empty on purpose, for the fallback checked in
    // usersComparedWhole.
    void initTestCase()
    {
        // Comes first so that whatever is stored under the standard paths from here on lands in
        // Qt's test locations and not among the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        service.seed({{"users",
                          QJsonArray{QJsonObject{
                              {"id", kMe}, {"displayName", "Я сама"}, {"username", "me"}, {"avatarUrl", "/a/me.png"}}}},
            {"contactNames", QJsonObject{{kMe, QJsonObject{{kVera, "Верочка"}, {kGleb, ""}}}}}});
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        th = new TestHub(&service);
        feed = Feed::get();
        Store *store = Store::get();
        store->loadMe();
        store->loadContactNames();
        // The tests expect names from both loads, "Я сама" for the own user and "Верочка" for
        // Vera, so none may start before the profile and the contact names are in.
        QTRY_VERIFY_WITH_TIMEOUT(store->profile.id == kMe && store->contactNames.contains(kVera), 10000);
    }

    // Clears up after the test before. Faults are lifted and held replies let go first, then
    // everything still under way is allowed to finish; only then are the feed and the log emptied,
    // so that no late reply or request of the earlier test counts in the next.
    void init()
    {
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        feed->clear();
        service.clearLog();
    }

    void cleanupTestCase() { Hub::get()->stop(); }

    // ------------------------------------------------------------ reading

    void usersComparedWhole()
    {
        // Three shapes of music: an artist alone gives the label "Кино", artist and title are
        // joined by a dash, and an empty object must read like no music at all. The envelope
        // "AQIDBA" is base64 without its padding and decodes to the bytes 1, 2, 3, 4.
        QJsonObject music1 = frame("v-3", kVera);
        music1.insert("music", QJsonObject{{"artist", "Кино"}, {"audioUrl", "/m/1.mp3"}});
        QJsonObject music2 = frame("v-4", kVera);
        music2.insert("music",
            J(R"({"artist":"Кино","title":"Группа крови","audioUrl":"/m/2.mp3", "envelopeB64":"AQIDBA"})").toObject());
        QJsonObject music3 = frame("v-5", kVera);
        music3.insert("music", QJsonObject());
        QJsonObject full = J(
            R"({"id":"g-1","userId":"u-gleb","mediaUrl":"/media/g-1.mp4","text":"подпись","batchId":"b-1","mediaType":"video","isViewed":true,"isOwn":false, "isLiked":true,"duration":1,"likesCount":3,"viewsCount":7,"musicStartMs":1500, "createdAt":"2026-12-01T10:00:00Z","commentsCount":2,"expiresAt":"2026-12-02T10:00:00.000Z"})")
                               .toObject();
        // The overlays travel as a string that happens to hold JSON, and are expected back
        // unchanged as text.
        full.insert("overlaysJson", R"({"v":1})");
        // Covers the other edge of two rules: a duration above the upper limit, and "Video" with a
        // capital letter, which is not taken for a video.
        QJsonObject longOne = frame("g-2", kGleb, "b-1", "2026-12-01T09:00:00Z");
        longOne.insert("duration", 90);
        longOne.insert("mediaType", "Video");
        // Strings stand where truth values and numbers belong, and a number where text belongs.
        // The frame must still be kept, with the default in each of these fields.
        QJsonObject mistyped = frame("d-1", kDan);
        for (const char *key : {"isViewed", "isOwn", "isLiked", "duration", "likesCount"})
            mistyped.insert(key, "1");
        mistyped.insert("text", 5);
        // Replaces the "1" the loop has just put in, so for the duration it is a fraction that is
        // tested; it too is expected to leave the default.
        mistyped.insert("duration", 7.5);
        // A frame without a media address cannot be shown and is dropped, whether the key is
        // missing, as here, or empty, as in x-1 below.
        QJsonObject noMedia = frame("d-0", kDan);
        noMedia.remove("mediaUrl");
        QJsonObject emptyMedia = frame("x-1", kBare);
        emptyMedia.insert("mediaUrl", "");

        // Vera has a saved name, Gleb an empty saved one, Dan none and no
        // display name; the bare user has frames without media only.
        QJsonObject vera
            = storyUser(kVera, "Вера", "vera", {frame("v-2", kVera), frame("v-1", kVera), music1, music2, music3});
        vera.insert("avatarUrl", "/a/vera.png");
        vera.insert("isVip", true);
        // The bare user comes first and has to vanish, since neither of its frames has media; Vera
        // then lands at index 0 and Gleb at 1. Dan's list also holds a plain string in place of a
        // frame, which must be skipped without losing d-1.
        seedFeed({storyUser(kBare, "Пустой", "bare", {emptyMedia, QJsonObject{{"id", "x-2"}}}), vera,
            storyUser(kGleb, "Глеб", "gleb", {full, longOne}),
            storyUser(kDan, "", "dan", {noMedia, mistyped, "не объект"})});
        QVERIFY(loadFeed());

        // The saved name wins over the display name, but the person still carries the display
        // name. The frames stay in the order of the reply, v-2 before v-1, and are not sorted.
        StoryUser v = expectedUser(kVera, "Верочка", "Вера", "vera");
        v.avatarUrl = v.person.avatarUrl = "/a/vera.png";
        v.isVip = true;
        Story v3 = expectedFrame("v-3", kVera);
        v3.audioUrl = "/m/1.mp3";
        v3.musicLabel = "Кино";
        Story v4 = expectedFrame("v-4", kVera);
        v4.audioUrl = "/m/2.mp3";
        v4.musicLabel = "Кино — Группа крови";
        v4.envelope = QByteArray("\x01\x02\x03\x04", 4);
        v.stories = {expectedFrame("v-2", kVera), expectedFrame("v-1", kVera), v3, v4, expectedFrame("v-5", kVera)};

        // An empty saved name counts as none, so the display name is used.
        StoryUser g = expectedUser(kGleb, "Глеб", "Глеб", "gleb");
        Story g1 = expectedFrame("g-1", kGleb);
        g1.mediaUrl = "/media/g-1.mp4";
        g1.text = "подпись";
        g1.overlaysJson = "{\"v\":1}";
        g1.batchId = "b-1";
        g1.isVideo = true;
        g1.isViewed = true;
        g1.isLiked = true;
        // The reply said 1: short durations are raised to 2.
        g1.duration = 2;
        g1.likesCount = 3;
        g1.viewsCount = 7;
        g1.musicStartMs = 1500;
        g1.createdAt = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
        g1.commentsCount = 2;
        g1.expiresAt = QDateTime(QDate(2026, 12, 2), QTime(10, 0), Qt::UTC);
        Story g2 = expectedFrame("g-2", kGleb);
        g2.batchId = "b-1";
        // The reply said 90: long durations are cut to 60.
        g2.duration = 60;
        g2.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
        g.stories = {g1, g2};

        // The person's own reader stands the user name in for the display name.
        StoryUser d = expectedUser(kDan, "dan", "dan", "dan");
        d.stories = {expectedFrame("d-1", kDan)};

        QCOMPARE(describe(feed->users), describe(QList<StoryUser>{v, g, d}));
        // Compares addresses: user() points into the feed's own list and not at a copy, so the
        // pointer must not be kept across a reload or a clear().
        QCOMPARE(feed->user(kGleb), &feed->users[1]);
        QVERIFY(!feed->user(kBare));

        // A failed reply leaves the list as it was and says nothing.
        const QStringList before = describe(feed->users);
        QSignalSpy changed(feed, &Feed::changed);
        service.clearLog();
        // 0 stands for a dropped connection, the other two for an error status whose body is a
        // valid empty list. If that body were applied, the users would disappear.
        for (int status : {500, 404, 0}) {
            // A dropped connection is sent again by the network layer: drop all.
            if (status == 0)
                service.reset("GET", QStringLiteral("/api/stories"));
            else
                service.fail("GET", QStringLiteral("/api/stories"), status, "[]", 1);
            feed->load();
            // Waits inside the loop so that each load meets its own fault before the next one is
            // set.
            ServiceLogin::settle();
        }
        service.clearFaults();
        // At least three and not exactly three, because a dropped connection is sent again.
        QVERIFY(feedRequests().size() >= 3);
        QCOMPARE(describe(feed->users), before);
        QCOMPARE(changed.count(), 0);

        // An empty reply empties it.
        seedFeed({});
        // loadFeed() waits for the signal, so this also shows that an empty reply is announced.
        QVERIFY(loadFeed());
        QVERIFY(feed->users.isEmpty());
    }

    void archiveNewestPublicationFirst()
    {
        // Publications are ordered newest first, but the frames within one oldest first. Here b
        // (10:05) comes before the publication A, whose frames are turned round from a-2, a-1 to
        // a-1, a-2. Frame c is the newest of all (11:00) and is left out for want of media.
        QJsonArray frames{frame("a-2", kMe, "A", "2026-12-01T10:02:00Z"), frame("b", kMe, "", "2026-12-01T10:05:00Z"),
            frame("a-1", kMe, "A", "2026-12-01T10:00:00Z")};
        QJsonObject noMedia = frame("c", kMe, "", "2026-12-01T11:00:00Z");
        noMedia.remove("mediaUrl");
        frames.append(noMedia);
        service.seed({{"storyArchive", QJsonObject{{kMe, frames}}}});

        QList<StoryUser> got;
        const auto collect = [&](const StoryUser &u) { got.append(u); };
        feed->archive(collect);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 10000);
        const StoryUser own = got.first();
        QCOMPARE(ids(own.stories), (QStringList{"b", "a-1", "a-2"}));
        QCOMPARE(own.userId, kMe);
        QCOMPARE(own.name, QStringLiteral("Я сама"));
        QCOMPARE(own.avatarUrl, QStringLiteral("/a/me.png"));
        QCOMPARE(own.person.username, QStringLiteral("me"));
        QVERIFY(!own.isVip);
        QVERIFY(feed->users.isEmpty()); // the feed's own list is not touched

        // A failed archive hands over nobody, one without frames with media
        // the own user without frames; once each.
        service.fail("GET", QStringLiteral("/api/stories/archive"), 503, QByteArray(), 1);
        // The failure is set for a single request, which this call is to use up; the call below
        // then gets a real answer from the newly seeded archive. The results are checked in that
        // order.
        feed->archive(collect);
        service.seed({{"storyArchive", QJsonObject{{kMe, QJsonArray{noMedia}}}}});
        feed->archive(collect);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 10000);
        // Three answers may be in while a fourth is still to come; settling before counting again
        // shows that each caller was answered once.
        ServiceLogin::settle();
        QCOMPARE(got.size(), 3);
        QVERIFY(got.at(1).userId.isEmpty() && got.at(1).name.isEmpty() && got.at(1).stories.isEmpty());
        QCOMPARE(got.at(2).userId, kMe);
        QCOMPARE(got.at(2).name, QStringLiteral("Я сама"));
        QVERIFY(got.at(2).stories.isEmpty());
    }

    // ------------------------------------------------------------ events

    void storyEventsReload_data()
    {
        // The rule the rows pin down: an event reloads the feed when its name begins with "Story",
        // in exactly that case. The bare word is enough, while "story" and "MyStory" are not.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("loads");
        QTest::newRow("comment added") << "StoryCommentAdded" << 1;
        QTest::newRow("comment deleted") << "StoryCommentDeleted" << 1;
        QTest::newRow("notice") << "StoryNotice" << 1;
        QTest::newRow("any Story prefix") << "Story" << 1;
        QTest::newRow("lower case") << "story" << 0;
        QTest::newRow("not a prefix") << "MyStory" << 0;
        QTest::newRow("other event") << "ReceiveMessage" << 0;
    }

    void storyEventsReload()
    {
        QFETCH(QString, target);
        QFETCH(int, loads);
        Hub *hub = Hub::get();
        QVERIFY(hubwaits::live(hub));
        // Cleared only once the hub is live, so requests made while connecting are not taken for a
        // reload.
        service.clearLog();
        QSignalSpy events(hub, &Hub::event);
        // The pushed event, then one known not to reload: once the second
        // has arrived and every reply is in, the count is final.
        QCOMPARE(th->push(target, {QJsonObject{{"storyId", "s-1"}}}), 1);
        QCOMPARE(th->push(QStringLiteral("Synced"), {}), 1);
        QTRY_COMPARE_WITH_TIMEOUT(events.count(), 2, 10000);
        ServiceLogin::settle();
        QCOMPARE(feedRequests().size(), loads);
    }

    // ------------------------------------------------------------ viewing

    void markViewed()
    {
        QJsonObject own = frame("own-1", kMe);
        own.insert("isOwn", true);
        QJsonObject seen = frame("v-seen", kVera);
        seen.insert("isViewed", true);
        // Vera's list holds the viewed frame first, so v-1 is at index 1 in the check below.
        seedFeed({storyUser(kMe, "Я", "me", {own}), storyUser(kVera, "Вера", "vera", {seen, frame("v-1", kVera)})});
        QVERIFY(loadFeed());
        service.clearLog();
        QSignalSpy changed(feed, &Feed::changed);

        // Another user's frame: marked here, told to the service once.
        feed->markViewed("v-1");
        // Checked without waiting: the mark and the signal have to come within the call itself and
        // not with the service's reply.
        QCOMPARE(changed.count(), 1);
        QVERIFY(feed->user(kVera)->stories.at(1).isViewed);
        feed->markViewed("v-1"); // already viewed: nothing more
        ServiceLogin::settle();
        QCOMPARE(rawPaths("POST"), QStringList{"/api/stories/v-1/view"});
        QCOMPARE(changed.count(), 1);

        // The own frame: marked and announced, but the service is not told.
        feed->markViewed("own-1");
        QCOMPARE(changed.count(), 2);
        QVERIFY(feed->user(kMe)->stories.at(0).isViewed);
        // Unknown, or viewed already: nothing at all.
        feed->markViewed("nobody");
        feed->markViewed("v-seen");
        ServiceLogin::settle();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(rawPaths("POST"), QStringList{"/api/stories/v-1/view"});
        // Looks beyond the POSTs: a feed reload set off by marking a frame would show up here as a
        // second request.
        QCOMPARE(service.requests("", QStringLiteral("/api/**")).size(), 1);
    }

    // ------------------------------------------------------------ liking

    void likeSharedByThePublication()
    {
        seedFeed(likeable());
        QVERIFY(loadFeed());
        QSignalSpy changed(feed, &Feed::changed);
        QList<QPair<int, bool>> answers;
        const auto note = [&](int count, bool liked) { answers.append({count, liked}); };

        // Liked through the middle frame p-2, so the new state has to reach frames on both sides
        // of it: all three go from 4 to 5.
        feed->like(feed->users.at(0).stories.at(1), note);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
        QCOMPARE(answers.at(0), qMakePair(5, true));
        // A reference into the feed's list and not a copy, so the later checks see the current
        // state. It holds because liking changes the frames in place; a reload would replace the
        // list under it.
        const QList<Story> &frames = feed->users.at(0).stories;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(frames.at(i).likesCount, 5);
            QVERIFY(frames.at(i).isLiked);
        }
        QCOMPARE(frames.at(3).likesCount, 9); // another publication
        QVERIFY(!frames.at(3).isLiked);
        // A like is not announced through changed(); the caller learns of it from the callback
        // alone.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rawPaths("POST").last(), QStringLiteral("/api/stories/p-2/like"));

        // Liking again through another frame of the publication unlikes it.
        feed->like(frames.at(2), note);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QCOMPARE(answers.at(1), qMakePair(4, false));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(qMakePair(frames.at(i).likesCount, frames.at(i).isLiked), qMakePair(4, false));

        // A failed like changes nothing and calls nothing.
        const QStringList before = describe(feed->users);
        // The body looks like a good answer, with a count of 0 and a like. Were it read in spite
        // of the status, the frames would change and the comparison below would fail.
        service.fail("POST", QStringLiteral("/api/stories/*/like"), 500, R"({"likesCount":0,"isLiked":true})");
        feed->like(frames.at(0), note);
        ServiceLogin::settle();
        QCOMPARE(answers.size(), 2);
        QCOMPARE(describe(feed->users), before);
    }

    // ------------------------------------------------------------ deleting

    void removeReloadsAfterSuccessOnly_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("status"); // a failure to answer with; 0: none
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("left"); // own frames in the reloaded feed
        // Every row deletes p-2. Alone it leaves its neighbours, while the whole publication takes
        // p-1 and p-3 along and leaves only solo.
        QTest::newRow("one frame") << false << 0 << "/api/stories/p-2" << QStringList{"p-1", "p-3", "solo"};
        QTest::newRow("whole publication") << true << 0 << "/api/stories/p-2?whole=true" << QStringList{"solo"};
        QTest::newRow("refused") << true << 403 << "/api/stories/p-2?whole=true"
                                 << QStringList{"p-1", "p-2", "p-3", "solo"};
        QTest::newRow("server error") << false << 500 << "/api/stories/p-2" << QStringList{"p-1", "p-2", "p-3", "solo"};
    }

    void removeReloadsAfterSuccessOnly()
    {
        QFETCH(bool, whole);
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(QStringList, left);
        // Vera's feed seen by Vera herself: her frames are her own.
        QJsonArray users = likeable();
        service.seed({{"stories", QJsonObject{{kVera, users}, {kMe, users}}}});
        // The feed is loaded after the switch, so it is the one held for Vera. kMe is signed in
        // again at the end, as the tests that follow expect.
        ServiceLogin::signIn(service, kVera);
        QVERIFY(loadFeed());
        service.clearLog();
        if (status)
            service.fail("DELETE", QStringLiteral("/api/stories/*"), status);

        QList<bool> outcomes;
        QSignalSpy changed(feed, &Feed::changed);
        feed->remove(feed->users.at(0).stories.at(1), whole, [&](bool ok) {
            outcomes.append(ok);
            // The reload, if any, is asked only after the answer.
            QVERIFY(feedRequests().isEmpty());
        });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 10000);
        QCOMPARE(outcomes.at(0), status == 0);
        ServiceLogin::settle();
        // The one signal comes from the reload. After a failure there is neither a signal nor a
        // reload, and the list stays as it was.
        QCOMPARE(changed.count(), status == 0 ? 1 : 0);
        QCOMPARE(rawPaths("DELETE"), QStringList{path});
        QCOMPARE(feedRequests().size(), status == 0 ? 1 : 0);
        QCOMPARE(ids(feed->users.at(0).stories), left);
        // Without a callback nothing breaks either.
        feed->remove(feed->users.at(0).stories.at(0), false, {});
        // Lets the delete and what follows it finish under Vera's account before kMe signs in
        // again.
        ServiceLogin::settle();
        ServiceLogin::signIn(service, kMe);
    }

    // ------------------------------------------------------------ paths

    void idsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        // The dots can stay as they are because the encoded slashes keep them from forming a
        // segment of their own.
        QTest::newRow("slash") << "a/../b"
                               << "a%2F..%2Fb";
        QTest::newRow("question mark") << "q?whole=true"
                                       << "q%3Fwhole%3Dtrue";
        QTest::newRow("hash") << "h#1"
                              << "h%231";
        // Dots need no encoding in a URL, so "%2E%2E" may be treated as ".." and swallow the
        // segment before it. The percent signs are therefore encoded once more: %2E becomes %252E,
        // and one decoding gives "%2E%2E", not "..".
        QTest::newRow("dot dot") << ".."
                                 << "%252E%252E";
        QTest::newRow("cyrillic and space") << "ид 1"
                                            << "%D0%B8%D0%B4%201";
    }

    void idsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        // Vera's frame is viewed and liked; an own frame of the archive
        // with the same id is deleted.
        seedFeed({storyUser(kVera, "Вера", "vera", {frame(id, kVera)})});
        service.seed({{"storyArchive", QJsonObject{{kMe, QJsonArray{frame(id, kMe)}}}}});
        QVERIFY(loadFeed());
        service.clearLog();

        feed->markViewed(id);
        feed->like(feed->users.at(0).stories.at(0), {});
        // Built by hand because the frame is in the archive and not in the loaded feed; the id and
        // the owner are all that is filled in.
        Story own;
        own.id = id;
        own.userId = kMe;
        feed->remove(own, true, {});
        ServiceLogin::settle();
        const QString p = "/api/stories/" + encoded;
        // The two travel on parallel connections and may arrive in either order.
        QStringList posts = rawPaths("POST");
        posts.sort();
        QCOMPARE(posts, (QStringList{p + "/like", p + "/view"}));
        // The only real query is the one the call adds itself. For the id "q?whole=true" the first
        // question mark has to arrive as %3F and the second as it is.
        QCOMPARE(rawPaths("DELETE"), QStringList{p + "?whole=true"});
        // Where the id survives decoding, the service found the frames by it.
        if (id != QLatin1String("..")) {
            // Segments count from 0, "api" and "stories" coming first, so number 2 is the decoded
            // id. The id ".." is left out of these checks since one decoding does not give it
            // back.
            for (const TestService::Request &r : service.requests("", QStringLiteral("/api/stories/*/**")))
                QVERIFY2(r.segments().value(2) == id, r.path.constData());
            QVERIFY(service.data().value("storyArchive").toObject().value(kMe).toArray().isEmpty());
            QVERIFY(feed->users.at(0).stories.at(0).isLiked);
        }
    }

    // ------------------------------------------------------------ runs

    void runsAndSegments()
    {
        // A run is a stretch of neighbouring frames with the same batch id, given as a start and
        // an end that is not included. The batches a, a, none, a give 0-2, 2-3 and 3-4: the last
        // frame does not join the first two, because another one stands between them.
        StoryUser u;
        const QList<QPair<QString, QString>> frames{{"1", "a"}, {"2", "a"}, {"b", ""}, {"3", "a"}};
        for (const auto &[id, batch] : frames) {
            Story s;
            s.id = id;
            s.batchId = batch;
            s.isViewed = true;
            u.stories.append(s);
        }
        QCOMPARE(story::batches(u), (QList<story::Run>{{0, 2}, {2, 3}, {3, 4}}));
        // One value for each run, not for each frame: true while the run still holds something
        // unviewed.
        QCOMPARE(story::segments(u), (QList<bool>{false, false, false}));
        QVERIFY(!u.unviewed());
        for (Story &s : u.stories)
            s.isViewed = false;
        u.stories.last().isViewed = true;
        QCOMPARE(story::segments(u), (QList<bool>{true, true, false}));
        QVERIFY(u.unviewed());
        // Now the first run is half viewed, with frame 0 unseen and frame 1 seen. It still counts
        // as unviewed, so the result does not change.
        u.stories[1].isViewed = true;
        QCOMPARE(story::segments(u), (QList<bool>{true, true, false}));
        QCOMPARE(story::batches(StoryUser()), QList<story::Run>());
        QCOMPARE(story::segments(StoryUser()), QList<bool>());
        QVERIFY(!StoryUser().unviewed());

        Story s;
        // Without an expiry time a frame does not expire; with one, it is live until that moment
        // has passed.
        QVERIFY(s.live());
        s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(60);
        QVERIFY(s.live());
        s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(!s.live());
        // The fixture has no "expiresAt", so parsing must leave the time invalid and the frame
        // live.
        QCOMPARE(story::parseStory(frame("x", kVera)).live(), true);
    }

    // ------------------------------------------------------------ accounts

    void clearDropsEarlierReplies()
    {
        seedFeed(likeable());
        QVERIFY(loadFeed());
        QSignalSpy changed(feed, &Feed::changed);
        int likes = 0;
        QList<StoryUser> archives;
        // Holding the replies keeps all three requests under way, so that clear() falls between
        // the question and the answer.
        service.hold("", QStringLiteral("/api/stories/**")); // the feed itself too
        feed->load();
        feed->like(feed->users.at(0).stories.at(0), [&](int, bool) { ++likes; });
        feed->archive([&](const StoryUser &u) { archives.append(u); });
        // The requests have to reach the service before clear() is called, or the test would not
        // cover replies already on their way.
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 3, 10000);

        feed->clear();
        QVERIFY(feed->users.isEmpty());
        // This signal comes from clear() itself. The count must still be 1 after the release,
        // which shows that the late feed reply was dropped and not just empty.
        QCOMPARE(changed.count(), 1);
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        // The feed reply and the like belonged to the earlier account; the
        // archive's caller hears the empty user.
        QVERIFY(feed->users.isEmpty());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(likes, 0);
        QCOMPARE(archives.size(), 1);
        QVERIFY(archives.at(0).stories.isEmpty() && archives.at(0).userId.isEmpty());
        // Dropping the earlier replies must not block later ones: a fresh load fills the feed
        // again.
        QVERIFY(loadFeed());
        QCOMPARE(feed->users.size(), 1);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(StoryFeedTest)
#include "test_storyfeed.moc"
