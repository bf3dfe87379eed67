#include "RoutesOpen.h"

#include "TestHub.h"
#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

QString const kUsers = QStringLiteral("users");
QString const kChats = QStringLiteral("chats");
QString const kMembers = QStringLiteral("members");

bool hasMember(QJsonObject const &chat, QString const &userId)
{
    for (QJsonValue const &m : chat.value(kMembers).toArray()) {
        if (routes::memberId(m) == userId)
            return true;
    }
    return false;
}

QJsonObject userByName(TestService &service, QString const &name)
{
    for (QJsonValue const &v : service.data().value(kUsers).toArray()) {
        QJsonObject const u = v.toObject();
        if (!name.isEmpty() && u.value(QStringLiteral("username")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return u;
    }
    return QJsonObject();
}

QJsonObject memberOf(QJsonObject const &user)
{
    QJsonObject m;
    for (char const *key : {"id", "displayName", "username", "avatarUrl"}) {
        QString const k = QLatin1String(key);
        if (user.contains(k))
            m.insert(k, user.value(k));
    }
    return m;
}

} // namespace

void addOpenRoutes(TestService &service)
{
    // Replaces the plain lookup by id so that "@name" finds a user name.
    service.route("GET", QStringLiteral("/api/users/{id}"), [](Call const &c) {
        QString const key = c.args.at(0);
        QJsonObject const u = key.startsWith(QLatin1Char('@')) ? userByName(*c.service, key.mid(1))
                                                               : c.service->user(key);
        return u.isEmpty() ? Response::error(404, QStringLiteral("user not found")) : Response::json(u);
    });

    service.route("POST", QStringLiteral("/api/chats/direct"), [](Call const &c) {
        QString const target = c.request.json().value(QStringLiteral("targetUserId")).toString();
        QJsonObject const other = c.service->user(target);
        if (other.isEmpty())
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        QJsonArray chats = c.service->data().value(kChats).toArray();
        for (QJsonValue const &v : chats) {
            QJsonObject const chat = v.toObject();
            if (chat.value(QStringLiteral("type")).toString() == QLatin1String("Direct")
                && hasMember(chat, c.userId) && hasMember(chat, target)
                && chat.value(kMembers).toArray().size() == (target == c.userId ? 1 : 2))
                return Response::json(chat);
        }
        QJsonArray members{memberOf(c.service->user(c.userId))};
        if (target != c.userId)
            members.append(memberOf(other));
        QJsonObject const chat{
            {QStringLiteral("id"), QStringLiteral("d-%1-%2").arg(c.userId, target)},
            {QStringLiteral("type"), QStringLiteral("Direct")},
            {QStringLiteral("name"), QString()},
            {kMembers, members},
            {QStringLiteral("createdAt"), QStringLiteral("2026-12-01T10:00:00Z")},
        };
        chats.append(chat);
        c.service->data().insert(kChats, chats);
        return Response::json(chat);
    });

    service.route("POST", QStringLiteral("/api/chats/{id}/join"), [](Call const &c) {
        QJsonArray chats = c.service->data().value(kChats).toArray();
        for (qsizetype i = 0; i < chats.size(); ++i) {
            QJsonObject chat = chats.at(i).toObject();
            if (chat.value(QStringLiteral("id")).toString() != c.args.at(0))
                continue;
            if (!chat.value(QStringLiteral("isPublic")).toBool(true))
                return Response::error(403, QStringLiteral("Чат закрыт"));
            if (!hasMember(chat, c.userId)) {
                QJsonArray members = chat.value(kMembers).toArray();
                members.append(memberOf(c.service->user(c.userId)));
                chat.insert(kMembers, members);
                chats.replace(i, chat);
                c.service->data().insert(kChats, chats);
            }
            return Response::empty();
        }
        return Response::error(404, QStringLiteral("Чат не найден"));
    });
}

int pushStoryComment(TestHub &hub, QString const &toUserId, QString const &storyId, QString const &fromUserId,
                     QString const &displayName, QString const &username, QString const &avatarUrl,
                     QString const &text)
{
    QJsonObject const comment{
        {QStringLiteral("id"), QStringLiteral("sc-%1-%2").arg(storyId, fromUserId)},
        {QStringLiteral("storyId"), storyId},
        {QStringLiteral("userId"), fromUserId},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("username"), username},
        {QStringLiteral("avatarUrl"), avatarUrl},
        {QStringLiteral("text"), text},
        {QStringLiteral("createdAt"), QStringLiteral("2026-12-01T10:00:00Z")},
    };
    return hub.push(QStringLiteral("StoryCommentAdded"),
                    QJsonArray{QJsonObject{{QStringLiteral("storyId"), storyId}, {QStringLiteral("comment"), comment}}},
                    toUserId);
}

int pushStoryNotice(TestHub &hub, QString const &toUserId, QString const &authorId, QString const &name,
                    QString const &avatarUrl, QString const &text)
{
    return hub.push(QStringLiteral("StoryNotice"),
                    QJsonArray{QJsonObject{{QStringLiteral("authorId"), authorId},
                                           {QStringLiteral("name"), name},
                                           {QStringLiteral("avatarUrl"), avatarUrl},
                                           {QStringLiteral("text"), text}}},
                    toUserId);
}
