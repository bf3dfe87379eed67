// Routes of the global search and of blocking, answered from the seeded data:
//   GET  /api/users/search?q=      {"items": [users whose display name or user
//                                   name contains q]}, the caller included;
//                                   the data's "usersSearchReply", when set,
//                                   is answered instead as it stands
//   GET  /api/chats/search?q=      [public chats (no "isPublic": false) whose
//                                   name contains q], chats the caller is in included
//   GET  /api/search/messages?q=   [hits in the caller's chats whose content
//                                   contains q, newest first]; with chatId,
//                                   in that chat alone
//   POST /api/users/{id}/block     records the block under "blocked":
//                                   {userId: [ids]}; 404 for an unknown user
//   GET  /api/users/{id}/block     {"data": whether the caller blocked that user}
//   DELETE /api/users/{id}/block   lifts the caller's block of that user
// Matching ignores case. These routes are added before the general ones so
// that "search" is not taken for a user or chat id.

#include "TestService.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

bool contains(const QString &haystack, const QString &needle)
{
    return !needle.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

bool isMember(const QJsonObject &chat, const QString &userId)
{
    for (const QJsonValue &m : chat.value(QStringLiteral("members")).toArray()) {
        const QString id = m.isObject() ? m.toObject().value(QStringLiteral("id")).toString() : m.toString();
        if (id == userId)
            return true;
    }
    return false;
}

QJsonArray array(const Call &c, const char *name) { return c.service->data().value(QLatin1String(name)).toArray(); }

} // namespace

void addSearchRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/users/search"), [](const Call &c) {
        QJsonValue const canned = c.service->data().value(QStringLiteral("usersSearchReply"));
        if (!canned.isUndefined())
            return Response::json(canned);
        QString const q = c.request.queryValue(QStringLiteral("q"));
        QJsonArray items;
        for (QJsonValue const &v : array(c, "users")) {
            QJsonObject const u = v.toObject();
            if (contains(text(u, "displayName"), q) || contains(text(u, "username"), q))
                items.append(u);
        }
        return Response::json(QJsonObject{{QStringLiteral("items"), items}});
    });

    service.route("GET", QStringLiteral("/api/chats/search"), [](const Call &c) {
        QString const q = c.request.queryValue(QStringLiteral("q"));
        QJsonArray out;
        for (QJsonValue const &v : array(c, "chats")) {
            QJsonObject const chat = v.toObject();
            if (chat.value(QStringLiteral("isPublic")).toBool(true) && text(chat, "type") != QLatin1String("Direct")
                && contains(text(chat, "name"), q))
                out.append(chat);
        }
        return Response::json(out);
    });

    service.route("GET", QStringLiteral("/api/search/messages"), [](const Call &c) {
        QString const q = c.request.queryValue(QStringLiteral("q"));
        QString const only = c.request.queryValue(QStringLiteral("chatId"));
        QHash<QString, QJsonObject> chats;
        for (QJsonValue const &v : array(c, "chats")) {
            QJsonObject const chat = v.toObject();
            if (isMember(chat, c.userId) && (only.isEmpty() || text(chat, "id") == only))
                chats.insert(text(chat, "id"), chat);
        }
        QList<QJsonObject> hits;
        for (QJsonValue const &v : array(c, "messages")) {
            QJsonObject const m = v.toObject();
            auto const chat = chats.constFind(text(m, "chatId"));
            if (chat == chats.constEnd() || !contains(text(m, "content"), q))
                continue;
            hits.append(QJsonObject{
                {QStringLiteral("messageId"), m.value(QStringLiteral("id"))},
                {QStringLiteral("chatId"), m.value(QStringLiteral("chatId"))},
                {QStringLiteral("chatName"), chat->value(QStringLiteral("name"))},
                {QStringLiteral("chatAvatarUrl"), chat->value(QStringLiteral("avatarUrl"))},
                {QStringLiteral("senderId"), m.value(QStringLiteral("senderId"))},
                {QStringLiteral("content"), m.value(QStringLiteral("content"))},
                {QStringLiteral("sentAt"), m.value(QStringLiteral("sentAt"))},
            });
        }
        std::stable_sort(hits.begin(), hits.end(),
            [](QJsonObject const &a, QJsonObject const &b) { return text(a, "sentAt") > text(b, "sentAt"); });
        QJsonArray out;
        for (QJsonObject const &h : hits)
            out.append(h);
        return Response::json(out);
    });

    service.route("POST", QStringLiteral("/api/users/{id}/block"), [](const Call &c) {
        QString const target = c.args.at(0);
        if (c.service->user(target).isEmpty())
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        QJsonObject blocked = c.service->data().value(QStringLiteral("blocked")).toObject();
        QJsonArray mine = blocked.value(c.userId).toArray();
        if (!mine.contains(target))
            mine.append(target);
        blocked.insert(c.userId, mine);
        c.service->data().insert(QStringLiteral("blocked"), blocked);
        return Response::json(QJsonObject());
    });

    service.route("GET", QStringLiteral("/api/users/{id}/block"), [](const Call &c) {
        const QJsonArray mine
            = c.service->data().value(QStringLiteral("blocked")).toObject().value(c.userId).toArray();
        return Response::json(QJsonObject{{QStringLiteral("data"), mine.contains(c.args.at(0))}});
    });

    service.route("DELETE", QStringLiteral("/api/users/{id}/block"), [](const Call &c) {
        QJsonObject blocked = c.service->data().value(QStringLiteral("blocked")).toObject();
        QJsonArray mine = blocked.value(c.userId).toArray();
        for (qsizetype i = mine.size() - 1; i >= 0; --i) {
            if (mine.at(i).toString() == c.args.at(0))
                mine.removeAt(i);
        }
        blocked.insert(c.userId, mine);
        c.service->data().insert(QStringLiteral("blocked"), blocked);
        return Response::json(QJsonObject());
    });
}
