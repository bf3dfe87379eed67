// A person's gifts ("userGifts": {userId: [entry, ...]}), story notifications
// muted per viewer ("storyMute": {viewerId: [userId, ...]}), a chat's invite
// link for owners and administrators with the right to invite (bit 16), and
// reports, kept in "reports" in arrival order.

#include "RouteHelpers.h"
#include "RoutesProfile.h"
#include "TestService.h"

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;
using routes::memberId;

constexpr int kInviteRight = 16;

// Whether the caller may see and share the chat's invite link: its owner,
// or an administrator holding the right, by the caller's member entry or
// else by the chat's own "myRole" fields.
bool mayInvite(const QJsonObject &chat, const QString &userId)
{
    QString role = chat.value(QStringLiteral("myRole")).toString();
    int rights = chat.value(QStringLiteral("myAdminPermissions")).toInt();
    for (const QJsonValue &m : chat.value(QStringLiteral("members")).toArray()) {
        if (memberId(m) == userId && m.toObject().contains(QStringLiteral("role"))) {
            role = m.toObject().value(QStringLiteral("role")).toString();
            rights = m.toObject().value(QStringLiteral("adminPermissions")).toInt();
        }
    }
    return role == QLatin1String("Owner") || (role == QLatin1String("Admin") && (rights & kInviteRight) != 0);
}

} // namespace

void addProfileRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/gifts/user/{id}"),
        [](const Call &c) { return Response::json(member(c, "userGifts").value(c.args.at(0)).toArray()); });

    service.route("GET", QStringLiteral("/api/stories/push/mute/{id}"), [](const Call &c) {
        const QJsonArray muted = member(c, "storyMute").value(c.userId).toArray();
        return Response::json(QJsonObject{{QStringLiteral("muted"), muted.contains(c.args.at(0))}});
    });
    service.route("PUT", QStringLiteral("/api/stories/push/mute/{id}"), [](const Call &c) {
        const QJsonValue want = c.request.json().value(QStringLiteral("muted"));
        if (!want.isBool())
            return Response::error(400, QStringLiteral("muted required"));
        QJsonObject all = member(c, "storyMute");
        QJsonArray mine = all.value(c.userId).toArray();
        for (qsizetype i = mine.size() - 1; i >= 0; --i) {
            if (mine.at(i).toString() == c.args.at(0))
                mine.removeAt(i);
        }
        if (want.toBool())
            mine.append(c.args.at(0));
        all.insert(c.userId, mine);
        c.service->data().insert(QStringLiteral("storyMute"), all);
        return Response::json(QJsonObject{{QStringLiteral("muted"), want.toBool()}});
    });

    service.route("GET", QStringLiteral("/api/chats/{id}/invite"), [](const Call &c) {
        const QJsonObject chat = c.service->chat(c.args.at(0));
        if (chat.isEmpty() || !routes::isMember(chat, c.userId))
            return Response::error(404, QStringLiteral("Чат не найден"));
        if (!mayInvite(chat, c.userId))
            return Response::error(403, QStringLiteral("Нет права приглашать"));
        QString url = chat.value(QStringLiteral("inviteLink")).toString();
        if (url.isEmpty())
            url = c.service->origin() + QStringLiteral("/+") + c.args.at(0);
        return Response::json(QJsonObject{{QStringLiteral("url"), url}});
    });

    service.route("POST", QStringLiteral("/api/reports"), [](const Call &c) {
        const QJsonObject body = c.request.json();
        if (body.value(QStringLiteral("targetUserId")).toString().isEmpty())
            return Response::error(400, QStringLiteral("targetUserId required"));
        QJsonObject report = body;
        report.insert(QStringLiteral("from"), c.userId);
        QJsonArray all = c.service->data().value(QStringLiteral("reports")).toArray();
        all.append(report);
        c.service->data().insert(QStringLiteral("reports"), all);
        return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
    });
}
