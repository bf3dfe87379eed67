#include "model/Models.h"

#include <QJsonValue>
#include <QLocale>

#include <cmath>

QString str(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1StringView(key));
    return v.isString() ? v.toString() : QString();
}

int num(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1StringView(key));
    if (v.isDouble() && std::isnan(v.toDouble()))
        return fallback;
    return v.toInt(fallback);
}

QString entryId(const QJsonValue &entry) { return entry.isObject() ? str(entry.toObject(), "id") : QString(); }

QDateTime parseIso(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    // The service writes UTC, mostly without a designator; Qt would read such
    // a text as local time. Reading it with "Z" added gives the UTC time
    // directly, skips the costly local-time conversion, and cannot trip over
    // a local DST gap. A text with an offset fails this and is read as is.
    const bool designated = text.endsWith(QLatin1Char('Z')) || text.contains(QLatin1Char('+'));
    if (!designated) {
        const QDateTime utc = QDateTime::fromString(text + QLatin1Char('Z'), Qt::ISODateWithMs);
        if (utc.isValid())
            return utc;
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    // Any other text read as local time (a date alone, say): keep its fields
    // as UTC, also when they fall into a local DST gap, which makes the local
    // reading invalid although the UTC time exists.
    if (!designated && t.timeSpec() == Qt::LocalTime && t.date().isValid() && t.time().isValid())
        return QDateTime(t.date(), t.time(), Qt::UTC);
    return t;
}

Person Person::parse(const QJsonObject &o)
{
    Person p;
    p.id = str(o, "id");
    p.username = str(o, "username");
    p.displayName = str(o, "displayName");
    if (p.displayName.isEmpty())
        p.displayName = p.username;
    p.avatarUrl = str(o, "avatarUrl");
    p.isBot = o.value(u"isBot").toBool();
    p.isOnline = o.value(u"isOnline").toBool();

    // Only VIP by expiry time brings a ring; the bare flag does not. One
    // reading of the clock for both, so the two can never disagree.
    const QDateTime vipUntil = parseIso(str(o, "vipExpiresAt"));
    const bool vipByExpiry = vipUntil.isValid() && vipUntil > QDateTime::currentDateTimeUtc();
    p.isVip = vipByExpiry || o.value(u"isVip").toBool();
    if (vipByExpiry) {
        p.vipRingColors = str(o, "vipRingColors");
        if (p.vipRingColors.isEmpty())
            p.vipRingColors = QStringLiteral("default");
    }

    p.statusEmoji = str(o, "statusEmoji");
    p.lastSeenAt = parseIso(str(o, "lastSeenAt"));
    p.lastSeenHidden = o.value(u"lastSeenHidden").toBool();
    p.staffBadge = str(o, "staffBadge");
    p.isComposer = o.value(u"isComposer").toBool();
    p.role = str(o, "role");
    p.adminPermissions = num(o, "adminPermissions", p.role == QLatin1String("Owner") ? 255 : 0);
    return p;
}

QString Person::seenLine(const QDateTime &now) const
{
    if (isBot)
        return QStringLiteral("бот");
    if (isOnline)
        return QStringLiteral("в сети");
    if (lastSeenHidden || !lastSeenAt.isValid())
        return QStringLiteral("был(а) недавно");

    const QDate today = now.isValid() ? now.toLocalTime().date() : QDate::currentDate();
    const QDateTime seen = lastSeenAt.toLocalTime();
    const QString hm = seen.time().toString(QStringLiteral("HH:mm"));
    if (seen.date() == today)
        return QStringLiteral("был(а) в ") + hm;
    if (seen.date() == today.addDays(-1))
        return QStringLiteral("был(а) вчера в ") + hm;
    // No year, also for an earlier year: the presence line stays short.
    return QStringLiteral("был(а) ") + QLocale(QLocale::Russian).toString(seen.date(), QStringLiteral("d MMMM"))
        + QStringLiteral(" в ") + hm;
}
