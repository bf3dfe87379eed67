// The real REST client against the local test service.

#include "BuildConfig.h"
#include "core/Api.h"
#include "core/Session.h"
#include "service/LongAnswers.h"
#include "service/TestService.h"
#include "service/ThreadedService.h"
#include "support/PeakMemory.h"
#include "support/ServiceLogin.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebSocket>

#include <QPointer>
#include <QTcpSocket>

#include <atomic>
#include <optional>

#include <memory>

namespace {

// What a callback left behind, shared by the test and the lambda that fills it in. The separate
// flag is needed because no value of the reply can stand for "not yet answered": a reply with
// status 0 is a real result, that of a failed connection.
struct Outcome {
    bool done = false;
    Reply reply;
};

QByteArray hdr(const TestService::Request &r, const QByteArray &name) { return r.header(name); }

} // namespace

// Drives the client's two shared objects, Api and Session, over real HTTP against a TestService on
// loopback. A test signs in, tells the service to fail, hold or reset a route, starts a call, runs
// the event loop until the callback has fired, then compares the reply, the session and the
// service's log of requests. The client objects and the service outlive the single test, so init()
// brings them back to a signed-out, empty state before each one, and a test that changes anything
// else has to put it back itself.
class ApiTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    TestService other; // another origin on loopback: a redirect target that must hear nothing
    // Both are borrowed from their get() functions in initTestCase() and are not deleted here. As
    // the tests share them, tokens or parked accounts left by one test would be seen by the next
    // if init() did not clear them.
    Api *api = nullptr;
    Session *session = nullptr;

    // Drops the tokens that ServiceLogin::signIn returns. Tests that must compare them after an
    // account switch, such as late401AfterSwitchStaysWithItsAccount, call that function directly
    // and keep the result.
    void signIn(const QString &user) { ServiceLogin::signIn(service, user); }

    // Empties the three account fields in memory and nothing more: no request is sent, and the
    // device id stays, because it belongs to the installation and not to the account.
    void signOutLocally()
    {
        session->access.clear();
        session->refresh.clear();
        session->userId.clear();
    }

    // Starts a signed call; the outcome fills in when its callback runs.
    std::shared_ptr<Outcome> authorized(const QString &method, const QString &path, const QJsonObject &body = {})
    {
        // The lambda holds its own reference to the outcome, so a reply that comes after the test
        // has given up waiting still writes into live memory.
        auto out = std::make_shared<Outcome>();
        api->authorized(method, path, body, [out](const Reply &r) {
            // The macro returns from the lambda only. A second run of the callback is therefore
            // recorded as a failure and leaves the first reply in place for the test to look at.
            QVERIFY2(!out->done, "a callback ran twice");
            out->done = true;
            out->reply = r;
        });
        return out;
    }

    // Runs the event loop until the callback has fired, for at most ten seconds. The macro sits in
    // a lambda of its own because it leaves by a plain return, which a function that returns a
    // Reply cannot contain. After a timeout the failure is recorded and the caller goes on with an
    // untouched Reply.
    Reply wait(const std::shared_ptr<Outcome> &out)
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000); }();
        return out->reply;
    }

private slots:
    void initTestCase()
    {
        // Must come before Session::get(): any path taken from QStandardPaths from here on is a
        // test location, not the real user's settings.
        QStandardPaths::setTestModeEnabled(true);
        // The service has to be listening before the client is asked for its base address, since
        // the port is part of the origin that is compared below.
        QVERIFY(ServiceLogin::start(service));
        QVERIFY(other.start());
        api = Api::get();
        session = Session::get();
        // Guards the whole run. If the client pointed anywhere but at the local service, the later
        // tests would send their requests there; a failure in initTestCase() makes QtTest skip
        // them all.
        QCOMPARE(Api::base(), service.origin());

        // Echo routes that answer every verb, with and without a bearer.
        for (const QByteArray m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            // The answer names the user to whom the service thinks the bearer belongs. Tests
            // compare that name to learn whose token signed a call, not merely that the call
            // passed.
            service.route(m, QStringLiteral("/api/echo"), [](const TestService::Call &c) {
                return TestService::Response::json(QJsonObject{{QStringLiteral("user"), c.userId}});
            });
            // The twin of the echo route for calls that carry no token. The echo route would
            // answer those with 401 and so hide what the client had sent.
            service.route(
                m, QStringLiteral("/api/open"),
                [](const TestService::Call &) { return TestService::Response::json(QJsonObject{}); },
                TestService::Auth::None);
        }
        // Hands back what the service matched as {id}, after decoding. That lets idsStayOneSegment
        // compare the id that arrived with the one that was put in.
        service.route("GET", QStringLiteral("/api/polls/{id}"), [](const TestService::Call &c) {
            return TestService::Response::json(QJsonObject{{QStringLiteral("id"), c.args.at(0)}});
        });
        addLongAnswerRoute(service);
    }

    void init()
    {
        // Faults go first and held requests are let go second. A refresh still held from a failed
        // test could never end otherwise, and the wait below would run into its timeout.
        service.clearFaults();
        service.release();
        QTRY_VERIFY(!api->refreshing()); // nothing left over from a failed test
        // Cleared only after the wait, so that a late request of the previous test is not counted
        // among those of the next, where many checks compare the exact size of the log.
        service.clearLog();
        signOutLocally();
        // Accounts parked by an earlier test must vanish from memory and from the file alike.
        // Tests call resumeNext() and read the file through a second Session, and either could
        // bring a stale account back.
        session->parked.clear();
        session->saveParked();
    }

    // ---------------------------------------------------------------- requests

    void requestShape_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QByteArray>("sent"); // expected body on the wire
        QTest::addColumn<bool>("typed");      // Content-Type expected

        const QJsonObject some{{QStringLiteral("a"), 1}};
        // The rows pin when a body goes out. GET drops its members, DELETE sends a body only if
        // there are members, and POST sends an object even when it is empty. Content-Type is
        // expected exactly in the rows where a body is.
        QTest::newRow("GET with members sends nothing") << "GET" << some << QByteArray() << false;
        QTest::newRow("DELETE empty sends nothing") << "DELETE" << QJsonObject() << QByteArray() << false;
        QTest::newRow("DELETE with members sends them") << "DELETE" << some << QByteArray("{\"a\":1}") << true;
        QTest::newRow("POST empty sends {}") << "POST" << QJsonObject() << QByteArray("{}") << true;
        QTest::newRow("PATCH sends compact JSON")
            << "PATCH" << QJsonObject{{QStringLiteral("text"), QStringLiteral("привет")}}
            << QByteArray("{\"text\":\"привет\"}") << true;
    }

    void requestShape()
    {
        QFETCH(QString, method);
        QFETCH(QJsonObject, body);
        QFETCH(QByteArray, sent);
        QFETCH(bool, typed);

        signIn(QStringLiteral("u-anna"));
        // Callers give the path without its prefix: "/echo" here is "/api/echo" in the service's
        // log below.
        const Reply r = wait(authorized(method, QStringLiteral("/echo"), body));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.data().toObject().value(QStringLiteral("user")).toString(), QStringLiteral("u-anna"));

        // Exactly one entry also shows that signing in through ServiceLogin leaves nothing in the
        // log, on which the counts in the other tests rely.
        QCOMPARE(service.log().size(), 1);
        const TestService::Request &req = service.log().first();
        QCOMPARE(req.method, method.toLatin1());
        QCOMPARE(req.path, QByteArray("/api/echo"));
        QCOMPARE(req.body, sent);
        QCOMPARE(req.hasHeader("Content-Type"), typed);
        // The header's value is looked at only when one is expected; for the other rows its
        // absence was already checked in the line before.
        if (typed)
            QCOMPARE(hdr(req, "Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(hdr(req, "Authorization"), "Bearer " + session->access.toUtf8());
        QCOMPARE(hdr(req, "Accept"), QByteArray("application/json"));
        QCOMPARE(hdr(req, "X-Device-Id"), session->device.toUtf8());
        QCOMPARE(session->device.size(), 36);
        QCOMPARE(QString::fromUtf8(hdr(req, "User-Agent")), Api::userAgent());
        // The version is spelled out, so a new version in the user agent fails this line until the
        // text here is changed with it.
        QVERIFY(Api::userAgent().startsWith(QStringLiteral("Tarvelo/1.0.12 (")));
    }

    void unsignedCallsCarryNoBearer()
    {
        // Two ways to go out without a bearer. The first is send(), which does not sign even
        // though a session is active; the second is authorized() with no access token, which
        // leaves the header out altogether. Uploads differ here: uploadOutcome expects the header
        // even without a token.
        signIn(QStringLiteral("u-anna"));
        auto sent = std::make_shared<Outcome>();
        api->send(QStringLiteral("POST"), QStringLiteral("/open"), {}, [sent](const Reply &r) {
            sent->done = true;
            sent->reply = r;
        });
        QVERIFY(wait(sent).ok());
        signOutLocally();
        const Reply r = wait(authorized(QStringLiteral("GET"), QStringLiteral("/open")));
        QVERIFY(r.ok());
        QCOMPARE(service.log().size(), 2);
        for (const auto &req : service.log())
            QVERIFY(!req.hasHeader("Authorization"));
    }

    // A poll id from outside stays one path segment: it cannot climb to another route.
    void idsStayOneSegment()
    {
        signIn(QStringLiteral("u-anna"));
        // The id holds everything that could change the meaning of a path: slashes, ".." between
        // them, and a question mark that would begin a query.
        const QString id = QStringLiteral("x/../../chats/X/leave?");
        const Reply r = wait(authorized(QStringLiteral("GET"), QStringLiteral("/polls/") + Api::seg(id)));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.data().toObject().value(QStringLiteral("id")).toString(), id);

        QCOMPARE(service.log().size(), 1);
        const TestService::Request &req = service.log().first();
        // Api::seg turned each "/" into %2F and the "?" into %3F, while the dots stayed as they
        // were. With no bare slash around them, ".." is just text inside one segment, so nothing
        // on the way resolves it.
        QCOMPARE(req.path, QByteArray("/api/polls/x%2F..%2F..%2Fchats%2FX%2Fleave%3F"));
        QVERIFY(req.query.isEmpty());
        // The service splits the path at its slashes first and decodes each part afterwards. That
        // gives three segments, the last of which is the original id, slashes included.
        QCOMPARE(req.segments(), (QStringList{QStringLiteral("api"), QStringLiteral("polls"), id}));
        QVERIFY(service.requests("", QStringLiteral("/api/chats/**")).isEmpty());
    }

    // Dot segments are not escaped by percent-encoding: "." and ".." must still
    // stay on the route they were put into instead of climbing out of it.
    void dotIdsStayOnTheirRoute()
    {
        signIn(QStringLiteral("u-anna"));
        for (const QString &id : {QStringLiteral("."), QStringLiteral("..")}) {
            service.clearLog();
            // The reply is dropped on purpose, as only the path that reached the service matters.
            // The trailing "/x" makes a climb visible: had ".." been resolved, "/api/polls/../x"
            // would arrive as "/api/x" with two segments, and "." would leave three.
            wait(authorized(QStringLiteral("GET"), QStringLiteral("/polls/") + Api::seg(id) + QStringLiteral("/x")));
            QCOMPARE(service.log().size(), 1);
            const QStringList segs = service.log().first().segments();
            QCOMPARE(segs.size(), 4);
            QCOMPARE(segs.mid(0, 2), (QStringList{QStringLiteral("api"), QStringLiteral("polls")}));
            // What seg() puts in place of a dot id is left open. The test demands only that the
            // segment is there and is no longer one that a URL parser would remove.
            QVERIFY(segs.at(2) != QLatin1String(".") && segs.at(2) != QLatin1String(".."));
        }
    }

    // REST answers never land in the disk cache, though the cache serves downloads
    // (a GET sent through QNetworkAccessManager::get without the cache attribute fails here).
    void restNeverCached()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Belongs to the network manager once it is set, so there is no parent and no delete here.
        auto *cache = new QNetworkDiskCache;
        cache->setCacheDirectory(dir.path());
        api->net()->setCache(cache);
        // An answer that invites caching: it is public, has a date of last change and stays fresh
        // for 86400 seconds, a full day. If it is missing from the cache afterwards, the request
        // was the reason and not the answer.
        auto cacheable = [](const TestService::Call &) {
            TestService::Response r = TestService::Response::json(QJsonObject{{QStringLiteral("k"), 1}});
            r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=86400")));
            r.headers.append(qMakePair(QByteArray("Last-Modified"), QByteArray("Mon, 01 Dec 2025 00:00:00 GMT")));
            return r;
        };
        service.route("GET", QStringLiteral("/api/cacheable"), cacheable, TestService::Auth::None);
        // The same handler under a second path, so that the later download differs from the REST
        // calls only in the way it is requested.
        service.route("GET", QStringLiteral("/media/cacheable"), cacheable, TestService::Auth::None);

        signIn(QStringLiteral("u-anna"));
        QVERIFY(wait(authorized(QStringLiteral("GET"), QStringLiteral("/cacheable"))).ok());
        auto plainCall = std::make_shared<Outcome>();
        // The unsigned way is tried as well, since send() and authorized() are separate entries to
        // the client and either could lose the cache setting.
        api->send(QStringLiteral("GET"), QStringLiteral("/cacheable"), {}, [plainCall](const Reply &r) {
            plainCall->done = true;
            plainCall->reply = r;
        });
        QVERIFY(wait(plainCall).ok());
        // metaData() gives an invalid object for a URL that the cache does not hold, so this reads
        // as "no entry was written".
        QVERIFY(!cache->metaData(QUrl(service.origin() + QStringLiteral("/api/cacheable"))).isValid());

        // The same answer fetched as a plain download is cached, so the check above can fail.
        const QUrl media(service.origin() + QStringLiteral("/media/cacheable"));
        QNetworkReply *plain = api->net()->get(QNetworkRequest(media));
        QSignalSpy finished(plain, &QNetworkReply::finished);
        QVERIFY(finished.wait());
        plain->deleteLater();
        QVERIFY(cache->metaData(media).isValid());

        // Takes the cache out of the shared manager again, which also deletes it. This has to
        // happen while the temporary directory still exists, and later tests must not run with a
        // cache.
        api->net()->setCache(nullptr);
    }

    // ---------------------------------------------------------------- refresh

    // Three calls answered 401 together: one refresh without a bearer, `renewed`
    // once, then each call repeated with the new token.
    void concurrent401sShareOneRefresh()
    {
        signIn(QStringLiteral("u-anna"));
        const QString oldRefresh = session->refresh;
        // From now on the service refuses the access token, while the session still holds it and
        // knows nothing. This is how a token that ran out looks to the client.
        service.expireAccessTokens();
        // With the refresh held back, all three 401 answers can arrive while it is under way.
        // Without this it could be over before the last of them came, and the sharing would not be
        // tested.
        service.hold("POST", QStringLiteral("/api/auth/refresh"));
        QSignalSpy renewed(api, &Api::renewed);
        QSignalSpy signedOut(api, &Api::signedOut);

        QList<std::shared_ptr<Outcome>> calls;
        // The number in the query tells the three calls apart in the log, where their method and
        // path are the same.
        for (int i = 1; i <= 3; ++i)
            calls.append(authorized(QStringLiteral("GET"), QStringLiteral("/echo?n=%1").arg(i)));
        // All three calls have met their 401 and wait for the one refresh. Only in this state does
        // letting it go prove anything.
        QTRY_COMPARE(api->waiting(), 3);
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(api->refreshing());
        service.release();

        for (const auto &c : calls) {
            const Reply r = wait(c);
            QVERIFY2(r.ok(), qPrintable(r.error()));
        }
        QCOMPARE(renewed.size(), 1);
        QCOMPARE(signedOut.size(), 0);
        QVERIFY(!api->refreshing());

        const QList<TestService::Request> refreshes = service.requests("POST", QStringLiteral("/api/auth/refresh"));
        QCOMPARE(refreshes.size(), 1);
        // The refresh is identified by the token in its body. The expired access token must not
        // travel along in a header.
        QVERIFY(!refreshes.first().hasHeader("Authorization"));
        QCOMPARE(refreshes.first().json().value(QStringLiteral("refreshToken")).toString(), oldRefresh);
        // The service treats a refresh token as spent after one use, so the session has to hold a
        // different one by now.
        QVERIFY(service.refreshUsed(oldRefresh));
        QVERIFY(session->refresh != oldRefresh);
        QCOMPARE(session->userId, QStringLiteral("u-anna"));

        const QList<TestService::Request> echoes = service.requests("GET", QStringLiteral("/api/echo"));
        // Three calls that were refused and the same three repeated with the new token make six.
        QCOMPARE(echoes.size(), 6);
        QSet<QByteArray> firstRound, secondRound;
        // The first three log entries are certain to be the refused round, because no repeat could
        // start before the held refresh was let go. Within a round the order is not fixed, hence
        // the sets.
        for (int i = 0; i < 3; ++i) {
            firstRound.insert(echoes.at(i).query);
            // The session already holds the new token at this point, so "not equal" means that the
            // call went out with the old one.
            QVERIFY(hdr(echoes.at(i), "Authorization") != "Bearer " + session->access.toUtf8());
        }
        for (int i = 3; i < 6; ++i) {
            secondRound.insert(echoes.at(i).query);
            QCOMPARE(hdr(echoes.at(i), "Authorization"), "Bearer " + session->access.toUtf8());
        }
        QCOMPARE(firstRound, (QSet<QByteArray>{"n=1", "n=2", "n=3"}));
        QCOMPARE(secondRound, firstRound);
    }

    // The waiters run after `renewed`, in the order they arrived, each once.
    void waitersRunInArrivalOrder()
    {
        // Calls refresh() directly, with no 401 before it, so the order of the callbacks can be
        // seen without the repeated requests in between.
        signIn(QStringLiteral("u-anna"));
        service.hold("POST", QStringLiteral("/api/auth/refresh"));
        auto order = std::make_shared<QStringList>();
        // Ends the connection when the test returns. Without a context object the lambda would
        // stay tied to the shared Api and run again in later tests.
        QObject context;
        connect(api, &Api::renewed, &context, [order] { *order << QStringLiteral("renewed"); });
        // Notes its place and its result: the second waiter with a successful refresh writes
        // "2:1".
        for (int i = 1; i <= 3; ++i)
            api->refresh([order, i](bool ok) { *order << QStringLiteral("%1:%2").arg(i).arg(ok); });
        QTRY_COMPARE(service.held(), 1);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);
        service.release();
        // One entry for the signal and three for the waiters. Each waiter running twice, or the
        // signal coming last, would show in the comparison that follows.
        QTRY_COMPARE(order->size(), 4);
        QCOMPARE(*order,
            (QStringList{
                QStringLiteral("renewed"), QStringLiteral("1:1"), QStringLiteral("2:1"), QStringLiteral("3:1")}));
    }

    // A refused refresh token signs out first; only then do the callers hear their 401.
    void refusedRefreshSignsOutBeforeWaiters_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }

    void refusedRefreshSignsOutBeforeWaiters()
    {
        QFETCH(int, status);
        signIn(QStringLiteral("u-anna"));
        const QString device = session->device;
        service.expireAccessTokens();
        // No count is given, so the refusal is not limited to the first refresh. The check at the
        // end that one refresh was sent thus speaks for the client: the second caller shares the
        // refusal and does not try again.
        service.fail("POST", QStringLiteral("/api/auth/refresh"), status);
        QSignalSpy signedOut(api, &Api::signedOut);
        QSignalSpy renewed(api, &Api::renewed);

        // Filled in from inside the callbacks. Looked at only after the calls had ended, the
        // session would be empty and the signal sent in either order, and the test could not tell
        // which came first.
        QList<int> seenSignedOut;
        QList<bool> seenCleared;
        QList<std::shared_ptr<Outcome>> calls;
        for (int i = 0; i < 2; ++i) {
            auto out = std::make_shared<Outcome>();
            api->authorized(QStringLiteral("GET"), QStringLiteral("/echo"), [&, out](const Reply &r) {
                // The number of sign-outs at the moment this caller hears its reply. A 1 for both
                // callers means that the signal had gone out before either of them ran.
                seenSignedOut << int(signedOut.size());
                seenCleared << (session->access.isEmpty() && session->refresh.isEmpty() && session->userId.isEmpty());
                out->done = true;
                out->reply = r;
            });
            calls.append(out);
        }
        for (const auto &c : calls) {
            const Reply r = wait(c);
            QCOMPARE(r.status, 401);
            QCOMPARE(r.error(), QStringLiteral("Нужно войти заново"));
        }
        QCOMPARE(seenSignedOut, (QList<int>{1, 1}));
        QCOMPARE(seenCleared, (QList<bool>{true, true}));
        QCOMPARE(signedOut.size(), 1);
        QCOMPARE(renewed.size(), 0);
        // Signing out forgets the account but not the device, which keeps its id for the next
        // sign-in.
        QCOMPARE(session->device, device);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);
        // Reads the file afresh through a second Session, because the shared one shows only what
        // is in memory.
        QCOMPARE(Session(session->path()).access, QString()); // gone from the file too
    }

    // Any other failure of the refresh leaves the tokens alone and says nothing.
    void failedRefreshKeepsTokens_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reset");
        QTest::newRow("500") << 500 << QByteArray("{\"error\":\"boom\"}") << false;
        // A 200 alone does not make a refresh succeed: without a non-empty access token in the
        // body it counts as failed, like the 500 and the 404.
        QTest::newRow("200, empty body") << 200 << QByteArray() << false;
        QTest::newRow("200, empty accessToken") << 200 << QByteArray("{\"accessToken\":\"\"}") << false;
        QTest::newRow("404") << 404 << QByteArray() << false;
        // The status in this row is a filler. The test resets the connection in its place and
        // never looks at the number.
        QTest::newRow("connection reset") << 0 << QByteArray() << true;
    }

    void failedRefreshKeepsTokens()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, reset);
        signIn(QStringLiteral("u-anna"));
        const QString access = session->access, refresh = session->refresh;
        service.expireAccessTokens();
        if (reset)
            service.reset("POST", QStringLiteral("/api/auth/refresh"));
        else
            service.fail("POST", QStringLiteral("/api/auth/refresh"), status, body);
        QSignalSpy signedOut(api, &Api::signedOut);
        QSignalSpy renewed(api, &Api::renewed);

        const Reply r = wait(authorized(QStringLiteral("GET"), QStringLiteral("/echo")));
        // The caller hears the 401 of its own request and not the failure of the refresh, so in
        // the first row it sees 401 and not 500.
        QCOMPARE(r.status, 401);
        QCOMPARE(signedOut.size(), 0);
        QCOMPARE(renewed.size(), 0);
        // Both tokens survive, so a later call can try the refresh again. A server that is down
        // for a moment must not cost the user the session.
        QCOMPARE(session->access, access);
        QCOMPARE(session->refresh, refresh);
        QCOMPARE(session->userId, QStringLiteral("u-anna"));
        QVERIFY(!api->refreshing());
        QCOMPARE(service.requests("GET", QStringLiteral("/api/echo")).size(), 1); // not repeated
    }

    // A refresh answer without a new refresh token or user keeps those; a second
    // 401 on the repeat goes to the caller with no further refresh.
    void partialRefreshAnswerAndNoLoop()
    {
        signIn(QStringLiteral("u-anna"));
        const QString refresh = session->refresh;
        service.expireAccessTokens();
        // The answer is wrapped in "data" and brings an access token that the service never
        // issued. The refresh therefore succeeds for the client, while the repeated call is bound
        // to meet a second 401.
        service.fail("POST", QStringLiteral("/api/auth/refresh"), 200, "{\"data\":{\"accessToken\":\"acc-unknown\"}}");
        QSignalSpy renewed(api, &Api::renewed);

        const Reply r = wait(authorized(QStringLiteral("GET"), QStringLiteral("/echo")));
        QCOMPARE(r.status, 401);
        QCOMPARE(renewed.size(), 1);
        QCOMPARE(session->access, QStringLiteral("acc-unknown"));
        // The answer named neither a refresh token nor a user. Taking the missing values as empty
        // would have wiped both.
        QCOMPARE(session->refresh, refresh);
        QCOMPARE(session->userId, QStringLiteral("u-anna"));
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);
        const QList<TestService::Request> echoes = service.requests("GET", QStringLiteral("/api/echo"));
        // The first attempt and one repeat. A client that refreshed after each 401 would go on for
        // ever here, as the service refuses the new token too.
        QCOMPARE(echoes.size(), 2);
        QCOMPARE(hdr(echoes.at(1), "Authorization"), QByteArray("Bearer acc-unknown"));
    }

    void noRefreshTokenMeansNoRefresh()
    {
        // An access token with no refresh token beside it. There is nothing to renew with, so the
        // 401 goes straight to the caller, and the account is neither signed out nor changed.
        session->save(QStringLiteral("acc-stale"), QString(), QStringLiteral("u-anna"));
        QSignalSpy signedOut(api, &Api::signedOut);
        const Reply r = wait(authorized(QStringLiteral("GET"), QStringLiteral("/echo")));
        QCOMPARE(r.status, 401);
        QCOMPARE(signedOut.size(), 0);
        QVERIFY(service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
        QCOMPARE(session->access, QStringLiteral("acc-stale"));
    }

    // The account changes while a refresh is out: its outcome must neither
    // overwrite the new account's tokens nor sign the new account out.
    void accountChangeDuringRefresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status"); // 0: the service answers the refresh normally
        QTest::newRow("add account, refresh succeeds") << "add" << 0;
        QTest::newRow("add account, refresh refused") << "add" << 403;
        QTest::newRow("switch, refresh succeeds") << "switch" << 0;
        QTest::newRow("switch, refresh refused") << "switch" << 403;
        QTest::newRow("resume, refresh succeeds") << "resume" << 0;
    }

    void accountChangeDuringRefresh()
    {
        QFETCH(QString, change);
        QFETCH(int, status);

        // Boris is parked, Anna active.
        signIn(QStringLiteral("u-boris"));
        session->park(QStringLiteral("Борис"), QString(), QString(), false);
        signIn(QStringLiteral("u-anna"));
        const QString annaRefresh = session->refresh;
        service.expireAccessTokens();
        TestService::Fault f;
        f.method = "POST";
        f.path = QStringLiteral("/api/auth/refresh");
        f.hold = true;
        // One fault both holds the request and sets what is answered on release: 403 refuses the
        // refresh, and 0 lets the service handle it as usual.
        f.status = status;
        service.fault(f);
        QSignalSpy signedOut(api, &Api::signedOut);
        QSignalSpy renewed(api, &Api::renewed);

        auto call = authorized(QStringLiteral("GET"), QStringLiteral("/echo"));
        // The switch has to wait until the refresh has really left with Anna's token. Made
        // earlier, it would leave nothing under way to test.
        QTRY_COMPARE(service.held(), 1);

        if (change == QLatin1String("add")) {
            // Anna is parked before Vera signs in, so her entry still exists when the answer to
            // her refresh arrives.
            session->park(QStringLiteral("Анна"), QString(), QString(), false);
            signIn(QStringLiteral("u-vera"));
        } else if (change == QLatin1String("switch")) {
            // Exchanges the two: Boris's stored tokens become the active ones, and Anna goes to
            // the parked list under the name given here.
            QVERIFY(session->activate(QStringLiteral("u-boris"), QStringLiteral("Анна"), QString(), QString(), false));
        } else {
            // Anna signs out for good and Boris, the only parked account, takes her place. In this
            // row no entry of hers is left to receive new tokens.
            session->clear(QStringLiteral("выход"));
            QVERIFY(session->resumeNext());
        }
        // Taken after the change and before the release, so the comparisons below show whether the
        // late answer touched the new account.
        const QString access = session->access, refresh = session->refresh, user = session->userId;
        QVERIFY(user != QLatin1String("u-anna"));

        service.release();
        const Reply r = wait(call);
        // Anna's call is not repeated even when her refresh succeeds, because the session now
        // speaks for somebody else.
        QCOMPARE(r.status, 401);
        QVERIFY(!api->refreshing());
        QCOMPARE(signedOut.size(), 0);
        QCOMPARE(renewed.size(), 0);
        QCOMPARE(session->access, access);
        QCOMPARE(session->refresh, refresh);
        QCOMPARE(session->userId, user);
        // A second Session on the same file shows that the late answer was not written to disk
        // under the wrong account either.
        const Session onDisk(session->path());
        QCOMPARE(onDisk.access, access);
        QCOMPARE(onDisk.refresh, refresh);
        QCOMPARE(onDisk.userId, user);

        // Anna's parked entry takes the pair that replaced her used-up refresh token.
        if (status == 0 && change != QLatin1String("resume")) {
            // Her old refresh token is spent by now. Were the new pair thrown away, her parked
            // entry would hold a dead token and switching back to her would end in a sign-out.
            QVERIFY(service.refreshUsed(annaRefresh));
            bool found = false;
            for (const Session::Parked &p : onDisk.parked) {
                if (p.userId == QLatin1String("u-anna")) {
                    found = true;
                    QVERIFY(p.refresh != annaRefresh);
                    // The parked pair must work as a pair: a refresh token that has not been used
                    // yet, and an access token which the service assigns to Anna.
                    QVERIFY(!service.refreshUsed(p.refresh));
                    QCOMPARE(service.userForAccess(p.access), QStringLiteral("u-anna"));
                }
            }
            QVERIFY(found);
        }
    }

    // A call of one account answered 401 after a switch to another belongs to
    // the first: it is neither refreshed nor repeated, so nothing goes out
    // under the new account's tokens, and its caller hears the 401.
    void late401AfterSwitchStaysWithItsAccount_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("POST") << "POST";
        QTest::newRow("DELETE") << "DELETE";
    }

    void late401AfterSwitchStaysWithItsAccount()
    {
        QFETCH(QString, method);
        // The tokens are kept for later, because the checks look for Boris's pair in the traffic
        // and for Anna's in the parked list.
        TestService::Tokens const boris = ServiceLogin::signIn(service, QStringLiteral("u-boris"));
        session->park(QStringLiteral("Борис"), QString(), QString(), false);
        TestService::Tokens const anna = ServiceLogin::signIn(service, QStringLiteral("u-anna"));
        TestService::Fault f;
        f.method = method.toLatin1();
        f.path = QStringLiteral("/api/echo");
        f.hold = true;
        f.status = 401;
        // Only the first request is refused. A wrongly repeated one would get a normal answer
        // under Boris's account and show up in the log.
        f.times = 1;
        service.fault(f);
        QSignalSpy renewed(api, &Api::renewed);
        QSignalSpy signedOut(api, &Api::signedOut);

        auto call = authorized(
            method, QStringLiteral("/echo"), QJsonObject{{QStringLiteral("text"), QStringLiteral("от Анны")}});
        // The request is at the service, signed with Anna's token, before the account changes. The
        // 401 comes after the change.
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(session->activate(QStringLiteral("u-boris"), QStringLiteral("Анна"), QString(), QString(), false));
        QCOMPARE(session->refresh, boris.refresh);

        service.release();
        const Reply r = wait(call);
        QCOMPARE(r.status, 401);
        // Gives a repeat or a refresh sent in error the time to arrive, so the log read below is
        // complete.
        ServiceLogin::settle();
        QVERIFY(!api->refreshing());
        QCOMPARE(renewed.size(), 0);
        QCOMPARE(signedOut.size(), 0);
        for (const TestService::Request &req : service.log()) {
            // Looks at the header and the body of each logged request, since an access token would
            // show in the one and a refresh token in the other.
            QVERIFY2(hdr(req, "Authorization") != "Bearer " + boris.access.toUtf8(), req.path.constData());
            QVERIFY2(!req.body.contains(boris.refresh.toUtf8()), req.path.constData());
        }
        QCOMPARE(service.requests(method.toLatin1(), QStringLiteral("/api/echo")).size(), 1);
        QVERIFY(service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
        QVERIFY(!service.refreshUsed(boris.refresh));
        QCOMPARE(session->access, boris.access);
        QCOMPARE(session->refresh, boris.refresh);
        // Anna's entry still has the refresh token she signed in with: her 401 did not trigger a
        // refresh behind the scenes.
        QCOMPARE(session->parked.value(0).refresh, anna.refresh);

        // Boris's own calls still work with his tokens.
        const Reply his = wait(authorized(QStringLiteral("GET"), QStringLiteral("/echo")));
        QCOMPARE(his.data().toObject().value(QStringLiteral("user")).toString(), QStringLiteral("u-boris"));
    }

    // A GET read where it arrives: the reading runs off the GUI thread, once,
    // on a 2xx answer only (the repeat after a refresh, not the 401), and the
    // caller hears the reply with what the reading made of it; a 401 after an
    // account switch is neither refreshed nor repeated.
    void readWhereItArrives_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");   // what the caller hears
        QTest::addColumn<int>("gets");     // GETs the service sees
        QTest::addColumn<QString>("value"); // what the reading made, as the caller gets it
        QTest::newRow("answered") << "plain" << 200 << 1 << "u-anna";
        // The 401 and the repeat make two requests, yet the body is read a single time, as the
        // refused answer is not given to the reading.
        QTest::newRow("token expired: refreshed, repeated, read once") << "expired" << 200 << 2 << "u-anna";
        QTest::newRow("service fails: not read") << "fail" << 500 << 1 << "";
        QTest::newRow("401 after a switch: not repeated") << "switch" << 401 << 1 << "";
    }

    void readWhereItArrives()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(int, gets);
        QFETCH(QString, value);
        TestService::Tokens boris;
        if (how == QLatin1String("switch")) {
            boris = ServiceLogin::signIn(service, QStringLiteral("u-boris"));
            session->park(QStringLiteral("Борис"), QString(), QString(), false);
        }
        signIn(QStringLiteral("u-anna"));
        if (how == QLatin1String("expired"))
            service.expireAccessTokens();
        // The fault ends after one request, and one GET is expected, so a client that retried
        // after a 500 would be caught by the count.
        if (how == QLatin1String("fail"))
            service.fail("GET", QStringLiteral("/api/echo"), 500, QByteArray(), 1);
        if (how == QLatin1String("switch")) {
            TestService::Fault f;
            f.method = "GET";
            f.path = QStringLiteral("/api/echo");
            f.hold = true;
            f.status = 401;
            f.times = 1;
            service.fault(f);
        }

        struct Read {
            QString user;
            bool offGui = false;
        };
        // Counted up on the reader's thread and read on this one, so it is atomic. It is shared so
        // that the reading can hold on to it by itself.
        auto reads = std::make_shared<std::atomic<int>>(0);
        QThread *const gui = QThread::currentThread();
        // Empty until the callback has run, which keeps "no answer yet" apart from an answer whose
        // value is empty.
        std::optional<std::pair<Reply, Read>> heard;
        int calls = 0;
        api->authorizedRead<Read>(
            QStringLiteral("/echo"),
            [reads, gui](const QByteArray &body) {
            ++*reads;
            const QJsonObject o = QJsonDocument::fromJson(body).object();
            // The thread is noted inside the reading itself, the one place where it can be known,
            // and travels back to the test as part of the result.
            return Read{o.value(QStringLiteral("user")).toString(), QThread::currentThread() != gui};
            },
            [&heard, &calls](const Reply &r, Read read) {
            ++calls;
            heard.emplace(r, std::move(read));
            });
        // Counted as soon as the call returns, before the event loop has had a chance to run. It
        // must be back at zero once the caller has been answered.
        QCOMPARE(api->readsInFlight(), 1);
        if (how == QLatin1String("switch")) {
            QTRY_COMPARE(service.held(), 1);
            QVERIFY(session->activate(QStringLiteral("u-boris"), QStringLiteral("Анна"), QString(), QString(), false));
            service.release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(heard.has_value(), 10000);
        ServiceLogin::settle();
        // Checked after settling, so that a second callback coming shortly after the first would
        // be counted as well.
        QCOMPARE(calls, 1);
        QCOMPARE(api->readsInFlight(), 0);
        QCOMPARE(heard->first.status, status);
        QCOMPARE(heard->second.user, value);
        // A row with an empty value stands for an answer that must not be read at all: the reading
        // ran zero times there and once in the others.
        QCOMPARE(reads->load(), value.isEmpty() ? 0 : 1);
        if (!value.isEmpty())
            QVERIFY(heard->second.offGui);

        const QList<TestService::Request> sent = service.requests("GET", QStringLiteral("/api/echo"));
        QCOMPARE(sent.size(), gets);
        // The same request as authorized() sends: the bearer of the account,
        // the device, the full user agent of the service's own origin.
        const TestService::Request &last = sent.last();
        // Left out after a switch, because the session then holds Boris's token while the logged
        // request was signed with Anna's.
        if (how != QLatin1String("switch"))
            QCOMPARE(hdr(last, "Authorization"), "Bearer " + session->access.toUtf8());
        QCOMPARE(hdr(last, "X-Device-Id"), session->device.toUtf8());
        QCOMPARE(QString::fromUtf8(hdr(last, "User-Agent")), Api::userAgent());
        QCOMPARE(hdr(last, "Accept"), QByteArray("application/json"));
        if (how == QLatin1String("switch")) {
            QVERIFY(service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
            QVERIFY(!service.refreshUsed(boris.refresh));
        }
    }

    // A read body is the whole answer, however it came: in many pieces, or
    // compressed, which leaves the reader no length to take room by. A
    // reading that begins while the body arrives sees it grow piece by piece
    // with the length the answer stated; an answer that is not 2xx is not
    // read at all.
    void readTakesWholeBody_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("deflated");
        QTest::addColumn<int>("status");
        QTest::newRow("short") << 40 << false << 200;
        QTest::newRow("long, in pieces") << 3 * 1024 * 1024 << false << 200;
        QTest::newRow("long, compressed, no length") << 3 * 1024 * 1024 << true << 200;
        QTest::newRow("long, refused") << 3 * 1024 * 1024 << false << 404;
    }

    void readTakesWholeBody()
    {
        QFETCH(int, bytes);
        QFETCH(bool, deflated);
        QFETCH(int, status);
        QByteArray sent;
        sent.reserve(bytes);
        // Writes "0 1 2 3 ..." so that the text differs from place to place, and a lost, doubled
        // or swapped piece cannot go unnoticed. For 40 bytes the numbers 0 to 16 give 41
        // characters, of which the last is cut off.
        for (int i = 0; sent.size() < bytes; ++i)
            sent += QByteArray::number(i) + ' ';
        sent.truncate(bytes);
        // A 2xx answer comes in two halves: the second only once the reading
        // has seen the first.
        const QByteArray wire = deflated ? qCompress(sent).mid(4) : sent; // zlib without Qt's length prefix
        // Becomes null by itself when the socket is destroyed, so the test does not write to one
        // that has gone.
        QPointer<QTcpSocket> answering;
        service.route("GET", QStringLiteral("/api/long"), [&answering, wire, deflated, status](const TestService::Call &) {
            TestService::Response r;
            r.status = status;
            r.contentType = "text/plain";
            r.body = wire;
            if (status != 200)
                return r;
            r.raw = [&answering, wire, deflated](QTcpSocket *socket) {
                // Writes the head and the first half by hand, so that the answer stops midway
                // until the test goes on. The length stated is that of the bytes on the wire,
                // which in the compressed row is the compressed size.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                    + QByteArray::number(wire.size()) + (deflated ? "\r\nContent-Encoding: deflate" : "")
                    + "\r\n\r\n" + wire.left(wire.size() / 2));
                answering = socket;
            };
            return r;
        });
        signIn(QStringLiteral("u-anna"));
        // Used on the reader's thread; looked at once the answer has landed.
        struct Taker {
            QByteArray sent;
            // The only member that this thread polls while the answer is still coming in, hence
            // atomic. The others are looked at after the callback has run.
            std::atomic<int> pieces{0};
            QList<qsizetype> sizes; // of the body at each piece
            // Starts at a value that is neither a length nor the -1 for an unknown one, so "never
            // told" remains recognizable.
            qint64 expected = -2;
            bool prefixes = true; // each piece's body began the answer
            int finished = 0;
            // Called as the body grows, with all that has arrived so far and not just the new
            // part. That is why each body must be a beginning of the full text.
            void arrived(const QByteArray &body, qint64 stated)
            {
                sizes.append(body.size());
                ++pieces;
                expected = stated;
                prefixes = prefixes && sent.startsWith(body);
            }
            // What is returned here becomes the value handed to the caller's callback, so the test
            // gets the whole body back through the reader.
            QByteArray finish(const QByteArray &body)
            {
                ++finished;
                return body;
            }
        };
        auto taker = std::make_shared<Taker>();
        taker->sent = sent;
        std::optional<QByteArray> read;
        // The function given for making the reader returns the test's own taker, which lets the
        // test look into it from outside while the client uses it.
        api->authorizedStream<Taker>(
            QStringLiteral("/long"), [taker] { return taker; },
            [&read, status](const Reply &r, QByteArray body) {
            QCOMPARE(r.status, status);
            read = std::move(body);
            });
        if (status == 200) {
            // The reading has begun with half an answer. Sending the rest only now proves that it
            // does not wait for the end of the body.
            QTRY_VERIFY(answering && taker->pieces.load() > 0);
            QVERIFY(!read.has_value());
            // Takes up where the handler stopped, by the same division: of 40 bytes the first 20
            // went out there and the other 20 follow here.
            answering->write(wire.mid(wire.size() / 2));
        }
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 10000);
        if (status != 200) {
            QVERIFY(read->isEmpty());
            // After a 404 the taker was never given anything: no piece, no finish, and the caller
            // gets an empty value.
            QVERIFY(taker->sizes.isEmpty());
            QCOMPARE(taker->finished, 0);
            return;
        }
        QCOMPARE(read->size(), sent.size());
        QVERIFY(*read == sent);
        QCOMPARE(taker->finished, 1);
        QVERIFY(taker->prefixes);
        QVERIFY(std::is_sorted(taker->sizes.cbegin(), taker->sizes.cend()));
        // At least two pieces, since the second half was held back until the first had been seen;
        // and the first one was shorter than the whole.
        QVERIFY(taker->sizes.size() > 1);
        QVERIFY(taker->sizes.first() < sent.size());
        // A stated length is passed on only when it is the length of the body as read. In the
        // compressed row Content-Length counts the packed bytes, so the reading is told -1, length
        // unknown.
        QCOMPARE(taker->expected, deflated ? qint64(-1) : qint64(sent.size()));
    }

    // What is read of an answer is bounded while it arrives, on the GUI
    // thread and on the reader's alike: an answer up to the bound arrives
    // whole; a longer one, chunked without a length or stating it, fails
    // the call with an error that says why, without waiting for its end,
    // and the client holds about the bound, not the answer.
    void longAnswers_data()
    {
        QTest::addColumn<QString>("how"); // "call" (authorized) or "read" (authorizedRead)
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("stated");
        const qint64 mib = qint64(1) << 20;
        for (const char *how : {"call", "read"}) {
            const QString h = QString::fromLatin1(how);
            QTest::addRow("%s, 2 MiB", how) << h << 2 * mib << false;
            // The bound itself still fits; one byte more does not. These two rows hold the
            // comparison in place on both sides.
            QTest::addRow("%s, at the bound", how) << h << Api::kAnswerLimit << false;
            QTest::addRow("%s, a byte past the bound", how) << h << Api::kAnswerLimit + 1 << false;
            QTest::addRow("%s, 256 MiB chunked", how) << h << 256 * mib << false;
            QTest::addRow("%s, 256 MiB stated", how) << h << 256 * mib << true;
        }
    }

    void longAnswers()
    {
        QFETCH(QString, how);
        QFETCH(qint64, bytes);
        QFETCH(bool, stated);
        signIn(QStringLiteral("u-anna"));
        // The route builds an answer of the size given in the path. By default it comes in chunks
        // with no length; with "stated=1" the size is announced in advance.
        const QString path
            = QStringLiteral("/long-answer/%1").arg(bytes) + (stated ? QStringLiteral("?stated=1") : QString());
        const bool fits = bytes <= Api::kAnswerLimit;

        PeakMemory memory;
        memory.start();
        std::optional<Reply> heard;
        // Differs from the 0 which a call without a reading delivers, so the check at the end
        // shows that the callback really passed a value.
        qsizetype readBytes = -1; // what the reader's reading got
        if (how == QLatin1String("call")) {
            api->authorized(QStringLiteral("GET"), path, [&heard](const Reply &r) { heard = r; });
        } else {
            api->authorizedRead<qsizetype>(
                path, [](const QByteArray &body) { return body.size(); },
                [&heard, &readBytes](const Reply &r, qsizetype size) {
                heard = r;
                readBytes = size;
                });
        }
        QTRY_VERIFY_WITH_TIMEOUT(heard.has_value(), 20000);
        const double growth = memory.growthMiB();
        qInfo("answer of %lld bytes (%s): peak memory growth %.1f MiB", bytes, QTest::currentDataTag(), growth);
        ServiceLogin::settle();

        if (fits) {
            QVERIFY(heard->ok());
            QCOMPARE(heard->body.size(), bytes);
            // The body's beginning and end are both looked at, as a size that fits would not
            // reveal a damaged edge.
            QVERIFY(heard->body.startsWith("{\"data\":\"xxx") && heard->body.endsWith("xx\"}"));
            if (how == QLatin1String("read"))
                QCOMPARE(readBytes, bytes);
            return;
        }
        QVERIFY(!heard->ok());
        // An answer that is too long is reported like a failed connection, with status 0 and a
        // text in netError, whatever the service had sent as its status.
        QCOMPARE(heard->status, 0);
        QCOMPARE(heard->netError, Reply::tooLong());
        QCOMPARE(heard->error(), QStringLiteral("Ответ сервера слишком велик"));
        // The part that did arrive is not handed over, so a caller cannot mistake the beginning of
        // an answer for the whole.
        QVERIFY(heard->body.isEmpty());
        if (how == QLatin1String("read"))
            QCOMPARE(readBytes, qsizetype(0)); // not read
        if (PeakMemory::faithful()) {
            QVERIFY(growth >= 0);
            // The bound and a copy of it at most, whatever the answer's
            // length; the reader takes the answer as it comes, and holds
            // about the bound alone.
            const double copies = how == QLatin1String("read") ? 1.5 : 2.0;
            // Shifting by 20 turns the bound from bytes into MiB, the unit of the measured growth.
            // A 256 MiB answer is thus measured against a small multiple of the bound and not
            // against its own size.
            QVERIFY2(growth < copies * double(Api::kAnswerLimit >> 20), qPrintable(QString::number(growth)));
        }
    }

    // While the GUI thread is busy (building the window at start) the
    // network layer stops taking an answer off the connection once the
    // bound waits unread: a 1 GiB answer costs about the bound, not all
    // that the service could send meanwhile.
    void longAnswerWhileBusy()
    {
        // Needs a thread of its own: this one is about to stop handling events, and a service
        // living here could not send anything meanwhile.
        ThreadedService elsewhere; // sends while this thread is busy
        QVERIFY(!elsewhere.origin().isEmpty());
        TestService::Tokens tokens;
        // The route and the tokens are set up where that service lives. The tokens are used right
        // after the call, so it has to be finished by the time it returns.
        elsewhere.run([&tokens](TestService &s) {
            addLongAnswerRoute(s);
            tokens = s.issueTokens(QStringLiteral("u-anna"));
        });
        session->save(tokens.access, tokens.refresh, QStringLiteral("u-anna"));
        qputenv("TARV_API_BASE", elsewhere.origin().toUtf8());
        // Puts the client back on the usual service however the test ends. A failed check returns
        // from the function at once, and a plain line at the end would then be skipped.
        const auto back = qScopeGuard([this] { ServiceLogin::pointAt(service); });

        const double bound = double(Api::kAnswerLimit >> 20);
        PeakMemory memory;
        memory.start();
        std::optional<Reply> heard;
        // The shift by 30 gives the size in bytes, 1 GiB.
        api->authorized(QStringLiteral("GET"), QStringLiteral("/long-answer/%1").arg(qint64(1) << 30),
            [&heard](const Reply &r) { heard = r; });
        // Busy without events until the answer has taken far more than the
        // bound, or has stopped coming in: the memory then stays as it is.
        QElapsedTimer still;
        still.start();
        // Runs until the memory has been still for a second. No events are handled in the loop, so
        // this thread reads nothing of the answer and whatever grows is what the network layer
        // takes in by itself.
        for (double last = 0; still.elapsed() < 1000;) {
            const double growth = memory.growthMiB();
            // More than the test allows in the end, so there is no need to wait any longer for the
            // outcome.
            if (growth > 4 * bound)
                break;
            // Small movements do not count as progress. From 0, a growth of 0.6 MiB leaves the
            // timer running, while 1.2 MiB starts it anew and becomes the mark for the next step.
            if (growth > last + 1) {
                last = growth;
                still.restart();
            }
            QThread::msleep(5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(heard.has_value(), 20000);
        const double growth = memory.growthMiB();
        qInfo("answer of 1 GiB while the GUI thread is busy: peak memory growth %.1f MiB", growth);
        ServiceLogin::settle();
        QCOMPARE(heard->netError, Reply::tooLong());
        if (PeakMemory::faithful()) {
            // Asked separately, because a negative value would pass the upper limit that follows
            // without meaning anything.
            QVERIFY(growth >= 0);
            QVERIFY2(growth < 3 * bound, qPrintable(QString::number(growth)));
        }
    }

    // The test service answers a chat list again from what it last wrote only
    // while its data and the user asking are the same.
    void serviceChatListFollowsData()
    {
        // A copy of the fixtures, put back at the end, since seed() replaces the chats which other
        // tests may expect to find.
        const QJsonObject before = service.data();
        auto chat = [](const QString &id, const QString &name, const QStringList &members) {
            QJsonArray list;
            for (const QString &m : members)
                list.append(QJsonObject{{QStringLiteral("id"), m}});
            return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("members"), list}};
        };
        // The members are laid out so that the two users' lists overlap without being equal: Anna
        // sees the first two chats, Boris the last two.
        service.seed({{QStringLiteral("chats"),
            QJsonArray{chat(QStringLiteral("c-1"), QStringLiteral("Один"), {QStringLiteral("u-anna")}),
                chat(QStringLiteral("c-2"), QStringLiteral("Два"), {QStringLiteral("u-anna"), QStringLiteral("u-boris")}),
                chat(QStringLiteral("c-3"), QStringLiteral("Три"), {QStringLiteral("u-boris")})}}});
        signIn(QStringLiteral("u-anna"));
        // Asks through the real client and folds the list into "id=name" strings, so one
        // comparison covers which chats came, in what order and under which name.
        auto names = [this] {
            QStringList out;
            const Reply r = wait(authorized(QStringLiteral("GET"), QStringLiteral("/chats")));
            for (const QJsonValue &v : r.data().toArray())
                out << v.toObject().value(QStringLiteral("id")).toString() + QLatin1Char('=')
                        + v.toObject().value(QStringLiteral("name")).toString();
            return out;
        };
        const QStringList first = names();
        QCOMPARE(first, QStringList({QStringLiteral("c-1=Один"), QStringLiteral("c-2=Два")}));
        // Nothing has changed between the two calls, so this is the case where the service may
        // repeat what it wrote before.
        QCOMPARE(names(), first);

        // toArray() gives a copy. The changed chat has to be put back into the array, and the
        // array into the service's data, before the service can see the new name.
        QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
        QJsonObject renamed = chats.at(1).toObject();
        renamed.insert(QStringLiteral("name"), QStringLiteral("Новое имя"));
        chats.replace(1, renamed);
        service.data().insert(QStringLiteral("chats"), chats);
        QCOMPARE(names(), QStringList({QStringLiteral("c-1=Один"), QStringLiteral("c-2=Новое имя")}));

        signIn(QStringLiteral("u-boris"));
        // The data is the same as in the last call and only the user differs. An answer kept by
        // data alone would show Boris the list made for Anna.
        QCOMPARE(names(), QStringList({QStringLiteral("c-2=Новое имя"), QStringLiteral("c-3=Три")}));
        service.data() = before;
    }

    // A call of the new account that meets a 401 while the old account's
    // refresh is still out gets its own refresh once that one is over.
    void new401WhileOldRefreshRuns()
    {
        signIn(QStringLiteral("u-boris"));
        session->park(QStringLiteral("Борис"), QString(), QString(), false);
        signIn(QStringLiteral("u-anna"));
        const QString annaRefresh = session->refresh;
        // Ends the access tokens of both accounts, which is what makes Boris's first call below
        // meet a 401 as well.
        service.expireAccessTokens();
        // Holds the first refresh only, that of Anna. The one for Boris comes later and must go
        // through without help.
        service.hold("POST", QStringLiteral("/api/auth/refresh"), 1);
        auto annas = authorized(QStringLiteral("GET"), QStringLiteral("/echo?who=anna"));
        QTRY_COMPARE(service.held(), 1);

        QVERIFY(session->activate(QStringLiteral("u-boris"), QStringLiteral("Анна"), QString(), QString(), false));
        const QString borisRefresh = session->refresh;
        auto boriss = authorized(QStringLiteral("GET"), QStringLiteral("/echo?who=boris"));
        // Both calls are waiting, although the one refresh under way is Anna's. Its result is of
        // no use to Boris, so his call may not simply be repeated when it ends.
        QTRY_COMPARE(api->waiting(), 2);
        service.release();

        QCOMPARE(wait(annas).status, 401);
        const Reply r = wait(boriss);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.data().toObject().value(QStringLiteral("user")).toString(), QStringLiteral("u-boris"));
        const QList<TestService::Request> refreshes = service.requests("POST", QStringLiteral("/api/auth/refresh"));
        // The refreshes run one after the other, Anna's first, each with its own account's token.
        // A shared one would have sent only the first.
        QCOMPARE(refreshes.size(), 2);
        QCOMPARE(refreshes.at(0).json().value(QStringLiteral("refreshToken")).toString(), annaRefresh);
        QCOMPARE(refreshes.at(1).json().value(QStringLiteral("refreshToken")).toString(), borisRefresh);
        QCOMPARE(session->userId, QStringLiteral("u-boris"));
        QCOMPARE(service.userForAccess(session->access), QStringLiteral("u-boris"));
        // Anna's calls never went out again.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/echo")).size(), 3);
    }

    // ---------------------------------------------------------------- uploads

    void uploadMissingFileFailsAtOnce()
    {
        // Plain locals captured by reference are enough, because the callback has to run before
        // upload() returns; no event loop is run in between.
        bool called = false;
        // A value that no URL would have, so that an empty result can be told from a callback that
        // never ran.
        QString got = QStringLiteral("unset");
        api->upload(QStringLiteral("/files/upload"), QStringLiteral("/nonexistent/nothing.png"), QStringLiteral("file"),
            [&](QString url) {
            called = true;
            got = url;
        });
        QVERIFY(called);
        QVERIFY(got.isEmpty());
        QVERIFY(service.log().isEmpty());
    }

    void upload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QByteArray>("type");
        // The same PNG bytes are written under each name. An extension that is known decides the
        // type, and the content is asked only when there is none, as in the next row.
        QTest::newRow("plain") << "photo.png"
                               << "photo.png" << QByteArray("image/png");
        QTest::newRow("type from content") << "photo"
                                           << "photo" << QByteArray("image/png");
        // A quote would end the quoted file name in the form's header too early, so it is sent as
        // an underscore.
        QTest::newRow("quote") << "say \"hi\".txt"
                               << "say _hi_.txt" << QByteArray("text/plain");
        // Carriage return and line feed are replaced one by one, which gives two underscores. The
        // rest of the name stays readable but can no longer begin a header line of its own.
        QTest::newRow("line break") << "a\r\nX-Evil: 1.txt"
                                    << "a__X-Evil: 1.txt" << QByteArray("text/plain");
        QTest::newRow("backslash and tab") << "a\\b\tc.txt"
                                           << "a_b_c.txt" << QByteArray("text/plain");
        // A control character beyond ASCII is replaced too, while the Cyrillic letters of the next
        // row pass unchanged, so the rule is not simply "ASCII only".
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b.txt") << "a_b.txt" << QByteArray("text/plain");
        QTest::newRow("cyrillic") << "отчёт.pdf"
                                  << "отчёт.pdf" << QByteArray("application/pdf");
    }

    void upload()
    {
        QFETCH(QString, name);
        QFETCH(QString, announced);
        QFETCH(QByteArray, type);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The eight bytes of the PNG signature and 3000 letters, 3008 bytes in all. The signature
        // lets the type be found from the content, and its line breaks would show any change made
        // to the bytes on the way.
        const QByteArray bytes = "\x89PNG\r\n\x1a\n" + QByteArray(3000, 'z');
        file.write(bytes);
        file.close();

        signIn(QStringLiteral("u-anna"));
        // Counted before the call, so the check holds no matter how many uploads earlier rows have
        // left in the service.
        const qsizetype before = service.uploads().size();
        auto result = std::make_shared<QString>(QStringLiteral("unset"));
        api->upload(QStringLiteral("/files/upload"), file.fileName(), QStringLiteral("file"),
            [result](QString url) { *result = url; });
        QTRY_VERIFY(*result != QLatin1String("unset"));
        const QString got = *result;
        QVERIFY(!got.isEmpty());
        QCOMPARE(service.uploads().size(), before + 1);
        const TestService::Upload &up = service.uploads().last();
        QCOMPARE(up.url, got);
        QCOMPARE(up.fileName, announced);
        QCOMPARE(up.field, QStringLiteral("file"));
        QCOMPARE(up.bytes, bytes);
        QCOMPARE(up.contentType, type);
        const TestService::Request &req = service.log().last();
        QCOMPARE(hdr(req, "Authorization"), "Bearer " + session->access.toUtf8());
        // Uploads carry the bearer but not the other headers that requestShape demands of the JSON
        // calls.
        QVERIFY(!req.hasHeader("X-Device-Id"));
        QVERIFY(!req.hasHeader("Accept"));
        // Matters for the name with a line break: the text after it must not stand in the form as
        // a header line.
        QVERIFY(!req.body.contains("X-Evil: 1\r\n"));
    }

    void uploadOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("url in data") << 200 << QByteArray("{\"data\":{\"url\":\"/media/x.png\"}}") << "/media/x.png";
        // With both places filled the outer one is taken: "/a" and not "/b".
        QTest::newRow("top-level url wins") << 200 << QByteArray("{\"url\":\"/a\",\"data\":{\"url\":\"/b\"}}") << "/a";
        // A failed upload yields an empty URL even if its body names one, so the caller never
        // shows a file that the service has refused.
        QTest::newRow("500 with a url") << 500 << QByteArray("{\"url\":\"/media/x.png\"}") << "";
        QTest::newRow("401 is not refreshed") << 401 << QByteArray("{\"url\":\"/media/x.png\"}") << "";
    }

    void uploadOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello");
        file.close();
        signOutLocally(); // "Bearer " with nothing after it
        service.fail("POST", QStringLiteral("/api/files/upload"), status, body);
        auto result = std::make_shared<QString>(QStringLiteral("unset"));
        api->upload(QStringLiteral("/files/upload"), file.fileName(), QStringLiteral("file"),
            [result](QString url) { *result = url; });
        QTRY_VERIFY(*result != QLatin1String("unset"));
        QCOMPARE(*result, expected);
        QCOMPARE(service.log().size(), 1);
        QVERIFY(service.log().first().hasHeader("Authorization"));
        // The value ends after the word and a space, and that space may be lost on the way, so
        // both sides are compared without it.
        QCOMPARE(hdr(service.log().first(), "Authorization").trimmed(), QByteArray("Bearer"));
        // An upload answered 401 simply fails. It does not take part in the refresh that
        // authorized() would have started.
        QVERIFY(service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
    }

    // ---------------------------------------------------------------- redirects and drops

    // A redirect to another origin fails the request: that host never sees
    // the token, the device id, a body or the refresh token. One within the
    // service's own origin is followed.
    void redirectsStayAtTheService_data()
    {
        QTest::addColumn<QString>("kind"); // get, read (authorizedRead), post, upload, refresh
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("GET 302 elsewhere") << "get" << 302 << true;
        QTest::newRow("GET 301 elsewhere") << "get" << 301 << true;
        QTest::newRow("read GET 308 elsewhere") << "read" << 308 << true;
        QTest::newRow("POST 307 elsewhere") << "post" << 307 << true;
        QTest::newRow("POST 303 elsewhere") << "post" << 303 << true;
        QTest::newRow("upload 307 elsewhere") << "upload" << 307 << true;
        QTest::newRow("refresh 307 elsewhere") << "refresh" << 307 << true;
        QTest::newRow("refresh 308 elsewhere") << "refresh" << 308 << true;
        QTest::newRow("GET 302 same origin") << "get" << 302 << false;
        QTest::newRow("read GET 307 same origin") << "read" << 307 << false;
        QTest::newRow("POST 307 same origin") << "post" << 307 << false;
    }

    void redirectsStayAtTheService()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(bool, elsewhere);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("тайна");
        file.close();

        signIn(QStringLiteral("u-anna"));
        const QString access = session->access;
        const QString refresh = session->refresh;
        const bool upload = kind == QLatin1String("upload");
        const bool renewing = kind == QLatin1String("refresh");
        const QString route = upload ? QStringLiteral("/api/files/upload")
            : renewing               ? QStringLiteral("/api/auth/refresh")
                                     : QStringLiteral("/api/echo");
        // The refresh itself is a POST, so the fault is set on that method although the call that
        // leads to it is a GET.
        const QByteArray method = kind == QLatin1String("get") || kind == QLatin1String("read") ? "GET" : "POST";
        TestService::Fault f;
        f.method = method;
        f.path = route;
        f.status = status;
        // Only the first request is redirected. For the rows within the same origin, the one that
        // follows reaches the normal route and gets a real answer.
        f.times = 1;
        // Points to the same path, on the other host or on this one, so a followed redirect would
        // find a request of the same shape at its end.
        f.headers = {{"Location", ((elsewhere ? other.origin() : service.origin()) + route).toUtf8()}};
        service.fault(f);
        // Makes the GET below meet a 401, which starts the refresh, and it is the refresh that
        // gets redirected.
        if (renewing)
            service.expireAccessTokens();
        other.clearLog();

        auto out = std::make_shared<Outcome>();
        const auto land = [out](const Reply &r) {
            out->done = true;
            out->reply = r;
        };
        // The reader and the upload report through "land" into the outcome made above. The other
        // kinds go through authorized(), which returns an outcome of its own in its place.
        if (kind == QLatin1String("read")) {
            api->authorizedRead<QByteArray>(
                QStringLiteral("/echo"), [](const QByteArray &body) { return body; },
                [land](const Reply &r, QByteArray) { land(r); });
        } else if (upload) {
            api->postFile(QStringLiteral("/files/upload"), file.fileName(), QStringLiteral("file"), nullptr, land);
        } else if (kind == QLatin1String("post")) {
            out = authorized(QStringLiteral("POST"), QStringLiteral("/echo"),
                QJsonObject{{QStringLiteral("text"), QStringLiteral("тайна")}});
        } else {
            // Serves two kinds: the plain GET, and the refresh, for which this GET is only the
            // trigger.
            out = authorized(QStringLiteral("GET"), QStringLiteral("/echo"));
        }
        const Reply r = wait(out);
        ServiceLogin::settle();

        // Printed before the check, so that a failure shows what got through and not merely that
        // the log was not empty.
        for (const TestService::Request &req : other.log())
            qInfo().noquote() << "the other host got" << req.method << req.path << req.headers << req.body;
        QVERIFY(other.log().isEmpty());
        if (!elsewhere) {
            QVERIFY2(r.ok(), qPrintable(r.error()));
            QCOMPARE(r.data().toObject().value(QStringLiteral("user")).toString(), QStringLiteral("u-anna"));
            // The redirect and where it led. (After the refused redirect of
            // the row before, the reader's network layer at times sends its
            // next GET twice.)
            QVERIFY(service.requests(method, route).size() >= 2);
            return;
        }
        QVERIFY(!r.ok());
        // The refused redirect is not tried a second time at the service either.
        QCOMPARE(service.requests(method, route).size(), 1);
        if (renewing) {
            // The refresh failed without an answer of the service's own: the
            // call hears its 401, and the tokens stay for the next try.
            QCOMPARE(r.status, 401);
            QCOMPARE(session->access, access);
            QCOMPARE(session->refresh, refresh);
            QVERIFY(!session->refresh.isEmpty());
        }
    }

    // The service takes an upload whole and drops the connection without an
    // answer. Whether or not the connection carried requests before, the
    // network layer must not send the form again: the upload fails and the
    // service has it once.
    void droppedUploadReachesServiceOnce_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("file") << "file";
        QTest::newRow("text and file") << "text+file";
        QTest::newRow("text alone") << "text";
    }

    void droppedUploadReachesServiceOnce()
    {
        QFETCH(QString, form);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.bin"));
        signIn(QStringLiteral("u-anna"));
        const QString route = QStringLiteral("/api/files/upload");
        // A fixed seed gives the same sizes and the same choice of connections on each run, so a
        // failing round can be repeated.
        QRandomGenerator rng(20261216);
        for (int round = 0; round < 16; ++round) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Between 1 and 300000 bytes, so some forms fit into a single write and others are
            // still being sent in several. The letter changes with the round, from "a" in the
            // first to "p" in the sixteenth.
            file.write(QByteArray(1 + int(rng.bounded(300000)), char('a' + round)));
            file.close();
            // A connection kept alive by an earlier answer, or none.
            if (rng.bounded(2))
                QVERIFY(wait(authorized(QStringLiteral("GET"), QStringLiteral("/echo"))).ok());
            service.clearLog();
            // Only the first attempt is dropped. If the network layer sent the form again, the
            // second would be accepted, and both the count and the success would give it away.
            service.reset("POST", route, 1);

            QList<FormPart> parts;
            // Conditions on what the form is not: "text+file" passes both and gets two parts, the
            // other two forms get one each.
            if (form != QLatin1String("file"))
                parts.append(FormPart::text(QStringLiteral("caption"), QStringLiteral("подпись %1").arg(round)));
            if (form != QLatin1String("text"))
                parts.append(FormPart{QStringLiteral("file"), {}, path, {}, {}});
            auto out = std::make_shared<Outcome>();
            QVERIFY(api->postForm(QStringLiteral("/files/upload"), parts, nullptr, [out](const Reply &r) {
                out->done = true;
                out->reply = r;
            }));
            const Reply r = wait(out);
            // Counts requests in the service's log, not the client's callbacks. A silent repeat
            // inside the network layer would show nowhere else.
            const int received = int(service.requests("POST", route).size());
            QVERIFY2(received == 1 && !r.ok(),
                qPrintable(QStringLiteral("round %1: the service got the form %2 times, the sender heard %3")
                               .arg(round)
                               .arg(received)
                               .arg(r.ok() ? QStringLiteral("success") : r.error())));
            QVERIFY(!r.netError.isEmpty());
        }
        // Nothing is left over to reach the service later.
        ServiceLogin::settle();
        // The log was last cleared in the final round, so the one entry is the form of that round
        // and no late repeat has joined it.
        QCOMPARE(service.requests("POST", route).size(), 1);
        // A form sent after the drops goes through as usual.
        service.clearLog();
        auto url = std::make_shared<QString>(QStringLiteral("unset"));
        api->upload(QStringLiteral("/files/upload"), path, QStringLiteral("file"), [url](QString u) { *url = u; });
        QTRY_VERIFY_WITH_TIMEOUT(*url != QLatin1String("unset"), 10000);
        QVERIFY(!url->isEmpty());
        QCOMPARE(service.requests("POST", route).size(), 1);
    }

    // ---------------------------------------------------------------- values

    void replyData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // compact JSON of the value, "null" for null
        QTest::newRow("data array") << QByteArray("{\"data\":[1,2]}") << QByteArray("[1,2]");
        // As soon as there is a "data" member its value is the result, whatever type it has, and
        // its neighbours are ignored.
        QTest::newRow("data string") << QByteArray("{\"data\":\"x\",\"y\":1}") << QByteArray("\"x\"");
        QTest::newRow("data null") << QByteArray("{\"data\":null}") << QByteArray("null");
        // Without a "data" member the object itself is the value, so both styles of answer reach
        // the caller in the same way.
        QTest::newRow("object without data") << QByteArray("{\"a\":1}") << QByteArray("{\"a\":1}");
        QTest::newRow("array") << QByteArray("[{\"a\":1}]") << QByteArray("[{\"a\":1}]");
        QTest::newRow("empty") << QByteArray() << QByteArray("null");
        // Text that cannot be parsed gives null, the same as an empty body, so callers have one
        // case to handle.
        QTest::newRow("invalid") << QByteArray("{oops") << QByteArray("null");
        QTest::newRow("bare number") << QByteArray("5") << QByteArray("null");
    }

    void replyData()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        Reply r;
        r.status = 200;
        r.body = body;
        const QJsonValue v = r.data();
        // QJsonDocument can write only an object or an array at its top, so the value is wrapped
        // in an array and the two brackets are cut off again: ["x"] becomes "x".
        const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        QCOMPARE(text, expected);
    }

    void replyError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("netError");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // A failed connection is reported as such even if some body came with it.
        QTest::newRow("network error wins over body")
            << 0 << "Connection refused" << QByteArray("{\"error\":\"x\"}") << "Нет связи с сервером";
        // The first non-empty text wins, in the order "error", "message", "title". The two rows
        // after this one step down that order.
        QTest::newRow("error text") << 400 << "" << QByteArray("{\"error\":\"Слишком длинно\",\"message\":\"m\"}")
                                    << "Слишком длинно";
        QTest::newRow("empty error, message")
            << 400 << "" << QByteArray("{\"error\":\"\",\"message\":\"Нельзя\"}") << "Нельзя";
        QTest::newRow("title last") << 409 << "" << QByteArray("{\"title\":\"Conflict\"}") << "Conflict";
        // An "error" that is not a string is passed over, and the general sentence with the status
        // is used.
        QTest::newRow("numeric error ignored") << 400 << "" << QByteArray("{\"error\":5}") << "Не получилось (400)";
        // The service's own words take precedence over the fixed sentence for a 401, which is used
        // only when the body offers none.
        QTest::newRow("text beats 401") << 401 << "" << QByteArray("{\"message\":\"Сессия истекла\"}")
                                        << "Сессия истекла";
        QTest::newRow("401") << 401 << "" << QByteArray() << "Нужно войти заново";
        // From the 500s on the sentence no longer names the status, while 499, the last number
        // before them, still does. Bodies that are not an object lend no text.
        QTest::newRow("500") << 500 << "" << QByteArray("<html>") << "Сервер не отвечает, попробуйте позже";
        QTest::newRow("503 array body") << 503 << "" << QByteArray("[\"x\"]") << "Сервер не отвечает, попробуйте позже";
        QTest::newRow("404") << 404 << "" << QByteArray() << "Не получилось (404)";
        QTest::newRow("499") << 499 << "" << QByteArray() << "Не получилось (499)";
    }

    void replyError()
    {
        QFETCH(int, status);
        QFETCH(QString, netError);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        Reply r;
        r.status = status;
        r.netError = netError;
        r.body = body;
        QCOMPARE(r.error(), expected);
        // Holds for all the rows above, so an error text is never tested on a reply that counts as
        // successful.
        QCOMPARE(r.ok(), false);
    }

    void networkErrorReachesCallback()
    {
        signIn(QStringLiteral("u-anna"));
        service.reset("GET", QStringLiteral("/api/echo"));
        const Reply r = wait(authorized(QStringLiteral("GET"), QStringLiteral("/echo")));
        QCOMPARE(r.status, 0);
        QVERIFY(!r.netError.isEmpty());
        QCOMPARE(r.error(), QStringLiteral("Нет связи с сервером"));
        // A connection that broke says nothing about the token, so no refresh is tried.
        QVERIFY(service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
    }

    void guardedDropsAfterOwnerDies()
    {
        int calls = 0;
        auto *owner = new QObject;
        auto cb = guarded(owner, [&](const Reply &) { ++calls; });
        Reply r;
        // Called once while the owner lives, to show that the wrapper does pass the reply on;
        // otherwise its silence after the delete would prove nothing.
        cb(r);
        QCOMPARE(calls, 1);
        delete owner;
        cb(r);
        QCOMPARE(calls, 1);

        // Through a real call: the owner goes away while the request is out.
        signIn(QStringLiteral("u-anna"));
        auto *widget = new QObject;
        auto ran = std::make_shared<bool>(false);
        // Set by the outer callback, which is not guarded. It tells the test that the reply did
        // arrive, so that "ran" staying false is the guard's doing.
        auto answered = std::make_shared<bool>(false);
        auto inner = guarded(widget, [ran](const Reply &) { *ran = true; });
        service.hold("GET", QStringLiteral("/api/echo"));
        api->authorized(QStringLiteral("GET"), QStringLiteral("/echo"), [inner, answered](const Reply &r) {
            *answered = true;
            inner(r);
        });
        // The request must have reached the service before the owner is deleted, so that the owner
        // dies while the call is really out.
        QTRY_COMPARE(service.held(), 1);
        delete widget;
        service.release();
        QTRY_VERIFY(*answered);
        QVERIFY(!*ran);
    }

    void media()
    {
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("pending.png"));
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The empty file exists on disk, so the check further down cannot pass merely because
        // there was nothing to find.
        f.close();

        // A path gets the service's origin in front, a full URL is left as it is, and an empty one
        // stays empty instead of turning into the bare origin.
        QCOMPARE(Api::media(QStringLiteral("/media/a.png")), service.origin() + QStringLiteral("/media/a.png"));
        QCOMPARE(Api::media(QStringLiteral("https://cdn.example/a.png")), QStringLiteral("https://cdn.example/a.png"));
        QCOMPARE(Api::media(QString()), QString());
        // A file the service names is never read from disk, even when it exists...
        QCOMPARE(Api::media(local), service.origin() + local);
        // ...only a file the client itself registered.
        Api::markLocal(local);
        QCOMPARE(Api::media(local), QUrl::fromLocalFile(local).toString());
    }

    // The service as a program: it prints its port and answers over HTTP,
    // control routes included.
    void programForm()
    {
        QProcess proc;
        proc.setProgram(QStringLiteral(TARV_BINARY_DIR "/tests/service/tarvelo-test-service"));
        proc.setArguments(
            {QStringLiteral("--fixtures"), QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/default.json")});
        proc.start();
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        // Waits for a complete line, so the port is not read while only some of its digits have
        // arrived.
        QTRY_VERIFY(proc.canReadLine());
        bool ok = false;
        const int port = proc.readLine().trimmed().toInt(&ok);
        QVERIFY(ok && port > 0);
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);

        // A plain network manager of its own, because this test is about the service program and
        // must not depend on the client.
        QNetworkAccessManager net;
        // Sends one request and waits in place for its end, so the steps below run in a strict
        // order, which the check of the program's log counts on.
        auto fetch
            = [&](const QByteArray &verb, const QString &path, const QByteArray &body, const QByteArray &bearer) {
            QNetworkRequest req(QUrl(origin + path));
            req.setRawHeader("Content-Type", "application/json");
            if (!bearer.isEmpty())
                req.setRawHeader("Authorization", "Bearer " + bearer);
            QNetworkReply *r = net.sendCustomRequest(req, verb, body);
            QSignalSpy done(r, &QNetworkReply::finished);
            done.wait(10000);
            // Only schedules the deletion for the next run of the event loop, so the reply may
            // still be read in the line that follows.
            r->deleteLater();
            return qMakePair(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll());
        };
        const auto tokens = fetch("POST", QStringLiteral("/control/tokens"), "{\"userId\":\"u-anna\"}", {});
        QCOMPARE(tokens.first, 200);
        const QByteArray access
            = QJsonDocument::fromJson(tokens.second).object().value(QStringLiteral("accessToken")).toString().toUtf8();
        QVERIFY(!access.isEmpty());

        const auto chats = fetch("GET", QStringLiteral("/api/chats"), {}, access);
        QCOMPARE(chats.first, 200);
        QCOMPARE(QJsonDocument::fromJson(chats.second).array().size(), 3);
        QCOMPARE(fetch("GET", QStringLiteral("/api/chats"), {}, "wrong").first, 401);

        // A fault for one request: the first GET of the folders below gets 503 and the second the
        // normal answer.
        QCOMPARE(fetch("POST", QStringLiteral("/control/fault"),
                     "{\"method\":\"GET\",\"path\":\"/api/folders\",\"status\":503,\"times\":1}", {})
                     .first,
            204);
        QCOMPARE(fetch("GET", QStringLiteral("/api/folders"), {}, access).first, 503);
        const auto folders = fetch("GET", QStringLiteral("/api/folders"), {}, access);
        QCOMPARE(folders.first, 200);
        QCOMPARE(
            QJsonDocument::fromJson(folders.second).array().at(0).toObject().value(QStringLiteral("name")).toString(),
            QStringLiteral("Семья"));

        const QJsonArray log
            = QJsonDocument::fromJson(fetch("GET", QStringLiteral("/control/log"), {}, {}).second).array();
        // The chats twice, with the right bearer and the wrong one, and the folders twice. The
        // calls to the control routes are not logged. The first folder request is therefore at
        // index 2.
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.at(0).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/api/chats"));
        QCOMPARE(log.at(2).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/api/folders"));

        proc.kill();
        proc.waitForFinished();
    }

    // The service takes WebSocket connections on the same port, by path.
    void serviceTakesWebSockets()
    {
        auto heard = std::make_shared<QStringList>();
        service.socketRoute(QStringLiteral("/hubs/echo"), [heard](QWebSocket *ws, const TestService::Request &req) {
            *heard << req.queryValue(QStringLiteral("access_token"));
            // The socket is also the context of the connection, so the lambda goes away with it.
            // Sending the text doubled shows that the reply was made by the service and is not an
            // echo from elsewhere.
            connect(ws, &QWebSocket::textMessageReceived, ws, [ws](QString const &t) { ws->sendTextMessage(t + t); });
        });
        QWebSocket client;
        QSignalSpy text(&client, &QWebSocket::textMessageReceived);
        // The plus sign is escaped in the URL and has to arrive decoded, "a%2Bb" as "a+b". Left
        // bare, it could be taken for a space by a form decoder.
        QUrl url(service.origin() + QStringLiteral("/hubs/echo?access_token=a%2Bb"));
        url.setScheme(QStringLiteral("ws"));
        client.open(url);
        QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
        client.sendTextMessage(QStringLiteral("hi"));
        QVERIFY(text.wait());
        QCOMPARE(text.first().first().toString(), QStringLiteral("hihi"));
        QCOMPARE(*heard, QStringList{QStringLiteral("a+b")});
        // The request that opens a WebSocket goes into the same log as the REST calls.
        QCOMPARE(service.log().last().path, QByteArray("/hubs/echo"));

        // An unknown path is dropped.
        QWebSocket stray;
        QSignalSpy gone(&stray, &QWebSocket::disconnected);
        // Only the path is changed; the scheme, the port and the query stay, so the path alone
        // must be the reason for the drop.
        url.setPath(QStringLiteral("/hubs/none"));
        stray.open(url);
        QVERIFY(gone.wait());
        client.close();
    }

    void baseOverride_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("expected"); // empty: the build-time origin
        // An override is taken only as plain http to a loopback host, with a port and nothing
        // behind it. In each of the rejected rows one of these is broken, and the build-time
        // origin is used.
        QTest::newRow("loopback v4") << "http://127.0.0.1:8123"
                                     << "http://127.0.0.1:8123";
        // The slash at the end is accepted but removed, so that paths can be appended without
        // doubling it.
        QTest::newRow("loopback trailing slash") << "http://127.0.0.1:8123/"
                                                 << "http://127.0.0.1:8123";
        QTest::newRow("loopback v6") << "http://[::1]:8123"
                                     << "http://[::1]:8123";
        QTest::newRow("localhost") << "http://localhost:8123"
                                   << "http://localhost:8123";
        QTest::newRow("remote host") << "http://example.com:8123"
                                     << "";
        QTest::newRow("remote https") << "https://evil.example"
                                      << "";
        // The host merely begins like the loopback address. A comparison by prefix would let it
        // pass.
        QTest::newRow("lookalike host") << "http://127.0.0.1.evil.example:80"
                                        << "";
        QTest::newRow("private address") << "http://10.0.0.1:8123"
                                         << "";
        QTest::newRow("https loopback") << "https://127.0.0.1:8123"
                                        << "";
        // The host here really is loopback, yet a name in front of it is enough for a refusal.
        QTest::newRow("user info") << "http://evil.example@127.0.0.1:8123"
                                   << "";
        QTest::newRow("path") << "http://127.0.0.1:8123/other"
                              << "";
        QTest::newRow("ws scheme") << "ws://127.0.0.1:8123"
                                   << "";
        QTest::newRow("garbage") << "not a url"
                                 << "";
    }

    void baseOverride()
    {
        QFETCH(QString, env);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("TARV_API_BASE");
        qputenv("TARV_API_BASE", env.toUtf8());
        const QString got = Api::base();
        // Put back before the first check, since a failed comparison returns at once and would
        // leave the later tests with a wrong address.
        qputenv("TARV_API_BASE", saved);
        QCOMPARE(got, expected.isEmpty() ? QStringLiteral(TARV_SERVICE_ORIGIN) : expected);
        QVERIFY(QStringLiteral(TARV_SERVICE_ORIGIN).startsWith(QStringLiteral("https://")));
        // Also shows that the variable is read on each call: the client is back at the local
        // service without a restart.
        QCOMPARE(Api::base(), service.origin());
    }
};

// Runs under QCoreApplication, with an event loop but no window system. As the class with Q_OBJECT
// is defined in a source file, the generated code has to be included after it.
QTEST_GUILESS_MAIN(ApiTest)
#include "test_api.moc"
