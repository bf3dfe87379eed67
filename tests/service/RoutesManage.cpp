#include "RoutesManage.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QRegularExpression>
#include <QUuid>

#include <functional>
#include <optional>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::memberId;

constexpr int kRightInfo = 1;
constexpr int kRightInvite = 16;

const QString kChats = QStringLiteral("chats");

// Whether the caller holds the right in the chat.
bool holds(const QJsonObject &chat, const QString &userId, int right)
{
    QString role = chat.value(QStringLiteral("myRole")).toString();
    int rights = chat.value(QStringLiteral("myAdminPermissions")).toInt();
    for (const QJsonValue &m : chat.value(QStringLiteral("members")).toArray()) {
        const QJsonObject o = m.toObject();
        if (memberId(m) == userId && o.contains(QStringLiteral("role"))) {
            role = o.value(QStringLiteral("role")).toString();
            rights = o.value(QStringLiteral("adminPermissions")).toInt();
        }
    }
    return role == QLatin1String("Owner") || (role == QLatin1String("Admin") && (rights & right) != 0);
}

enum class Kind { Any, Group };

// Runs `change` on the chat of the path when the caller may: 404 for a chat
// the caller is not in, 403 without the right, 400 for a channel where only
// groups apply. `change` answers an error response to refuse the body, or
// nothing to store the chat and answer 204.
using Change = std::function<std::optional<Response>(QJsonObject &chat, const QJsonObject &body)>;

Response edit(const Call &c, int right, Kind kind, const Change &change)
{
    QJsonArray chats = c.service->data().value(kChats).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        QJsonObject chat = chats.at(i).toObject();
        if (chat.value(QStringLiteral("id")).toString() != c.args.at(0))
            continue;
        if (!routes::isMember(chat, c.userId))
            break;
        if (!holds(chat, c.userId, right))
            return Response::error(403, QStringLiteral("Недостаточно прав"));
        if (kind == Kind::Group && chat.value(QStringLiteral("type")).toString() == QLatin1String("Channel"))
            return Response::error(400, QStringLiteral("Только для групп"));
        if (std::optional<Response> refused = change(chat, c.request.json()))
            return *refused;
        chats.replace(i, chat);
        c.service->data().insert(kChats, chats);
        return Response::empty();
    }
    return Response::error(404, QStringLiteral("Чат не найден"));
}

// A route that copies one member of the body into one member of the chat;
// `valid` refuses a value with 400.
void copyRoute(TestService &service, const QByteArray &method, const QString &path, Kind kind, const QString &from,
    const QString &to, std::function<bool(const QJsonValue &)> valid)
{
    service.route(method, path, [kind, from, to, valid](const Call &c) {
        return edit(c, kRightInfo, kind, [&](QJsonObject &chat, const QJsonObject &body) -> std::optional<Response> {
            const QJsonValue v = body.value(from);
            if (!valid(v))
                return Response::error(400, from + QStringLiteral(" required"));
            chat.insert(to, v);
            return std::nullopt;
        });
    });
}

bool isBool(const QJsonValue &v) { return v.isBool(); }
bool isCount(const QJsonValue &v) { return v.isDouble() && v.toDouble() >= 0 && v.toDouble() == v.toInt(); }

} // namespace

void addManageRoutes(TestService &service)
{
    service.route("PUT", QStringLiteral("/api/chats/{id}"), [](const Call &c) {
        return edit(c, kRightInfo, Kind::Any, [](QJsonObject &chat, const QJsonObject &body) -> std::optional<Response> {
            const QString name = body.value(QStringLiteral("name")).toString().trimmed();
            if (name.isEmpty())
                return Response::error(400, QStringLiteral("Нужно название"));
            chat.insert(QStringLiteral("name"), name);
            chat.insert(QStringLiteral("description"), body.value(QStringLiteral("description")).toString());
            chat.insert(QStringLiteral("avatarUrl"), body.value(QStringLiteral("avatarUrl")).toString());
            for (const QString &key : {QStringLiteral("isPublic"), QStringLiteral("allowComments")}) {
                if (body.value(key).isBool())
                    chat.insert(key, body.value(key));
            }
            return std::nullopt;
        });
    });

    service.route("PUT", QStringLiteral("/api/chats/{id}/link"), [](const Call &c) {
        const QString link = c.request.json().value(QStringLiteral("link")).toString();
        static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_]{0,32}$"));
        if (!shape.match(link).hasMatch())
            return Response::error(400, QStringLiteral("Ссылка: латиница, цифры и «_», до 32 знаков"));
        for (const QJsonValue &v : c.service->data().value(kChats).toArray()) {
            const QJsonObject o = v.toObject();
            if (!link.isEmpty() && o.value(QStringLiteral("id")).toString() != c.args.at(0)
                && o.value(QStringLiteral("publicLink")).toString().compare(link, Qt::CaseInsensitive) == 0)
                return Response::error(409, QStringLiteral("Ссылка занята"));
        }
        return edit(c, kRightInfo, Kind::Any, [&link](QJsonObject &chat, const QJsonObject &) -> std::optional<Response> {
            chat.insert(QStringLiteral("publicLink"), link);
            return std::nullopt;
        });
    });

    service.route("DELETE", QStringLiteral("/api/chats/{id}/invite"), [](const Call &c) {
        return edit(c, kRightInvite, Kind::Any, [&c](QJsonObject &chat, const QJsonObject &) -> std::optional<Response> {
            chat.insert(QStringLiteral("inviteLink"),
                c.service->origin() + QStringLiteral("/+") + QUuid::createUuid().toString(QUuid::Id128).left(12));
            return std::nullopt;
        });
    });

    copyRoute(service, "PUT", QStringLiteral("/api/chats/{id}/protected"), Kind::Any, QStringLiteral("enabled"),
        QStringLiteral("protectedContent"), isBool);
    copyRoute(service, "PUT", QStringLiteral("/api/chats/{id}/auto-delete"), Kind::Any, QStringLiteral("seconds"),
        QStringLiteral("autoDeleteSeconds"), isCount);
    copyRoute(service, "POST", QStringLiteral("/api/chats/{id}/topics/enabled"), Kind::Group,
        QStringLiteral("enabled"), QStringLiteral("hasTopics"), isBool);

    service.route("PUT", QStringLiteral("/api/chats/{id}/member-permissions"), [](const Call &c) {
        return edit(c, kRightInfo, Kind::Group, [](QJsonObject &chat, const QJsonObject &body) -> std::optional<Response> {
            const QJsonValue bits = body.value(QStringLiteral("memberPermissions"));
            const QJsonValue slow = body.value(QStringLiteral("slowModeSeconds"));
            if (!isCount(bits) || !isCount(slow))
                return Response::error(400, QStringLiteral("memberPermissions and slowModeSeconds required"));
            chat.insert(QStringLiteral("memberPermissions"), bits);
            chat.insert(QStringLiteral("slowModeSeconds"), slow);
            return std::nullopt;
        });
    });
}
