// What the media server and the call module say during a session: the
// server's messages by kind, and the module's descriptions, candidates,
// states and received tracks.

#include "calls/GroupCall.h"

#include "calls/CallEngine.h"

// Runs for each binary message of the current socket. Descriptions and candidates go to the
// module, whose results come back through onEngine(); participant lists go to the tiles. A message
// may end the session, through Leave or a failed join.
void GroupCall::onSignal(const livekit::Response &r)
{
    if (!active)
        return;
    CallEngine *engine = CallEngine::get();
    switch (r.kind) {
    case livekit::Response::Join:
        onJoin(r);
        break;
    case livekit::Response::Offer:
        // A new description: candidates wait for it again.
        remoteSet[1] = false;
        // The module reports "remote" once this is applied; onEngine() then asks for the answer
        // and sends it when it arrives as "sdp".
        engine->setRemote(1, QStringLiteral("offer"), r.sdp);
        break;
    case livekit::Response::Answer:
        engine->setRemote(0, QStringLiteral("answer"), r.sdp);
        break;
    case livekit::Response::Trickle: {
        Ice ice;
        if (!livekit::parseCandidate(r.candidate, ice.candidate, ice.mid, ice.mline))
            break;
        // Target 1 is the receiving connection; any other value counts as the publishing one.
        const int pc = r.target == 1 ? 1 : 0;
        // Candidates that come before the description wait in pendingIce until onEngine() drains
        // them.
        if (remoteSet[pc])
            engine->addIce(pc, ice.mid, ice.mline, ice.candidate);
        else
            pendingIce[pc].append(ice);
        break;
    }
    case livekit::Response::Update:
        for (const livekit::Participant &p : r.participants) {
            if (!remote(p))
                continue;
            // State 3 is LiveKit's "disconnected".
            if (p.state == 3)
                remove(p.sid);
            else
                upsert(p);
        }
        // Chosen after the whole list is applied, so one update announces at most one change of
        // host.
        pickHost(true);
        emit changed();
        break;
    case livekit::Response::Published:
        if (r.cid == QLatin1String("audio0"))
            audioSid = r.trackSid;
        else if (r.cid == QLatin1String("video0"))
            cameraSid = r.trackSid;
        else if (r.cid == QLatin1String("screen0"))
            screenSid = r.trackSid;
        // The first offer waits for both sids: after "audio0" alone nothing happens, then "video0"
        // sets `negotiated` and makes the offer. From then on each confirmed "screen0" brings
        // another. A share confirmed earlier only has its sid recorded.
        if (r.cid == QLatin1String("screen0") && negotiated) {
            engine->createOffer(0);
        } else if (!negotiated && !audioSid.isEmpty() && !cameraSid.isEmpty()) {
            negotiated = true;
            engine->createOffer(0);
        }
        break;
    case livekit::Response::Mute:
        // The server can mute the microphone, never unmute it.
        if (r.trackSid == audioSid && !audioSid.isEmpty() && r.muted && !muted)
            setMuted(true);
        break;
    case livekit::Response::Leave:
        finish(mode == Call ? QStringLiteral("Звонок завершён") : QStringLiteral("Трансляция закончилась"));
        break;
    case livekit::Response::Speakers:
        onSpeakers(r.speakers);
        emit changed();
        break;
    case livekit::Response::Unpublished:
    case livekit::Response::Pong:
    case livekit::Response::Other:
        break;
    }
}

// The field count is checked before any field is read, so a short or unknown event does nothing.
// In the description, candidate and track events the first field is the connection number.
void GroupCall::onEngine(const QString &kind, const QStringList &f)
{
    if (!active)
        return;
    CallEngine *engine = CallEngine::get();
    if (kind == QLatin1String("sdp") && f.size() >= 3) {
        // Only an offer from connection 0 and an answer from connection 1 fit the roles; other
        // pairs are not forwarded.
        if (f.at(0) == QLatin1String("0") && f.at(1) == QLatin1String("offer"))
            send(livekit::offer(f.at(2)));
        else if (f.at(0) == QLatin1String("1") && f.at(1) == QLatin1String("answer"))
            send(livekit::answer(f.at(2)));
    } else if (kind == QLatin1String("ice") && f.size() >= 4) {
        bool ok = false;
        const int mline = f.at(2).toInt(&ok);
        send(livekit::trickle(livekit::candidateInit(f.at(3), f.at(1), ok ? mline : 0),
            f.at(0) == QLatin1String("0") ? 0 : 1));
    } else if (kind == QLatin1String("remote") && !f.isEmpty()) {
        const int pc = f.at(0).toInt();
        // The number indexes two-element arrays, so anything else must stop here.
        if (pc != 0 && pc != 1)
            return;
        remoteSet[pc] = true;
        if (pc == 1)
            engine->createAnswer(1);
        // The queue is copied and emptied before use, so no candidate is handed over twice.
        const QList<Ice> queued = pendingIce[pc];
        pendingIce[pc].clear();
        for (const Ice &ice : queued)
            engine->addIce(pc, ice.mid, ice.mline, ice.candidate);
    } else if (kind == QLatin1String("state") && f.size() >= 2) {
        // Losing a media connection only shows a hint. The session itself goes on, and its end
        // comes from the signalling side or the user.
        if (f.at(1) == QLatin1String("connected")) {
            hintText.clear();
            emit changed();
        } else if (f.at(1) == QLatin1String("disconnected")) {
            hint(QStringLiteral("Связь прервалась, восстанавливаем…"));
        } else if (f.at(1) == QLatin1String("failed")) {
            hint(QStringLiteral("Не удалось соединиться"));
        }
    } else if (kind == QLatin1String("track") && f.size() >= 4) {
        // Only received video needs a tile.
        if (f.at(0) == QLatin1String("1") && f.at(1) == QLatin1String("video"))
            onTrack(f.at(2), f.at(3));
    } else if (kind == QLatin1String("trackgone") && f.size() >= 2) {
        onTrackGone(f.at(1));
    } else if (kind == QLatin1String("error") && !f.isEmpty()) {
        hint(f.at(0));
    }
}
