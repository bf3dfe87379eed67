// The music catalogue, answered from the data members that RoutesMusic.cpp
// keeps ("musicTracks", "musicLikes") and one more:
//   "musicComposers": {userId: {"name", "avatarUrl", "about", "links"}}
//
//   GET /api/music/feed?sort=popular|new&take=N  the N most played (popular)
//                                                or newest ("createdAt") tracks
//   GET /api/music/liked                         the caller's liked tracks, in
//                                                the order they were liked
//   GET /api/music/search?q=TEXT                 tracks whose title, composer
//                                                name or genre holds TEXT
//                                                (case-insensitive)
//   GET /api/music/composers/{id}                the page: the composer's
//                                                record, "tracks", "plays" and
//                                                "songs" (most played first)
// A hidden track ("hidden": true) is answered to its composer only. Every
// track answered carries "liked" for the caller; a composer without a
// "musicComposers" record is named by their user's "displayName". A composer that is
// neither in "musicComposers" nor the composer of a track gets 404. Any of
// them can be delayed or held with the service's faults.

#include "RoutesMusicFeed.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

// Every track, each with the caller's "liked".
QList<QJsonObject> tracksFor(const Call &c)
{
    const QJsonObject tracks = member(c, "musicTracks");
    const QJsonArray mine = member(c, "musicLikes").value(c.userId).toArray();
    QList<QJsonObject> out;
    for (auto it = tracks.begin(); it != tracks.end(); ++it) {
        QJsonObject t = it.value().toObject();
        // A track hidden by moderation is seen by its composer only.
        if (t.value(QStringLiteral("hidden")).toBool() && t.value(QStringLiteral("composerId")).toString() != c.userId)
            continue;
        if (!t.contains(QStringLiteral("id")))
            t.insert(QStringLiteral("id"), it.key());
        t.insert(QStringLiteral("liked"), mine.contains(QJsonValue(t.value(QStringLiteral("id")).toString())));
        out.append(t);
    }
    return out;
}

double playsOf(const QJsonObject &t) { return t.value(QStringLiteral("plays")).toDouble(); }

void mostPlayedFirst(QList<QJsonObject> &list)
{
    std::stable_sort(list.begin(), list.end(),
        [](const QJsonObject &a, const QJsonObject &b) { return playsOf(a) > playsOf(b); });
}

QJsonArray array(const QList<QJsonObject> &list)
{
    QJsonArray out;
    for (const QJsonObject &o : list)
        out.append(o);
    return out;
}

} // namespace

void addMusicFeedRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/music/feed"), [](const Call &c) {
        QList<QJsonObject> list = tracksFor(c);
        if (c.request.queryValue(QStringLiteral("sort")) == QLatin1String("new")) {
            std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return a.value(QStringLiteral("createdAt")).toString() > b.value(QStringLiteral("createdAt")).toString();
            });
        } else {
            mostPlayedFirst(list);
        }
        bool ok = false;
        const int take = c.request.queryValue(QStringLiteral("take")).toInt(&ok);
        if (ok && take >= 0 && take < list.size())
            list = list.mid(0, take);
        return Response::json(array(list));
    });

    service.route("GET", QStringLiteral("/api/music/liked"), [](const Call &c) {
        const QJsonArray mine = member(c, "musicLikes").value(c.userId).toArray();
        const QList<QJsonObject> all = tracksFor(c);
        QJsonArray out;
        for (const QJsonValue &id : mine) {
            for (const QJsonObject &t : all) {
                if (t.value(QStringLiteral("id")).toString() == id.toString())
                    out.append(t);
            }
        }
        return Response::json(out);
    });

    service.route("GET", QStringLiteral("/api/music/search"), [](const Call &c) {
        const QString q = c.request.queryValue(QStringLiteral("q")).trimmed();
        QList<QJsonObject> found;
        for (const QJsonObject &t : tracksFor(c)) {
            for (const char *key : {"title", "composerName", "genre"}) {
                if (!q.isEmpty() && t.value(QLatin1String(key)).toString().contains(q, Qt::CaseInsensitive)) {
                    found.append(t);
                    break;
                }
            }
        }
        mostPlayedFirst(found);
        return Response::json(array(found));
    });

    service.route("GET", QStringLiteral("/api/music/composers/{id}"), [](const Call &c) {
        const QString id = c.args.value(0);
        const QJsonObject composers = member(c, "musicComposers");
        QList<QJsonObject> songs;
        double plays = 0;
        for (const QJsonObject &t : tracksFor(c)) {
            if (t.value(QStringLiteral("composerId")).toString() == id) {
                songs.append(t);
                plays += playsOf(t);
            }
        }
        if (!composers.contains(id) && songs.isEmpty())
            return Response::error(404, QStringLiteral("no such composer"));
        mostPlayedFirst(songs);
        QJsonObject page = composers.value(id).toObject();
        // A composer without a page record goes by their display name.
        if (!page.contains(QStringLiteral("name")))
            page.insert(QStringLiteral("name"), c.service->user(id).value(QStringLiteral("displayName")));
        page.insert(QStringLiteral("id"), id);
        page.insert(QStringLiteral("tracks"), int(songs.size()));
        page.insert(QStringLiteral("plays"), plays);
        page.insert(QStringLiteral("songs"), array(songs));
        return Response::json(page);
    });
}
