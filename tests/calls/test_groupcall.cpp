// Group calls and broadcasts end to end: the client's own session against the
// test service (join routes, "left") and the fake media server, which decodes
// every request with the protocol's own package, and the call module of this
// tree, whose trace shows what the session asked of it. The participants are
// scripted on the fake server; their video reaches the tiles through the
// module's track events for the server's offers.

#include "FakeSfu.h"
#include "calls/CallEngine.h"
#include "core/Api.h"
#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "core/Session.h"
#include "core/Store.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

using calltest::FakeSfu;
using calltest::user;

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kGroup = QStringLiteral("g-team");
const QString kOther = QStringLiteral("g-other");
const QString kDropped = QStringLiteral("Связь с сервером звонков прервалась");

QJsonObject track(const QString &sid, int type, int source, bool muted = false)
{
    return {{QStringLiteral("sid"), sid}, {QStringLiteral("type"), type}, {QStringLiteral("source"), source},
        {QStringLiteral("muted"), muted}};
}

QJsonObject person(const QString &sid, const QString &identity, const QString &name, qint64 joinedAt,
    const QJsonArray &tracks)
{
    return {{QStringLiteral("sid"), sid}, {QStringLiteral("identity"), identity}, {QStringLiteral("name"), name},
        {QStringLiteral("joinedAt"), joinedAt}, {QStringLiteral("tracks"), tracks}};
}

QJsonObject join(const QJsonObject &p) { return {{QStringLiteral("do"), QStringLiteral("join")}, {QStringLiteral("participant"), p}}; }

QJsonObject order(const QString &what) { return {{QStringLiteral("do"), what}}; }

QString layerText(const QJsonArray &layers)
{
    QStringList out;
    for (const QJsonValue &v : layers) {
        const QJsonObject l = v.toObject();
        out.append(QStringLiteral("%1x%2@%3")
                       .arg(l.value(QStringLiteral("width")).toInt())
                       .arg(l.value(QStringLiteral("height")).toInt())
                       .arg(l.value(QStringLiteral("bitrate")).toInt()));
    }
    return out.join(QLatin1Char(' '));
}

// What the tiles show, one word per tile: id, then the flags that are set.
QString tileText(const QList<GroupCall::Tile> &tiles)
{
    QStringList out;
    for (const GroupCall::Tile &t : tiles) {
        QString w = t.id + QLatin1Char('[') + t.name;
        if (t.video)
            w += QStringLiteral(" video");
        if (t.screen)
            w += QStringLiteral(" screen");
        if (t.muted)
            w += QStringLiteral(" muted");
        if (t.speaking)
            w += QStringLiteral(" speaking");
        if (t.host)
            w += QStringLiteral(" host");
        out.append(w + QLatin1Char(']'));
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class GroupCallTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    QTemporaryDir dir;
    QString trace;
    std::unique_ptr<FakeSfu> sfu;
    GroupCall *call = nullptr;

    QStringList traceLines() const
    {
        QFile f(trace);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void serveMedia(const QJsonObject &extra = {})
    {
        QJsonObject server{{QStringLiteral("url"), sfu->origin() + QStringLiteral("//")},
            {QStringLiteral("token"), QStringLiteral("fake-media-token")}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            server.insert(it.key(), it.value());
        service.data().insert(QStringLiteral("mediaServer"), server);
    }

    // Starts a session and waits until the server has seen the join through:
    // for a publishing mode both tracks published and the offer answered.
    void joined(GroupCall::Mode mode, const QString &chat = kGroup)
    {
        QVERIFY(call->start(chat, QStringLiteral("Команда"), mode));
        QTRY_VERIFY_WITH_TIMEOUT(!sfu->kinds(QStringLiteral("out"), QStringLiteral("join")).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(call->hintText.isEmpty() && !call->selfSid.isEmpty(), 60000);
        if (mode != GroupCall::LiveWatch)
            QTRY_VERIFY_WITH_TIMEOUT(!sfu->kinds(QStringLiteral("in"), QStringLiteral("offer")).isEmpty(), 60000);
    }

    // The session is over and nothing of it runs: no socket, no timer, no module run.
    void over(const QString &hint)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!call->active, 60000);
        QCOMPARE(call->hintText, hint);
        QVERIFY(!call->socket);
        QVERIFY(!call->pingTimer.isActive());
        QVERIFY(!call->openTimer.isActive());
        QVERIFY(!CallEngine::get()->running);
        QVERIFY(call->findChildren<QWebSocket *>().isEmpty()
            || QTest::qWaitFor([this] { return call->findChildren<QWebSocket *>().isEmpty(); }, 60000));
    }

    // Candidates of both peer connections have reached the server.
    bool bothTargets() const
    {
        bool t0 = false, t1 = false;
        for (const QJsonObject &t : sfu->kinds(QStringLiteral("in"), QStringLiteral("trickle")))
            (t.value(QStringLiteral("target")).toInt() == 0 ? t0 : t1) = true;
        return t0 && t1;
    }

    // The server flips the own speaking flag and the client shows it: what
    // the server sent before has been handled by then.
    void barrier()
    {
        const bool now = !call->tileMap.value(QStringLiteral("me")).speaking;
        QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("speakers")},
            {QStringLiteral("speakers"), QJsonArray{QJsonObject{{QStringLiteral("sid"), QStringLiteral("PA_self")},
                                             {QStringLiteral("active"), now}}}}}));
        QTRY_COMPARE_WITH_TIMEOUT(call->tileMap.value(QStringLiteral("me")).speaking, now, 60000);
    }

    const GroupCall::Tile *tile(const QString &id) const
    {
        return call->tileMap.contains(id) ? &call->tileMap[id] : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        trace = dir.filePath(QStringLiteral("module.trace"));
        qputenv("TARVCALL_TRACE", trace.toUtf8());
        service.seed(QJsonObject{
            {QStringLiteral("users"), QJsonArray{user(kMe, QStringLiteral("Я")), user(QStringLiteral("u-anna"), QStringLiteral("Анна")),
                                          user(QStringLiteral("u-boris"), QStringLiteral("Борис"))}},
            {QStringLiteral("chats"),
                QJsonArray{QJsonObject{{QStringLiteral("id"), kGroup}, {QStringLiteral("type"), QStringLiteral("Group")},
                               {QStringLiteral("name"), QStringLiteral("Команда")},
                               {QStringLiteral("members"),
                                   QJsonArray{user(kMe, QStringLiteral("Я")), user(QStringLiteral("u-anna"), QStringLiteral("Анна")),
                                       user(QStringLiteral("u-boris"), QStringLiteral("Борис"))}}},
                    QJsonObject{{QStringLiteral("id"), kOther}, {QStringLiteral("type"), QStringLiteral("Group")},
                        {QStringLiteral("name"), QStringLiteral("Другая")},
                        {QStringLiteral("members"), QJsonArray{user(kMe, QStringLiteral("Я"))}}}}},
            {QStringLiteral("contactNames"),
                QJsonObject{{kMe, QJsonObject{{QStringLiteral("u-boris"), QStringLiteral("Боря с работы")}}}}},
        });
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        Store::get()->loadChats();
        Store::get()->loadContactNames();
        QTRY_VERIFY_WITH_TIMEOUT(Store::get()->chat(kGroup), 60000);
        QTRY_COMPARE(Store::get()->contactNames.value(QStringLiteral("u-boris")), QStringLiteral("Боря с работы"));

        sfu = std::make_unique<FakeSfu>();
        const QString script = QStringLiteral(TARV_LIVEKIT_DIR "/fake-sfu.cjs");
        QVERIFY2(QFile::exists(QStringLiteral(TARV_LIVEKIT_DIR "/node_modules/ws/package.json")),
            "the node project was not installed (npm ci)");
        QVERIFY2(sfu->open(script), qPrintable(sfu->error));
        call = GroupCall::get();
        QVERIFY(CallEngine::get()->available());
    }

    void init()
    {
        QVERIFY(sfu->control(order(QStringLiteral("reset"))));
        sfu->events.clear();
        serveMedia();
        service.data().remove(QStringLiteral("groupCalls"));
        service.data().remove(QStringLiteral("liveStreams"));
        service.clearLog();
        service.clearFaults();
        QFile::remove(trace);
        call->openLimitMs = 30000;
    }

    void cleanup()
    {
        call->leave();
        QTRY_VERIFY_WITH_TIMEOUT(call->findChildren<QWebSocket *>().isEmpty(), 60000);
        ServiceLogin::settle();
    }

    // The media-server address becomes the signalling URL; an address that
    // would carry the token in clear to another machine gives none.
    void signalUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("want");
        const QString q = QStringLiteral("/rtc?access_token=t&auto_subscribe=1&sdk=cpp&version=2.0.0&protocol=15");
        QTest::newRow("https, trailing slashes") << "https://h//" << "t" << QStringLiteral("wss://h") + q;
        QTest::newRow("wss keeps its scheme") << "wss://h/" << "t" << QStringLiteral("wss://h") + q;
        QTest::newRow("with a path") << "https://h/sfu/" << "t" << QStringLiteral("wss://h/sfu") + q;
        QTest::newRow("loopback http") << "http://127.0.0.1:7880/" << "t" << QStringLiteral("ws://127.0.0.1:7880") + q;
        QTest::newRow("localhost ws") << "ws://localhost:7880" << "t" << QStringLiteral("ws://localhost:7880") + q;
        QTest::newRow("token encoded") << "wss://h" << "a&b=c d"
                                       << QStringLiteral("wss://h/rtc?access_token=a%26b%3Dc%20d&auto_subscribe=1&sdk=cpp&version=2.0.0&protocol=15");
        QTest::newRow("http elsewhere") << "http://media.example" << "t" << QString();
        QTest::newRow("ws elsewhere") << "ws://10.0.0.1:7880" << "t" << QString();
        QTest::newRow("upper-case scheme") << "HTTPS://h" << "t" << QString();
        QTest::newRow("other scheme") << "ftp://h" << "t" << QString();
        QTest::newRow("empty") << "" << "t" << QString();
        QTest::newRow("no host") << "https://" << "t" << QString();
        QTest::newRow("a query of its own") << "wss://h/?x=1" << "t" << QString();
    }
    void signalUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, want);
        QCOMPARE(GroupCall::signalUrl(url, token), want);
    }

    // The camera's layers and bitrate follow the video height of the join reply.
    void cameraLayers_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("layers");
        QTest::addColumn<int>("kbps");
        QTest::newRow("360") << 360 << "160x90@52500 320x180@140000 640x360@350000" << 350;
        QTest::newRow("480") << 480 << "213x120@105000 426x240@280000 853x480@700000" << 700;
        QTest::newRow("720") << 720 << "320x180@225000 640x360@600000 1280x720@1500000" << 1500;
        QTest::newRow("0") << 0 << "320x180@22500 640x360@60000 1280x720@150000" << 150;
        QTest::newRow("1080") << 1080 << "320x180@225000 640x360@600000 1280x720@1500000" << 1500;
        QTest::newRow("180") << 180 << "80x45@22500 160x90@60000 320x180@150000" << 150;
        QTest::newRow("181") << 181 << "80x45@52500 160x90@140000 321x181@350000" << 350;
    }
    void cameraLayers()
    {
        QFETCH(int, height);
        QFETCH(QString, layers);
        QFETCH(int, kbps);
        QStringList got;
        for (const livekit::Layer &l : GroupCall::cameraLayers(height))
            got.append(QStringLiteral("%1x%2@%3").arg(l.width).arg(l.height).arg(l.bitrate));
        QCOMPARE(got.join(QLatin1Char(' ')), layers);
        QCOMPARE(GroupCall::cameraKbps(height), kbps);
    }

    // A whole call: what the server decoded, in order, what the module was
    // asked, and the end on the user's leave. The server confirms the two
    // tracks at once, late, or in reverse order.
    void sessionSequence_data()
    {
        QTest::addColumn<QString>("published");
        QTest::newRow("at once") << "normal";
        QTest::newRow("late") << "late";
        QTest::newRow("reversed") << "reversed";
    }
    void sessionSequence()
    {
        QFETCH(QString, published);
        QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("set")}, {QStringLiteral("published"), published}}));
        QSignalSpy opened(call, &GroupCall::opened);
        QSignalSpy closed(call, &GroupCall::closed);
        QVERIFY(call->start(kGroup, QStringLiteral("Команда"), GroupCall::Call));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(call->hintText, QStringLiteral("Подключаемся к звонку…"));
        QCOMPARE(tileText(call->tiles()), QStringLiteral("me[Вы]"));
        QTRY_VERIFY_WITH_TIMEOUT(sfu->kinds(QStringLiteral("in"), QStringLiteral("trickle")).size() >= 2, 60000);
        // Both targets' candidates reach the server.
        QTRY_VERIFY_WITH_TIMEOUT(bothTargets(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(call->hintText, QString(), 60000);

        const QList<QJsonObject> in = sfu->of(QStringLiteral("in"));
        QVERIFY(in.size() >= 2);
        QCOMPARE(in.at(0).value(QStringLiteral("cid")).toString(), QStringLiteral("audio0"));
        QCOMPARE(in.at(0).value(QStringLiteral("type")).toInt(), 0);
        QCOMPARE(in.at(0).value(QStringLiteral("source")).toInt(), 2);
        QCOMPARE(in.at(0).value(QStringLiteral("muted")).toBool(), false);
        QCOMPARE(in.at(1).value(QStringLiteral("cid")).toString(), QStringLiteral("video0"));
        QCOMPARE(in.at(1).value(QStringLiteral("source")).toInt(), 1);
        QCOMPARE(in.at(1).value(QStringLiteral("width")).toInt(), 1280);
        QCOMPARE(in.at(1).value(QStringLiteral("height")).toInt(), 720);
        QCOMPARE(in.at(1).value(QStringLiteral("muted")).toBool(), true);
        QCOMPARE(layerText(in.at(1).value(QStringLiteral("layers")).toArray()),
            QStringLiteral("160x90@52500 320x180@140000 640x360@350000"));

        // The offer only after both confirmations; the subscriber's answer
        // before its own candidates; one offer in all.
        const QStringList words = sfu->words();
        const qsizetype offer = words.indexOf(QStringLiteral("in:offer"));
        QVERIFY2(offer > words.lastIndexOf(QStringLiteral("out:trackPublished")), qPrintable(words.join(' ')));
        QCOMPARE(words.count(QStringLiteral("in:offer")), 1);
        QCOMPARE(words.count(QStringLiteral("out:trackPublished")), 2);
        const qsizetype answer = words.indexOf(QStringLiteral("in:answer"));
        QVERIFY2(answer > words.indexOf(QStringLiteral("out:offer")), qPrintable(words.join(' ')));
        qsizetype firstT0 = -1, firstT1 = -1;
        for (qsizetype i = 0, t = 0; i < words.size(); ++i) {
            if (words.at(i) != QLatin1String("in:trickle"))
                continue;
            const int target = sfu->kinds(QStringLiteral("in"), QStringLiteral("trickle")).at(t++).value(QStringLiteral("target")).toInt();
            qsizetype &first = target == 0 ? firstT0 : firstT1;
            if (first < 0)
                first = i;
        }
        QVERIFY(firstT1 > answer);
        QVERIFY(firstT0 > offer);
        QVERIFY(!call->audioSid.isEmpty() && !call->cameraSid.isEmpty());
        QVERIFY(call->negotiated);

        // The publisher's candidate follows the server's answer.
        QTRY_COMPARE_WITH_TIMEOUT(
            traceLines().filter(QRegularExpression(QStringLiteral("^add_ice 0 0 0 candidate:1 "))).size(), 1, 60000);
        const QStringList lines = traceLines();
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines.at(0), QStringLiteral("start video=1 pcs=2 servers=1"));
        QCOMPARE(lines.at(1), QStringLiteral("server turn:127.0.0.1:3478|fake|<6 bytes>"));
        QVERIFY2(lines.at(2).startsWith(QLatin1String("camera 0 \"\"")), qPrintable(lines.at(2)));
        QCOMPARE(lines.at(3), QStringLiteral("video_limit 720 360 350"));
        QCOMPARE(lines.filter(QStringLiteral("set_remote 1 offer")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("set_remote 0 answer")).size(), 1);
        // The subscriber's candidate came before its offer was applied: queued, then applied.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^add_ice 1 0 0 candidate:2 "))).size(), 1);

        call->leave();
        QCOMPARE(closed.size(), 1);
        over(QString());
        QTRY_COMPARE_WITH_TIMEOUT(sfu->kinds(QStringLiteral("conn"), QStringLiteral("closed")).size(), 1, 60000);
        QCOMPARE(sfu->of(QStringLiteral("in")).last().value(QStringLiteral("kind")).toString(), QStringLiteral("leave"));
        QCOMPARE(sfu->kinds(QStringLiteral("conn"), QStringLiteral("closed")).at(0).value(QStringLiteral("code")).toInt(), 1000);
        QCOMPARE(traceLines().last(), QStringLiteral("stop"));
        QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/left")).size(), 1);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/join")).size(), 1);
        // The last tiles stay, as they were, for the window until the next start.
        QCOMPARE(tileText(call->tiles()), QStringLiteral("me[Вы host]"));
    }

    // The join reply's sizes: absent ones keep 360 and 5; 480 scales the layers.
    void joinReply_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("layers");
        QTest::addColumn<QString>("limit");
        QTest::newRow("absent") << QJsonObject() << 360 << 5 << "160x90@52500 320x180@140000 640x360@350000"
                                << "video_limit 720 360 350";
        QTest::newRow("480")
            << QJsonObject{{QStringLiteral("videoHeight"), 480}, {QStringLiteral("screenFps"), 10}} << 480 << 10
            << "213x120@105000 426x240@280000 853x480@700000" << "video_limit 720 480 700";
        QTest::newRow("720") << QJsonObject{{QStringLiteral("videoHeight"), 720}} << 720 << 5
                             << "320x180@225000 640x360@600000 1280x720@1500000" << "video_limit 720 720 1500";
    }
    void joinReply()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(int, height);
        QFETCH(int, fps);
        QFETCH(QString, layers);
        QFETCH(QString, limit);
        serveMedia(extra);
        joined(GroupCall::Call);
        QCOMPARE(call->videoHeight, height);
        QCOMPARE(call->screenFps, fps);
        const QList<QJsonObject> tracks = sfu->kinds(QStringLiteral("in"), QStringLiteral("addTrack"));
        QCOMPARE(tracks.size(), 2);
        QCOMPARE(layerText(tracks.at(1).value(QStringLiteral("layers")).toArray()), layers);
        QVERIFY(traceLines().contains(limit));
    }

    // A join reply that comes after the user left opens nothing.
    void lateJoinReply()
    {
        service.hold("POST", QStringLiteral("/api/media/call/*/join"));
        QVERIFY(call->start(kGroup, QStringLiteral("Команда"), GroupCall::Call));
        QTRY_COMPARE(service.held(), 1);
        call->leave();
        QCOMPARE(call->hintText, QString());
        service.release();
        QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/join")).size(), 1);
        ServiceLogin::settle();
        QVERIFY(call->findChildren<QWebSocket *>().isEmpty());
        QVERIFY(!call->active);
        QVERIFY(sfu->kinds(QStringLiteral("conn"), QStringLiteral("open")).isEmpty());
        QVERIFY(!traceLines().contains(QStringLiteral("start video=1 pcs=2 servers=1")));
    }

    // Every way the signalling can fail ends the session with its text, with
    // nothing left running and no leave request sent.
    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("hint");
        QTest::newRow("refused port") << "refused" << kDropped;
        QTest::newRow("401 on the upgrade") << "token" << kDropped;
        QTest::newRow("abrupt close") << "drop" << kDropped;
        QTest::newRow("upgrade never answered") << "silent" << kDropped;
        QTest::newRow("server silent after join") << "quiet" << kDropped;
        QTest::newRow("http to another host") << "clear" << QStringLiteral("Не удалось подключиться");
        QTest::newRow("join refused") << "503" << QStringLiteral("Сервер звонков недоступен");
        QTest::newRow("server leave") << "leave" << QStringLiteral("Звонок завершён");
        QTest::newRow("module will not start") << "module" << QStringLiteral("Не удалось включить звонок");
    }
    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, hint);
        if (fault == QLatin1String("refused")) {
            QTcpServer closed; // a port that was free a moment ago and is closed now
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            serveMedia({{QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:%1").arg(port)}});
        } else if (fault == QLatin1String("token")) {
            serveMedia({{QStringLiteral("token"), QStringLiteral("stolen")}});
        } else if (fault == QLatin1String("silent")) {
            QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("set")}, {QStringLiteral("silent"), true}}));
            call->openLimitMs = 1500;
        } else if (fault == QLatin1String("quiet")) {
            QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("set")}, {QStringLiteral("pingInterval"), 1}}));
        } else if (fault == QLatin1String("clear")) {
            serveMedia({{QStringLiteral("url"), QStringLiteral("http://media.example")}});
        } else if (fault == QLatin1String("503")) {
            service.data().remove(QStringLiteral("mediaServer"));
        } else if (fault == QLatin1String("module")) {
            qputenv("TARVCALL_FAIL_START", "1");
        }
        QSignalSpy closedSpy(call, &GroupCall::closed);
        QVERIFY(call->start(kGroup, QStringLiteral("Команда"), GroupCall::Call));
        if (fault == QLatin1String("drop") || fault == QLatin1String("quiet") || fault == QLatin1String("leave")) {
            QTRY_VERIFY_WITH_TIMEOUT(!call->selfSid.isEmpty(), 60000);
            QVERIFY(sfu->control(order(fault)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!closedSpy.isEmpty(), 60000);
        qunsetenv("TARVCALL_FAIL_START");
        over(hint);
        QCOMPARE(closedSpy.size(), 1);
        QVERIFY(sfu->kinds(QStringLiteral("in"), QStringLiteral("leave")).isEmpty());
        const bool opened = fault == QLatin1String("drop") || fault == QLatin1String("quiet") ||
            fault == QLatin1String("silent") || fault == QLatin1String("leave") || fault == QLatin1String("module");
        QCOMPARE(!sfu->kinds(QStringLiteral("conn"), QStringLiteral("open")).isEmpty(), opened);
        if (fault == QLatin1String("token"))
            QCOMPARE(sfu->kinds(QStringLiteral("conn"), QStringLiteral("refused")).at(0).value(QStringLiteral("status")).toInt(), 401);
        if (fault == QLatin1String("quiet")) // pings went out and were not answered
            QVERIFY(!sfu->kinds(QStringLiteral("in"), QStringLiteral("ping")).isEmpty());
        // A "left" goes out whenever a call ends, but a failed join has nothing to leave.
        ServiceLogin::settle();
        QCOMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/left")).size(), 1);
    }

    // Everyone in a call gets a tile at once: a saved name wins, a nameless
    // participant shows its identity, avatars come from the chat's members;
    // video follows the module's tracks, a muted camera shows none. The
    // earliest joiner hosts without an announcement; when the host leaves,
    // the user is told it is now theirs.
    void callTiles()
    {
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100,
            {track(QStringLiteral("TR_anna_mic"), 0, 2), track(QStringLiteral("TR_anna_cam"), 1, 1)}))));
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_boris"), QStringLiteral("u-boris"), QStringLiteral("Борис"), 200,
            {track(QStringLiteral("TR_boris_mic"), 0, 2, true), track(QStringLiteral("TR_boris_cam"), 1, 1, true)}))));
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_vera"), QStringLiteral("u-vera"), QString(), 300, {}))));
        joined(GroupCall::Call);
        QTRY_VERIFY_WITH_TIMEOUT(
            tile(QStringLiteral("PA_boris")) && !tile(QStringLiteral("PA_boris"))->videoTag.isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_anna"))->video, 60000);
        QCOMPARE(tileText(call->tiles()),
            QStringLiteral("me[Вы] PA_anna[Анна video host] PA_boris[Боря с работы muted] PA_vera[u-vera muted]"));
        QCOMPARE(call->host, QStringLiteral("PA_anna"));
        QCOMPARE(tile(QStringLiteral("PA_anna"))->avatar, QStringLiteral("/a/u-anna.png"));
        QCOMPARE(tile(QStringLiteral("PA_anna"))->userId, QStringLiteral("u-anna"));
        QCOMPARE(tile(QStringLiteral("PA_anna"))->joinedAt, qint64(100));
        QCOMPARE(tile(QStringLiteral("PA_anna"))->videoTag, QStringLiteral("PA_anna:TR_anna_cam"));
        QCOMPARE(tile(QStringLiteral("PA_anna"))->trackSid, QStringLiteral("TR_anna_cam"));
        QCOMPARE(tile(QStringLiteral("PA_boris"))->videoTag, QStringLiteral("PA_boris:TR_boris_cam"));
        QCOMPARE(tile(QStringLiteral("PA_vera"))->avatar, QString());
        QCOMPARE(call->joinedAt, qint64(150));
        QVERIFY(!call->hintText.startsWith(QLatin1String("Ведущий")));

        // The host leaves: the user joined before the rest and hosts now.
        // The hint is caught as it is shown: it goes again after a while.
        QStringList hints;
        const QMetaObject::Connection watch = connect(call, &GroupCall::changed, this, [&] {
            if (hints.isEmpty() || hints.last() != call->hintText)
                hints.append(call->hintText);
        });
        QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("gone")}, {QStringLiteral("sid"), QStringLiteral("PA_anna")}}));
        QTRY_VERIFY_WITH_TIMEOUT(!tile(QStringLiteral("PA_anna")), 60000);
        disconnect(watch);
        QVERIFY2(
            hints.contains(QStringLiteral("Ведущий звонка теперь — вы")), qPrintable(hints.join(QLatin1Char('|'))));
        QCOMPARE(tileText(call->tiles()), QStringLiteral("me[Вы host] PA_boris[Боря с работы muted] PA_vera[u-vera muted]"));
        QVERIFY(!call->participants.contains(QStringLiteral("PA_anna")));
        QVERIFY(!call->videos.contains(QStringLiteral("PA_anna")));

        // Boris unmutes and comes back as a new tile at the end after leaving.
        QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("gone")}, {QStringLiteral("sid"), QStringLiteral("PA_boris")}}));
        QTRY_VERIFY_WITH_TIMEOUT(!tile(QStringLiteral("PA_boris")), 60000);
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_boris"), QStringLiteral("u-boris"), QStringLiteral("Борис"), 400,
            {track(QStringLiteral("TR_boris_mic"), 0, 2), track(QStringLiteral("TR_boris_cam"), 1, 1)}))));
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_boris")) && tile(QStringLiteral("PA_boris"))->video, 60000);
        QCOMPARE(tileText(call->tiles()), QStringLiteral("me[Вы host] PA_vera[u-vera muted] PA_boris[Боря с работы video]"));
    }

    // A screen share wins over the camera, counts as video even muted, and
    // falls back on the camera when its track goes from the participant's
    // tracks or the module reports it gone.
    void screenShare_data()
    {
        QTest::addColumn<bool>("byTrackGone");
        QTest::newRow("next update") << false;
        QTest::newRow("trackgone") << true;
    }
    void screenShare()
    {
        QFETCH(bool, byTrackGone);
        const QJsonArray camera{track(QStringLiteral("TR_anna_mic"), 0, 2), track(QStringLiteral("TR_anna_cam"), 1, 1)};
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100, camera))));
        joined(GroupCall::Call);
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_anna"))->video, 60000);

        QJsonArray sharing = camera;
        sharing.append(track(QStringLiteral("TR_anna_screen"), 1, 3, true)); // muted, and still shown
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100, sharing))));
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_anna"))->screen, 60000);
        const GroupCall::Tile *anna = tile(QStringLiteral("PA_anna"));
        QCOMPARE(anna->trackSid, QStringLiteral("TR_anna_screen"));
        QCOMPARE(anna->videoTag, QStringLiteral("PA_anna:TR_anna_screen"));
        QVERIFY(anna->video);

        if (byTrackGone) {
            emit CallEngine::get()->event(QStringLiteral("trackgone"), {QStringLiteral("1"), QStringLiteral("PA_anna:TR_anna_screen")});
        } else {
            // The server's update drops the share before any new offer does.
            QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("set")}, {QStringLiteral("silent"), false}}));
            QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100, camera))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!tile(QStringLiteral("PA_anna"))->screen, 60000);
        QCOMPARE(tile(QStringLiteral("PA_anna"))->trackSid, QStringLiteral("TR_anna_cam"));
        QCOMPARE(tile(QStringLiteral("PA_anna"))->videoTag, QStringLiteral("PA_anna:TR_anna_cam"));
        QVERIFY(tile(QStringLiteral("PA_anna"))->video);
        QVERIFY(!call->screens.contains(QStringLiteral("PA_anna")));
    }

    // Each tile's video is asked for at its drawn size, once per size and
    // binding; the own tile never asks.
    void quality()
    {
        const QJsonArray camera{track(QStringLiteral("TR_anna_mic"), 0, 2), track(QStringLiteral("TR_anna_cam"), 1, 1)};
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100, camera))));
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_boris"), QStringLiteral("u-boris"), QStringLiteral("Борис"), 200,
            {track(QStringLiteral("TR_boris_cam"), 1, 1)}))));
        joined(GroupCall::Call);
        QTRY_VERIFY_WITH_TIMEOUT(
            tile(QStringLiteral("PA_anna"))->video && tile(QStringLiteral("PA_boris"))->video, 60000);
        const QString setting = QStringLiteral("trackSetting");
        const auto settings = [&] {
            QStringList out;
            for (const QJsonObject &t : sfu->kinds(QStringLiteral("in"), setting))
                out.append(QStringLiteral("%1 %2x%3 q%4%5")
                               .arg(t.value(QStringLiteral("trackSids")).toArray().at(0).toString())
                               .arg(t.value(QStringLiteral("width")).toInt())
                               .arg(t.value(QStringLiteral("height")).toInt())
                               .arg(t.value(QStringLiteral("quality")).toInt())
                               .arg(t.value(QStringLiteral("disabled")).toBool() ? QStringLiteral(" off") : QString()));
            out.sort();
            return out.join(QStringLiteral(", "));
        };
        // A request known to follow, so that "nothing more" is a fact.
        const auto barrier = [&](bool m) {
            const int before = int(sfu->kinds(QStringLiteral("in"), QStringLiteral("mute")).size());
            call->setMuted(m);
            QTRY_COMPARE_WITH_TIMEOUT(
                int(sfu->kinds(QStringLiteral("in"), QStringLiteral("mute")).size()), before + 1, 60000);
        };
        const QHash<QString, QSize> sizes{{QStringLiteral("me"), QSize(100, 100)},
            {QStringLiteral("PA_anna"), QSize(320, 180)}, {QStringLiteral("PA_boris"), QSize(160, 90)}};
        call->tileSizes(sizes);
        call->tileSizes(sizes);
        barrier(true);
        QCOMPARE(settings(), QStringLiteral("TR_anna_cam 320x180 q2, TR_boris_cam 160x90 q2"));

        // A new size asks again; a tile re-bound to a share asks at the same size.
        call->tileSizes({{QStringLiteral("PA_anna"), QSize(640, 360)}, {QStringLiteral("PA_boris"), QSize(160, 90)}});
        QJsonArray sharing = camera;
        sharing.append(track(QStringLiteral("TR_anna_screen"), 1, 3));
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100, sharing))));
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_anna"))->screen, 60000);
        barrier(false);
        // The update binds the camera afresh (one more ask at the same size),
        // then the share's track binds the share.
        QCOMPARE(settings(),
            QStringLiteral("TR_anna_cam 320x180 q2, TR_anna_cam 640x360 q2, TR_anna_cam 640x360 q2, "
                           "TR_anna_screen 640x360 q2, TR_boris_cam 160x90 q2"));
    }

    // Watching a broadcast: nothing is published, there is no own tile, the
    // microphone is muted at join; only participants with tracks have tiles,
    // and only those who joined earlier can host, without announcement.
    // Hosting one: the own tile, the camera on a moment after the join.
    void broadcasts()
    {
        service.data().insert(QStringLiteral("liveStreams"), QJsonObject{{kGroup, QJsonArray{QStringLiteral("u-anna")}}});
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100,
            {track(QStringLiteral("TR_anna_mic"), 0, 2), track(QStringLiteral("TR_anna_cam"), 1, 1)}))));
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_vera"), QStringLiteral("u-vera"), QStringLiteral("Вера"), 50, {}))));
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_late"), QStringLiteral("u-late"), QStringLiteral("Поздний"), 300,
            {track(QStringLiteral("TR_late_mic"), 0, 2)}))));
        joined(GroupCall::LiveWatch);
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_anna")) && tile(QStringLiteral("PA_anna"))->video, 60000);
        QCOMPARE(tileText(call->tiles()), QStringLiteral("PA_anna[Анна video host] PA_late[Поздний]"));
        QVERIFY(traceLines().contains(QStringLiteral("mute 1")));
        call->setCamera(true);
        call->setScreen(true);
        QVERIFY(!call->camera && !call->screen);

        // The viewer without tracks starts sharing: a tile at the end, and
        // hosting (it joined first), with no announcement.
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_vera"), QStringLiteral("u-vera"), QStringLiteral("Вера"), 50,
            {track(QStringLiteral("TR_vera_mic"), 0, 2)}))));
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_vera")), 60000);
        QCOMPARE(tileText(call->tiles()), QStringLiteral("PA_anna[Анна video] PA_late[Поздний] PA_vera[Вера host]"));
        QCOMPARE(call->hintText, QString());
        // Without tracks again: no tile.
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_vera"), QStringLiteral("u-vera"), QStringLiteral("Вера"), 50, {}))));
        QTRY_VERIFY_WITH_TIMEOUT(!tile(QStringLiteral("PA_vera")), 60000);
        QCOMPARE(call->host, QStringLiteral("PA_anna"));
        call->leave();
        over(QString());
        QVERIFY(sfu->kinds(QStringLiteral("in"), QStringLiteral("addTrack")).isEmpty());
        QCOMPARE(service.requests("POST", QStringLiteral("/api/media/live/*/watch")).size(), 1);

        // Hosting.
        sfu->events.clear();
        QFile::remove(trace);
        joined(GroupCall::LiveStart);
        QCOMPARE(call->tiles().at(0).id, QStringLiteral("me"));
        QTRY_VERIFY_WITH_TIMEOUT(call->camera, 60000);
        QVERIFY(traceLines().contains(QStringLiteral("camera 1 \"\" 1280 720 30")) ||
            !traceLines().filter(QRegularExpression(QStringLiteral("^camera 1 \"\""))).isEmpty());
        QCOMPARE(tile(QStringLiteral("me"))->videoTag, QStringLiteral("local"));
        QVERIFY(tile(QStringLiteral("me"))->video);
        // The camera's track is unmuted on the server.
        QTRY_VERIFY_WITH_TIMEOUT(!sfu->kinds(QStringLiteral("in"), QStringLiteral("mute")).isEmpty(), 60000);
        QCOMPARE(sfu->kinds(QStringLiteral("in"), QStringLiteral("mute")).last().value(QStringLiteral("muted")).toBool(), false);
        call->leave();
        over(QString());
        ServiceLogin::settle();
        QCOMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/left")).size(), 0);
    }

    // The host's delayed camera belongs to its session: leaving and starting
    // again before it fires does not turn the camera of the new session on.
    void liveCameraBoundToSession()
    {
        joined(GroupCall::LiveStart);
        call->leave();
        // The first session may have shown its camera before it was left.
        const qsizetype before = traceLines().filter(QRegularExpression(QStringLiteral("^camera 1 "))).size();
        sfu->events.clear();
        QVERIFY(call->start(kGroup, QStringLiteral("Команда"), GroupCall::Call));
        QTRY_VERIFY_WITH_TIMEOUT(!call->selfSid.isEmpty(), 60000);
        // A timer as long as the host's, started now, fires after the first
        // session's: once it has, that one has had its chance.
        bool past = false;
        QTimer::singleShot(800, Qt::PreciseTimer, this, [&past] { past = true; });
        QTRY_VERIFY_WITH_TIMEOUT(past, 60000);
        QVERIFY(call->active);
        QVERIFY(!call->camera);
        QCOMPARE(traceLines().filter(QRegularExpression(QStringLiteral("^camera 1 "))).size(), before);
    }

    // The server may mute the microphone, never unmute it.
    void serverMute_data()
    {
        QTest::addColumn<bool>("mutedBefore");
        QTest::addColumn<bool>("serverMutes");
        QTest::addColumn<bool>("mutedAfter");
        QTest::addColumn<int>("requests");
        QTest::newRow("mutes") << false << true << true << 1;
        QTest::newRow("already muted") << true << true << true << 1;
        QTest::newRow("unmute refused") << true << false << true << 1;
        QTest::newRow("unmute of unmuted") << false << false << false << 0;
    }
    void serverMute()
    {
        QFETCH(bool, mutedBefore);
        QFETCH(bool, serverMutes);
        QFETCH(bool, mutedAfter);
        QFETCH(int, requests);
        joined(GroupCall::Call);
        if (mutedBefore) {
            call->setMuted(true);
            QTRY_COMPARE_WITH_TIMEOUT(sfu->kinds(QStringLiteral("in"), QStringLiteral("mute")).size(), 1, 60000);
        }
        QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("servermute")}, {QStringLiteral("track"), QStringLiteral("audio")},
            {QStringLiteral("muted"), serverMutes}}));
        barrier();
        QCOMPARE(call->muted, mutedAfter);
        QTRY_COMPARE_WITH_TIMEOUT(
            int(sfu->kinds(QStringLiteral("in"), QStringLiteral("mute")).size()), requests, 60000);
        QCOMPARE(tile(QStringLiteral("me"))->muted, mutedAfter);
        if (requests > 0) {
            const QJsonObject m = sfu->kinds(QStringLiteral("in"), QStringLiteral("mute")).last();
            QCOMPARE(m.value(QStringLiteral("sid")).toString(), call->audioSid);
            QCOMPARE(m.value(QStringLiteral("muted")).toBool(), true);
        }
    }

    // Speaking flags: the own sid marks the own tile; speakers not named keep theirs.
    void speakers()
    {
        QVERIFY(sfu->control(join(person(QStringLiteral("PA_anna"), QStringLiteral("u-anna"), QStringLiteral("Анна"), 100,
            {track(QStringLiteral("TR_anna_mic"), 0, 2)}))));
        joined(GroupCall::Call);
        const auto speak = [&](const QJsonArray &list) {
            QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("speakers")}, {QStringLiteral("speakers"), list}}));
        };
        const auto one = [](const QString &sid, bool on) {
            return QJsonObject{{QStringLiteral("sid"), sid}, {QStringLiteral("active"), on}};
        };
        speak({one(QStringLiteral("PA_self"), true), one(QStringLiteral("PA_anna"), true), one(QStringLiteral("PA_nobody"), true)});
        QTRY_VERIFY_WITH_TIMEOUT(
            tile(QStringLiteral("me"))->speaking && tile(QStringLiteral("PA_anna"))->speaking, 60000);
        QVERIFY(!tile(QStringLiteral("PA_nobody")));
        speak({one(QStringLiteral("PA_anna"), false)});
        QTRY_VERIFY_WITH_TIMEOUT(!tile(QStringLiteral("PA_anna"))->speaking, 60000);
        QVERIFY(tile(QStringLiteral("me"))->speaking);
    }

    // The own screen: published as "screen0", which brings a new offer once
    // confirmed; stopping sends no unpublish but a new offer. A second share
    // reuses the cid: answered again it negotiates again; ignored, the client
    // shows the share on without a new offer.
    void ownScreen_data()
    {
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<int>("offers");
        QTest::newRow("answered again") << "answer" << 4;
        QTest::newRow("ignored") << "ignore" << 3;
    }
    void ownScreen()
    {
        QFETCH(QString, repeat);
        QFETCH(int, offers);
        QVERIFY(sfu->control({{QStringLiteral("do"), QStringLiteral("set")}, {QStringLiteral("screenRepeat"), repeat}}));
        joined(GroupCall::Call);
        const auto count = [&](const QString &kind) { return int(sfu->kinds(QStringLiteral("in"), kind).size()); };
        QCOMPARE(count(QStringLiteral("offer")), 1);
        call->setScreen(true);
        QVERIFY(call->screen);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("offer")), 2, 60000);
        const QJsonObject share = sfu->kinds(QStringLiteral("in"), QStringLiteral("addTrack")).last();
        QCOMPARE(share.value(QStringLiteral("cid")).toString(), QStringLiteral("screen0"));
        QCOMPARE(share.value(QStringLiteral("source")).toInt(), 3);
        QCOMPARE(share.value(QStringLiteral("width")).toInt(), 1920);
        QCOMPARE(share.value(QStringLiteral("height")).toInt(), 1080);
        QVERIFY(!call->screenSid.isEmpty());
        QVERIFY(traceLines().contains(QStringLiteral("screen 1 5 1500")));

        call->setScreen(false);
        QVERIFY(!call->screen && call->screenSid.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("offer")), 3, 60000);
        QVERIFY(traceLines().contains(QStringLiteral("screen 0 15 2500")));

        call->setScreen(true);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("addTrack")), 4, 60000);
        barrier();
        QCOMPARE(int(traceLines().filter(QStringLiteral("create_offer 0")).size()), offers);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("offer")), offers, 60000);
        QVERIFY(call->screen);
        QCOMPARE(call->screenSid.isEmpty(), repeat == QLatin1String("ignore"));
        // Only the requests of a session: nothing to unpublish.
        QStringList kinds;
        for (const QJsonObject &e : sfu->of(QStringLiteral("in")))
            kinds.append(e.value(QStringLiteral("kind")).toString());
        kinds.removeDuplicates();
        kinds.sort();
        for (const QString &k : kinds)
            QVERIFY2(QStringList({QStringLiteral("addTrack"), QStringLiteral("answer"), QStringLiteral("offer"),
                                     QStringLiteral("ping"), QStringLiteral("trickle")})
                         .contains(k),
                qPrintable(k));
    }

    // A new offer from the server sets the subscriber back to queueing its
    // candidates until the module has applied it.
    void newServerOfferQueues()
    {
        joined(GroupCall::Call);
        QTRY_VERIFY_WITH_TIMEOUT(!sfu->kinds(QStringLiteral("in"), QStringLiteral("answer")).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(call->remoteSet[1], 60000);
        QVERIFY(sfu->control(order(QStringLiteral("offer"))));
        QTRY_COMPARE_WITH_TIMEOUT(sfu->kinds(QStringLiteral("in"), QStringLiteral("answer")).size(), 2, 60000);
        const QStringList lines = traceLines();
        const qsizetype second = lines.lastIndexOf(QRegularExpression(QStringLiteral("set_remote 1 offer .*")));
        const qsizetype answer = lines.lastIndexOf(QStringLiteral("create_answer 1"));
        const qsizetype ice = lines.lastIndexOf(QRegularExpression(QStringLiteral("add_ice 1 0 0 candidate:2 .*")));
        QVERIFY2(second >= 0 && second < answer && answer < ice, qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // Starting while a session runs only shows the window again; while a
    // one-to-one call runs nothing starts.
    void startWhileBusy()
    {
        joined(GroupCall::Call);
        QSignalSpy opened(call, &GroupCall::opened);
        QSignalSpy changed(call, &GroupCall::changed);
        QVERIFY(call->start(kGroup, QStringLiteral("Команда"), GroupCall::Call));
        QVERIFY(!call->start(kOther, QStringLiteral("Другая"), GroupCall::LiveStart));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(call->chatId, kGroup);
        QCOMPARE(call->mode, GroupCall::Call);
        call->leave();
        over(QString());

        Calls::get()->state = Calls::Talking;
        const int joins = int(service.requests("POST", QStringLiteral("/api/media/call/*/join")).size());
        QVERIFY(!call->start(kOther, QStringLiteral("Другая"), GroupCall::Call));
        Calls::get()->state = Calls::Idle;
        QCOMPARE(opened.size(), 2);
        QVERIFY(!call->active);
        QCOMPARE(call->chatId, kGroup);
        ServiceLogin::settle();
        QCOMPARE(int(service.requests("POST", QStringLiteral("/api/media/call/*/join")).size()), joins);
    }

    // An account change ends the session first: its leave and "left" go out
    // with the earlier account's token, nothing of it stays, and a join reply
    // still on its way is dropped.
    void accountChange()
    {
        const QString before = Session::get()->access;
        joined(GroupCall::Call);
        call->leaveAccount();
        ServiceLogin::signIn(service, QStringLiteral("u-anna"));
        QVERIFY(!call->active);
        QVERIFY(call->tiles().isEmpty());
        QCOMPARE(call->title, QString());
        QCOMPARE(call->chatId, QString());
        QCOMPARE(call->hintText, QString());
        QTRY_COMPARE_WITH_TIMEOUT(sfu->kinds(QStringLiteral("in"), QStringLiteral("leave")).size(), 1, 60000);
        QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/left")).size(), 1);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/left")).at(0).header("Authorization"),
            "Bearer " + before.toUtf8());

        // A reply of the earlier account arriving after the change.
        ServiceLogin::signIn(service, kMe);
        service.hold("POST", QStringLiteral("/api/media/call/*/join"));
        QVERIFY(call->start(kGroup, QStringLiteral("Команда"), GroupCall::Call));
        QTRY_COMPARE(service.held(), 1);
        call->leaveAccount();
        ServiceLogin::signIn(service, QStringLiteral("u-anna"));
        const int opens = int(sfu->kinds(QStringLiteral("conn"), QStringLiteral("open")).size());
        service.release();
        ServiceLogin::settle();
        QVERIFY(call->findChildren<QWebSocket *>().isEmpty());
        QCOMPARE(int(sfu->kinds(QStringLiteral("conn"), QStringLiteral("open")).size()), opens);
        QVERIFY(call->tiles().isEmpty());
        QCOMPARE(call->hintText, QString());
        ServiceLogin::signIn(service, kMe);
    }

    // The status routes count who is inside: the call's joiners until they
    // leave, a broadcast's host and viewers.
    void statusRoutes()
    {
        const auto status = [](const QString &path) {
            QJsonObject got;
            bool done = false;
            Api::get()->authorized(QStringLiteral("GET"), path, [&](const Reply &r) {
                got = r.data().toObject();
                done = true;
            });
            if (!QTest::qWaitFor([&] { return done; }, 60000))
                return QString();
            return QStringLiteral("%1 %2")
                .arg(got.value(QStringLiteral("active")).toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(got.value(QStringLiteral("count")).toInt());
        };
        const QString callStatus = QStringLiteral("/media/call/%1/status").arg(kGroup);
        const QString liveStatus = QStringLiteral("/media/live/%1/status").arg(kGroup);
        QCOMPARE(status(callStatus), QStringLiteral("false 0"));
        joined(GroupCall::Call);
        QCOMPARE(status(callStatus), QStringLiteral("true 1"));
        call->leave();
        QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/media/call/*/left")).size(), 1);
        ServiceLogin::settle();
        QCOMPARE(status(callStatus), QStringLiteral("false 0"));

        QCOMPARE(status(liveStatus), QStringLiteral("false 0"));
        joined(GroupCall::LiveStart);
        QCOMPARE(status(liveStatus), QStringLiteral("true 1"));
        call->leave();
        over(QString());
        service.data().insert(QStringLiteral("liveStreams"), QJsonObject{{kGroup, QJsonArray{QStringLiteral("u-anna")}}});
        joined(GroupCall::LiveWatch);
        QCOMPARE(status(liveStatus), QStringLiteral("true 2"));
    }

    // A server that sends the join response twice in one session: the
    // module starts once and each track is published once; the second
    // response only brings its participants in.
    void repeatedJoin()
    {
        using livekit::Writer;
        QWebSocketServer server(QStringLiteral("twice"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QStringList requests; // the kind of every request, by its SignalRequest field
        const auto person = [](const QString &sid, const QString &identity, qint64 at) {
            return Writer().string(1, sid).string(2, identity).integer(6, at).data;
        };
        const auto joinWith = [&](const QString &other) {
            Writer j;
            j.bytes(2, person(QStringLiteral("PA_self"), kMe, 150));
            j.bytes(3,
                person(other, other == QLatin1String("PA_anna") ? QStringLiteral("u-anna") : QStringLiteral("u-boris"),
                    200));
            return Writer().bytes(1, j.data).data;
        };
        QPointer<QWebSocket> peer;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            peer->setParent(&server); // the caller owns it: it goes with the server
            connect(peer, &QWebSocket::binaryMessageReceived, peer, [&](const QByteArray &m) {
                const QList<livekit::Field> fields = livekit::read(m);
                requests.append(fields.isEmpty() ? QStringLiteral("?") : QString::number(fields.first().number));
                if (fields.isEmpty() || fields.first().number != 4)
                    return;
                // Each add_track is confirmed, so that a mute can follow.
                const QString cid = QString::fromUtf8(livekit::first(livekit::read(fields.first().data), 1)->data);
                const QByteArray published
                    = Writer().string(1, cid).bytes(2, Writer().string(1, QStringLiteral("TR_") + cid).data).data;
                peer->sendBinaryMessage(Writer().bytes(6, published).data);
            });
            peer->sendBinaryMessage(joinWith(QStringLiteral("PA_anna")));
            peer->sendBinaryMessage(joinWith(QStringLiteral("PA_boris")));
        });
        serveMedia({{QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())}});
        QVERIFY(call->start(kGroup, QStringLiteral("Команда"), GroupCall::Call));
        QTRY_VERIFY_WITH_TIMEOUT(tile(QStringLiteral("PA_boris")) && !call->audioSid.isEmpty(), 60000);
        // A mute request follows everything the joins made the client send.
        call->setMuted(true);
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(QStringLiteral("5")), 60000);
        QCOMPARE(requests.count(QStringLiteral("4")), 2); // add_track: audio0, video0
        QCOMPARE(traceLines().filter(QRegularExpression(QStringLiteral("^start "))).size(), 1);
        QVERIFY(call->active);
        QCOMPARE(call->selfSid, QStringLiteral("PA_self"));
        QCOMPARE(tileText(call->tiles()),
            QStringLiteral("me[Вы muted host] PA_anna[u-anna muted] PA_boris[Боря с работы muted]"));
        call->leave();
        over(QString());
    }

    // Participants the server names with the own tile's id or with no sid
    // at all take no tile, and the own tile stays the user's.
    void unusableParticipants()
    {
        joined(GroupCall::Call);
        const QJsonArray tracks{track(QStringLiteral("TR_x_mic"), 0, 2), track(QStringLiteral("TR_x_cam"), 1, 1)};
        QVERIFY(sfu->control(join(person(QStringLiteral("me"), QStringLiteral("u-x"), QStringLiteral("Чужой"), 1, tracks))));
        QVERIFY(sfu->control(join(person(QString(), QStringLiteral("u-y"), QStringLiteral("Никто"), 2, tracks))));
        barrier();
        QCOMPARE(tileText(call->tiles()), QStringLiteral("me[Вы speaking host]"));
        QCOMPARE(tile(QStringLiteral("me"))->userId, kMe);
        QCOMPARE(tile(QStringLiteral("me"))->videoTag, QString());
        QVERIFY(call->participants.isEmpty());
    }
};

QTEST_MAIN(GroupCallTest)
#include "test_groupcall.moc"
