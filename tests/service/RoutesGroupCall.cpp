// Group calls and live broadcasts: the routes that hand out a media server
// and keep who is inside, and the status routes the call bar polls.
//
//   POST /api/media/call/{chat}/join    the caller joins the chat's call
//   POST /api/media/live/{chat}/start   the caller starts a broadcast and hosts it
//   POST /api/media/live/{chat}/watch   the caller watches it; 404 when none runs
//        each answers {url, token, videoHeight, screenFps} from the data
//        member "mediaServer" (the keys present there, as stored, so a test
//        can serve any form); 503 without one
//   POST /api/media/call/{chat}/left    the caller left the call ({})
//   GET  /api/media/call/{chat}/status  {active, count}: the users inside
//   GET  /api/media/live/{chat}/status  {active, count}: the host and viewers
//
// The users inside live in the data members "groupCalls" and "liveStreams"
// ({chat: [user ids]}, a broadcast's host first), so a fixture can seed a
// running call.

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

Response mediaServer(const Call &c)
{
    const QJsonValue server = c.service->data().value(QStringLiteral("mediaServer"));
    if (!server.isObject())
        return Response::error(503, QStringLiteral("Сервер звонков недоступен"));
    return Response::json(server);
}

QJsonArray inside(const Call &c, const char *table)
{
    return routes::member(c, table).value(c.args.at(0)).toArray();
}

void store(const Call &c, const char *table, const QJsonArray &users)
{
    QJsonObject all = routes::member(c, table);
    if (users.isEmpty())
        all.remove(c.args.at(0));
    else
        all.insert(c.args.at(0), users);
    c.service->data().insert(QLatin1String(table), all);
}

QJsonArray without(QJsonArray users, const QString &userId)
{
    for (qsizetype i = users.size() - 1; i >= 0; --i) {
        if (users.at(i).toString() == userId)
            users.removeAt(i);
    }
    return users;
}

Response status(const Call &c, const char *table)
{
    const qsizetype n = inside(c, table).size();
    return Response::json(QJsonObject{{QStringLiteral("active"), n > 0}, {QStringLiteral("count"), int(n)}});
}

} // namespace

void addGroupCallRoutes(TestService &service)
{
    service.route("POST", QStringLiteral("/api/media/call/{chat}/join"), [](const Call &c) {
        QJsonArray users = without(inside(c, "groupCalls"), c.userId);
        users.append(c.userId);
        store(c, "groupCalls", users);
        return mediaServer(c);
    });
    service.route("POST", QStringLiteral("/api/media/call/{chat}/left"), [](const Call &c) {
        store(c, "groupCalls", without(inside(c, "groupCalls"), c.userId));
        return Response::json(QJsonObject());
    });
    service.route("POST", QStringLiteral("/api/media/live/{chat}/start"), [](const Call &c) {
        store(c, "liveStreams", QJsonArray{c.userId});
        return mediaServer(c);
    });
    service.route("POST", QStringLiteral("/api/media/live/{chat}/watch"), [](const Call &c) {
        QJsonArray users = inside(c, "liveStreams");
        if (users.isEmpty())
            return Response::error(404, QStringLiteral("Трансляция не идёт"));
        users = without(users, c.userId);
        users.append(c.userId);
        store(c, "liveStreams", users);
        return mediaServer(c);
    });
    service.route("GET", QStringLiteral("/api/media/call/{chat}/status"),
        [](const Call &c) { return status(c, "groupCalls"); });
    service.route("GET", QStringLiteral("/api/media/live/{chat}/status"),
        [](const Call &c) { return status(c, "liveStreams"); });
}
