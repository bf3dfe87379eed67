// Routes the application shell asks for when the main page opens, and the
// pictures of the demo, answered from the data members:
//   "storyPush": {userId: {"on", "comments"}}: the story push settings
//                (a user without an entry gets both on; PUT replaces it)
//   "stories":   {userId: [story user, ...]}: the stories feed
//   "media":     {path: {"type", "base64"}}: files under "/demo/" served
//                without a token

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

} // namespace

void addShellRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/stories/push"), [](const Call &c) {
        QJsonObject const all = member(c, "storyPush");
        if (!all.contains(c.userId))
            return Response::json(QJsonObject{{QStringLiteral("on"), true}, {QStringLiteral("comments"), true}});
        return Response::json(all.value(c.userId));
    });
    service.route("PUT", QStringLiteral("/api/stories/push"), [](const Call &c) {
        QJsonObject all = member(c, "storyPush");
        all.insert(c.userId, c.request.json());
        c.service->data().insert(QStringLiteral("storyPush"), all);
        return Response::empty();
    });
    service.route("GET", QStringLiteral("/api/stories"),
        [](const Call &c) { return Response::json(member(c, "stories").value(c.userId).toArray()); });
    service.route(
        "GET", QStringLiteral("/demo/**"),
        [](const Call &c) {
        QJsonObject const file = member(c, "media").value(QStringLiteral("/demo/") + c.args.value(0)).toObject();
        if (file.isEmpty())
            return Response::error(404, QStringLiteral("not found"));
        Response r;
        r.contentType = file.value(QStringLiteral("type")).toString().toLatin1();
        r.body = QByteArray::fromBase64(file.value(QStringLiteral("base64")).toString().toLatin1());
        return r;
        },
        TestService::Auth::None);
}
