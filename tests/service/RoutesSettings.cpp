/*
 * Registers handlers on the test service that answer account requests from its JSON data: city
 * suggestions, account deletion, privacy settings and sessions. Privacy and sessions are objects
 * keyed by user id, where own reads the caller's entry and setOwn replaces it. Qt's JSON types
 * have value semantics, so a handler that changes something edits a copy and must store it back
 * before it answers.
 */
#include "RoutesSettings.h"

#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

constexpr int kMaxCities = 20;

// The caller's entry of a data member keyed by user id.
QJsonValue own(const Call &c, const char *member)
{
    return c.service->data().value(QLatin1String(member)).toObject().value(c.userId);
}

// Rebuilds the whole member around the caller's entry, so other users' entries survive. A missing
// member reads as an empty object and is created by the insert.
void setOwn(const Call &c, const char *member, const QJsonValue &value)
{
    QJsonObject all = c.service->data().value(QLatin1String(member)).toObject();
    all.insert(c.userId, value);
    c.service->data().insert(QLatin1String(member), all);
}

} // namespace

void addSettingsRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/geo/cities"), [](const Call &c) {
        const QString q = c.request.queryValue(QStringLiteral("q")).trimmed();
        QJsonArray found;
        // The length is taken after trimming, so " a " counts as 1 and gets an empty list. Without
        // this check an empty q would match every city, since every string starts with the empty
        // one.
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
                // The user stays in the array and is only flagged, so lookups by id in this data
                // still find the entry.
                u.insert(QStringLiteral("deleted"), true);
                users[i] = u;
            }
        }
        c.service->data().insert(QStringLiteral("users"), users);
        return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
    });

    service.route("GET", QStringLiteral("/api/users/me/privacy"),
        [](const Call &c) { return Response::json(own(c, "privacy").toObject()); });
    service.route("PUT", QStringLiteral("/api/users/me/privacy"), [](const Call &c) {
        QJsonObject held = own(c, "privacy").toObject();
        const QJsonObject given = c.request.json();
        // The merge is shallow: held {"a": 1, "b": 2} with given {"b": 3} becomes {"a": 1, "b":
        // 3}, while a nested object is replaced whole.
        for (auto it = given.begin(); it != given.end(); ++it)
            held.insert(it.key(), it.value());
        setOwn(c, "privacy", held);
        return Response::json(held);
    });

    service.route("GET", QStringLiteral("/api/auth/sessions"), [](const Call &c) {
        if (c.request.queryValue(QStringLiteral("currentToken")).isEmpty())
            return Response::error(400, QStringLiteral("currentToken required"));
        // Stored as given, so a test can also serve what is not a list.
        const QJsonValue sessions = own(c, "sessions");
        // Only an absent entry becomes an empty list; a stored null is not undefined and is served
        // as null.
        return Response::json(sessions.isUndefined() ? QJsonValue(QJsonArray()) : sessions);
    });
    service.route("DELETE", QStringLiteral("/api/auth/sessions/{id}"), [](const Call &c) {
        QJsonArray sessions = own(c, "sessions").toArray();
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            if (sessions.at(i).toObject().value(QStringLiteral("id")).toString() == c.args.value(0)) {
                // Returning right after the removal keeps the shifted indexes from mattering; only
                // the first match goes.
                sessions.removeAt(i);
                setOwn(c, "sessions", sessions);
                return Response::empty();
            }
        }
        return Response::error(404, QStringLiteral("Сеанс не найден"));
    });
    service.route("DELETE", QStringLiteral("/api/auth/sessions"), [](const Call &c) {
        if (c.request.json().value(QStringLiteral("currentToken")).toString().isEmpty())
            return Response::error(400, QStringLiteral("currentToken required"));
        QJsonArray kept;
        for (const QJsonValue &s : own(c, "sessions").toArray()) {
            // The stored flag decides what stays, not the token's value; a session without a
            // boolean "isCurrent" reads as false and is dropped.
            if (s.toObject().value(QStringLiteral("isCurrent")).toBool())
                kept.append(s);
        }
        setOwn(c, "sessions", kept);
        return Response::empty();
    });

    addVipRoutes(service);
}
