// The one-to-one call controller end to end: the client's own hub and the
// call module of this tree on one side, the reference SignalR client as the
// other party on the other, the test service's hub relaying between them.
// Each exchange is checked as one ordered timeline of the hub's log, the
// events the client got, the module's trace and the controller's states.

#include "CallPeer.h"
#include "CallTestKit.h"
#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include "media/MediaEngineSound.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using calltest::Peer;
using calltest::Timeline;
using calltest::user;

namespace {

// The accounts: the client under test signs in as kA, while kB and kC are played by the two peers.
// initTestCase seeds the service with these same ids, and remote track tags are built from them,
// as in "u-b:video0", so a changed id has to be changed in those literals too.
const QString kA = QStringLiteral("u-a");
const QString kB = QStringLiteral("u-b");
const QString kC = QStringLiteral("u-c");
const QString kChat = QStringLiteral("d-ab");

} // namespace

// The tests share one service, one signed-in client, two peers and one controller, all set up once
// in initTestCase. Independence between tests therefore rests on init, which empties the logs, and
// cleanup, which brings back the hub, ends the call and flushes the wires. A new test that changes
// other shared state has to restore it there.
class CallsTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the timeline and both peers go
    // before the temporary folder with the trace and before the service they talk to. Keep the
    // service first.
    TestService service;
    TestHub *th = nullptr;
    QTemporaryDir dir;
    QString trace;
    std::unique_ptr<Peer> b;
    std::unique_ptr<Peer> c;
    std::unique_ptr<Timeline> line;
    Calls *calls = nullptr;

    // The invocations the client itself sent (of that target, or all), in order.
    QList<TestHub::Invocation> mine(const QString &target = QString()) const
    {
        // The hub's log also holds what B and C sent, hence the filter on the user. The order of
        // the log is kept, so at(0) is the client's first such request since the last clearLog.
        QList<TestHub::Invocation> out;
        for (const auto &i : th->invocations()) {
            if (i.userId == kA && (target.isEmpty() || i.target == target))
                out.append(i);
        }
        return out;
    }

    int sent(const QString &target) const { return int(mine(target).size()); }

    // The list is a subsequence: other entries may lie between the expected ones, as in
    // controls(), whose list leaves out the end of the first call. A failed check in this or
    // another helper returns from the helper alone; the test is marked failed but its next line
    // still runs.
    void expectOrder(const QStringList &expected)
    {
        QString why;
        QVERIFY2(line->inOrder(expected, &why), qPrintable(why));
    }

    // The peer calls the client and waits until it rings.
    void ringFrom(Peer &peer, bool video)
    {
        // The first argument of the call requests is the person addressed, here the client; the
        // sender is put in by the service. The chat is kChat whichever peer is passed.
        QVERIFY(peer.send(QStringLiteral("CallUser"), {kA, kChat, video}));
        QTRY_COMPARE(calls->state, Calls::Ringing);
    }

    // The client calls B, who accepts and answers the offer with this description.
    void answeredByB(bool video, const QString &answer)
    {
        // Each step waits for the one before it: B answers after the ring has reached it and sends
        // its description after the offer. A missing event has no "_seen", which reads as false
        // and fails the check. The resulting state is left to the test, since a description with a
        // failure cue does not lead to talking.
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), video));
        QVERIFY(b->take(QStringLiteral("IncomingCall")).value(QStringLiteral("_seen")).toBool());
        QVERIFY(b->send(QStringLiteral("AnswerCall"), {kA, true}));
        QVERIFY(b->take(QStringLiteral("CallOffer")).value(QStringLiteral("_seen")).toBool());
        QVERIFY(b->send(QStringLiteral("SendAnswer"), {kA, answer}));
    }

    // A video call with B that reached talking.
    void talkWithB(const QStringList &cues = {})
    {
        // The pair of user and track in the description becomes the remote tag "u-b:video0". Cues
        // are extra lines the stub module acts on, for example "a=x-stub:disconnected", which
        // makes it report a broken connection after the call has connected.
        answeredByB(true, calltest::remoteSdp({{kB, QStringLiteral("video0")}}, cues));
        QTRY_COMPARE(calls->state, Calls::Talking);
    }

    void waitIdle()
    {
        // A test may end in any state, including one where the call is already over, so the
        // hang-up is conditional. The wait then covers both cases.
        if (calls->state != Calls::Idle)
            calls->hangup();
        QTRY_COMPARE(calls->state, Calls::Idle);
    }

    // The client's own connections (the peers keep theirs).
    QList<int> clientConnections() const
    {
        // The hub's list can hold entries whose socket is gone; these are skipped, as there is
        // nothing to drop or stall on them. The ids are returned as a copy, so callers can close
        // connections while they loop over it.
        QList<int> out;
        for (const TestHub::Connection &c : th->connections()) {
            if (c.userId == kA && c.socket)
                out.append(c.id);
        }
        return out;
    }

    // The hub goes away for the client and stays away until bringHubBack:
    // new connections are refused.
    void loseHub()
    {
        // Refusal has to be in place before the drops. In the other order the client could
        // reconnect between the two steps and the wait below would see a live hub.
        th->setHandshakeError(QStringLiteral("down for a test"));
        for (int id : clientConnections())
            th->drop(id);
        QTRY_VERIFY(!Hub::get()->live);
    }

    void bringHubBack()
    {
        // Undoes both ways in which tests take the hub away, the refused handshake and the
        // silence. Cleanup calls it after every test; where the hub was never lost the wait passes
        // at once. The longer limit leaves room for the client's pauses between attempts.
        th->setHandshakeError(QString());
        th->setStall(false);
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 20000);
    }

    // Waits until what the client sent has reached the hub, and what the hub
    // pushed has reached the peers, so that nothing of one test lands in the next.
    void drain()
    {
        // Requests of the client arrive in order, so once this one is in the log everything sent
        // before it is there as well. init cleared the log, so the entry found cannot be an
        // earlier test's.
        QVERIFY(Hub::get()->invoke(QStringLiteral("Drain"), {}));
        QTRY_VERIFY(!th->invocations(QStringLiteral("Drain")).isEmpty());
        for (const auto &[peer, id] : {std::pair{b.get(), kB}, std::pair{c.get(), kC}}) {
            // The same idea in the other direction: a marked "CallEnded" is pushed to each peer,
            // and when it is the peer's last event all earlier pushes have arrived. The markers
            // stay in the peers' lists until init clears them.
            th->push(QStringLiteral("CallEnded"), {QJsonObject{{QStringLiteral("drain"), true}}}, id);
            QTRY_VERIFY(!peer->events.isEmpty()
                && peer->events.last().second.at(0).toObject().value(QStringLiteral("drain")).toBool());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        trace = dir.filePath(QStringLiteral("module.trace"));
        // The path is put in the environment before the controller and the engine are first used
        // below, and the timeline later reads the same file. Without it the "module:" entries
        // would have no source.
        qputenv("TARVCALL_TRACE", trace.toUtf8());
        // B has two names on purpose: "Борис" in the profile and a different saved contact name
        // for A. That lets incoming() tell which one wins. C has no saved name, so
        // scriptedContact() expects the profile's.
        service.seed(QJsonObject{
            {QStringLiteral("users"),
                QJsonArray{user(kA, QStringLiteral("Анна")), user(kB, QStringLiteral("Борис")),
                    user(kC, QStringLiteral("Виктор"))}},
            {QStringLiteral("chats"),
                QJsonArray{
                    QJsonObject{{QStringLiteral("id"), kChat}, {QStringLiteral("type"), QStringLiteral("Direct")},
                        {QStringLiteral("members"),
                            QJsonArray{user(kA, QStringLiteral("Анна")), user(kB, QStringLiteral("Борис"))}}}}},
            {QStringLiteral("contactNames"), QJsonObject{{kA, QJsonObject{{kB, QStringLiteral("Боря с работы")}}}}},
        });
        th = new TestHub(&service);
        QVERIFY(ServiceLogin::startSignedIn(service, kA));
        Hub::get()->setTimeScale(50);
        Hub::get()->start();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);
        // The saved names have to be in the store before the first ring, because the controller
        // takes the displayed name from there. Waiting here keeps incoming() from depending on how
        // fast they load.
        Store::get()->loadContactNames();
        QTRY_COMPARE(Store::get()->contactNames.value(kB), QStringLiteral("Боря с работы"));

        const QString script = QStringLiteral(TARV_CALL_PEER_DIR "/peer.cjs");
        b = std::make_unique<Peer>();
        // Each peer signs in with tokens of its own user, so the service can stamp its events with
        // the right sender. thirdPartyIgnored() depends on C being a truly separate user.
        QVERIFY2(b->open(script, service.origin(), service.issueTokens(kB).access), qPrintable(b->error));
        c = std::make_unique<Peer>();
        QVERIFY2(c->open(script, service.origin(), service.issueTokens(kC).access), qPrintable(c->error));
        line = std::make_unique<Timeline>(th, trace);
        calls = Calls::get();
        // Watching starts before any call is made, so the first state change of the first test is
        // already on the timeline.
        line->watch(calls);
        // Without a loadable module every start() would be refused and the tests would fail one by
        // one for the same reason; this stops the run at its cause.
        QVERIFY(CallEngine::get()->available());
    }

    void init()
    {
        // Everything recorded so far belongs to the previous test, the drain markers included.
        // Tests rely on this when they read the first entry of a log, as incoming() does with the
        // peer's first event, or expect a count of zero.
        line->reset();
        th->clearLog();
        b->events.clear();
        c->events.clear();
    }

    void cleanup()
    {
        // The order matters. The hub comes back first, since a held "EndCall" and the drain both
        // need a connection; then the call is ended; then the drain carries away what ending it
        // has sent. Qt Test runs this after a failed test as well.
        bringHubBack();
        waitIdle();
        drain();
        GroupCall::get()->active = false;
        // Tests shorten these waits to a few hundred milliseconds to see them expire. Later tests
        // get back 45 s of ringing, 30 s without the hub and 1.5 s after a failure, long enough
        // not to fire by accident.
        calls->ringTimer.setInterval(45000);
        calls->lostTimer.setInterval(30000);
        calls->failDelayMs = 1500;
    }

    void outgoing()
    {
        QSignalSpy tones(calls, &Calls::toned);
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), true));
        // Checked without waiting: start() enters Calling and asks for the ringback tone before it
        // returns, with no word from the service needed.
        QCOMPARE(calls->state, Calls::Calling);
        QCOMPARE(tones.last().at(0).toString(), QStringLiteral("ringback"));
        const QJsonObject incoming = b->take(QStringLiteral("IncomingCall"));
        QCOMPARE(incoming.value(QStringLiteral("callerId")).toString(), kA);
        QCOMPARE(incoming.value(QStringLiteral("senderId")).toString(), kA);
        // The client passed only B's id, the chat and the video flag. The caller's id and name
        // seen by B were added by the service from the seeded account.
        QCOMPARE(incoming.value(QStringLiteral("callerName")).toString(), QStringLiteral("Анна"));
        QCOMPARE(incoming.value(QStringLiteral("chatId")).toString(), kChat);
        QCOMPARE(incoming.value(QStringLiteral("isVideo")).toBool(), true);

        // No offer exists until B accepts: "CallAnswered" is what makes the client create one. The
        // timeline below fixes that order.
        QVERIFY(b->send(QStringLiteral("AnswerCall"), {kA, true}));
        const QJsonObject offer = b->take(QStringLiteral("CallOffer"));
        QCOMPARE(offer.value(QStringLiteral("senderId")).toString(), kA);
        QVERIFY(offer.value(QStringLiteral("sdp")).toString().contains(QLatin1String("m=video")));
        // The caller's candidates reach the peer with their section.
        const QJsonObject ice = b->take(QStringLiteral("IceCandidate"));
        QVERIFY(ice.value(QStringLiteral("candidate")).toString().startsWith(QLatin1String("candidate:")));
        QVERIFY(ice.contains(QStringLiteral("sdpMid")));
        // JSON numbers are doubles in Qt, so this proves the index went out as a number and not as
        // text, while the module's events carry it as a string.
        QVERIFY(ice.value(QStringLiteral("sdpMLineIndex")).isDouble());

        QVERIFY(b->send(QStringLiteral("SendAnswer"), {kA, calltest::remoteSdp({{kB, QStringLiteral("video0")}})}));
        QTRY_COMPARE(calls->state, Calls::Talking);
        QCOMPARE(tones.last().at(0).toString(), QStringLiteral("connect"));
        QTRY_VERIFY(calls->remoteVideo);
        QCOMPARE(calls->remoteTag, QStringLiteral("u-b:video0"));
        QVERIFY(calls->camera);
        QVERIFY(calls->talkTimer.isValid());

        QSignalSpy ended(calls, &Calls::ended);
        calls->hangup();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(tones.last().at(0).toString(), QStringLiteral("end"));
        QCOMPARE(b->take(QStringLiteral("CallEnded")).value(QStringLiteral("senderId")).toString(), kA);
        // The numbers after "state:" are the controller's states: 1 calling, 2 ringing, 3
        // connecting, 4 talking. On hanging up the module is stopped before "EndCall" leaves.
        expectOrder({QStringLiteral("module:start video=1"), QStringLiteral("state:1"), QStringLiteral("out:CallUser"),
            QStringLiteral("in:CallAnswered"), QStringLiteral("module:create_offer 0"), QStringLiteral("out:SendOffer"),
            QStringLiteral("in:CallAnswer"), QStringLiteral("module:set_remote 0 answer"),
            QStringLiteral("engine:state 0 connected"), QStringLiteral("state:4"), QStringLiteral("module:stop"),
            QStringLiteral("out:EndCall")});
        QCOMPARE(mine(QStringLiteral("CallUser")).at(0).arguments, (QJsonArray{kB, kChat, true}));
        QCOMPARE(mine(QStringLiteral("EndCall")).at(0).arguments, QJsonArray{kB});
    }

    void incoming()
    {
        QSignalSpy shown(calls, &Calls::showAsked);
        QSignalSpy tones(calls, &Calls::toned);
        ringFrom(*b, true);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(calls->peer, kB);
        // The name the user saved wins over the one the caller sent.
        QCOMPARE(calls->name, QStringLiteral("Боря с работы"));
        QCOMPARE(calls->avatar, QStringLiteral("/a/u-b.png"));
        QCOMPARE(calls->chatId, kChat);
        QVERIFY(calls->video);
        QVERIFY(!calls->outgoing);
        QCOMPARE(tones.last().at(0).toString(), QStringLiteral("ring"));

        // The two offers differ in the track and in one extra line, and so in length. The trace
        // notes the size of a description, which is how the timeline below can tell that the
        // second was applied.
        const QString first = calltest::remoteSdp({{kB, QStringLiteral("video0")}});
        const QString second = calltest::remoteSdp({{kB, QStringLiteral("video1")}}, {QStringLiteral("a=x-second")});
        QVERIFY(b->send(QStringLiteral("SendOffer"), {kA, first}));
        QVERIFY(b->send(QStringLiteral("SendOffer"), {kA, second}));
        QVERIFY(b->send(QStringLiteral("SendIceCandidate"),
            {kA, QStringLiteral("candidate:7 1 udp 1 192.0.2.7 7 typ host"), QStringLiteral("0"), 0}));
        QVERIFY(b->send(QStringLiteral("SendIceCandidate"),
            {kA, QStringLiteral("candidate:8 1 udp 1 192.0.2.8 8 typ host"), QStringLiteral("1"), 1}));
        // Nothing runs in the module while the call rings, so candidates are queued and the latest
        // offer is kept. B's messages arrive in order: once both candidates are queued, both
        // offers have been handled too.
        QTRY_COMPARE(calls->pendingIce.size(), 2);
        QCOMPARE(calls->storedOffer, second);
        QCOMPARE(calls->state, Calls::Ringing);

        // Without the camera a video call still runs with video.
        calls->accept(false);
        // The argument of accept() is about the user's own camera. The call itself stays a video
        // call, so the module is started with video=1 and the answer has a video section.
        QCOMPARE(calls->state, Calls::Connecting);
        QVERIFY(!calls->camera);
        QTRY_VERIFY(b->count(QStringLiteral("CallAnswer")) == 1);
        // The peer hears the acceptance before the answer.
        QCOMPARE(b->events.at(0).first, QStringLiteral("CallAnswered"));
        QVERIFY(b->take(QStringLiteral("CallAnswered")).value(QStringLiteral("_seen")).toBool());
        const QJsonObject answer = b->take(QStringLiteral("CallAnswer"));
        QVERIFY(answer.value(QStringLiteral("sdp")).toString().contains(QLatin1String("m=video")));
        QTRY_COMPARE(calls->state, Calls::Talking);
        QTRY_COMPARE(calls->remoteTag, QStringLiteral("u-b:video1"));
        QVERIFY(calls->pendingIce.isEmpty());

        // The queued candidates go to the module after the remote description has been applied,
        // since WebRTC cannot take a candidate without one. They keep their order and their
        // section: "0 0" for the first, "1 1" for the second.
        expectOrder({QStringLiteral("in:IncomingCall"), QStringLiteral("state:2"), QStringLiteral("in:CallOffer"),
            QStringLiteral("in:CallOffer"), QStringLiteral("in:IceCandidate"), QStringLiteral("in:IceCandidate"),
            QStringLiteral("module:start video=1"), QStringLiteral("state:3"),
            QStringLiteral("module:set_remote 0 offer %1 bytes").arg(second.toUtf8().size()),
            QStringLiteral("engine:remote 0"), QStringLiteral("module:create_answer 0"),
            QStringLiteral("module:add_ice 0 0 0 candidate:7"), QStringLiteral("module:add_ice 0 1 1 candidate:8"),
            QStringLiteral("out:SendAnswer"), QStringLiteral("state:4")});
        // Only the second offer was applied, and no camera was asked for.
        const QStringList module = line->module();
        QCOMPARE(module.filter(QStringLiteral("set_remote 0 offer")).size(), 1);
        QVERIFY(module.filter(QStringLiteral("camera 1")).isEmpty());
        QCOMPARE(mine(QStringLiteral("AnswerCall")).at(0).arguments, (QJsonArray{kB, true}));
    }

    void declined()
    {
        QSignalSpy tones(calls, &Calls::toned);
        ringFrom(*b, false);
        // Declining is an answer with false, not an "EndCall"; the service turns it into
        // "CallRejected" for the caller. No hint is left, as the user ended it on purpose.
        calls->decline();
        QCOMPARE(calls->state, Calls::Idle);
        QVERIFY(calls->hintText.isEmpty());
        // An incoming call that never talked ends silently.
        QCOMPARE(tones.last().at(0).toString(), QString());
        QCOMPARE(b->take(QStringLiteral("CallRejected")).value(QStringLiteral("senderId")).toString(), kA);
        QCOMPARE(mine(QStringLiteral("AnswerCall")).at(0).arguments, (QJsonArray{kB, false}));
        // The module never ran for it.
        QVERIFY(line->module().filter(QStringLiteral("start")).isEmpty());
    }

    void rejectedByPeer()
    {
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), false));
        QVERIFY(b->take(QStringLiteral("IncomingCall")).value(QStringLiteral("_seen")).toBool());
        QVERIFY(b->send(QStringLiteral("AnswerCall"), {kA, false}));
        QTRY_COMPARE(calls->state, Calls::Idle);
        QCOMPARE(calls->hintText, QStringLiteral("Звонок отклонён"));
        // B has already ended the call, so the client only cleans up on its side and tells nobody.
        QVERIFY(mine(QStringLiteral("EndCall")).isEmpty());
    }

    void busyRefusesSecondCaller()
    {
        QSignalSpy shown(calls, &Calls::showAsked);
        ringFrom(*b, false);
        // The refusal goes to C by itself, with no action of the user, and is addressed to C and
        // not to the peer of the ringing call.
        QVERIFY(c->send(QStringLiteral("CallUser"), {kA, QStringLiteral("d-ac"), false}));
        QCOMPARE(c->take(QStringLiteral("CallRejected")).value(QStringLiteral("senderId")).toString(), kA);
        QCOMPARE(mine(QStringLiteral("AnswerCall")).at(0).arguments, (QJsonArray{kC, false}));
        // Never shown: the ringing call is B's as before.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(calls->peer, kB);
        QCOMPARE(calls->state, Calls::Ringing);
        // The same caller again changes nothing and sends nothing.
        QVERIFY(b->send(QStringLiteral("CallUser"), {kA, kChat, false}));
        // Three in all: B's call, C's, and B's repeat. The repeat has no visible effect, so its
        // arrival in the log is the one thing to wait for; the count of answers then stays at one,
        // the refusal sent to C.
        QTRY_COMPARE(line->entries.filter(QStringLiteral("in:IncomingCall")).size(), 3);
        QCOMPARE(mine(QStringLiteral("AnswerCall")).size(), 1);
        QCOMPARE(shown.size(), 1);
    }

    void refusedDuringGroupCall()
    {
        // The flag alone is enough to make the controller refuse, no group call runs here. The spy
        // is set up afterwards, and the refused start() changes the hint without emitting
        // changed().
        GroupCall::get()->active = true;
        QSignalSpy changed(calls, &Calls::changed);
        QVERIFY(!calls->start(kB, kChat, QStringLiteral("Борис"), QString(), false));
        QCOMPARE(calls->hintText, QStringLiteral("Сначала выйдите из группового звонка"));
        QVERIFY(b->send(QStringLiteral("CallUser"), {kA, kChat, true}));
        QCOMPARE(b->take(QStringLiteral("CallRejected")).value(QStringLiteral("senderId")).toString(), kA);
        QCOMPARE(mine(QStringLiteral("AnswerCall")).at(0).arguments, (QJsonArray{kB, false}));
        QCOMPARE(calls->state, Calls::Idle);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(sent(QStringLiteral("CallUser")), 0);
        QVERIFY(line->module().isEmpty());
    }

    // A third user's call events change nothing, whatever they name.
    void thirdPartyIgnored()
    {
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), true));
        QVERIFY(b->take(QStringLiteral("IncomingCall")).value(QStringLiteral("_seen")).toBool());
        // C "answers" B's call: the service stamps C as the sender.
        QVERIFY(c->send(QStringLiteral("AnswerCall"), {kA, true}));
        QTRY_COMPARE(line->entries.filter(QStringLiteral("in:CallAnswered")).size(), 1);
        QCOMPARE(calls->state, Calls::Calling);
        QVERIFY(line->module().filter(QStringLiteral("create_offer")).isEmpty());

        QVERIFY(b->send(QStringLiteral("AnswerCall"), {kA, true}));
        QVERIFY(b->take(QStringLiteral("CallOffer")).value(QStringLiteral("_seen")).toBool());
        // Taken before C interferes and compared afterwards, so the check is that C adds no remote
        // description, whatever the count was.
        const int remotes = line->module().filter(QStringLiteral("set_remote")).size();
        QVERIFY(c->send(QStringLiteral("SendAnswer"), {kA, calltest::remoteSdp({{kC, QStringLiteral("video0")}})}));
        QVERIFY(c->send(QStringLiteral("SendOffer"), {kA, calltest::remoteSdp({{kC, QStringLiteral("video0")}})}));
        QVERIFY(c->send(QStringLiteral("SendIceCandidate"),
            {kA, QStringLiteral("candidate:66 1 udp 1 192.0.2.66 6 typ host"), QStringLiteral("0"), 0}));
        QVERIFY(c->send(QStringLiteral("AnswerCall"), {kA, false}));
        // The last of C's five messages. They arrive in order, so when its "CallEnded" is in the
        // log the other four have been delivered as well and the state can be checked at once.
        QVERIFY(c->send(QStringLiteral("EndCall"), {kA}));
        QTRY_COMPARE(line->entries.filter(QStringLiteral("in:CallEnded")).size(), 1);
        QCOMPARE(calls->state, Calls::Connecting);
        QCOMPARE(calls->peer, kB);
        QVERIFY(calls->pendingIce.isEmpty());
        QCOMPARE(line->module().filter(QStringLiteral("set_remote")).size(), remotes);
        QVERIFY(line->module().filter(QStringLiteral("add_ice")).isEmpty());

        // B's own answer still works after all that.
        QVERIFY(b->send(QStringLiteral("SendAnswer"), {kA, calltest::remoteSdp({{kB, QStringLiteral("video0")}})}));
        QTRY_COMPARE(calls->state, Calls::Talking);
        QCOMPARE(calls->remoteTag, QStringLiteral("u-b:video0"));
    }

    // Events a service sends without a sender still end or feed the call.
    void unsignedEventsAccepted()
    {
        ringFrom(*b, false);
        // Pushed by the hub itself, which bypasses the service's stamping of the sender. An empty
        // object and, below, no arguments at all both have to count as coming from the current
        // peer.
        th->push(QStringLiteral("CallEnded"), {QJsonObject()}, kA);
        QTRY_COMPARE(calls->state, Calls::Idle);
        QVERIFY(calls->hintText.isEmpty());
        // An outgoing call is answered by "CallAnswered" with or without a
        // sender, and is then offered.
        for (const QJsonArray &arguments : {QJsonArray{QJsonObject()}, QJsonArray()}) {
            QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), false));
            // The trace grows over both rounds of the loop, so the expected count is relative: 0
            // becomes 1 in the first round and 1 becomes 2 in the second.
            const int offers = int(line->module().filter(QStringLiteral("create_offer")).size());
            th->push(QStringLiteral("CallAnswered"), arguments, kA);
            QTRY_COMPARE(calls->state, Calls::Connecting);
            QCOMPARE(int(line->module().filter(QStringLiteral("create_offer")).size()), offers + 1);
            th->push(QStringLiteral("CallRejected"), {}, kA);
            QTRY_COMPARE(calls->state, Calls::Idle);
            QCOMPARE(calls->hintText, QStringLiteral("Звонок отклонён"));
        }
    }

    void remoteOffer_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("adds");
        // Video is added for a section that is in use and from which the peer sends. "recvonly"
        // and "inactive" mean that it sends nothing, and port 0 marks a rejected section in SDP
        // even when the direction says "sendrecv".
        const QString m = QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\n");
        const QString msid = QStringLiteral("a=msid:u-b video0\r\n");
        QTest::newRow("active") << m + QStringLiteral("a=sendrecv\r\n") + msid << QString() << true;
        QTest::newRow("recvonly") << m + QStringLiteral("a=recvonly\r\n") + msid << QString() << false;
        QTest::newRow("inactive") << m + QStringLiteral("a=inactive\r\n") + msid << QString() << false;
        QTest::newRow("port 0") << QStringLiteral("m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=sendrecv\r\n") + msid
                                << QString() << false;
        QTest::newRow("no video") << QString() << QString() << false;
        // A later section's direction is not the video section's.
        QTest::newRow("then application")
            << m + QStringLiteral("a=sendrecv\r\n") + msid
            << QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\na=inactive\r\n") << true;
    }

    void remoteOffer()
    {
        QFETCH(QString, video);
        QFETCH(QString, tail);
        QFETCH(bool, adds);
        // The audio section says "sendrecv" in every row, so a search for the direction over the
        // whole text would find video where there is none. The tail comes after the video section
        // and tests the other edge.
        const QString sdp = QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\n")
            + video + tail;
        // An audio call, accepted without the camera: only an active video
        // section of the offer brings video into the run.
        ringFrom(*b, false);
        // Here the call is accepted before any offer has arrived, the reverse of incoming(). The
        // answer is then made when the offer comes, and video starts out as off.
        calls->accept(false);
        QVERIFY(!calls->hasVideo);
        QVERIFY(b->send(QStringLiteral("SendOffer"), {kA, sdp}));
        QVERIFY(b->take(QStringLiteral("CallAnswer")).value(QStringLiteral("_seen")).toBool());
        QCOMPARE(calls->offerVideo, adds);
        QCOMPARE(calls->hasVideo, adds);
        const QStringList module = line->module();
        // indexOf() gives -1 for a missing entry, so a positive index means the answer was created
        // and something, such as the start, came before it. Video has to be added ahead of the
        // answer, or the answer could not include it.
        const qsizetype answered = module.indexOf(QStringLiteral("create_answer 0"));
        QVERIFY(answered > 0);
        const qsizetype added = module.indexOf(QStringLiteral("add_video"));
        QCOMPARE(added >= 0, adds);
        if (adds)
            QVERIFY(added < answered);
        QCOMPARE(Calls::activeVideo(sdp), adds);
    }

    // A reconnection of the media keeps the duration and plays no tone again.
    void reconnectKeepsDuration()
    {
        talkWithB({QStringLiteral("a=x-stub:disconnected")});
        // Created after talking was reached, so the "connect" tone of the first connection is not
        // counted and any tone seen later would be a repeat.
        QSignalSpy tones(calls, &Calls::toned);
        QTRY_COMPARE(calls->hintText, QStringLiteral("Связь прервалась, восстанавливаем…"));
        // The reference point of the timer changes when it is restarted. Comparing it before and
        // after shows that the duration was not reset, which elapsed time alone would not prove so
        // exactly.
        const qint64 started = calls->talkTimer.msecsSinceReference();
        QVERIFY(calls->tickTimer.isActive());
        // The recovery is emitted by hand as the module's event. The controller handles it before
        // emit returns, so the checks below need no wait.
        emit CallEngine::get()->event(QStringLiteral("state"), {QStringLiteral("0"), QStringLiteral("connected")});
        QCOMPARE(calls->state, Calls::Talking);
        QVERIFY(calls->hintText.isEmpty());
        QCOMPARE(calls->talkTimer.msecsSinceReference(), started);
        QVERIFY(calls->tickTimer.isActive());
        QCOMPARE(tones.size(), 0);
    }

    void unanswered()
    {
        // Set before start(), so that the timer of this call already runs with the short interval.
        // The same timer limits incoming calls in the next test.
        calls->ringTimer.setInterval(300);
        QSignalSpy tones(calls, &Calls::toned);
        QSignalSpy ended(calls, &Calls::ended);
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), false));
        QVERIFY(ended.wait(5000));
        QCOMPARE(calls->hintText, QStringLiteral("Не отвечает"));
        QCOMPARE(tones.last().at(0).toString(), QStringLiteral("end"));
        // The ending sound is one of a finite kind: the loop count of 1 makes sure it does not go
        // on repeating as a ring would.
        QCOMPARE(calls->sound->source().fileName(), QStringLiteral("end-1.wav"));
        QCOMPARE(calls->sound->loopCount(), 1);
        QCOMPARE(b->take(QStringLiteral("CallEnded")).value(QStringLiteral("senderId")).toString(), kA);
        QCOMPARE(mine(QStringLiteral("EndCall")).size(), 1);
    }

    void unansweredIncomingEndsSilently()
    {
        calls->ringTimer.setInterval(300);
        QSignalSpy tones(calls, &Calls::toned);
        ringFrom(*b, false);
        QTRY_COMPARE(calls->state, Calls::Idle);
        QCOMPARE(tones.last().at(0).toString(), QString());
        // An incoming call that times out is dropped on this side only: neither an end nor a
        // refusal is sent to the caller.
        QCOMPARE(sent(QStringLiteral("EndCall")), 0);
        QCOMPARE(sent(QStringLiteral("AnswerCall")), 0);
    }

    // The delayed end after "failed" belongs to the call that failed: a new
    // call that rang meanwhile goes on ringing.
    void failedEndsOnlyItsOwnCall()
    {
        calls->failDelayMs = 400;
        // The cue makes the module report "failed" instead of connecting. The hint appears at once
        // while the state stays Connecting for the 400 ms of the delay, which leaves time for B to
        // hang up and ring again.
        answeredByB(false, calltest::remoteSdp({}, {QStringLiteral("a=x-stub:failed")}));
        QTRY_COMPARE(calls->hintText, QStringLiteral("Не удалось соединиться"));
        QCOMPARE(calls->state, Calls::Connecting);
        // B hangs up and calls again before the delay is over.
        QVERIFY(b->send(QStringLiteral("EndCall"), {kA}));
        QTRY_COMPARE(calls->state, Calls::Idle);
        ringFrom(*b, false);
        // Something that must not happen can only be waited out.
        QTest::qWait(calls->failDelayMs + 300);
        QCOMPARE(calls->state, Calls::Ringing);
        QCOMPARE(calls->peer, kB);
        QCOMPARE(sent(QStringLiteral("EndCall")), 0);
    }

    void failedConnectionEnds()
    {
        calls->failDelayMs = 300;
        answeredByB(false, calltest::remoteSdp({}, {QStringLiteral("a=x-stub:failed")}));
        QTRY_COMPARE(calls->state, Calls::Idle);
        QCOMPARE(calls->hintText, QStringLiteral("Не удалось соединиться"));
        QCOMPARE(b->take(QStringLiteral("CallEnded")).value(QStringLiteral("senderId")).toString(), kA);
    }

    void controls()
    {
        // An audio call: camera and screen only explain themselves.
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), false));
        calls->setCamera(true);
        QVERIFY(!calls->camera);
        QCOMPARE(calls->hintText, QStringLiteral("Камера — в видеозвонке"));
        calls->setScreen(true);
        QVERIFY(!calls->screen);
        QCOMPARE(calls->hintText, QStringLiteral("Показ экрана — в видеозвонке"));
        QVERIFY(calls->hintTimer.isActive());
        // Muting lasts for one call: hanging up clears it, so the next call does not begin
        // silently muted.
        calls->setMuted(true);
        QVERIFY(calls->muted);
        calls->hangup();
        QVERIFY(!calls->muted);

        // A video call: the screen replaces the camera and gives it back.
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), true));
        QVERIFY(calls->camera);
        calls->setScreen(true);
        QVERIFY(calls->screen);
        calls->setScreen(false);
        QVERIFY(!calls->screen);
        QVERIFY(calls->camera);
        calls->setCamera(false);
        QVERIFY(!calls->camera);
        // The first entry is from the audio call, the rest from the video call. The second "camera
        // 1" stands after "screen 0", which shows that the camera was really switched on again and
        // not just marked so in the controller.
        expectOrder(
            {QStringLiteral("module:mute 1"), QStringLiteral("module:start video=1"), QStringLiteral("module:camera 1"),
                QStringLiteral("module:screen 1 15 2500"), QStringLiteral("module:screen 0 15 2500"),
                QStringLiteral("module:camera 1"), QStringLiteral("module:camera 0")});
    }

    // ---- a lost hub, in each state

    void hubLostWhileConnectingComesBack()
    {
        // B has not answered yet, so the call is in Calling when the hub goes. In this state the
        // running lostTimer limits how long the return is awaited.
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), true));
        QVERIFY(b->take(QStringLiteral("IncomingCall")).value(QStringLiteral("_seen")).toBool());
        loseHub();
        QCOMPARE(calls->hintText, QStringLiteral("Связь прервалась, восстанавливаем…"));
        QVERIFY(calls->lostTimer.isActive());
        // What the module says meanwhile waits, in order.
        th->clearLog();
        emit CallEngine::get()->event(
            QStringLiteral("sdp"), {QStringLiteral("0"), QStringLiteral("offer"), QStringLiteral("v=0 held")});
        emit CallEngine::get()->event(QStringLiteral("ice"),
            {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("candidate:1 held")});
        emit CallEngine::get()->event(QStringLiteral("ice"),
            {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("candidate:2 held")});
        QCOMPARE(calls->held.size(), 3);
        bringHubBack();
        // The held requests are sent as part of the reconnection, so the queue is already empty
        // when the hub counts as live. The state is the one from before the loss.
        QVERIFY(calls->held.isEmpty());
        QVERIFY(!calls->lostTimer.isActive());
        QVERIFY(calls->hintText.isEmpty());
        QCOMPARE(calls->state, Calls::Calling);
        QCOMPARE(
            b->take(QStringLiteral("CallOffer")).value(QStringLiteral("sdp")).toString(), QStringLiteral("v=0 held"));
        QCOMPARE(b->take(QStringLiteral("IceCandidate")).value(QStringLiteral("candidate")).toString(),
            QStringLiteral("candidate:1 held"));
        QCOMPARE(b->take(QStringLiteral("IceCandidate")).value(QStringLiteral("candidate")).toString(),
            QStringLiteral("candidate:2 held"));
        QStringList targets;
        for (const auto &i : mine())
            targets.append(i.target);
        QCOMPARE(targets,
            (QStringList{
                QStringLiteral("SendOffer"), QStringLiteral("SendIceCandidate"), QStringLiteral("SendIceCandidate")}));
        // The call goes on to talking.
        QVERIFY(b->send(QStringLiteral("AnswerCall"), {kA, true}));
        QVERIFY(b->take(QStringLiteral("CallOffer")).value(QStringLiteral("_seen")).toBool());
        QVERIFY(b->send(QStringLiteral("SendAnswer"), {kA, calltest::remoteSdp({})}));
        QTRY_COMPARE(calls->state, Calls::Talking);
    }

    void hubLostWhileConnectingStaysAway()
    {
        calls->lostTimer.setInterval(400);
        QVERIFY(calls->start(kB, kChat, QStringLiteral("Борис"), QString(), false));
        QVERIFY(b->send(QStringLiteral("AnswerCall"), {kA, true}));
        QTRY_COMPARE(calls->state, Calls::Connecting);
        // Silence: the connection stays open and answers nothing, as do new ones.
        th->setStall(true);
        for (int id : clientConnections())
            th->stall(id);
        QTRY_VERIFY_WITH_TIMEOUT(!Hub::get()->live, 10000);
        QTRY_COMPARE(calls->state, Calls::Idle);
        QCOMPARE(calls->hintText, QStringLiteral("Не удалось соединиться"));
        // The call ends locally when the 400 ms are over, and its "EndCall" is kept for the
        // return. It is the single request that goes out then, so B learns of the end late but
        // does learn of it.
        QCOMPARE(calls->held.size(), 1);
        QCOMPARE(calls->held.at(0).target, QStringLiteral("EndCall"));
        th->clearLog();
        bringHubBack();
        QCOMPARE(b->take(QStringLiteral("CallEnded")).value(QStringLiteral("senderId")).toString(), kA);
        QCOMPARE(mine().size(), 1);
        QCOMPARE(mine().at(0).target, QStringLiteral("EndCall"));
    }

    void hubLostWhileRingingComesBack()
    {
        ringFrom(*b, false);
        loseHub();
        QCOMPARE(calls->state, Calls::Ringing);
        QCOMPARE(calls->hintText, QStringLiteral("Связь прервалась, восстанавливаем…"));
        // While ringing, a lost hub starts no timer of its own; ringTimer already limits the wait,
        // as the next test shows. Accepting still works and its "AnswerCall" is held until the hub
        // is back.
        QVERIFY(!calls->lostTimer.isActive());
        calls->accept(false);
        QCOMPARE(calls->state, Calls::Connecting);
        QCOMPARE(calls->held.size(), 1);
        bringHubBack();
        QVERIFY(b->take(QStringLiteral("CallAnswered")).value(QStringLiteral("_seen")).toBool());
        QCOMPARE(mine(QStringLiteral("AnswerCall")).last().arguments, (QJsonArray{kB, true}));
    }

    void hubLostWhileRingingStaysAway()
    {
        calls->ringTimer.setInterval(500);
        ringFrom(*b, false);
        th->setHandshakeError(QStringLiteral("down"));
        for (int id : clientConnections())
            th->closeSockets(1001, id);
        QTRY_VERIFY(!Hub::get()->live);
        QTRY_COMPARE(calls->state, Calls::Idle);
        QVERIFY(calls->hintText.isEmpty());
        // As with any unanswered incoming call there is nothing to tell the caller, so nothing may
        // be left over for the next connection.
        QVERIFY(calls->held.isEmpty());
    }

    void hubLostWhileTalking()
    {
        // Shortened so that a timer started by mistake would end the call within this test.
        calls->lostTimer.setInterval(300);
        talkWithB();
        loseHub();
        // The media run on their own: nothing waits to end the call.
        QVERIFY(!calls->lostTimer.isActive());
        QCOMPARE(calls->state, Calls::Talking);
        bringHubBack();
        QCOMPARE(calls->state, Calls::Talking);
        QVERIFY(calls->hintText.isEmpty());

        // Lost again, and hung up meanwhile: "EndCall" goes out on return.
        loseHub();
        QVERIFY(!calls->lostTimer.isActive());
        calls->hangup();
        QCOMPARE(calls->held.size(), 1);
        th->clearLog();
        bringHubBack();
        QCOMPARE(b->take(QStringLiteral("CallEnded")).value(QStringLiteral("senderId")).toString(), kA);
        QCOMPARE(mine(QStringLiteral("EndCall")).size(), 1);
    }

    // The demo's ringing control: a scripted contact rings, and accepting
    // reaches talking with the contact's picture.
    void scriptedContact()
    {
        QNetworkAccessManager net;
        QNetworkRequest req(QUrl(service.origin() + QStringLiteral("/control/call/ring")));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // The reply is declared after its manager and so is deleted first. The other way round the
        // manager would delete it as its child and the pointer would do so again.
        std::unique_ptr<QNetworkReply> reply(net.post(req,
            QJsonDocument(QJsonObject{{QStringLiteral("userId"), kA}, {QStringLiteral("from"), kC},
                              {QStringLiteral("chatId"), QStringLiteral("d-ac")}, {QStringLiteral("video"), true}})
                .toJson()));
        QTRY_VERIFY(reply->isFinished());
        // The number of the user's connections the ring was delivered to: the client's one.
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("reached")).toInt(), 1);
        QTRY_COMPARE(calls->state, Calls::Ringing);
        QCOMPARE(calls->peer, kC);
        QCOMPARE(calls->name, QStringLiteral("Виктор"));
        calls->accept(true);
        QTRY_COMPARE(calls->state, Calls::Talking);
        QTRY_COMPARE(calls->remoteTag, QStringLiteral("u-c:video0"));
        // The tag is known from the track before a picture has arrived, so the first frame needs a
        // wait of its own.
        QTRY_VERIFY(!CallEngine::get()->frame(calls->remoteTag).isNull());
        const QString shot = QCoreApplication::applicationDirPath() + QStringLiteral("/shots/scripted-contact.png");
        // QImage::save() does not create folders, so without this the save would fail on a fresh
        // build folder.
        QDir().mkpath(QFileInfo(shot).path());
        QVERIFY(CallEngine::get()->frame(calls->remoteTag).save(shot));
        calls->hangup();
        // Nobody is connected as the contact: the hang-up reaches no one and harms nothing.
        QTRY_COMPARE(mine(QStringLiteral("EndCall")).size(), 1);
    }

    // ---- a change of account

    void accountChangeEndsCall()
    {
        talkWithB();
        QSignalSpy ended(calls, &Calls::ended);
        calls->leaveAccount();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(calls->state, Calls::Idle);
        QCOMPARE(b->take(QStringLiteral("CallEnded")).value(QStringLiteral("senderId")).toString(), kA);
        // Unlike a plain hang-up, which keeps the peer's details and may leave a hint, leaving the
        // account clears all of these, so the next user sees nothing of the call.
        for (const QString &field :
            {calls->peer, calls->name, calls->avatar, calls->chatId, calls->hintText, calls->remoteTag})
            QVERIFY(field.isEmpty());
        QVERIFY(!calls->video && !calls->hasVideo && !calls->remoteVideo && !calls->acceptVideo);
    }

    void accountChangeWithHubDown()
    {
        talkWithB();
        loseHub();
        calls->leaveAccount();
        QCOMPARE(calls->state, Calls::Idle);
        // Here an "EndCall" is not held, in contrast to hanging up while the hub is away: it would
        // go out on the next connection, which may belong to another user.
        QVERIFY(calls->held.isEmpty());
        QVERIFY(calls->peer.isEmpty());
        th->clearLog();
        // The next connection (here the same user's) gets nothing of the old
        // call: a marker sent after the reconnection is the first thing in.
        bringHubBack();
        // The absence of a request cannot be waited for, but its order can be checked: a leftover
        // would have been sent on reconnection, ahead of this marker, and would then be at(0).
        QVERIFY(Hub::get()->invoke(QStringLiteral("Marker"), {}));
        QTRY_COMPARE(mine().size(), 1);
        QCOMPARE(mine().at(0).target, QStringLiteral("Marker"));
    }
};

QTEST_MAIN(CallsTest)
#include "test_calls.moc"
