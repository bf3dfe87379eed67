/*
 * Answers what a chat client asks about a chat's bot and its mini app, and serves the page that
 * such an app loads. The handlers keep no state of their own: bot details and the page's script
 * are read from the service's data on each call, so a change to that data shows in the next
 * answer. Launch data is built by a free function that depends only on its two ids, so a test can
 * compute the same text the route hands out. The page routes are registered with Auth::None,
 * unlike those under "/api".
 */
#include "RoutesWebApps.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

// Encodes "&", "=", "+" and "%" too, so a value cannot split the query: "a&b" becomes "a%26b". The
// result is plain ASCII, so Latin-1 loses nothing.
QString value(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

QString webAppInitData(const QString &botId, const QString &chatId)
{
    // A signed-looking query string as such services hand out: the user is
    // JSON encoded once, the note keeps a literal "+" and "=" beside its
    // encoded forms.
    const QString user = QStringLiteral(R"({"id":"%1","first_name":"Аня Ёжикова","note":"50% + 1 = больше & ещё"})");
    // The id is filled in before encoding, which would turn the "%1" marker into "%251". The
    // pieces are joined with "+" because arg() would take encoded bytes such as "%22" for markers.
    return QStringLiteral("query_id=AAH%2Bq=1&user=") + value(user.arg(botId)) + QStringLiteral("&chat=")
        + value(chatId) + QStringLiteral("&bot=") + value(botId)
        + QStringLiteral("&auth_date=1700000000&note=a+b c=d&hash=5e%3D%3D");
}

namespace {

// The first member of the chat, other than userId, whose user is a bot.
QString botOf(const TestService &service, const QJsonObject &chat, const QString &userId)
{
    for (const QJsonValue &m : chat.value(QStringLiteral("members")).toArray()) {
        const QString id = routes::memberId(m);
        if (id == userId)
            continue;
        const QJsonObject user = service.user(id);
        // The flag may sit on the user's record or on the chat's member entry. An entry that is
        // not an object reads as an empty one, so only the record counts then.
        if (user.value(QStringLiteral("isBot")).toBool() || m.toObject().value(QStringLiteral("isBot")).toBool())
            return id;
    }
    return {};
}

} // namespace

void addWebAppRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/chats/{id}/bot-info"), [](const Call &c) {
        const QJsonObject chat = c.service->chat(c.args.at(0));
        // An unknown chat and one the caller is not in get the same answer.
        if (chat.isEmpty() || !routes::isMember(chat, c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        const QString bot = botOf(*c.service, chat, c.userId);
        if (bot.isEmpty())
            return Response::json(QJsonObject{{QStringLiteral("isBot"), false}});
        QJsonObject info{{QStringLiteral("isBot"), true}, {QStringLiteral("botId"), bot}};
        const QJsonObject entry = routes::member(c, "bots").value(bot).toObject();
        for (auto it = entry.begin(); it != entry.end(); ++it)
            info.insert(it.key(), it.value());
        // Has to follow the overlay, since menuAppUrl comes only from the bot's entry. mid(5)
        // drops the five characters of "{tls}", so "{tls}/webapp/app.html" becomes the origin
        // followed by "/webapp/app.html".
        const QString url = info.value(QStringLiteral("menuAppUrl")).toString();
        if (url.startsWith(QLatin1String("{tls}")))
            info.insert(QStringLiteral("menuAppUrl"), c.service->tlsOrigin() + url.mid(5));
        return Response::json(info);
    });

    service.route("POST", QStringLiteral("/api/webapps/init"), [](const Call &c) {
        const QJsonObject body = c.request.json();
        const QString botId = body.value(QStringLiteral("botId")).toString();
        if (botId.isEmpty())
            return Response::error(400, QStringLiteral("Нет бота"));
        // Without a chatId the text still has its "chat" key, with an empty value.
        return Response::json(QJsonObject{
            {QStringLiteral("initData"), webAppInitData(botId, body.value(QStringLiteral("chatId")).toString())}});
    });
    // The body is not read, so the answer is the same whatever was sent.
    service.route("POST", QStringLiteral("/api/webapps/data"), [](const Call &) {
        return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
    });

    service.route(
        "GET", QStringLiteral("/webapp/script"),
        [](const Call &c) { return Response::json(c.service->data().value(QStringLiteral("webappScript")).toArray()); },
        TestService::Auth::None);
    service.route(
        "POST", QStringLiteral("/webapp/record"), [](const Call &) { return Response::empty(); },
        TestService::Auth::None);
    service.route(
        "GET", QStringLiteral("/webapp/redirect"),
        [](const Call &c) {
        const int asked = c.request.queryValue(QStringLiteral("status")).toInt();
        Response r;
        // A missing or non-numeric status converts to 0 and so ends as 302, as does an unlisted
        // code such as 303.
        r.status = asked == 301 || asked == 307 || asked == 308 ? asked : 302;
        r.headers.append({"Location", c.request.queryValue(QStringLiteral("to")).toUtf8()});
        return r;
        },
        TestService::Auth::None);
    service.route(
        "GET", QStringLiteral("/webapp/{file}"),
        [](const Call &c) {
        const QString name = c.args.value(0);
        // The name is compared with the two known pages before it becomes part of a disk path.
        // "script" and "redirect" also fit this pattern and would get 404 here.
        if (name != QLatin1String("app.html") && name != QLatin1String("forge.html"))
            return Response::error(404);
        // TARV_WEBAPP_DIR must expand to a string literal, because it is joined to "/" at compile
        // time.
        QFile f(QStringLiteral(TARV_WEBAPP_DIR "/") + name);
        if (!f.open(QIODevice::ReadOnly))
            return Response::error(404);
        Response r;
        r.body = f.readAll();
        r.contentType = "text/html; charset=utf-8";
        return r;
        },
        TestService::Auth::None);
}
