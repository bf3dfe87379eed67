// The music routes, answered from the data members:
//   "musicMe":     {userId: music account object}; a user without one is a
//                  plain listener ({"isComposer": false})
//   "musicTracks": {trackId: track object with "likes" and "plays"}
//   "musicLikes":  {userId: [trackId, ...]}: the tracks each user likes
//
//   GET    /api/music/me               the caller's music account
//   POST   /api/music/tracks/{id}/like likes the track: {"liked", "likes"}
//   DELETE /api/music/tracks/{id}/like takes the like back: the same
//   POST   /api/music/tracks/{id}/play counts one play
// A track id that is not in "musicTracks" gets 404. The audio itself is a
// file put with putFile under "/media/...".

#include "RoutesMusic.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

const QString kTracks = QStringLiteral("musicTracks");
const QString kLikes = QStringLiteral("musicLikes");

// Sets or clears the caller's like and answers the state after it.
Response setLike(const Call &c, bool on)
{
    const QString id = c.args.value(0);
    QJsonObject tracks = member(c, "musicTracks");
    if (!tracks.contains(id))
        return Response::error(404, QStringLiteral("no such track"));
    QJsonObject likes = member(c, "musicLikes");
    QJsonArray mine = likes.value(c.userId).toArray();
    const bool had = mine.contains(id);
    QJsonObject track = tracks.value(id).toObject();
    int count = track.value(QStringLiteral("likes")).toInt();
    if (on && !had) {
        mine.append(id);
        ++count;
    } else if (!on && had) {
        for (qsizetype i = mine.size() - 1; i >= 0; --i) {
            if (mine.at(i).toString() == id)
                mine.removeAt(i);
        }
        count = qMax(0, count - 1);
    }
    track.insert(QStringLiteral("likes"), count);
    tracks.insert(id, track);
    likes.insert(c.userId, mine);
    c.service->data().insert(kTracks, tracks);
    c.service->data().insert(kLikes, likes);
    return Response::json(QJsonObject{{QStringLiteral("liked"), on}, {QStringLiteral("likes"), count}});
}

} // namespace

void addMusicRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/music/me"), [](const Call &c) {
        const QJsonValue me = member(c, "musicMe").value(c.userId);
        return Response::json(me.isObject() ? me : QJsonObject{{QStringLiteral("isComposer"), false}});
    });

    service.route(
        "POST", QStringLiteral("/api/music/tracks/{id}/like"), [](const Call &c) { return setLike(c, true); });
    service.route(
        "DELETE", QStringLiteral("/api/music/tracks/{id}/like"), [](const Call &c) { return setLike(c, false); });

    service.route("POST", QStringLiteral("/api/music/tracks/{id}/play"), [](const Call &c) {
        const QString id = c.args.value(0);
        QJsonObject tracks = member(c, "musicTracks");
        if (!tracks.contains(id))
            return Response::error(404, QStringLiteral("no such track"));
        QJsonObject track = tracks.value(id).toObject();
        track.insert(QStringLiteral("plays"), track.value(QStringLiteral("plays")).toDouble() + 1);
        tracks.insert(id, track);
        c.service->data().insert(kTracks, tracks);
        return Response::empty();
    });
}
