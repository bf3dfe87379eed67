// The music records read from the service's JSON, the time text, the like
// toggle and the music account against the test service, and answers that
// arrive for an account no longer active.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "core/Session.h"
#include "core/Store.h"
#include "music/Music.h"
#include "service/RoutesMusic.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

using music::Song;

namespace {

// Session user id for the whole run. The rows of ownTracks spell the same text inside their JSON,
// so changing it here means changing it there too.
const QString kMe = QStringLiteral("u-me");

// Parses a fixture whose root must be an object. Broken JSON aborts the whole run, because no test
// could say anything useful after it. A valid array aborts too, and the parse error in the message
// then reports no error.
QJsonObject J(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject())
        qFatal("bad fixture (%s): %s", qPrintable(error.errorString()), json.constData());
    return doc.object();
}

// Times are compared as UTC text with milliseconds, so the machine's time zone does not show in
// the expected strings. Times that could not be read become the word "invalid".
QString when(const QDateTime &t) { return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : "invalid"; }

// Every field as one line, so two songs compare field by field.
QStringList describe(const Song &s)
{
    // Flags are printed as 1 or 0, as arg() treats a bool as a number. A field missing from this
    // list is invisible to every comparison here and to field(), so a new Song field needs an
    // entry.
    return {"id=" + s.id, "title=" + s.title, "genre=" + s.genre, "audioUrl=" + s.audioUrl, "coverUrl=" + s.coverUrl,
        "coverTallUrl=" + s.coverTallUrl, "description=" + s.description,
        QStringLiteral("durationMs=%1 likes=%2 kbps=%3 plays=%4")
            .arg(s.durationMs)
            .arg(s.likes)
            .arg(s.kbps)
            .arg(s.plays),
        QStringLiteral("liked=%1 hidden=%2 canDownload=%3").arg(s.liked).arg(s.hidden).arg(s.canDownload),
        "hiddenReason=" + s.hiddenReason, "createdAt=" + when(s.createdAt), "composerId=" + s.composerId,
        "composerName=" + s.composerName, "composerAvatar=" + s.composerAvatar,
        QStringLiteral("allowDownload=%1").arg(s.allowDownload)};
}

// The same idea for the music account. The text fields keep a line each because they may contain
// spaces, and accountLoads compares against this exact order.
QStringList describe(const music::Me &m)
{
    return {QStringLiteral("loaded=%1 isComposer=%2 ownAvatar=%3 downloads=%4")
                .arg(m.loaded)
                .arg(m.isComposer)
                .arg(m.ownAvatar)
                .arg(m.downloads),
        "composerName=" + m.composerName, "status=" + m.status, "pseudonym=" + m.pseudonym,
        "rejectReason=" + m.rejectReason, "avatarUrl=" + m.avatarUrl, "about=" + m.about, "links=" + m.links,
        "pendingName=" + m.pendingName};
}

// One field of a song as text, by the JSON key that fills it.
QString field(const Song &s, const QString &key)
{
    // Lines of several numbers or flags hold "k=v" pairs without spaces in v.
    static const QRegularExpression pairs(QStringLiteral("^\\w+=\\S+( \\w+=\\S+)+$"));
    // A line is split only when all of it has the shape of pairs. "durationMs=5 likes=0 kbps=0
    // plays=0" falls into four parts, while "title=null " stays whole and keeps its trailing
    // space. A text value such as "x y=z" would be split as well, so fixtures looked up through
    // here must avoid that shape.
    for (const QString &line : describe(s)) {
        const QStringList parts = pairs.match(line).hasMatch() ? line.split(' ') : QStringList{line};
        for (const QString &part : parts) {
            // The '=' belongs to the comparison, so a key matches only a complete name and not the
            // beginning of a longer one.
            if (part.startsWith(key + '='))
                return part.mid(key.size() + 1);
        }
    }
    // A misspelt key in a data row ends the run here instead of comparing against an empty text.
    // qFatal does not return, so no value is needed after it.
    qFatal("no field %s", qPrintable(key));
}

// What the callback of music::like reported. The call count tells a missing callback from a
// repeated one, and -100 is a like count no test expects, so an untouched outcome stands out.
struct Outcome {
    int calls = 0;
    bool liked = false;
    int likes = -100;
};

} // namespace

// Tests of the music records and requests, all sharing one signed-in test service and the
// program-wide Session, Store and Account objects. Parsing tests go through J() and describe(),
// and request tests call music code, let the replies settle and then read the service's log. Since
// state outlives each test, cleanup() has to undo whatever a test changes in the service or the
// session.
class MusicRecordsTest : public QObject {
    Q_OBJECT

    TestService service;
    QJsonObject answer; // what the scripted like route answers

    // The like routes answer `answer` as it stands.
    void scriptLikeAnswers()
    {
        for (const QByteArray &method : {QByteArray("POST"), QByteArray("DELETE")}) {
            // The handler reads the member when a request arrives, not when the route is set, so a
            // test may change the answer without scripting the routes again.
            service.route(method, QStringLiteral("/api/music/tracks/{id}/like"),
                [this](const TestService::Call &) { return TestService::Response::json(answer); });
        }
    }

    // Likes or unlikes and waits for the reply to be handled.
    Outcome likeAndWait(const Song &song)
    {
        // Shared with the callback, so a reply that arrives only after this function has returned
        // still writes to live memory.
        auto out = std::make_shared<Outcome>();
        music::like(song, [out](bool liked, int likes) {
            ++out->calls;
            out->liked = liked;
            out->likes = likes;
        });
        ServiceLogin::settle();
        // A copy taken once the replies have settled. If the callback has not run by then, calls
        // is 0 and the other fields keep their defaults.
        return *out;
    }

private slots:
    void initTestCase() { QVERIFY(ServiceLogin::startSignedIn(service, kMe)); }

    // Runs after every test and every data row. Faults go first, then held requests are let go and
    // settled, and only then is the log cleared, so leftovers of one test are not counted in the
    // next. The music routes are set again because scriptLikeAnswers() may have put its own
    // handlers on the like path, and the user id because ownTracks() changes it.
    void cleanup()
    {
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.clearLog();
        addMusicRoutes(service);
        Session::get()->userId = kMe;
    }

    void readsEveryField()
    {
        // The values differ from the defaults, so a field that is not read shows up. The play
        // count 98765432109 does not fit in 32 bits, the creation time has no zone and is expected
        // to be taken as UTC, and the unknown key must do no harm.
        const Song s = Song::parse(J(R"({"id": "t1", "title": "Ночь", "genre": "rock", "audioUrl": "/media/t1.mp3",
            "coverUrl": "/media/c.jpg", "coverTallUrl": "/media/ct.jpg", "description": "о ночи",
            "durationMs": 183000, "likes": 12, "kbps": 320, "plays": 98765432109, "liked": true, "hidden": true,
            "canDownload": true, "hiddenReason": "жалоба", "createdAt": "2026-03-01T10:00:00",
            "composerId": "u-c", "composerName": "Кай", "composerAvatar": "/media/a.jpg",
            "allowDownload": false, "unknown": 5})"));
        QCOMPARE(describe(s),
            QStringList({"id=t1", "title=Ночь", "genre=rock", "audioUrl=/media/t1.mp3", "coverUrl=/media/c.jpg",
                "coverTallUrl=/media/ct.jpg", "description=о ночи",
                "durationMs=183000 likes=12 kbps=320 plays=98765432109", "liked=1 hidden=1 canDownload=1",
                "hiddenReason=жалоба", "createdAt=2026-03-01T10:00:00.000Z", "composerId=u-c", "composerName=Кай",
                "composerAvatar=/media/a.jpg", "allowDownload=0"}));
        // An empty object must give the same song as the default constructor, so the defaults in
        // the type and in the parser cannot drift apart.
        QCOMPARE(describe(Song::parse(QJsonObject())), describe(Song()));
    }

    void readsOneValue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Streams the values in the order the columns were added above; QtTest checks their types
        // against the columns at run time.
        const auto row = [](const char *name, const char *json, const char *key, const char *expected) {
            QTest::newRow(name) << QByteArray(json) << QString(key) << QString(expected);
        };
        // Only the exact lower-case text "null" counts as no text. Another case or a trailing
        // space makes it an ordinary title.
        row("title null", R"({"title": "null"})", "title", "");
        row("title Null", R"({"title": "Null"})", "title", "Null");
        row("title null+space", R"({"title": "null "})", "title", "null ");
        row("composer null", R"({"composerName": "null"})", "composerName", "");
        row("title number", R"({"title": 5})", "title", "");
        // The duration is a 32-bit number read strictly: a fraction, text or anything above
        // 2147483647 gives 0 instead of a rounded or wrapped value.
        row("duration fraction", R"({"durationMs": 1234.5})", "durationMs", "0");
        row("duration too big", R"({"durationMs": 3000000000})", "durationMs", "0");
        row("duration text", R"({"durationMs": "1000"})", "durationMs", "0");
        // The play count is more lenient: fractions are cut towards zero, so -3.7 becomes -3, and
        // 1e30 stops at the largest 64-bit value.
        row("plays fraction", R"({"plays": 1234.9})", "plays", "1234");
        row("plays negative fraction", R"({"plays": -3.7})", "plays", "-3");
        row("plays text", R"({"plays": "50"})", "plays", "0");
        row("plays huge", R"({"plays": 1e30})", "plays", "9223372036854775807");
        // Three states: 1 and 0 come only from a JSON true or false, and -1 means the service did
        // not say. Null, numbers and text all count as not said.
        row("allow missing", "{}", "allowDownload", "-1");
        row("allow null", R"({"allowDownload": null})", "allowDownload", "-1");
        row("allow 1", R"({"allowDownload": 1})", "allowDownload", "-1");
        row("allow text", R"({"allowDownload": "true"})", "allowDownload", "-1");
        row("allow true", R"({"allowDownload": true})", "allowDownload", "1");
        row("allow false", R"({"allowDownload": false})", "allowDownload", "0");
        // Plain flags accept only a JSON boolean, so the text "true" and the number 1 both leave
        // them off.
        row("liked as text", R"({"liked": "true"})", "liked", "0");
        row("hidden as 1", R"({"hidden": 1})", "hidden", "0");
        // The offset is applied, not dropped: 13:00 at +03:00 is 10:00 UTC.
        row("created with offset", R"({"createdAt": "2026-03-01T13:00:00+03:00"})", "createdAt",
            "2026-03-01T10:00:00.000Z");
        row("created garbage", R"({"createdAt": "вчера"})", "createdAt", "invalid");
    }

    void readsOneValue()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // Comparing as text lets one test cover strings, numbers, flags and times, each looked up
        // by its JSON key.
        QCOMPARE(field(Song::parse(J(json)), key), expected);
    }

    void readsLists()
    {
        // Anything but an array gives an empty list: a lone object, no value at all, or the text
        // "[]", which is not parsed a second time.
        QVERIFY(music::songs(QJsonObject{{"id", "t1"}}).isEmpty());
        QVERIFY(music::songs(QJsonValue()).isEmpty());
        QVERIFY(music::songs(QJsonValue("[]")).isEmpty());
        // Entries are not filtered. The number 1 and the empty object each become a default song,
        // so the list keeps the array's length.
        const QList<Song> two = music::songs(QJsonArray{1, QJsonObject()});
        QCOMPARE(two.size(), 2);
        for (const Song &s : two)
            QCOMPARE(describe(s), describe(Song()));
        // The ids are given in reverse so that sorting would be noticed; the service's order must
        // be kept.
        const QList<Song> ordered = music::songs(QJsonArray{QJsonObject{{"id", "b"}}, QJsonObject{{"id", "a"}}});
        QCOMPARE(ordered.size(), 2);
        QCOMPARE(ordered.at(0).id + ordered.at(1).id, QStringLiteral("ba"));
    }

    void formatsTimes_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        // Seconds are cut, never rounded up, and negative times show as zero. There is no hours
        // part: an hour is "60:00", and 2147483647 ms is 2147483 s, which is 35791 minutes and 23
        // seconds.
        QTest::newRow("negative") << -5 << "0:00";
        QTest::newRow("zero") << 0 << "0:00";
        QTest::newRow("999") << 999 << "0:00";
        QTest::newRow("1000") << 1000 << "0:01";
        QTest::newRow("61000") << 61000 << "1:01";
        QTest::newRow("599999") << 599999 << "9:59";
        QTest::newRow("an hour") << 3600000 << "60:00";
        QTest::newRow("most") << std::numeric_limits<int>::max() << "35791:23";
    }

    void formatsTimes()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(music::mmss(ms), text);
    }

    void ownTracks_data()
    {
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("own");
        // Ownership is an exact, case-sensitive match of the composer's id with the signed-in
        // user's. With nobody signed in both ids can be empty, and then a track without a composer
        // counts as own.
        QTest::newRow("mine") << kMe << QByteArray(R"({"composerId": "u-me"})") << true;
        QTest::newRow("another's") << kMe << QByteArray(R"({"composerId": "u-other"})") << false;
        QTest::newRow("case differs") << kMe << QByteArray(R"({"composerId": "U-ME"})") << false;
        QTest::newRow("no composer, signed in") << kMe << QByteArray("{}") << false;
        QTest::newRow("no composer, signed out") << QString() << QByteArray("{}") << true;
        QTest::newRow("a composer, signed out") << QString() << QByteArray(R"({"composerId": "u-me"})") << false;
    }

    void ownTracks()
    {
        QFETCH(QString, signedIn);
        QFETCH(QByteArray, json);
        QFETCH(bool, own);
        // Sets the id alone, without signing in or out; own() looks at the session when it is
        // called.
        Session::get()->userId = signedIn;
        QCOMPARE(Song::parse(J(json)).own(), own);
    }

    void likeAgainstTheService()
    {
        // The stored count and the song's own count both start at 4, so the 5 and then the 4 below
        // agree with either of them.
        service.seed({{"musicTracks", QJsonObject{{"t1", QJsonObject{{"id", "t1"}, {"likes", 4}}}}}});
        Song song = Song::parse(J(R"({"id": "t1", "likes": 4})"));
        Outcome o = likeAndWait(song);
        QCOMPARE(service.requests("POST", "/api/music/tracks/t1/like").size(), 1);
        QCOMPARE(o.calls, 1);
        QVERIFY(o.liked);
        QCOMPARE(o.likes, 5);

        // music::like leaves the caller's song alone, so the new state is put in by hand. The
        // liked flag is what turns the next call into a DELETE.
        song.liked = true;
        song.likes = 5;
        o = likeAndWait(song);
        const QList<TestService::Request> deletes = service.requests("DELETE", "/api/music/tracks/t1/like");
        QCOMPARE(deletes.size(), 1);
        QVERIFY(deletes.at(0).body.isEmpty());
        QCOMPARE(o.calls, 1);
        QVERIFY(!o.liked);
        QCOMPARE(o.likes, 4);

        // An id is one path segment, whatever it holds.
        song = Song::parse(QJsonObject{{"id", "../x/y?z=1#f"}});
        // With the log emptied, the one entry below must be this request. The id holds '/', '?',
        // '=' and '#', which unescaped would change the path or start a query or fragment. The
        // reply does not matter here.
        service.clearLog();
        likeAndWait(song);
        QCOMPARE(service.log().size(), 1);
        QCOMPARE(service.log().at(0).path, QByteArray("/api/music/tracks/..%2Fx%2Fy%3Fz%3D1%23f/like"));
    }

    void likeBelievesTheAnswer_data()
    {
        QTest::addColumn<bool>("liked");
        QTest::addColumn<int>("likes");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("nowLiked");
        QTest::addColumn<int>("nowLikes");
        // Without "liked" in the answer the opposite of the old state is assumed, and without
        // "likes" the old count moves by one, stopping at 0.
        QTest::newRow("like, no count") << false << 0 << QByteArray("{}") << "POST" << true << 1;
        QTest::newRow("unlike, no count, never below 0") << true << 0 << QByteArray("{}") << "DELETE" << false << 0;
        QTest::newRow("unlike, no count") << true << 5 << QByteArray("{}") << "DELETE" << false << 4;
        // The count follows what was asked, not what was answered: a like starting from 3 gives 4
        // even though the answer says not liked.
        QTest::newRow("refused like is believed")
            << false << 3 << QByteArray(R"({"liked": false})") << "POST" << false << 4;
        QTest::newRow("counted") << false << 3 << QByteArray(R"({"liked": true, "likes": 10})") << "POST" << true << 10;
        // The fields may sit inside a "data" object. The answer also wins over the request here,
        // since a DELETE ends up liked with 7.
        QTest::newRow("wrapped in data") << true << 3 << QByteArray(R"({"data": {"liked": true, "likes": 7}})")
                                         << "DELETE" << true << 7;
    }

    void likeBelievesTheAnswer()
    {
        QFETCH(bool, liked);
        QFETCH(int, likes);
        QFETCH(QByteArray, answer);
        QFETCH(QString, method);
        QFETCH(bool, nowLiked);
        QFETCH(int, nowLikes);
        // The fetched local hides the member of the same name, hence this->. It must be set before
        // the like is sent, as the route answers with whatever the member holds then.
        this->answer = J(answer);
        scriptLikeAnswers();
        Song song;
        song.id = QStringLiteral("t9");
        song.liked = liked;
        song.likes = likes;
        const Outcome o = likeAndWait(song);
        QCOMPARE(service.requests(method.toLatin1(), "/api/music/tracks/t9/like").size(), 1);
        // Together with the line above this rules out a second request, such as one with the other
        // method.
        QCOMPARE(service.log().size(), 1);
        QCOMPARE(o.calls, 1);
        QCOMPARE(o.liked, nowLiked);
        QCOMPARE(o.likes, nowLikes);
    }

    void likeFailureToasts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        // An error text from the service is shown as it is. Without one, the 503 gets a fixed
        // sentence and the 404 a general one with its number.
        QTest::newRow("service text") << 403 << QByteArray(R"({"error": "Трек скрыт"})") << "Трек скрыт";
        QTest::newRow("server down") << 503 << QByteArray() << "Сервер не отвечает, попробуйте позже";
        QTest::newRow("unknown track") << 404 << QByteArray() << "Не получилось (404)";
    }

    void likeFailureToasts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        service.fail("POST", "/api/music/tracks/{id}/like", status, body);
        // The spy must exist before the like is sent, since it records only what is emitted after
        // its creation.
        QSignalSpy problems(Store::get(), &Store::problem);
        Song song;
        song.id = QStringLiteral("t1");
        const Outcome o = likeAndWait(song);
        // On failure the caller hears nothing through its callback; the one sign is a single
        // Store::problem carrying the toast text.
        QCOMPARE(o.calls, 0);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.at(0).at(0).toString(), toast);
    }

    void likeWithoutCallback()
    {
        // The track is seeded so that the like succeeds and reaches the point where a callback
        // would be called.
        service.seed({{"musicTracks", QJsonObject{{"t1", QJsonObject{{"id", "t1"}}}}}});
        Song song;
        song.id = QStringLiteral("t1");
        music::like(song, {});
        ServiceLogin::settle();
        QCOMPARE(service.requests("POST", "/api/music/tracks/t1/like").size(), 1);
    }

    void accountLoads()
    {
        service.seed({{"musicMe",
            QJsonObject{{kMe,
                QJsonObject{{"isComposer", true}, {"composerName", "Кай"},
                    {"application", QJsonObject{{"status", "pending"}, {"pseudonym", "Kai"}, {"rejectReason", "null"}}},
                    {"profile",
                        QJsonObject{{"avatarUrl", "/media/k.jpg"}, {"about", "песни"}, {"links", "https://k.example"},
                            {"pendingName", "Кай Второй"}, {"ownAvatar", true}, {"downloads", true}}}}}}}});
        music::Account *account = music::Account::get();
        // The account object is shared by the whole program and reset() emits changed itself, so
        // it is reset before the spy starts counting.
        account->reset();
        QSignalSpy changed(account, &music::Account::changed);
        account->load();
        QVERIFY(changed.wait(10000));
        // Leaves time for a second signal to show up, so the count of one below means something.
        ServiceLogin::settle();
        QCOMPARE(changed.size(), 1);
        // The rejection reason was sent as the text "null" and is expected to be empty, as with
        // the texts of a song.
        const QStringList full{"loaded=1 isComposer=1 ownAvatar=1 downloads=1", "composerName=Кай", "status=pending",
            "pseudonym=Kai", "rejectReason=", "avatarUrl=/media/k.jpg", "about=песни", "links=https://k.example",
            "pendingName=Кай Второй"};
        QCOMPARE(describe(account->me), full);

        // A failed load leaves it all as it was.
        service.fail("GET", "/api/music/me", 500);
        account->load();
        ServiceLogin::settle();
        // Two requests show that the failed load was really sent, so the unchanged data and signal
        // count are not just the result of nothing happening.
        QCOMPARE(service.requests("GET", "/api/music/me").size(), 2);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(describe(account->me), full);
        service.clearFaults();

        // A later load replaces it whole: a listener without application or profile.
        service.seed({{"musicMe", QJsonObject{{kMe, J(R"({"isComposer": false})")}}}});
        account->load();
        QVERIFY(changed.wait(10000));
        // Apart from loaded, everything must be back at its default, so no text or flag of the
        // earlier composer may survive.
        music::Me listener;
        listener.loaded = true;
        QCOMPARE(describe(account->me), describe(listener));
    }

    // Answers asked for the account before a switch change nothing after it.
    void answersForAnEarlierAccountAreDropped_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answered") << false;
        QTest::newRow("failed") << true;
    }

    void answersForAnEarlierAccountAreDropped()
    {
        QFETCH(bool, fails);
        service.seed({{"musicTracks", QJsonObject{{"t1", QJsonObject{{"id", "t1"}}}}},
            {"musicMe", QJsonObject{{kMe, J(R"({"isComposer": true})")}}}});
        // Held until after the switch, then answered or failed.
        for (const auto &[method, path] :
            {std::pair{"POST", "/api/music/tracks/{id}/like"}, std::pair{"GET", "/api/music/me"}}) {
            TestService::Fault f;
            f.method = method;
            f.path = path;
            f.hold = true;
            // Status 0 lets the request be answered as usual once released; 500 makes it fail
            // then.
            f.status = fails ? 500 : 0;
            service.fault(f);
        }
        music::Account *account = music::Account::get();
        QSignalSpy changed(account, &music::Account::changed);
        QSignalSpy problems(Store::get(), &Store::problem);
        int calls = 0;
        Song song;
        song.id = QStringLiteral("t1");
        music::like(song, [&](bool, int) { ++calls; });
        account->load();
        // Both requests have to be waiting at the service before the reset, otherwise they would
        // not be answers to an earlier account.
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 2, 10000);

        // Forgets the account and emits changed at once. The session's user id stays the same
        // here, so the reset alone must make the waiting answers stale.
        account->reset();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!account->me.loaded);
        service.release();
        ServiceLogin::settle();
        // Neither outcome may leak: no callback, no toast even for the 500, and no further changed
        // signal beyond the one from reset().
        QCOMPARE(calls, 0);
        QCOMPARE(problems.size(), 0);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!account->me.loaded);

        // The next account's own requests count again.
        service.clearFaults();
        // The faults are cleared first, or this load would be held like the earlier one. It shows
        // that the reset drops old answers without blocking new ones.
        account->load();
        QVERIFY(changed.wait(10000));
        QVERIFY(account->me.loaded);
        QVERIFY(account->me.isComposer);
    }
};

QTEST_GUILESS_MAIN(MusicRecordsTest)
#include "test_musicrecords.moc"
