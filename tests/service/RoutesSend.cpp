// Scheduled sends, which do not go through the hub's "SendMessage":
//   POST /api/scheduled        {chatId, content, silent, sendAt | whenOnlineUserId}
//                              kept per chat in the data member "scheduled"
//                              ({chatId: [{id, content, silent, sendAt?,
//                              whenOnlineUserId?, senderId}]}), answered with
//                              the entry; a chat the user is not in is 404, a
//                              body without exactly one of sendAt (UTC,
//                              "YYYY-MM-DDTHH:MM:SSZ") and whenOnlineUserId,
//                              or without content, is 400
//   GET  /api/scheduled?chatId=ID   that chat's list, in the order kept
//   DELETE /api/scheduled/{id} cancels the caller's own entry; 404 for
//                              an id the caller did not schedule

#include "RoutesSend.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The chat the body names, when the caller is one of its members.
QJsonObject memberChat(const Call &c, const QString &chatId)
{
    const QJsonObject chat = c.service->chat(chatId);
    return !chat.isEmpty() && routes::isMember(chat, c.userId) ? chat : QJsonObject();
}

Response schedule(const Call &c)
{
    const QJsonObject in = c.request.json();
    const QString chatId = in.value(QStringLiteral("chatId")).toString();
    if (memberChat(c, chatId).isEmpty())
        return Response::error(404, QStringLiteral("Чат не найден"));
    const QString content = in.value(QStringLiteral("content")).toString();
    if (content.trimmed().isEmpty())
        return Response::error(400, QStringLiteral("Пустое сообщение"));
    const bool at = in.contains(QStringLiteral("sendAt"));
    const bool online = in.contains(QStringLiteral("whenOnlineUserId"));
    if (at == online)
        return Response::error(400, QStringLiteral("Нужно время отправки или получатель"));
    static const QRegularExpression utc(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    QJsonObject entry{
        {QStringLiteral("id"), newId()},
        {QStringLiteral("content"), content},
        {QStringLiteral("silent"), in.value(QStringLiteral("silent")).toBool()},
        {QStringLiteral("senderId"), c.userId},
    };
    if (at) {
        const QString sendAt = in.value(QStringLiteral("sendAt")).toString();
        if (!utc.match(sendAt).hasMatch())
            return Response::error(400, QStringLiteral("Неверное время отправки"));
        entry.insert(QStringLiteral("sendAt"), sendAt);
    } else {
        const QString peer = in.value(QStringLiteral("whenOnlineUserId")).toString();
        if (peer.isEmpty() || c.service->user(peer).isEmpty())
            return Response::error(400, QStringLiteral("Получатель не найден"));
        entry.insert(QStringLiteral("whenOnlineUserId"), peer);
    }
    QJsonObject all = routes::member(c, "scheduled");
    QJsonArray list = all.value(chatId).toArray();
    list.append(entry);
    all.insert(chatId, list);
    c.service->data().insert(QStringLiteral("scheduled"), all);
    return Response::json(entry);
}

} // namespace

void addScheduledRoutes(TestService &service)
{
    service.route("POST", QStringLiteral("/api/scheduled"), schedule);
    service.route("GET", QStringLiteral("/api/scheduled"), [](const Call &c) {
        const QString chatId = c.request.queryValue(QStringLiteral("chatId"));
        if (memberChat(c, chatId).isEmpty())
            return Response::error(404, QStringLiteral("Чат не найден"));
        return Response::json(routes::member(c, "scheduled").value(chatId).toArray());
    });
    service.route("DELETE", QStringLiteral("/api/scheduled/{id}"), [](const Call &c) {
        QJsonObject all = routes::member(c, "scheduled");
        for (auto chat = all.begin(); chat != all.end(); ++chat) {
            QJsonArray list = chat.value().toArray();
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QJsonObject entry = list.at(i).toObject();
                if (entry.value(QStringLiteral("id")).toString() != c.args.at(0)
                    || entry.value(QStringLiteral("senderId")).toString() != c.userId)
                    continue;
                list.removeAt(i);
                chat.value() = list;
                c.service->data().insert(QStringLiteral("scheduled"), all);
                return Response::json(QJsonObject());
            }
        }
        return Response::error(404, QStringLiteral("Сообщение не найдено"));
    });
}
