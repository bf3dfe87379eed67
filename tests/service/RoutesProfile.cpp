// A person's gifts ("userGifts": {userId: [entry, ...]}), story notifications
// muted per viewer ("storyMute": {viewerId: [userId, ...]}), a chat's invite
// link for owners and administrators with the right to invite (bit 16), and
// reports, kept in "reports" in arrival order; and a chat's shared media,
// paged newest first.

#include "RouteHelpers.h"
#include "RoutesProfile.h"
#include "TestService.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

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


// The kinds, URLs and names of the attachment tokens of a message content,
// read here on their own: "![kind](url)", "![kind:name](url)" and the
// composer's "![file](url|name)".
struct Token {
    QString kind;
    QString url;
    QString name;
};

QList<Token> tokensOf(const QString &content)
{
    static const QRegularExpression token(QStringLiteral("!\\[([a-z]+)(?::([^\\]]*))?\\]\\(([^)]*)\\)"));
    QList<Token> out;
    for (auto it = token.globalMatch(content); it.hasNext();) {
        const auto m = it.next();
        Token t{m.captured(1), m.captured(3), m.captured(2)};
        const qsizetype bar = t.url.indexOf(QLatin1Char('|'));
        if (bar >= 0) {
            t.name = t.url.mid(bar + 1);
            t.url = t.url.left(bar);
        }
        out.append(t);
    }
    return out;
}

bool videoName(const QString &name)
{
    static const QRegularExpression ext(
        QStringLiteral("\\.(mp4|mov|m4v|webm|ogv|3gp|mkv)$"), QRegularExpression::CaseInsensitiveOption);
    return ext.match(name).hasMatch();
}

// Whether a message belongs to a shared-media type: "all" photos and videos,
// "file" every file (videos sent as files too), "voice" voice notes and round
// videos, "link" any text with a web link.
bool ofType(const QJsonObject &message, const QString &type)
{
    const QString content = message.value(QStringLiteral("content")).toString();
    if (type == QLatin1String("link"))
        return content.contains(QLatin1String("http://")) || content.contains(QLatin1String("https://"));
    for (const Token &t : tokensOf(content)) {
        if (type == QLatin1String("all")
            && (t.kind == QLatin1String("image")
                || (t.kind == QLatin1String("file") && (videoName(t.name) || videoName(t.url)))))
            return true;
        if (type == QLatin1String("file") && t.kind == QLatin1String("file"))
            return true;
        if (type == QLatin1String("voice") && (t.kind == QLatin1String("voice") || t.kind == QLatin1String("videocircle")))
            return true;
    }
    return false;
}

QDateTime timeOf(const QString &iso) { return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC(); }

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

    // Shared media: the chat's messages of one type, newest first, older than
    // "before" (a time in any zone) when given, at most "limit" (default 60).
    service.route("GET", QStringLiteral("/api/chats/{id}/media"), [](const Call &c) {
        const QJsonObject chat = c.service->chat(c.args.at(0));
        if (chat.isEmpty() || !routes::isMember(chat, c.userId))
            return Response::error(404, QStringLiteral("Чат не найден"));
        const QString type = c.request.queryValue(QStringLiteral("type"));
        if (type != QLatin1String("all") && type != QLatin1String("file") && type != QLatin1String("voice")
            && type != QLatin1String("link"))
            return Response::error(400, QStringLiteral("unknown type"));
        const QString beforeText = c.request.queryValue(QStringLiteral("before"));
        const QDateTime before = timeOf(beforeText);
        if (!beforeText.isEmpty() && !before.isValid())
            return Response::error(400, QStringLiteral("bad before"));
        QList<QPair<QDateTime, QJsonObject>> list;
        for (const QJsonValue &v : c.service->data().value(QStringLiteral("messages")).toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value(QStringLiteral("chatId")).toString() != c.args.at(0) || !ofType(m, type))
                continue;
            const QDateTime at = timeOf(m.value(QStringLiteral("sentAt")).toString());
            if (!before.isValid() || at < before)
                list.append({at, m});
        }
        std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        bool ok = false;
        int limit = c.request.queryValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit <= 0)
            limit = 60;
        QJsonArray out;
        for (qsizetype i = 0; i < list.size() && i < limit; ++i)
            out.append(list.at(i).second);
        return Response::json(out);
    });
}
