// The real hub client against the test service's hub: the wire in both
// directions, the connection's life (back-off, sign-in probe, silence,
// connect watchdog, renewal) and what it writes to the log.

#include "BuildConfig.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "service/LongAnswers.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/PeakMemory.h"
#include "support/ServiceLogin.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <functional>

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

using Act = std::function<bool(Hub *)>;
Q_DECLARE_METATYPE(Act)

namespace {

const QString RS = QString(QChar(0x1e));

QString ev(const QString &target, const QString &args = QStringLiteral("[]"))
{
    return QStringLiteral("{\"type\":1,\"target\":\"%1\",\"arguments\":%2}").arg(target, args) + RS;
}

// How far the wall clock is moved, in milliseconds, as when the time is set
// by hand or corrected by the network: the process reads its real time
// through these two calls, and the monotonic clocks stay as they are.
std::atomic<qint64> g_wallStepMs{0};

} // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec *ts) noexcept
{
    const int r = int(::syscall(SYS_clock_gettime, id, ts));
    const qint64 step = g_wallStepMs.load();
    if (r == 0 && step != 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        const qint64 ns = qint64(ts->tv_sec) * 1000000000 + ts->tv_nsec + step * 1000000;
        ts->tv_sec = time_t(ns / 1000000000);
        ts->tv_nsec = long(ns % 1000000000);
    }
    return r;
}

extern "C" int gettimeofday(struct timeval *tv, void *) noexcept
{
    struct timespec ts { };
    const int r = clock_gettime(CLOCK_REALTIME, &ts);
    if (r == 0) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = suseconds_t(ts.tv_nsec / 1000);
    }
    return r;
}

namespace {

// Log lines, captured while a test wants them.
QStringList *g_lines = nullptr;

void capture(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
{
    // The test service's HTTP server logs the requests it gets; that is the
    // service's side of the wire, not the client's.
    if (ctx.category && qstrcmp(ctx.category, "qt.httpserver") == 0)
        return;
    if (g_lines)
        g_lines->append(QString::fromLatin1(ctx.category ? ctx.category : "") + QLatin1Char(' ') + msg);
}

// A peer that accepts TCP connections and never answers a WebSocket upgrade;
// plain HTTP requests get a 503 so that REST calls finish at once.
class BlackHole : public QTcpServer {
public:
    int upgrades = 0;

    BlackHole()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray const head = s->readAll();
                    if (head.toLower().contains("upgrade: websocket"))
                        ++upgrades;
                    else
                        s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
    }
};

} // namespace

class HubTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    TestHub *th = nullptr;
    Hub *hub = nullptr;
    Session *session = nullptr;
    QStringList trace; // the hub's signals as text, in order

    TestService::Tokens signIn(const QString &user = QStringLiteral("u-anna"))
    {
        return ServiceLogin::signIn(service, user);
    }

    bool goLive()
    {
        signIn();
        hub->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(hub->live, 10000); }();
        trace.clear();
        return !QTest::currentTestFailed();
    }

    // Starts the hub against a stalled test hub and waits for the client's
    // handshake; the test answers it itself.
    bool handshaking()
    {
        th->setStall(true);
        signIn();
        hub->start();
        [&] { QTRY_COMPARE(th->frames().size(), 1); }();
        return !QTest::currentTestFailed();
    }

    // Records the retry delay the hub had scheduled before each connection
    // after the first, and the real time between connections.
    struct Retries {
        QList<int> delays;
        QList<qint64> gaps;
        QElapsedTimer clock;
        QMetaObject::Connection link;
    };
    void watchRetries(Retries &r)
    {
        r.link = connect(th, &TestHub::opened, this, [this, &r](int) {
            if (r.clock.isValid()) {
                r.delays.append(hub->retryDelay);
                r.gaps.append(r.clock.elapsed());
            }
            r.clock.start();
        });
    }

    QStringList paths() const
    {
        QStringList out;
        for (const TestService::Request &r : service.log())
            out.append(QString::fromLatin1(r.path));
        return out;
    }

    // The paths of the requests made with this access token (in the hub's
    // query or as a bearer), so that a late request of an earlier test
    // does not count.
    QStringList pathsWith(const QString &token) const
    {
        QStringList out;
        for (const TestService::Request &r : service.log()) {
            if (r.queryValue(QStringLiteral("access_token")) == token
                || r.header("Authorization") == "Bearer " + token.toUtf8())
                out.append(QString::fromLatin1(r.path));
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(ServiceLogin::start(service));
        th = new TestHub(&service);
        hub = Hub::get();
        session = Session::get();
        connect(hub, &Hub::stateChanged, this,
            [this](bool live) { trace.append(live ? QStringLiteral("state:true") : QStringLiteral("state:false")); });
        connect(hub, &Hub::event, this, [this](const QString &target, const QJsonArray &args) {
            trace.append(QStringLiteral("event:%1:%2")
                             .arg(target, QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))));
        });
    }

    void init()
    {
        g_wallStepMs = 0;
        hub->stop();
        hub->setTimeScale(1);
        ServiceLogin::pointAt(service);
        th->setStall(false);
        th->setHandshakeError(QString());
        th->setCloseOnOpen(0);
        th->drop();
        QTRY_COMPARE(th->openCount(), 0);
        // A probe of the previous test still out could refresh this test's
        // tokens and so restart the hub in the middle of it.
        QTRY_VERIFY(Api::get()->net()->findChildren<QNetworkReply *>().isEmpty() && !Api::get()->refreshing());
        service.clearFaults();
        service.release();
        service.clearLog();
        th->clearLog();
        session->clear(QStringLiteral("test"));
        trace.clear();
    }

    void cleanupTestCase() { hub->stop(); }

    // ---------------------------------------------------------------- connecting

    void handshake()
    {
        TestService::Tokens const t = signIn();
        QSignalSpy state(hub, &Hub::stateChanged);
        hub->start();
        QTRY_VERIFY(hub->live);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), true);
        QCOMPARE(th->handshakenCount(), 1);
        QCOMPARE(th->frames().size(), 1);
        QCOMPARE(th->frames().first(), QStringLiteral("{\"protocol\":\"json\",\"version\":1}\x1e"));

        const QList<TestService::Request> opened = service.requests("GET", QStringLiteral("/hubs/chat"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).query, "access_token=" + t.access.toLatin1());
        QCOMPARE(opened.at(0).header("User-Agent"), Api::userAgent().toUtf8());
        QVERIFY(!opened.at(0).hasHeader("Authorization")); // the token travels only in the URL
        QVERIFY(!opened.at(0).hasHeader("Origin"));
    }

    void tokenInUrl_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("unreserved stay") << "Az09-._~"
                                         << "Az09-._~";
        QTest::newRow("base64 and JWT signs") << "a+b/c=d"
                                              << "a%2Bb%2Fc%3Dd";
        QTest::newRow("URL syntax") << "x?y#z&w%v"
                                    << "x%3Fy%23z%26w%25v";
        QTest::newRow("space and non-ASCII") << "é ж"
                                             << "%C3%A9%20%D0%B6";
    }

    void tokenInUrl()
    {
        QFETCH(QString, token);
        QFETCH(QString, encoded);
        const QString ws = QStringLiteral("ws") + service.origin().mid(4);
        QCOMPARE(Hub::endpoint(token).toString(QUrl::FullyEncoded),
            ws + QStringLiteral("/hubs/chat?access_token=") + encoded);

        // And so it arrives: the test hub refuses the unknown token.
        session->save(token, QString(), QStringLiteral("u-anna"));
        hub->start();
        QTRY_COMPARE(th->refusedWith(token), 1);
        hub->stop();
        const QList<TestService::Request> opened = service.requests("GET", QStringLiteral("/hubs/chat"));
        QVERIFY(!opened.isEmpty());
        QCOMPARE(opened.at(0).query, "access_token=" + encoded.toLatin1());
    }

    void secureOrigin()
    {
        qunsetenv("TARV_API_BASE");
        QString origin = QStringLiteral(TARV_SERVICE_ORIGIN);
        while (origin.endsWith(QLatin1Char('/')))
            origin.chop(1);
        QVERIFY(origin.startsWith(QLatin1String("https://")));
        QCOMPARE(Hub::endpoint(QStringLiteral("t")).toString(),
            QStringLiteral("wss://") + origin.mid(8) + QStringLiteral("/hubs/chat?access_token=t"));
    }

    void noTokenNoAttempt()
    {
        hub->start();
        QVERIFY(hub->wanted);
        QVERIFY(!hub->busy());
        QVERIFY(!hub->retryTimer.isActive());
        QVERIFY(service.log().isEmpty());
    }

    // ---------------------------------------------------------------- client to server

    void invocations_data()
    {
        QTest::addColumn<Act>("act");
        QTest::addColumn<QString>("frame");
        const QString c = QStringLiteral("c1"), m = QStringLiteral("m1");
        const QString at = QStringLiteral("2026-12-12T10:00:00.1234567Z");
        auto row = [](const char *name, Act act, const QString &json) { QTest::newRow(name) << act << json + RS; };
        row(
            "markRead",
            [=](Hub *h) {
            h->markRead(c, m, at);
            return true;
            },
            QStringLiteral("{\"arguments\":[\"c1\",\"m1\",\"%1\"],\"target\":\"MarkRead\",\"type\":1}").arg(at));
        row(
            "typing start",
            [=](Hub *h) {
            h->typing(c, true);
            return true;
            },
            QStringLiteral("{\"arguments\":[\"c1\"],\"target\":\"StartTyping\",\"type\":1}"));
        row(
            "typing stop",
            [=](Hub *h) {
            h->typing(c, false);
            return true;
            },
            QStringLiteral("{\"arguments\":[\"c1\"],\"target\":\"StopTyping\",\"type\":1}"));
        row(
            "react add",
            [=](Hub *h) {
            h->react(c, m, QStringLiteral("t"), QStringLiteral("👍"), true);
            return true;
            },
            QStringLiteral("{\"arguments\":[\"c1\",\"m1\",\"t\",\"👍\"],\"target\":\"AddReaction\",\"type\":1}"));
        row(
            "react remove",
            [=](Hub *h) {
            h->react(c, m, QStringLiteral("t"), QStringLiteral("👍"), false);
            return true;
            },
            QStringLiteral("{\"arguments\":[\"c1\",\"m1\",\"t\",\"👍\"],\"target\":\"RemoveReaction\",\"type\":1}"));
        row(
            "edit",
            [=](Hub *h) { return h->editMessage(c, m, QStringLiteral("t"), QStringLiteral("новый \"текст\"")); },
            QStringLiteral(
                "{\"arguments\":[\"c1\",\"m1\",\"t\",\"новый \\\"текст\\\"\"],\"target\":\"EditMessage\",\"type\":1}"));
        row(
            "delete for all", [=](Hub *h) { return h->deleteMessage(c, m, QStringLiteral("t"), true); },
            QStringLiteral("{\"arguments\":[\"c1\",\"m1\",\"t\",true],\"target\":\"DeleteMessageFor\",\"type\":1}"));
        row(
            "delete for me", [=](Hub *h) { return h->deleteMessage(c, m, QStringLiteral("t"), false); },
            QStringLiteral("{\"arguments\":[\"c1\",\"m1\",\"t\",false],\"target\":\"DeleteMessageFor\",\"type\":1}"));
        row(
            "pin", [=](Hub *h) { return h->pin(c, m, QStringLiteral("t")); },
            QStringLiteral("{\"arguments\":[\"c1\",\"m1\",\"t\"],\"target\":\"PinMessage\",\"type\":1}"));
        row(
            "unpin", [=](Hub *h) { return h->unpin(c, m); },
            QStringLiteral("{\"arguments\":[\"c1\",\"m1\"],\"target\":\"UnpinOne\",\"type\":1}"));
        row(
            "send without effect", [=](Hub *h) { return h->sendMessage(c, QStringLiteral("hi"), false, QString()); },
            QStringLiteral("{\"arguments\":[{\"chatId\":\"c1\",\"content\":\"hi\",\"silent\":false}],"
                           "\"target\":\"SendMessage\",\"type\":1}"));
        row(
            "send silent with effect",
            [=](Hub *h) { return h->sendMessage(c, QStringLiteral("hi"), true, QStringLiteral("fire")); },
            QStringLiteral(
                "{\"arguments\":[{\"chatId\":\"c1\",\"content\":\"hi\",\"effect\":\"fire\",\"silent\":true}],"
                "\"target\":\"SendMessage\",\"type\":1}"));
        row(
            "forward without chat",
            [=](Hub *h) {
            return h->forward(c, QStringLiteral("x"), QStringLiteral("u2"), QStringLiteral("Анна"), QString());
            },
            QStringLiteral("{\"arguments\":[{\"chatId\":\"c1\",\"content\":\"x\",\"forwardedFrom\":\"u2\","
                           "\"forwardedName\":\"Анна\"}],\"target\":\"SendMessage\",\"type\":1}"));
        row(
            "forward with chat",
            [=](Hub *h) {
            return h->forward(
                c, QStringLiteral("x"), QStringLiteral("u2"), QStringLiteral("Анна"), QStringLiteral("c9"));
            },
            QStringLiteral(
                "{\"arguments\":[{\"chatId\":\"c1\",\"content\":\"x\",\"forwardedChatId\":\"c9\","
                "\"forwardedFrom\":\"u2\",\"forwardedName\":\"Анна\"}],\"target\":\"SendMessage\",\"type\":1}"));
        row(
            "invoke",
            [](Hub *h) {
            return h->invoke(QStringLiteral("SendComment"),
                {QJsonObject{{QStringLiteral("b"), QJsonArray{1, QJsonValue()}}, {QStringLiteral("a"), 2.5}},
                    QStringLiteral("q\\\n")});
            },
            QStringLiteral(
                "{\"arguments\":[{\"a\":2.5,\"b\":[1,null]},\"q\\\\\\n\"],\"target\":\"SendComment\",\"type\":1}"));
    }

    void invocations()
    {
        QFETCH(Act, act);
        QFETCH(QString, frame);
        QVERIFY(goLive());
        QVERIFY(act(hub));
        QTRY_COMPARE(th->invocations().size(), 1);
        TestHub::Invocation const inv = th->invocations().first();
        QCOMPARE(inv.frame, frame);
        QVERIFY(inv.invocationId.isEmpty()); // fire-and-forget: the service sends nothing back
        QVERIFY2(th->frames().size() == 2,
            qPrintable(th->frames().join(QLatin1Char('|')))); // the handshake, then this frame alone
    }

    void invokeWhileHandshakingSendsNothing()
    {
        QVERIFY(handshaking());
        QVERIFY(!hub->invoke(QStringLiteral("Early"), {1}));
        QVERIFY(!hub->sendMessage(QStringLiteral("c1"), QStringLiteral("hi"), false, QString()));
        hub->typing(QStringLiteral("c1"), true);

        th->sendRaw(QStringLiteral("{}") + RS);
        QTRY_VERIFY(hub->live);
        QVERIFY(hub->invoke(QStringLiteral("Late"), {}));
        QTRY_COMPARE(th->frames().size(), 2);
        QCOMPARE(th->frames().at(1), QStringLiteral("{\"arguments\":[],\"target\":\"Late\",\"type\":1}") + RS);
    }

    // ---------------------------------------------------------------- server to client

    void framing_data()
    {
        QTest::addColumn<bool>("manual"); // the test answers the handshake itself
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("until"); // "sentinel", "down" (stateChanged false) or "closed"

        QTest::newRow("two messages in one frame") << false << QStringList{ev("A", "[1]") + ev("B", "[\"два\"]")}
                                                   << QStringList{"event:A:[1]", "event:B:[\"два\"]"} << "sentinel";
        QTest::newRow("one message over two frames")
            << false << QStringList{"{\"type\":1,\"target\":\"Sp", "lit\",\"arguments\":[{\"k\":true}]}" + RS}
            << QStringList{"event:Split:[{\"k\":true}]"} << "sentinel";
        QTest::newRow("separator alone in the next frame")
            << false << QStringList{ev("A").chopped(1), RS} << QStringList{"event:A:[]"} << "sentinel";
        QTest::newRow("two messages over three frames")
            << false
            << QStringList{"{\"type\":1,\"target\":\"A\"", ",\"arguments\":[]}" + RS + "{\"type\":1,",
                   "\"target\":\"B\"}" + RS}
            << QStringList{"event:A:[]", "event:B:[]"} << "sentinel";
        QTest::newRow("empty records are skipped")
            << false << QStringList{RS + RS + ev("A") + RS} << QStringList{"event:A:[]"} << "sentinel";
        QTest::newRow("handshake reply and an invocation in one frame")
            << true << QStringList{"{}" + RS + ev("E", "[7]")} << QStringList{"state:true", "event:E:[7]"}
            << "sentinel";
        QTest::newRow("close message drops the rest of its frame")
            << false << QStringList{ev("A") + "{\"type\":7}" + RS + ev("B")} << QStringList{"event:A:[]", "state:false"}
            << "down";
        QTest::newRow("close message with an error")
            << false << QStringList{"{\"type\":7,\"error\":\"bye\",\"allowReconnect\":true}" + RS}
            << QStringList{"state:false"} << "down";
        QTest::newRow("event without a target is ignored")
            << false
            << QStringList{"{\"type\":1,\"arguments\":[1]}" + RS, "{\"type\":1,\"target\":\"\",\"arguments\":[1]}" + RS}
            << QStringList{} << "sentinel";
        QTest::newRow("missing arguments give an empty array")
            << false << QStringList{"{\"type\":1,\"target\":\"NoArgs\"}" + RS} << QStringList{"event:NoArgs:[]"}
            << "sentinel";
        QTest::newRow("arguments that are no array give an empty array")
            << false << QStringList{"{\"type\":1,\"target\":\"Odd\",\"arguments\":{\"a\":1}}" + RS}
            << QStringList{"event:Odd:[]"} << "sentinel";
        QTest::newRow("malformed messages and other types are ignored")
            << false
            << QStringList{"not json" + RS + "[1,2]" + RS + "{\"type\":6}" + RS
                   + "{\"type\":3,\"invocationId\":\"1\",\"result\":1}" + RS
                   + "{\"type\":\"1\",\"target\":\"StringType\"}" + RS}
            << QStringList{} << "sentinel";
        QTest::newRow("handshake refused")
            << true << QStringList{"{\"error\":\"nope\"}" + RS + ev("E")} << QStringList{} << "closed";
        QTest::newRow("handshake reply with an empty error")
            << true << QStringList{"{\"error\":\"\"}" + RS} << QStringList{} << "closed";
        QTest::newRow("handshake reply that is an array")
            << true << QStringList{"[]" + RS} << QStringList{} << "closed";
        QTest::newRow("handshake reply that is not JSON") << true << QStringList{"x" + RS} << QStringList{} << "closed";
        QTest::newRow("handshake reply that is a string")
            << true << QStringList{"\"{}\"" + RS} << QStringList{} << "closed";
    }

    void framing()
    {
        QFETCH(bool, manual);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, expected);
        QFETCH(QString, until);

        QVERIFY(manual ? handshaking() : goLive());
        QSignalSpy closed(th, &TestHub::closed);
        for (const QString &f : frames)
            QCOMPARE(th->sendRaw(f), 1);
        if (until == QLatin1String("sentinel")) {
            th->sendRaw(ev("Sentinel"));
            QTRY_VERIFY(trace.contains(QStringLiteral("event:Sentinel:[]")));
            QCOMPARE(trace.takeLast(), QStringLiteral("event:Sentinel:[]"));
            QVERIFY(hub->buffer.isEmpty()); // every frame ended with a separator
        } else if (until == QLatin1String("down")) {
            QTRY_VERIFY(trace.contains(QStringLiteral("state:false")));
        } else {
            QTRY_COMPARE(closed.count(), 1);
            QVERIFY(!hub->live);
        }
        QCOMPARE(trace, expected);
    }

    // ---------------------------------------------------------------- timing

    void backoff_data()
    {
        QTest::addColumn<int>("closeCode");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QList<int>>("delays");
        QTest::newRow("server error: back-off only")
            << 1011 << 0 << QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
        QTest::newRow("normal close: one probe, then back-off") << 1000 << 1 << QList<int>{200, 1000, 2000, 4000};
        QTest::newRow("policy close: one probe, then back-off") << 1008 << 1 << QList<int>{200, 1000, 2000, 4000};
    }

    void backoff()
    {
        QFETCH(int, closeCode);
        QFETCH(int, probes);
        QFETCH(QList<int>, delays);
        th->setCloseOnOpen(closeCode);
        const QString token = signIn().access;
        const double scale = 100; // 183 s of back-off in under 2 s; the connect limit stays 300 ms
        hub->setTimeScale(scale);
        Retries r;
        watchRetries(r);
        hub->start();
        QTRY_VERIFY_WITH_TIMEOUT(r.delays.size() >= delays.size(), 10000);
        hub->stop();
        disconnect(r.link);

        QCOMPARE(r.delays.mid(0, delays.size()), delays);
        for (qsizetype i = 0; i < delays.size(); ++i) {
            // The waits are real (scaled) waits: never shorter than planned,
            // less the few per cent a coarse timer may fire early.
            QVERIFY2(r.gaps.at(i) >= qint64(delays.at(i) / scale * 0.9),
                qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(r.gaps.at(i))));
        }
        const QStringList mine = pathsWith(token);
        QCOMPARE(mine.count(QStringLiteral("/api/users/me")), probes);
        if (probes) {
            // The probe's answer came before the second connection.
            const QStringList order = mine.mid(0, 3);
            QCOMPARE(order, (QStringList{"/hubs/chat", "/api/users/me", "/hubs/chat"}));
        }
    }

    void probeAfterCloseWithoutCode()
    {
        // A failure without a close handshake has no close code, whatever
        // code an earlier connection was closed with.
        th->setCloseOnOpen(1011);
        const QString token = signIn().access;
        hub->setTimeScale(10); // the first back-off is 100 ms
        QSignalSpy opened(th, &TestHub::opened);
        auto link = connect(th, &TestHub::closed, this, [this] {
            th->setCloseOnOpen(0);
            th->setStall(true);
        });
        hub->start();
        QTRY_COMPARE(opened.count(), 2);
        disconnect(link);
        QCOMPARE(pathsWith(token).count(QStringLiteral("/api/users/me")), 0); // 1011: no probe
        th->drop();
        QTRY_COMPARE(pathsWith(token).count(QStringLiteral("/api/users/me")), 1);
    }

    void expiredTokenRenewedThroughProbe()
    {
        TestService::Tokens const old = signIn();
        service.expireAccessTokens();
        QSignalSpy renewed(Api::get(), &Api::renewed);
        QSignalSpy replies(Api::get()->net(), &QNetworkAccessManager::finished);
        hub->start();
        QTRY_VERIFY(hub->live);
        QCOMPARE(renewed.count(), 1);
        QCOMPARE(th->refusedWith(old.access), 1);
        QCOMPARE(th->refusedWith(session->access), 0);
        QCOMPARE(th->accepted(), 1);
        QVERIFY(session->access != old.access);
        QCOMPARE(th->connections().first().token, session->access);

        // The probe, its refresh and its repetition: the repetition's late
        // answer must leave the live connection alone.
        QTRY_COMPARE(replies.count(), 3);
        QCOMPARE(paths().count(QStringLiteral("/api/users/me")), 2);
        QCOMPARE(paths().count(QStringLiteral("/api/auth/refresh")), 1);
        QVERIFY(hub->live);
        QVERIFY(!hub->retryTimer.isActive());
        QCOMPARE(th->accepted(), 1);
    }

    // The tokens expire while the service cannot be reached: probes that get
    // no answer do not count, so once the service is back the first failed
    // attempt probes again, the refresh runs and the hub goes live, without
    // waiting out further back-off steps.
    void expiredDuringOutage()
    {
        TestService::Tokens const old = signIn();
        service.expireAccessTokens();
        {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            const quint16 port = gone.serverPort();
            gone.close();
            qputenv("TARV_API_BASE", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        }
        hub->setTimeScale(100); // back-off steps of 10 ms to 600 ms
        QSignalSpy renewed(Api::get(), &Api::renewed);
        hub->start();
        QTRY_VERIFY_WITH_TIMEOUT(hub->attempts >= 4, 10000); // several failures, each with its probe
        QCOMPARE(renewed.count(), 0);
        QVERIFY(service.log().isEmpty());

        ServiceLogin::pointAt(service);
        QTRY_VERIFY_WITH_TIMEOUT(hub->live, 10000);
        QCOMPARE(th->refusedWith(old.access), 1); // one attempt with the expired token, then the refresh
        QCOMPARE(th->refusedWith(session->access), 0);
        QCOMPARE(th->accepted(), 1);
        QCOMPARE(renewed.count(), 1);
        QVERIFY(session->access != old.access);
        QCOMPARE(th->connections().last().token, session->access);
        QCOMPARE(paths().count(QStringLiteral("/api/auth/refresh")), 1);
    }

    void lateProbeLeavesNewerConnection()
    {
        th->setCloseOnOpen(1000);
        signIn();
        service.hold("GET", QStringLiteral("/api/users/me"));
        QSignalSpy held(&service, &TestService::requestHeld);
        hub->start();
        QTRY_COMPARE(held.count(), 1); // the probe is out, its answer delayed

        th->setCloseOnOpen(0);
        hub->start(); // the owner starts again meanwhile
        QTRY_VERIFY(hub->live);
        const quint64 gen = hub->generation();

        QSignalSpy replies(Api::get()->net(), &QNetworkAccessManager::finished);
        service.release();
        QTRY_COMPARE(replies.count(), 1);
        QVERIFY(!hub->retryTimer.isActive()); // no retry that would reopen over the live socket
        QVERIFY(hub->live);
        QCOMPARE(hub->generation(), gen);
        QCOMPARE(th->accepted(), 2);
        QCOMPARE(th->openCount(), 1);
    }

    void startWhileConnectingKeepsTheAttempt()
    {
        QVERIFY(handshaking());
        QSignalSpy closed(th, &TestHub::closed);
        const quint64 gen = hub->generation();
        hub->start();
        QCOMPARE(hub->generation(), gen);
        QVERIFY(hub->busy());

        th->sendRaw(QStringLiteral("{}") + RS); // the first attempt is still the one
        QTRY_VERIFY(hub->live);
        hub->start();
        QCOMPARE(hub->generation(), gen);
        QVERIFY(hub->live);
        QCOMPARE(th->accepted(), 1);
        QCOMPARE(closed.count(), 0);
    }

    void startWhileUpgradingKeepsTheAttempt()
    {
        BlackHole hole;
        QVERIFY(hole.listen(QHostAddress::LocalHost));
        qputenv("TARV_API_BASE", QByteArray("http://127.0.0.1:") + QByteArray::number(hole.serverPort()));
        signIn();
        hub->start();
        QTRY_COMPARE(hole.upgrades, 1); // the upgrade request is out, unanswered
        const quint64 gen = hub->generation();
        hub->start();
        QCOMPARE(hub->generation(), gen); // no second attempt over the first
        QVERIFY(hub->busy());
        QCOMPARE(hole.upgrades, 1);
        hub->stop();
    }

    void silence()
    {
        QVERIFY(goLive());
        hub->setTimeScale(100); // ping every 150 ms, silence limit 400 ms
        qint64 silentFor = -1;
        auto link = connect(hub, &Hub::stateChanged, this, [&](bool live) {
            if (!live)
                silentFor = hub->now() - hub->lastTraffic;
        });

        // Answered pings keep it going well past the silence limit.
        QTRY_VERIFY_WITH_TIMEOUT(th->pings() >= 4, 10000);
        QVERIFY(trace.isEmpty());
        QVERIFY(th->frames().contains(QStringLiteral("{\"type\":6}") + RS));

        th->stall();
        QTRY_VERIFY_WITH_TIMEOUT(trace.contains(QStringLiteral("state:false")), 10000);
        disconnect(link);
        QVERIFY2(silentFor > Hub::kSilenceMs, qPrintable(QString::number(silentFor)));
        // Noticed at the first ping tick after the limit (plus scheduling slack).
        QVERIFY2(silentFor <= Hub::kSilenceMs + Hub::kPingMs + 10000, qPrintable(QString::number(silentFor)));

        // A live connection that ended retries after 1 s and goes live again.
        QTRY_VERIFY_WITH_TIMEOUT(hub->live, 10000);
        QCOMPARE(hub->retryDelay, 1000);
    }

    // The silence limit runs on a monotonic clock: a step of the wall clock
    // neither switches it off nor drops a connection that is answering.
    void wallClockStep_data()
    {
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<bool>("silent"); // the server stops answering
        QTest::newRow("a day back, server silent: still noticed") << qint64(-86400000) << true;
        QTest::newRow("an hour back, server silent: still noticed") << qint64(-3600000) << true;
        QTest::newRow("a day ahead, server answering: kept") << qint64(86400000) << false;
    }

    void wallClockStep()
    {
        QFETCH(qint64, stepMs);
        QFETCH(bool, silent);
        QVERIFY(goLive());
        hub->setTimeScale(100); // ping every 150 ms, silence limit 400 ms
        const qint64 wall = QDateTime::currentMSecsSinceEpoch();
        g_wallStepMs = stepMs;
        QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - wall - stepMs) < 60000); // Qt sees the step
        if (silent) {
            th->stall();
            QTRY_VERIFY_WITH_TIMEOUT(trace.contains(QStringLiteral("state:false")), 10000);
            QCOMPARE(trace.first(), QStringLiteral("state:false"));
        } else {
            const int before = th->pings();
            QTRY_VERIFY_WITH_TIMEOUT(th->pings() >= before + 6, 10000); // well past the silence limit
            QVERIFY(trace.isEmpty());
            QVERIFY(hub->live);
            QCOMPARE(th->accepted(), 1);
        }
        g_wallStepMs = 0;
    }

    // A peer that never ends its message gets the connection closed once
    // 16 MiB are waiting for a separator; the hub then reconnects as after
    // any drop.
    void overlongMessageCloses_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("32 frames of 1 MiB") << 32;
        QTest::newRow("one frame of 32 MiB") << 1;
    }

    void overlongMessageCloses()
    {
        QFETCH(int, frames);
        // Unscaled: the silence limit must not be what ends the connection
        // while the text is on its way.
        QVERIFY(goLive());
        QSignalSpy closed(th, &TestHub::closed);
        QSignalSpy opened(th, &TestHub::opened);
        const qsizetype total = qsizetype(32) << 20;
        const QString start = QStringLiteral("{\"type\":1,\"target\":\"Big\",\"arguments\":[\"");
        const QString chunk(total / frames - start.size() / frames, QLatin1Char('a'));
        QCOMPARE(th->sendRaw(start), 1);
        for (int i = 0; i < frames; ++i)
            th->sendRaw(chunk);

        QTRY_VERIFY_WITH_TIMEOUT(closed.count() >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(hub->live && opened.count() >= 1, 10000);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(trace, (QStringList{"state:false", "state:true"}));
        QCOMPARE(hub->retryDelay, 1000);
        QVERIFY(hub->buffer.isEmpty());
        QCOMPARE(th->accepted(), 2);

        // The new connection works.
        th->sendRaw(ev("After"));
        QTRY_VERIFY(trace.contains(QStringLiteral("event:After:[]")));
    }

    // The socket takes a message of a few MiB whole, and ends the connection
    // while one far beyond the text bound is still arriving, in one frame or
    // in many: the client holds a small part of it, delivers none of it, and
    // reconnects as after any drop.
    void longMessageEndsConnection_data()
    {
        QTest::addColumn<qint64>("frameBytes");
        QTest::newRow("one frame") << (qint64(256) << 20);
        QTest::newRow("frames of 1 MiB") << (qint64(1) << 20);
    }

    void longMessageEndsConnection()
    {
        QFETCH(qint64, frameBytes);
        QVERIFY(goLive());
        QSignalSpy events(hub, &Hub::event);
        const QString whole(2 * 1024 * 1024, QLatin1Char('y'));
        QCOMPARE(th->sendRaw(ev(QStringLiteral("Whole"), QLatin1String("[\"") + whole + QLatin1String("\"]"))), 1);
        QTRY_COMPARE(events.count(), 1);
        QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("Whole"));
        QCOMPARE(events.at(0).at(1).value<QJsonArray>().at(0).toString(), whole);
        trace.clear();

        QSignalSpy closed(th, &TestHub::closed);
        QSignalSpy opened(th, &TestHub::opened);
        PeakMemory memory;
        memory.start();
        const qint64 bytes = qint64(256) << 20;
        QCOMPARE(sendLongHubMessage(service, *th, bytes, frameBytes), 1);
        QTRY_VERIFY_WITH_TIMEOUT(closed.count() >= 1, 30000);
        const double growth = memory.growthMiB();
        qInfo("hub message of %lld MiB in frames of %lld MiB: peak memory growth %.1f MiB", bytes >> 20,
            frameBytes >> 20, growth);
        QTRY_VERIFY_WITH_TIMEOUT(hub->live && opened.count() >= 1, 10000);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(trace, (QStringList{"state:false", "state:true"}));
        QCOMPARE(events.count(), 1);
        QCOMPARE(hub->retryDelay, 1000);
        if (PeakMemory::faithful()) {
            QVERIFY(growth >= 0);
            QVERIFY2(growth < double(bytes >> 20) / 4, qPrintable(QString::number(growth)));
        }

        // The new connection works.
        th->sendRaw(ev(QStringLiteral("After")));
        QTRY_VERIFY(trace.contains(QStringLiteral("event:After:[]")));
    }

    void handshakeWatchdog()
    {
        th->setStall(true);
        signIn();
        hub->setTimeScale(100); // the connect limit becomes 300 ms
        QSignalSpy closed(th, &TestHub::closed);
        QElapsedTimer clock;
        clock.start();
        hub->start();
        QTRY_VERIFY_WITH_TIMEOUT(closed.count() >= 1, 10000);
        QVERIFY(clock.elapsed() >= qint64(Hub::kConnectLimitMs / 100 * 0.9));
        QVERIFY(!hub->live);
        QVERIFY(trace.isEmpty()); // attempts that never went live are not announced

        th->setStall(false);
        QTRY_VERIFY_WITH_TIMEOUT(hub->live, 10000);
        QCOMPARE(trace, QStringList{"state:true"});
    }

    void upgradeWatchdog()
    {
        BlackHole hole;
        QVERIFY(hole.listen(QHostAddress::LocalHost));
        qputenv("TARV_API_BASE", QByteArray("http://127.0.0.1:") + QByteArray::number(hole.serverPort()));
        signIn();
        hub->setTimeScale(100);
        hub->start();
        // Without a limit the first upgrade would hang for good.
        QTRY_VERIFY_WITH_TIMEOUT(hole.upgrades >= 2, 10000);
        QVERIFY(!hub->live);
        hub->stop();
    }

    // ---------------------------------------------------------------- renewal and stop

    void renewalWhileLiveKeepsTheConnection()
    {
        QVERIFY(goLive());
        const quint64 gen = hub->generation();
        emit Api::get()->renewed();
        QCOMPARE(hub->generation(), gen);
        QVERIFY(hub->live);
        QVERIFY(trace.isEmpty());
        QCOMPARE(th->accepted(), 1);
    }

    void renewalWhileWaitingReconnectsAtOnce()
    {
        QVERIFY(goLive());
        hub->setTimeScale(0.001); // the 1 s back-off becomes 1000 s
        th->drop();
        QTRY_COMPARE(trace, QStringList{"state:false"});
        QVERIFY(hub->retryTimer.isActive());
        QCOMPARE(hub->retryDelay, 1000);

        TestService::Tokens const fresh = signIn();
        emit Api::get()->renewed();
        QVERIFY(hub->busy()); // connecting already, not waiting
        QVERIFY(!hub->retryTimer.isActive());
        QTRY_VERIFY(hub->live);
        QCOMPARE(th->connections().last().token, fresh.access);
    }

    void stopWhileLive()
    {
        QVERIFY(goLive());
        hub->setTimeScale(1000); // a reconnect would come within milliseconds
        QSignalSpy closed(th, &TestHub::closed);
        hub->stop();
        QCOMPARE(trace, QStringList{"state:false"});
        QVERIFY(!hub->live);
        QVERIFY(!hub->busy());
        QVERIFY(!hub->retryTimer.isActive());
        QVERIFY(!hub->pingTimer.isActive());
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!hub->retryTimer.isActive());
        QVERIFY(!hub->busy());
        QCOMPARE(th->accepted(), 1);
        QCOMPARE(trace, QStringList{"state:false"});
    }

    // ---------------------------------------------------------------- secrets

    void tokenNeverLogged()
    {
        QStringList lines;
        g_lines = &lines;
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        QStringList tokens;

        // Refused (unknown token), then probe and retry.
        const QString bad = QStringLiteral("secret+tok/en=");
        tokens << bad;
        session->save(bad, QString(), QStringLiteral("u-anna"));
        hub->start();
        QTRY_VERIFY(th->refused() >= 2);
        hub->stop();

        // Live, dropped, live again, then a refused connection on a closed port.
        tokens << signIn().access;
        hub->setTimeScale(100);
        hub->start();
        QTRY_VERIFY(hub->live);
        th->drop();
        QTRY_VERIFY(th->accepted() >= 2 && hub->live);
        hub->stop();
        {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            const quint16 port = gone.serverPort();
            gone.close();
            qputenv("TARV_API_BASE", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        }
        QSignalSpy replies(Api::get()->net(), &QNetworkAccessManager::finished);
        hub->start();
        QTRY_VERIFY(replies.count() >= 1 && hub->attempts >= 1);
        hub->stop();

        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        g_lines = nullptr;

        QVERIFY(lines.filter(QStringLiteral("tarvelo.hub")).size() > 3); // the hub did talk
        for (const QString &t : std::as_const(tokens)) {
            const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(t));
            for (const QString &line : std::as_const(lines)) {
                QVERIFY2(!line.contains(t) && !line.contains(encoded), qPrintable(line));
            }
        }
    }
};

QTEST_GUILESS_MAIN(HubTest)
#include "test_hub.moc"
