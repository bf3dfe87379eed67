// The coin balance of each user, from the data member "coins": {userId: n},
// with the user's movements from "coinHistory": {userId: [entry, ...]}.
//   GET /api/coins   {"coins": n, "history": [...]}; a user without an entry
//                    has 0 and an empty history
// Routes that spend coins (packs, gifts) read and write the same members
// through coins::balance and coins::spend, which adds the history entry.
//
// The shop, from "paymentProducts": {"enabled", "products": [...]}, served as
// it stands ({"enabled": false, "products": []} when absent):
//   GET  /api/payments/products
//   POST /api/payments/offer {"product": id}   200 {"product": id} for a
//        product of kind "coins" on sale; 400 without a text "product", 404
//        for an id not on sale, 403 while the shop is off
//
// Messages to the team:
//   POST /api/feedback {"message", "deviceInfo"}   200 {}; both must be
//        texts and the message not blank (400 otherwise). Kept in the data
//        member "feedback" in arrival order, each stamped with "userId".

#include "RoutesCoins.h"

#include "RouteHelpers.h"

#include <QDateTime>

namespace coins {

int balance(const TestService::Call &c) { return routes::member(c, "coins").value(c.userId).toInt(0); }

void spend(const TestService::Call &c, int amount, const QString &reason)
{
    QJsonObject all = routes::member(c, "coins");
    all.insert(c.userId, balance(c) - amount);
    c.service->data().insert(QStringLiteral("coins"), all);
    QJsonObject histories = routes::member(c, "coinHistory");
    QJsonArray mine = histories.value(c.userId).toArray();
    mine.prepend(QJsonObject{{QStringLiteral("amount"), -amount}, {QStringLiteral("reason"), reason},
        {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
    histories.insert(c.userId, mine);
    c.service->data().insert(QStringLiteral("coinHistory"), histories);
}

} // namespace coins

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

QJsonObject shop(const Call &c)
{
    const QJsonValue v = c.service->data().value(QStringLiteral("paymentProducts"));
    return v.isObject() ? v.toObject()
                        : QJsonObject{{QStringLiteral("enabled"), false}, {QStringLiteral("products"), QJsonArray()}};
}

Response offer(const Call &c)
{
    const QJsonValue product = c.request.json().value(QStringLiteral("product"));
    if (!product.isString() || product.toString().isEmpty())
        return Response::error(400, QStringLiteral("product required"));
    const QJsonObject all = shop(c);
    if (!all.value(QStringLiteral("enabled")).toBool(false))
        return Response::error(403, QStringLiteral("Магазин закрыт"));
    for (const QJsonValue &v : all.value(QStringLiteral("products")).toArray()) {
        const QJsonObject p = v.toObject();
        if (p.value(QStringLiteral("kind")).toString() == QLatin1String("coins")
            && p.value(QStringLiteral("id")).toString() == product.toString())
            return Response::json(QJsonObject{{QStringLiteral("product"), product}});
    }
    return Response::error(404, QStringLiteral("Такого набора нет"));
}

Response feedback(const Call &c)
{
    const QJsonObject body = c.request.json();
    const QJsonValue message = body.value(QStringLiteral("message"));
    const QJsonValue device = body.value(QStringLiteral("deviceInfo"));
    if (!message.isString() || message.toString().trimmed().isEmpty() || !device.isString())
        return Response::error(400, QStringLiteral("message and deviceInfo required"));
    QJsonArray kept = c.service->data().value(QStringLiteral("feedback")).toArray();
    QJsonObject entry = body;
    entry.insert(QStringLiteral("userId"), c.userId);
    kept.append(entry);
    c.service->data().insert(QStringLiteral("feedback"), kept);
    return Response::json(QJsonObject());
}

} // namespace

void addCoinRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/coins"), [](const Call &c) {
        return Response::json(QJsonObject{{QStringLiteral("coins"), coins::balance(c)},
            {QStringLiteral("history"), routes::member(c, "coinHistory").value(c.userId).toArray()}});
    });
    service.route("GET", QStringLiteral("/api/payments/products"), [](const Call &c) { return Response::json(shop(c)); });
    service.route("POST", QStringLiteral("/api/payments/offer"), offer);
    service.route("POST", QStringLiteral("/api/feedback"), feedback);
}
