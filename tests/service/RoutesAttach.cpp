// Routes of the attachment sheets, answered from and recorded in the data:
//   POST /api/chats/polls   creates a poll in a chat the caller is in: stores
//                           the body under "polls" with a new id, its options
//                           as the service describes them (index, text, no
//                           votes yet), posts the message "![poll](id)" from
//                           the caller, announces it as "ReceiveMessage" and
//                           answers {"id": ...}; 400 without a question or
//                           with fewer than two options, 404 for an unknown
//                           chat.
// A test makes it fail with fail("POST", "/api/chats/polls", status, body).

#include "RoutesAttach.h"
#include "Ledger.h"
#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

using Call = TestService::Call;
using Response = TestService::Response;

void addAttachRoutes(TestService &service)
{
    service.route("POST", QStringLiteral("/api/chats/polls"), [](const Call &c) {
        const QJsonObject body = c.request.json();
        const QString chatId = body.value(QStringLiteral("chatId")).toString();
        if (!ledger::visible(*c.service, chatId, c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        if (body.value(QStringLiteral("question")).toString().trimmed().isEmpty()
            || body.value(QStringLiteral("options")).toArray().size() < 2)
            return Response::error(400, QStringLiteral("question and two options needed"));
        QJsonObject polls = routes::member(c, "polls");
        QString id = QStringLiteral("poll-%1").arg(polls.size() + 1);
        while (polls.contains(id))
            id += QLatin1Char('x');
        QJsonObject poll = body;
        poll.insert(QStringLiteral("id"), id);
        poll.insert(QStringLiteral("creatorId"), c.userId);
        poll.insert(QStringLiteral("createdBy"), c.userId);
        QJsonArray options;
        for (const QJsonValue &text : body.value(QStringLiteral("options")).toArray())
            options.append(QJsonObject{{QStringLiteral("index"), int(options.size())}, {QStringLiteral("text"), text},
                {QStringLiteral("votes"), 0}, {QStringLiteral("percentage"), 0}});
        poll.insert(QStringLiteral("options"), options);
        poll.insert(QStringLiteral("totalVotes"), 0);
        poll.insert(QStringLiteral("myVotes"), QJsonArray());
        poll.insert(QStringLiteral("isClosed"), false);
        if (!poll.contains(QStringLiteral("correctOption")))
            poll.insert(QStringLiteral("correctOption"), -1);
        polls.insert(id, poll);
        c.service->data().insert(QStringLiteral("polls"), polls);
        const QJsonObject msg = ledger::post(*c.service,
            QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {QStringLiteral("chatId"), chatId}, {QStringLiteral("senderId"), c.userId},
                {QStringLiteral("senderUsername"), c.service->user(c.userId).value(QStringLiteral("username"))},
                {QStringLiteral("content"), QStringLiteral("![poll](%1)").arg(id)},
                {QStringLiteral("sentAt"), ledger::stamp()}});
        ledger::announce(*c.service, chatId, QStringLiteral("ReceiveMessage"), {msg});
        return Response::json(QJsonObject{{QStringLiteral("id"), id}});
    });
}
