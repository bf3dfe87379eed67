#include "RoutesSettings.h"

#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

constexpr int kMaxCities = 20;

} // namespace

void addSettingsRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/geo/cities"), [](const Call &c) {
        const QString q = c.request.queryValue(QStringLiteral("q")).trimmed();
        QJsonArray found;
        if (q.size() < 2)
            return Response::json(found);
        for (const QJsonValue &v : c.service->data().value(QStringLiteral("cities")).toArray()) {
            if (v.toObject().value(QStringLiteral("name")).toString().startsWith(q, Qt::CaseInsensitive))
                found.append(v);
            if (found.size() == kMaxCities)
                break;
        }
        return Response::json(found);
    });

    service.route("POST", QStringLiteral("/api/users/me/delete"), [](const Call &c) {
        QJsonArray users = c.service->data().value(QStringLiteral("users")).toArray();
        for (qsizetype i = 0; i < users.size(); ++i) {
            QJsonObject u = users.at(i).toObject();
            if (u.value(QStringLiteral("id")).toString() == c.userId) {
                u.insert(QStringLiteral("deleted"), true);
                users[i] = u;
            }
        }
        c.service->data().insert(QStringLiteral("users"), users);
        return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
    });
}
