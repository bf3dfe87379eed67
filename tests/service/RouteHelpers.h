#pragma once
// Small readers of the service's data shared by the route files.

#include "TestService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace routes {

// The data member `name` (a table keyed by id) as an object; empty when absent.
inline QJsonObject member(const TestService::Call &c, const char *name)
{
    return c.service->data().value(QLatin1String(name)).toObject();
}

// The user id of one entry of a chat's "members": an id or a user object.
inline QString memberId(const QJsonValue &member)
{
    return member.isObject() ? member.toObject().value(QStringLiteral("id")).toString() : member.toString();
}

// Whether the user may see the chat. Fixtures without members are visible to
// everyone.
inline bool isMember(const QJsonObject &chat, const QString &userId)
{
    const QJsonValue members = chat.value(QStringLiteral("members"));
    if (!members.isArray())
        return true;
    for (const QJsonValue &m : members.toArray()) {
        if (memberId(m) == userId)
            return true;
    }
    return false;
}

// The current UTC time as the service writes it, with milliseconds.
inline QString nowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

} // namespace routes
