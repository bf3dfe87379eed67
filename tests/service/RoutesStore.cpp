// Routes the store's loaders need beyond the default ones: forum topics and
// the comment threads under channel posts.
//
// Data: "topics": {groupId: [topic, ...]} and
// "comments": {"<chatId>:<postId>": [comment, ...]}, both served in the
// order held (the client orders them itself); a topic with the caller's
// unread count (Ledger.h). A post without a thread has no comments yet;
// only a post that is not there is 404.

#include "Ledger.h"
#include "RouteHelpers.h"
#include "TestService.h"

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::isMember;

} // namespace

void TestService::addStoreRoutes()
{
    route("GET", QStringLiteral("/api/chats/{id}/topics"), [](const Call &c) {
        QJsonObject const group = c.service->chat(c.args.at(0));
        if (group.isEmpty() || !isMember(group, c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        QJsonArray out;
        for (QJsonValue const &t :
            c.service->data().value(QStringLiteral("topics")).toObject().value(c.args.at(0)).toArray())
            out.append(ledger::view(*c.service, t.toObject(), c.userId));
        return Response::json(out);
    });
    route("GET", QStringLiteral("/api/chats/{id}/messages/{messageId}/comments"), [](const Call &c) {
        QJsonObject const channel = c.service->chat(c.args.at(0));
        if (channel.isEmpty() || !isMember(channel, c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        QJsonObject const threads = c.service->data().value(QStringLiteral("comments")).toObject();
        QString const key = c.args.at(0) + QLatin1Char(':') + c.args.at(1);
        if (!threads.contains(key)) {
            for (QJsonValue const &v : c.service->data().value(QStringLiteral("messages")).toArray()) {
                if (v.toObject().value(QStringLiteral("chatId")).toString() == c.args.at(0)
                    && v.toObject().value(QStringLiteral("id")).toString() == c.args.at(1))
                    return Response::json(QJsonArray());
            }
            return Response::error(404, QStringLiteral("message not found"));
        }
        return Response::json(threads.value(key).toArray());
    });
}
