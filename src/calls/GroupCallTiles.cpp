// Participants and tiles: the server's participant records become the tiles
// the window draws, each bound to the received camera or screen share, with
// video asked for at the size it is drawn; the speaking flags; the host.

#include "calls/GroupCall.h"

#include <limits>

#include "core/Store.h"
#include "model/Models.h"

namespace {

// Must equal the constant of the same name in GroupCall.cpp: both are keys into the same tileMap.
const QString kMe = QStringLiteral("me");
constexpr int kScreenShare = 3;

// The last of the participant's tracks with that sid, or null.
const livekit::Track *trackOf(const livekit::Participant &p, const QString &sid)
{
    // The result points into the participant's own list and is valid only while that list is
    // unchanged.
    const livekit::Track *found = nullptr;
    for (const livekit::Track &t : p.tracks) {
        if (t.sid == sid)
            found = &t;
    }
    return found;
}

} // namespace

// Callers apply this before upsert() and remove(), which do not check the sid themselves. It
// relies on selfSid being set by onJoin().
bool GroupCall::remote(const livekit::Participant &p) const
{
    // A sid of "me" would take the own tile's place; an empty one names nobody.
    return !p.sid.isEmpty() && p.sid != selfSid && p.sid != kMe;
}

// Safe to repeat for the same sid: the fields are refreshed, while `order` grows only for a new
// tile, so a participant keeps their place.
void GroupCall::upsert(const livekit::Participant &p)
{
    // Stored even for viewers without a tile, so that onTrack() can later look up a track's
    // source.
    participants.insert(p.sid, p);
    if (mode != Call && p.tracks.isEmpty()) {
        // Viewers of a broadcast have no tile.
        if (tileMap.remove(p.sid) > 0)
            order.removeAll(p.sid);
        return;
    }
    auto it = tileMap.find(p.sid);
    if (it == tileMap.end()) {
        Tile t;
        t.id = p.sid;
        it = tileMap.insert(p.sid, t);
        order.append(p.sid);
    }
    Tile &t = *it;
    t.userId = p.identity;
    t.joinedAt = p.joinedAt;
    // A name the user saved for that user id wins over the server's.
    const QString saved = Store::get()->shownName(p.identity, QString());
    // Falls back from the saved name to the server's, then to the bare user id, so the label is
    // empty only if all three are.
    t.name = !saved.isEmpty() ? saved : !p.name.isEmpty() ? p.name : p.identity;
    // If the chat is not known the avatar stays as it was; if the chat is known but the member is
    // not, it is cleared.
    if (const Chat *chat = Store::get()->chat(chatId)) {
        const auto member = chat->members.constFind(p.identity);
        t.avatar = member != chat->members.constEnd() ? member->avatarUrl : QString();
    }
    // Muted until an unmuted audio track proves otherwise, so someone without a microphone track
    // shows as muted.
    t.muted = true;
    for (const livekit::Track &track : p.tracks) {
        if (track.type == 0 && !track.muted)
            t.muted = false;
    }
    // A share whose track has left the record is forgotten, which lets attach() fall back to the
    // camera.
    const auto share = screens.constFind(p.sid);
    if (share != screens.constEnd() && !trackOf(p, share->second))
        screens.erase(share);
    attach(p.sid);
}

// Emits nothing and does not pick a new host; the caller does both after the whole update. The
// entry in `sizes` stays, as tileSizes() replaces that map as a whole.
void GroupCall::remove(const QString &sid)
{
    participants.remove(sid);
    videos.remove(sid);
    screens.remove(sid);
    tileMap.remove(sid);
    asked.remove(sid);
    order.removeAll(sid);
}

// Splits "sid|track": "PA_1|TR_2" gives participant PA_1 and track TR_2, while "PA_1" alone leaves
// the track sid empty. The pair is kept even if no tile exists yet, and upsert() attaches it
// later.
void GroupCall::onTrack(const QString &ids, const QString &tag)
{
    const qsizetype bar = ids.indexOf(QLatin1Char('|'));
    const QString sid = bar < 0 ? ids : ids.left(bar);
    const QString trackSid = bar < 0 ? QString() : ids.mid(bar + 1);
    if (sid.isEmpty() || sid == kMe)
        return;
    // A track not found in the participant's record counts as a camera.
    int source = 0;
    const auto p = participants.constFind(sid);
    if (p != participants.constEnd()) {
        if (const livekit::Track *t = trackOf(*p, trackSid))
            source = t->source;
    }
    (source == kScreenShare ? screens : videos).insert(sid, {tag, trackSid});
    attach(sid);
}

void GroupCall::onTrackGone(const QString &tag)
{
    for (auto *map : {&screens, &videos}) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            if (it->first == tag) {
                const QString sid = it.key();
                // Erasing invalidates the iterator, hence the break below. It must come before
                // attach(), which would otherwise bind the lost video again.
                map->erase(it);
                attach(sid);
                break;
            }
        }
    }
}

// Binds the tile to the screen share if there is one, else to the camera, else to nothing.
void GroupCall::attach(const QString &sid)
{
    auto it = tileMap.find(sid);
    if (it == tileMap.end())
        return;
    Tile &t = *it;
    const QPair<QString, QString> bound = screens.contains(sid) ? screens.value(sid) : videos.value(sid);
    t.screen = screens.contains(sid);
    t.videoTag = bound.first;
    t.trackSid = bound.second;
    bool shown = false;
    const auto p = participants.constFind(sid);
    if (p != participants.constEnd()) {
        // A muted camera is hidden, but a muted share stays visible.
        if (const livekit::Track *track = trackOf(*p, bound.second))
            shown = !track->muted || track->source == kScreenShare;
    }
    t.video = shown && !t.videoTag.isEmpty();
    // The track may be new while the size is the same; without forgetting the old request
    // askQuality() would send nothing for it.
    asked.remove(sid);
    askQuality(sid);
    emit changed();
}

void GroupCall::askQuality(const QString &id)
{
    const auto t = tileMap.constFind(id);
    if (t == tileMap.constEnd() || t->trackSid.isEmpty() || !sizes.contains(id))
        return;
    const QSize s = sizes.value(id);
    // A size is requested once until it changes. The (-1, -1) default stands for "not asked yet",
    // so even an empty size is sent the first time.
    if (s == asked.value(id, QSize(-1, -1)))
        return;
    asked.insert(id, s);
    send(livekit::trackSettings({t->trackSid}, 2, s.width(), s.height(), false));
}

// Called after each layout, yet sends only for tiles whose size changed, since askQuality()
// remembers the last request.
void GroupCall::tileSizes(const QHash<QString, QSize> &map)
{
    sizes = map;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        askQuality(it.key());
}

// Returns copies in order of arrival, with the own tile first if there is one.
QList<GroupCall::Tile> GroupCall::tiles() const
{
    QList<Tile> list;
    list.reserve(order.size());
    for (const QString &id : order) {
        const auto t = tileMap.constFind(id);
        if (t != tileMap.constEnd())
            list.append(*t);
    }
    return list;
}

// The earliest known join time wins. In a call joined at 100 with others at 90, 80 and 0, the one
// at 80 is host: zero means unknown and is skipped. An equal time does not displace the user, and
// participants without a tile do not count.
void GroupCall::pickHost(bool announce)
{
    QString candidate = mode == LiveWatch ? QString() : kMe;
    qint64 best = joinedAt > 0 ? joinedAt : std::numeric_limits<qint64>::max();
    for (auto it = participants.constBegin(); it != participants.constEnd(); ++it) {
        const qint64 at = it->joinedAt;
        if (at > 0 && at < best && tileMap.contains(it.key())) {
            candidate = it.key();
            best = at;
        }
    }
    if (candidate == host)
        return;
    const QString before = host;
    host = candidate;
    for (Tile &t : tileMap)
        t.host = t.id == host;
    // Announced only in a call and only when a previous host is replaced.
    if (announce && !before.isEmpty() && mode == Call) {
        const QString who = host == kMe ? QStringLiteral("вы") : tileMap.value(host).name;
        hint(QStringLiteral("Ведущий звонка теперь — %1").arg(who));
    }
}

// Updates just the listed participants and leaves the other flags alone. The user's own sid is
// mapped to "me", the key of the own tile.
void GroupCall::onSpeakers(const QList<QPair<QString, bool>> &speakers)
{
    for (const auto &s : speakers) {
        const QString id = s.first == selfSid ? kMe : s.first;
        auto it = tileMap.find(id);
        if (it != tileMap.end())
            it->speaking = s.second;
    }
}
