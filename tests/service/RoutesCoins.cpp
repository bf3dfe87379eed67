// The coin balance of each user, from the data member "coins": {userId: n}.
//   GET /api/coins   {"coins": n}; a user without an entry has 0
// Routes that spend coins (packs, gifts) read and write the same member
// through coins::balance and coins::setBalance.

#include "RoutesCoins.h"

#include "RouteHelpers.h"

namespace coins {

int balance(const TestService::Call &c) { return routes::member(c, "coins").value(c.userId).toInt(0); }

void setBalance(const TestService::Call &c, int value)
{
    QJsonObject all = routes::member(c, "coins");
    all.insert(c.userId, value);
    c.service->data().insert(QStringLiteral("coins"), all);
}

} // namespace coins

void addCoinRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/coins"), [](const TestService::Call &c) {
        return TestService::Response::json(QJsonObject{{QStringLiteral("coins"), coins::balance(c)}});
    });
}
