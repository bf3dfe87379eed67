/*
 * Handlers read the JSON arrays "users" and "chats" from the service's data, and what they read is
 * a copy: a changed "chats" array takes effect only once it is inserted back. Opening a direct
 * chat looks for a fitting one before it makes another, and joining adds a member entry of the
 * same shape as those made there. The two push functions leave the stored data alone; they build
 * an event from their arguments and hand it to the hub for one user.
 */
#include "RoutesOpen.h"

#include "RouteHelpers.h"
#include "TestHub.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

const QString kUsers = QStringLiteral("users");
const QString kChats = QStringLiteral("chats");
const QString kMembers = QStringLiteral("members");

bool hasMember(const QJsonObject &chat, const QString &userId)
{
    for (const QJsonValue &m : chat.value(kMembers).toArray()) {
        if (routes::memberId(m) == userId)
            return true;
    }
    return false;
}

// An empty name matches nobody, so a bare "@" ends in the 404 of an unknown user instead of
// finding a user stored without a "username".
QJsonObject userByName(TestService &service, const QString &name)
{
    for (const QJsonValue &v : service.data().value(kUsers).toArray()) {
        const QJsonObject u = v.toObject();
        if (!name.isEmpty() && u.value(QStringLiteral("username")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return u;
    }
    return QJsonObject();
}

QJsonObject memberOf(const QJsonObject &user)
{
    QJsonObject m;
    // Only keys the user has are copied, so a missing avatar stays missing in the member entry and
    // does not become null.
    for (const char *key : {"id", "displayName", "username", "avatarUrl"}) {
        const QString k = QLatin1String(key);
        if (user.contains(k))
            m.insert(k, user.value(k));
    }
    return m;
}

} // namespace

void addOpenRoutes(TestService &service)
{
    // Replaces the plain lookup by id so that "@name" finds a user name.
    service.route("GET", QStringLiteral("/api/users/{id}"), [](const Call &c) {
        QString const key = c.args.at(0);
        // The "@" is cut off before the search: "@Anna" looks for "Anna" and finds "anna", while
        // "u1" is looked up as an id.
        QJsonObject const u
            = key.startsWith(QLatin1Char('@')) ? userByName(*c.service, key.mid(1)) : c.service->user(key);
        return u.isEmpty() ? Response::error(404, QStringLiteral("user not found")) : Response::json(u);
    });

    service.route("POST", QStringLiteral("/api/chats/direct"), [](const Call &c) {
        QString const target = c.request.json().value(QStringLiteral("targetUserId")).toString();
        QJsonObject const other = c.service->user(target);
        if (other.isEmpty())
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        QJsonArray chats = c.service->data().value(kChats).toArray();
        // The member count tells a chat with oneself from the others. When the target is the
        // caller, both hasMember() checks ask the same thing and hold for every direct chat the
        // caller is in; only the size of 1 singles out the right one.
        for (QJsonValue const &v : chats) {
            QJsonObject const chat = v.toObject();
            if (chat.value(QStringLiteral("type")).toString() == QLatin1String("Direct") && hasMember(chat, c.userId)
                && hasMember(chat, target) && chat.value(kMembers).toArray().size() == (target == c.userId ? 1 : 2))
                return Response::json(chat);
        }
        // A chat with oneself gets a single entry, which is the size the search above expects, so
        // the next request finds this chat again.
        QJsonArray members{memberOf(c.service->user(c.userId))};
        if (target != c.userId)
            members.append(memberOf(other));
        // Caller "u1" opening "u2" makes "d-u1-u2". When "u2" opens "u1" later, the search by
        // members returns that same chat, so the id keeps the order of the first request.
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

    service.route("POST", QStringLiteral("/api/chats/{id}/join"), [](const Call &c) {
        QJsonArray chats = c.service->data().value(kChats).toArray();
        for (qsizetype i = 0; i < chats.size(); ++i) {
            QJsonObject chat = chats.at(i).toObject();
            if (chat.value(QStringLiteral("id")).toString() != c.args.at(0))
                continue;
            // A chat without "isPublic" counts as public; only a stored false is refused.
            if (!chat.value(QStringLiteral("isPublic")).toBool(true))
                return Response::error(403, QStringLiteral("Чат закрыт"));
            // Joining twice adds no second entry and gets the same empty answer. The new list has
            // to go back through every level, members into chat, chat into chats, chats into the
            // data, as each is a copy.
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

// Id and time are not generated, so equal arguments give an equal payload: story "s1" and author
// "u2" give "sc-s1-u2". The event carries one object, with "storyId" both beside the comment and
// inside it.
int pushStoryComment(TestHub &hub, const QString &toUserId, const QString &storyId, const QString &fromUserId,
    const QString &displayName, const QString &username, const QString &avatarUrl, const QString &text)
{
    const QJsonObject comment{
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
        QJsonArray{QJsonObject{{QStringLiteral("storyId"), storyId}, {QStringLiteral("comment"), comment}}}, toUserId);
}

// Unlike the comment event, the fields lie flat in the one object, and no story id is sent.
int pushStoryNotice(TestHub &hub, const QString &toUserId, const QString &authorId, const QString &name,
    const QString &avatarUrl, const QString &text)
{
    return hub.push(QStringLiteral("StoryNotice"),
        QJsonArray{QJsonObject{{QStringLiteral("authorId"), authorId}, {QStringLiteral("name"), name},
            {QStringLiteral("avatarUrl"), avatarUrl}, {QStringLiteral("text"), text}}},
        toUserId);
}
