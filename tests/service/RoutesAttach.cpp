// Routes of the attachment sheets, answered from and recorded in the data:
//   POST /api/chats/polls   creates a poll in a chat the caller is in: stores
//                           the body under "polls" with a new id and answers
//                           {"id": ...}; 400 without a question or with
//                           fewer than two options, 404 for an unknown chat.
// A test makes it fail with fail("POST", "/api/chats/polls", status, body).

#include "RoutesAttach.h"
#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

using Call = TestService::Call;
using Response = TestService::Response;

void addAttachRoutes(TestService &service)
{
    service.route("POST", QStringLiteral("/api/chats/polls"), [](const Call &c) {
        const QJsonObject body = c.request.json();
        const QJsonObject chat = c.service->chat(body.value(QStringLiteral("chatId")).toString());
        if (chat.isEmpty() || !routes::isMember(chat, c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        if (body.value(QStringLiteral("question")).toString().trimmed().isEmpty()
            || body.value(QStringLiteral("options")).toArray().size() < 2)
            return Response::error(400, QStringLiteral("question and two options needed"));
        QJsonObject polls = routes::member(c, "polls");
        const QString id = QStringLiteral("poll-%1").arg(polls.size() + 1);
        QJsonObject poll = body;
        poll.insert(QStringLiteral("id"), id);
        poll.insert(QStringLiteral("creatorId"), c.userId);
        polls.insert(id, poll);
        c.service->data().insert(QStringLiteral("polls"), polls);
        return Response::json(QJsonObject{{QStringLiteral("id"), id}});
    });
}
