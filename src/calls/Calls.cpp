// The controller's own transitions: starting, accepting, ending a call, the
// controls during it and the module's events. The hub's side is in
// CallsHub.cpp, the tones in CallsTone.cpp.

#include "calls/Calls.h"

#include <QCoreApplication>

#include "calls/CallEngine.h"
#include "calls/GroupCall.h"
#include "core/Hub.h"

namespace {

constexpr int kHintMs = 3000;
// Limits both directions: an outgoing call nobody answers and an incoming one the user leaves
// ringing.
constexpr int kRingMs = 45000;
constexpr int kTickMs = 1000;
// A call still being set up waits this long for a lost hub before it gives up.
constexpr int kLostMs = 30000;

} // namespace

// Created on the first call and owned by the application object. That object must exist by then,
// because the constructor also connects to it.
Calls *Calls::get()
{
    static Calls *calls = [] {
        auto *c = new Calls;
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return calls;
}

Calls::Calls()
{
    hintTimer.setSingleShot(true);
    hintTimer.setInterval(kHintMs);
    ringTimer.setSingleShot(true);
    ringTimer.setInterval(kRingMs);
    tickTimer.setInterval(kTickMs);
    lostTimer.setSingleShot(true);
    lostTimer.setInterval(kLostMs);
    connect(&hintTimer, &QTimer::timeout, this, [this] {
        // After a call the hint holds its closing message, which this timer must not wipe.
        if (state == Idle)
            return;
        hintText.clear();
        emit changed();
    });
    connect(&ringTimer, &QTimer::timeout, this, &Calls::onRingTimeout);
    // Each tick only emits changed(), so whatever shows the talk time can refresh; no state moves
    // here.
    connect(&tickTimer, &QTimer::timeout, this, &Calls::changed);
    connect(&lostTimer, &QTimer::timeout, this, [this] {
        if ((state == Calling || state == Connecting) && !Hub::get()->live)
            finish(true, QStringLiteral("Не удалось соединиться"));
    });
    connect(Hub::get(), &Hub::event, this, &Calls::onHub);
    connect(Hub::get(), &Hub::stateChanged, this, &Calls::onHubState);
    connect(CallEngine::get(), &CallEngine::event, this, &Calls::onEngine);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Calls::quietForExit);
}

// The state is assigned first because watchHub() reads it to decide whether the lost-hub timer
// should run. Listeners of changed() then see both settled.
void Calls::setState(State s)
{
    state = s;
    watchHub();
    emit changed();
}

void Calls::hint(const QString &text)
{
    hintText = text;
    // Starting a running timer restarts it, so a new hint gets its full three seconds even when it
    // replaces another.
    hintTimer.start();
    emit changed();
}

bool Calls::start(
    const QString &peerId, const QString &chat, const QString &shownName, const QString &avatarUrl, bool withVideo)
{
    // A call in progress counts as success, and the arguments are ignored: the window comes
    // forward with the existing call.
    if (state != Idle) {
        emit showAsked();
        return true;
    }
    if (GroupCall::get()->active) {
        hintText = QStringLiteral("Сначала выйдите из группового звонка");
        return false;
    }
    CallEngine *engine = CallEngine::get();
    if (!engine->available()) {
        hintText = engine->lastError;
        return false;
    }
    ++m_serial;
    // These fields must be set before beginMedia(), which reads outgoing and video to decide on
    // the camera.
    peer = peerId;
    chatId = chat;
    name = shownName;
    avatar = avatarUrl;
    outgoing = true;
    video = withVideo;
    hintText.clear();
    pendingIce.clear();
    if (!beginMedia(withVideo)) {
        // The state is still Idle at this point: nothing has been sent and no ring timer runs.
        hintText = QStringLiteral("Не удалось начать звонок");
        return false;
    }
    // With the hub down this is held, and setState() then starts the lost-hub timer. If the call
    // ends before the hub returns, finish() drops the held request, so the other side is not rung
    // late.
    send(QStringLiteral("CallUser"), {peer, chatId, video});
    setState(Calling);
    tone(QStringLiteral("ringback"));
    ringTimer.start();
    emit showAsked();
    return true;
}

bool Calls::beginMedia(bool withVideo)
{
    hasVideo = withVideo;
    remoteVideo = remoteSet = answerDue = offerVideo = false;
    remoteTag.clear();
    // pendingIce stays: candidates that came while the call rang belong to
    // the offer it is about to apply. A new call starts with none.
    CallEngine *engine = CallEngine::get();
    const bool ok = engine->start(withVideo, 1, CallEngine::p2pServers());
    // The media can include video while the camera stays off. An incoming video call accepted
    // without the camera arrives with withVideo true but acceptVideo false, so it only receives.
    if (ok && withVideo && (outgoing ? video : acceptVideo))
        camera = engine->camera(true, QString());
    return ok;
}

void Calls::accept(bool withCamera)
{
    if (state != Ringing)
        return;
    tone(QString());
    ringTimer.stop();
    acceptVideo = withCamera;
    // Without the camera a video call still receives the other's picture.
    if (!beginMedia(withCamera || video)) {
        // The refusal goes in as the closing invocation because finish() empties the held queue
        // first. Sent beforehand with the hub down, it would be lost there.
        finish(false, QStringLiteral("Не удалось начать звонок"), {QStringLiteral("AnswerCall"), {peer, false}});
        return;
    }
    send(QStringLiteral("AnswerCall"), {peer, true});
    setState(Connecting);
    // An offer that came while ringing was kept by onHub() and is applied only now that the media
    // runs. If none has come yet, onHub() applies it directly when it arrives, as the state is no
    // longer Ringing.
    if (!storedOffer.isEmpty()) {
        const QString sdp = storedOffer;
        storedOffer.clear();
        offer(sdp);
    }
}

void Calls::decline()
{
    if (state != Ringing)
        return;
    finish(false, QString(), {QStringLiteral("AnswerCall"), {peer, false}});
}

// A ringing call is refused through "AnswerCall" with false; any other running call is closed with
// "EndCall".
void Calls::hangup()
{
    if (state == Ringing)
        decline();
    else if (state != Idle)
        finish(true, QString());
}

void Calls::onRingTimeout()
{
    // The unanswered caller tells the other side and shows a message. An incoming call that rings
    // out ends without either.
    if (state == Calling) {
        finish(outgoing, QStringLiteral("Не отвечает"));
    } else if (state == Ringing) {
        finish(false, QString());
    }
}

bool Calls::activeVideo(const QString &sdp)
{
    const qsizetype at = sdp.indexOf(QLatin1String("m=video"));
    if (at < 0)
        return false;
    // The section runs to the next media line, or to the end of the text if video comes last.
    // Direction lines of other sections therefore do not count: a receive-only audio section
    // leaves an active video section active. "m=video 9 ..." passes, "m=video 0 ..." does not.
    const qsizetype next = sdp.indexOf(QLatin1String("\nm="), at);
    const QString section = sdp.mid(at, next < 0 ? -1 : next - at);
    return !section.contains(QLatin1String("a=recvonly")) && !section.contains(QLatin1String("a=inactive")) &&
        !section.startsWith(QLatin1String("m=video 0 "));
}

// Only records that an answer is due. The answer itself is created in onEngine() once the engine
// reports "remote", and goes out as "SendAnswer" when its "sdp" event follows. The flags are set
// before setRemote() so that they are ready for that report.
void Calls::offer(const QString &sdp)
{
    answerDue = true;
    offerVideo = activeVideo(sdp);
    CallEngine::get()->setRemote(0, QStringLiteral("offer"), sdp);
}

void Calls::finish(bool sendEnd, const QString &message, const Invocation &last)
{
    // Makes a second ending harmless, for example a "CallEnded" that arrives after the user has
    // hung up.
    if (state == Idle)
        return;
    // What the call still wanted to say is moot once it ends; only its
    // closing words wait for the hub.
    held.clear();
    if (!last.target.isEmpty())
        send(last.target, last.arguments);
    if (sendEnd && !peer.isEmpty())
        send(QStringLiteral("EndCall"), {peer});
    ringTimer.stop();
    tickTimer.stop();
    lostTimer.stop();
    // Read before the timer is invalidated, since a valid talk timer is the sign that the call was
    // ever connected. An incoming call that never connected ends in silence, which also stops its
    // ring tone.
    const bool talked = talkTimer.isValid();
    talkTimer.invalidate();
    CallEngine::get()->stop();
    tone(talked || outgoing ? QStringLiteral("end") : QString());
    hintTimer.stop();
    hintText = message;
    screen = muted = camera = false;
    // The run is gone, and its remote description with it: a candidate for
    // the next call must wait for that call's own.
    remoteSet = answerDue = false;
    pendingIce.clear();
    storedOffer.clear();
    // A delayed end left over from a "failed" state compares this number and then does nothing.
    ++m_serial;
    // Set directly, as the lost-hub timer is already stopped. Listeners of both signals find the
    // controller Idle, with peer, name and avatar still those of the ended call.
    state = Idle;
    emit changed();
    emit ended();
}

void Calls::setMuted(bool m)
{
    muted = m;
    CallEngine::get()->mute(m);
    emit changed();
}

void Calls::setCamera(bool on)
{
    if (state == Idle)
        return;
    CallEngine *engine = CallEngine::get();
    // Only switching on needs a call with video; switching off is always let through.
    if (on && !hasVideo) {
        hint(QStringLiteral("Камера — в видеозвонке"));
        return;
    }
    if (on) {
        // The flag takes the engine's result, so a camera that did not start is shown as off.
        camera = engine->camera(true, QString());
    } else {
        camera = false;
        engine->camera(false, QString());
    }
    emit changed();
}

void Calls::setScreen(bool on)
{
    if (state == Idle)
        return;
    CallEngine *engine = CallEngine::get();
    if (on && !hasVideo) {
        hint(QStringLiteral("Показ экрана — в видеозвонке"));
        return;
    }
    if (on) {
        screen = engine->screen(true, 15, 2500);
    } else {
        screen = false;
        engine->screen(false, 15, 2500);
        // Sharing the screen leaves the camera flag alone, so it still tells here whether the
        // camera has to be switched on again.
        if (camera)
            engine->camera(true, QString());
    }
    emit changed();
}

void Calls::preview(const QString &stateName, const QString &shownName, const QString &avatarUrl)
{
    name = shownName;
    avatar = avatarUrl;
    peer = QStringLiteral("preview");
    video = true;
    State s = Calling;
    outgoing = true;
    if (stateName == QLatin1String("ringing")) {
        s = Ringing;
        outgoing = false;
    } else if (stateName == QLatin1String("talking")) {
        s = Talking;
        talkTimer.start();
    }
    // Assigned without setState(), whose watchHub() could start the lost-hub timer and end the
    // displayed call.
    state = s;
    emit changed();
    emit showAsked();
}

void Calls::leaveAccount()
{
    if (state != Idle) {
        // Only on the connection that still belongs to the account: a held
        // "EndCall" would otherwise go out as the next account.
        if (Hub::get()->live && !peer.isEmpty())
            Hub::get()->invoke(QStringLiteral("EndCall"), {peer});
        // The end was sent above if the connection allowed it, so finish() must not send or hold
        // another.
        finish(false, QString());
    }
    // Needed even when Idle: the closing words of an earlier call may still be waiting for the
    // hub.
    held.clear();
    peer.clear();
    name.clear();
    avatar.clear();
    chatId.clear();
    hintText.clear();
    remoteTag.clear();
    storedOffer.clear();
    pendingIce.clear();
    video = hasVideo = acceptVideo = remoteVideo = remoteSet = answerDue = offerVideo = outgoing = false;
    emit changed();
    emit leftAccount();
}

void Calls::onEngine(const QString &kind, const QStringList &fields)
{
    // Events that reach the controller after the call has ended are dropped.
    if (state == Idle)
        return;
    CallEngine *engine = CallEngine::get();
    // Fields are counted from 1, and a missing one reads as an empty string.
    const auto field = [&fields](int n) { return n <= fields.size() ? fields.at(n - 1) : QString(); };
    if (kind == QLatin1String("sdp") && fields.size() >= 3) {
        const bool isOffer = field(2) == QLatin1String("offer");
        send(isOffer ? QStringLiteral("SendOffer") : QStringLiteral("SendAnswer"), {peer, field(3)});
    } else if (kind == QLatin1String("ice") && fields.size() >= 4) {
        bool ok = false;
        // An index that is not a number is sent as 0.
        const int mline = field(3).toInt(&ok);
        send(QStringLiteral("SendIceCandidate"), {peer, field(4), field(2), ok ? mline : 0});
    } else if (kind == QLatin1String("remote")) {
        // From here on onHub() hands candidates straight to the engine instead of queueing them.
        remoteSet = true;
        if (answerDue) {
            // Video has to be added before the answer is created, or the answer could not include
            // it. This turns an audio call into one with video when the other side's offer brings
            // an active video section.
            if (offerVideo && !hasVideo && engine->addVideo()) {
                hasVideo = true;
                emit changed();
            }
            engine->createAnswer(0);
            answerDue = false;
        }
        // Candidates can be applied only once the remote description is set, so those that came
        // early are handed over now, in order of arrival.
        const QList<Ice> queued = pendingIce;
        pendingIce.clear();
        for (const Ice &ice : queued)
            engine->addIce(0, ice.mid, ice.mline, ice.candidate);
    } else if (kind == QLatin1String("state") && fields.size() >= 2) {
        const QString what = field(2);
        if (what == QLatin1String("connected")) {
            hintText.clear();
            // A connection that returns after a break finds the timer valid: the talk time runs on
            // and the connect tone is not repeated.
            if (!talkTimer.isValid()) {
                talkTimer.start();
                tickTimer.start();
                tone(QStringLiteral("connect"));
            }
            setState(Talking);
        } else if (what == QLatin1String("disconnected")) {
            hintText = kLostText;
            emit changed();
        } else if (what == QLatin1String("failed")) {
            hintText = QStringLiteral("Не удалось соединиться");
            emit changed();
            // Bound to this call: a new one that rang meanwhile must not end.
            const quint64 serial = m_serial;
            QTimer::singleShot(failDelayMs, this, [this, serial] {
                if (serial == m_serial && state != Idle)
                    finish(true, QStringLiteral("Не удалось соединиться"));
            });
        }
    } else if (kind == QLatin1String("track") && fields.size() >= 4 && field(2) == QLatin1String("video")) {
        // A newer video track replaces the tag, so a later "trackgone" for the old one no longer
        // matches and leaves the picture alone.
        remoteTag = field(4);
        remoteVideo = true;
        emit changed();
    } else if (kind == QLatin1String("trackgone") && fields.size() >= 2 && field(2) == remoteTag) {
        remoteVideo = false;
        emit changed();
    } else if (kind == QLatin1String("error") && !fields.isEmpty()) {
        // The error text is only shown; the call goes on.
        hintText = field(1);
        emit changed();
    }
}
