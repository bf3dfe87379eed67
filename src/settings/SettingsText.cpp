/*
 * Turns counts, durations, the VIP expiry and the system's name into the short texts the settings
 * pages show. The functions keep no state; the two duration formatters rely on plural() for the
 * Russian word form.
 */
#include "settings/SettingsKit.h"

#include <QDateTime>
#include <QLocale>
#include <QSysInfo>

#include "look/PaintBadges.h"
#include "model/Models.h"

namespace settings {

QString plural(qint64 count, const char *one, const char *few, const char *many)
{
    return paint::plural(count, QString::fromUtf8(one), QString::fromUtf8(few), QString::fromUtf8(many));
}

QString vipUntil(const QJsonObject &profile)
{
    const QDateTime until = parseIso(str(profile, "vipExpiresAt"));
    // A missing, unreadable or past date gives an empty string, which callers take as no running
    // subscription.
    if (!until.isValid() || until <= QDateTime::currentDateTimeUtc())
        return QString();
    // Shown as the user's local day, which can differ from the UTC one around midnight.
    return QLocale(QLocale::Russian).toString(until.toLocalTime().date(), QStringLiteral("d MMMM yyyy"));
}

QString seconds(qint64 s)
{
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    // 90 gives "1 мин 30 с", while 120 has no remainder and goes on to "2 минуты".
    if (s % 60 != 0)
        return QStringLiteral("%1 мин %2 с").arg(s / 60).arg(s % 60);
    const qint64 m = s / 60;
    return QStringLiteral("%1 %2").arg(m).arg(plural(m, "минута", "минуты", "минут"));
}

QString hoursText(qint64 h)
{
    // Exactly one day is written without a number.
    if (h == 24)
        return QStringLiteral("сутки");
    // 36 stays "36 часов"; 48 divides evenly and becomes "2 суток".
    if (h % 24 != 0)
        return QStringLiteral("%1 %2").arg(h).arg(plural(h, "час", "часа", "часов"));
    const qint64 d = h / 24;
    return QStringLiteral("%1 %2").arg(d).arg(plural(d, "сутки", "суток", "суток"));
}

QString systemName(const QString &productType, const QString &prettyName)
{
    if (productType == QLatin1String("windows"))
        return QStringLiteral("Windows");
    if (productType == QLatin1String("macos") || productType == QLatin1String("osx"))
        return QStringLiteral("macOS");
    // Only the first word is kept: "Fedora Linux" becomes "Fedora".
    const QString first = prettyName.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    // Qt names a system it cannot identify "unknown" (with or without more).
    if (first.isEmpty() || first.startsWith(QLatin1String("unknown"), Qt::CaseInsensitive))
        return QStringLiteral("Linux");
    return first;
}

QString systemName() { return systemName(QSysInfo::productType(), QSysInfo::prettyProductName()); }

} // namespace settings
