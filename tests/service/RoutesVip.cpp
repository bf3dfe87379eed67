// The VIP tier's routes: the own away status and opening hours, and the
// limits VIP lifts.
//   GET /api/users/me/away   the caller's entry of "awaySettings" ({userId:
//                            object}), {} without one, with "vip": whether
//                            the caller's "vipExpiresAt" lies in the future
//                            (a "vip" member in the entry is served as it
//                            stands instead, so a test can serve any value)
//   PUT /api/users/me/away   replaces the entry with the body and answers it
//                            like GET; a caller without VIP who sets a status
//                            kind or switches the hours on is refused (403)
//   GET /api/users/{id}/away another user's published state: their entry of
//                            "away" ({userId: the whole answer object})
//   GET /api/limits          "limits" as stored (any JSON), else the service's
//                            own numbers
// PUT /api/users/me (RoutesPhotos.cpp) keeps "statusEmoji" and
// "vipRingColors" like every other member.

#include "RoutesSettings.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QDateTime>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

bool hasVip(const Call &c)
{
    const QJsonValue until = c.service->user(c.userId).value(QStringLiteral("vipExpiresAt"));
    QDateTime t = QDateTime::fromString(until.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(until.toString(), Qt::ISODate);
    return t.isValid() && t > QDateTime::currentDateTimeUtc();
}

Response ownAway(const Call &c)
{
    QJsonObject entry = routes::member(c, "awaySettings").value(c.userId).toObject();
    if (!entry.contains(QStringLiteral("vip")))
        entry.insert(QStringLiteral("vip"), hasVip(c));
    return Response::json(entry);
}

} // namespace

void addVipRoutes(TestService &service)
{
    // One pattern for both: "me" is the caller's own settings, any other id
    // that user's published state.
    service.route("GET", QStringLiteral("/api/users/{id}/away"), [](const Call &c) {
        if (c.args.at(0) == QLatin1String("me"))
            return ownAway(c);
        return Response::json(routes::member(c, "away").value(c.args.at(0)).toObject());
    });
    service.route("PUT", QStringLiteral("/api/users/me/away"), [](const Call &c) {
        const QJsonObject sent = c.request.json();
        const bool vipOnly = !sent.value(QStringLiteral("statusKind")).toString().isEmpty()
            || sent.value(QStringLiteral("businessOn")).toBool();
        if (vipOnly && !hasVip(c))
            return Response::error(403, QStringLiteral("Статус и часы работы доступны только с VIP"));
        QJsonObject all = routes::member(c, "awaySettings");
        all.insert(c.userId, sent);
        c.service->data().insert(QStringLiteral("awaySettings"), all);
        return ownAway(c);
    });
    service.route("GET", QStringLiteral("/api/limits"), [](const Call &c) {
        const QJsonValue stored = c.service->data().value(QStringLiteral("limits"));
        if (!stored.isUndefined())
            return Response::json(stored);
        return Response::json(QJsonObject{
            {QStringLiteral("file.vip"), 2000},
            {QStringLiteral("file.regular"), 200},
            {QStringLiteral("circle.seconds.vip"), 180},
            {QStringLiteral("circle.seconds.regular"), 60},
            {QStringLiteral("story.lifetime.vip.hours"), 72},
            {QStringLiteral("story.lifetime.hours"), 24},
            {QStringLiteral("story.duration.seconds"), 15},
            {QStringLiteral("story.video.seconds"), 30},
            {QStringLiteral("story.caption"), 200},
        });
    });
}
