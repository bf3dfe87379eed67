/*
 * Fetches people's away status and business hours, keeps them briefly in memory and turns them
 * into Russian display lines. fetch() answers from the cache or asks the service, and
 * Public::parse turns the reply into the value that the line builders take. The cache, the
 * generation counter and the replaceable clock are shared by the functions here; forgetAll()
 * clears the first and bumps the second together. The line builders use none of the three: they
 * work from their arguments, and an invalid `now` stands for the current time.
 */
#include "media/Away.h"

#include "core/Api.h"
#include "model/Models.h"

#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Entries at most this old are answered from the cache.
const qint64 kFreshMs = 59999;
// Used when a profile names no zone at all.
const QString kMoscow = QStringLiteral("Europe/Moscow");

// `at` is the moment the answer arrived, on the nowMs() clock.
struct Cached {
    qint64 at = 0;
    away::Public value;
};

QHash<QString, Cached> &cache()
{
    static QHash<QString, Cached> entries;
    return entries;
}

// Bumped by forgetAll, so answers for the previous account are dropped.
quint64 &generation()
{
    static quint64 g = 0;
    return g;
}

// While empty, nowMs() reads the system clock.
std::function<qint64()> &clockFn()
{
    static std::function<qint64()> f;
    return f;
}

qint64 nowMs() { return clockFn() ? clockFn()() : QDateTime::currentMSecsSinceEpoch(); }

QDateTime nowOr(const QDateTime &now) { return now.isValid() ? now : QDateTime::currentDateTimeUtc(); }

const QLocale &russian()
{
    static const QLocale locale(QLocale::Russian);
    return locale;
}

// A zone id from the service names a zone only in the IANA form; anything
// else (a path, say) is never handed to the zone database, which would try
// it as a file name.
QTimeZone zoneOf(const QString &id)
{
    // Each part between slashes must start with a letter: "Europe/Moscow" and "Etc/GMT+3" pass,
    // "../x" and "/etc" do not.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-]*(/[A-Za-z][A-Za-z0-9_+\\-]*)*$"));
    if (id.size() > 64 || !shape.match(id).hasMatch())
        return {};
    // The pattern admits ASCII only, so nothing is lost here. An unknown zone comes back as an
    // invalid QTimeZone, which the caller has to test.
    const QByteArray iana = id.toLatin1();
    if (!QTimeZone::isTimeZoneIdAvailable(iana))
        return {};
    return QTimeZone(iana);
}

QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

namespace away {

// A missing or null part becomes an empty object and leaves its fields at their defaults. An empty
// kind then means no status to statusLine(), and hasBusiness tells whether hours were given at
// all.
Public Public::parse(const QJsonObject &o)
{
    Public p;
    const QJsonObject status = o.value(QStringLiteral("status")).toObject();
    if (!status.isEmpty()) {
        p.kind = str(status, "kind");
        p.text = str(status, "text");
        p.until = parseIso(str(status, "until"));
    }
    const QJsonObject business = o.value(QStringLiteral("business")).toObject();
    if (!business.isEmpty()) {
        p.hasBusiness = true;
        p.hours = parseHours(business.value(QStringLiteral("hours")));
        p.timeZone = str(business, "timeZone");
        p.openNow = business.value(QStringLiteral("openNow")).toBool();
        p.nextChange = parseIso(str(business, "nextChange"));
    }
    return p;
}

// The key is what the service sends as the status kind; statusLine() looks up the emoji by it. The
// custom kind has no ready text.
const QList<Kind> &kinds()
{
    static const QList<Kind> table{
        {QStringLiteral("busy"), QStringLiteral("Занят"), QStringLiteral("\u26D4"),
            QStringLiteral("Сейчас занят, отвечу позже.")},
        {QStringLiteral("dnd"), QStringLiteral("Не беспокоить"), QStringLiteral("\U0001F515"),
            QStringLiteral("Не могу ответить сейчас. Напишу, как освобожусь.")},
        {QStringLiteral("vacation"), QStringLiteral("В отпуске"), QStringLiteral("\U0001F334"),
            QStringLiteral("Я в отпуске. Отвечу, когда вернусь.")},
        {QStringLiteral("away"), QStringLiteral("Нет на месте"), QStringLiteral("\U0001F6B6"),
            QStringLiteral("Меня нет на месте, отвечу позже.")},
        {QStringLiteral("custom"), QStringLiteral("Свой"), QStringLiteral("\u270F\uFE0F"), QString()},
    };
    return table;
}

// The UTC offsets are plain label text. Calculations go by the zone id and the zone database, so a
// change of offset there does not alter these labels.
const QList<QPair<QString, QString>> &zones()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("Europe/Kaliningrad"), QStringLiteral("Калининград (UTC+2)")},
        {QStringLiteral("Europe/Moscow"), QStringLiteral("Москва (UTC+3)")},
        {QStringLiteral("Europe/Samara"), QStringLiteral("Самара (UTC+4)")},
        {QStringLiteral("Asia/Yekaterinburg"), QStringLiteral("Екатеринбург (UTC+5)")},
        {QStringLiteral("Asia/Omsk"), QStringLiteral("Омск (UTC+6)")},
        {QStringLiteral("Asia/Krasnoyarsk"), QStringLiteral("Красноярск (UTC+7)")},
        {QStringLiteral("Asia/Irkutsk"), QStringLiteral("Иркутск (UTC+8)")},
        {QStringLiteral("Asia/Yakutsk"), QStringLiteral("Якутск (UTC+9)")},
        {QStringLiteral("Asia/Vladivostok"), QStringLiteral("Владивосток (UTC+10)")},
        {QStringLiteral("Asia/Magadan"), QStringLiteral("Магадан (UTC+11)")},
        {QStringLiteral("Asia/Kamchatka"), QStringLiteral("Камчатка (UTC+12)")},
    };
    return table;
}

// Monday is 1 and Sunday 7, the same numbering as QDate::dayOfWeek().
const QList<QPair<int, QString>> &week()
{
    static const QList<QPair<int, QString>> table{
        {1, QStringLiteral("Понедельник")},
        {2, QStringLiteral("Вторник")},
        {3, QStringLiteral("Среда")},
        {4, QStringLiteral("Четверг")},
        {5, QStringLiteral("Пятница")},
        {6, QStringLiteral("Суббота")},
        {7, QStringLiteral("Воскресенье")},
    };
    return table;
}

// A cached answer calls back before this returns, a fetched one later, so callers must cope with
// both orders. After a failed request the callback is not called.
void fetch(QObject *owner, const QString &userId, std::function<void(const Public &)> callback)
{
    if (userId.isEmpty() || !callback)
        return;
    const auto hit = cache().constFind(userId);
    // The limit is inclusive: an entry 59999 ms old is still used, one 60000 ms old is asked for
    // again.
    if (hit != cache().constEnd() && nowMs() - hit->at <= kFreshMs) {
        callback(hit->value);
        return;
    }
    // Remembered to recognise the account at the time of asking. If it was 3 and forgetAll() makes
    // it 4, the late answer is neither cached nor delivered.
    const quint64 asked = generation();
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/users/%1/away").arg(Api::seg(userId)),
        guarded(owner, [userId, asked, callback = std::move(callback)](const Reply &r) {
            // Failures are not cached, so the next call may ask again at once.
            if (!r.ok() || asked != generation())
                return;
            Public const value = Public::parse(r.data().toObject());
            cache().insert(userId, Cached{nowMs(), value});
            callback(value);
        }));
}

void forget(const QString &userId) { cache().remove(userId); }

// Clearing alone would not be enough: a request still under way could put the previous account's
// answer back.
void forgetAll()
{
    cache().clear();
    ++generation();
}

// Affects only the age of cache entries. An empty function brings the system clock back.
void setClock(std::function<qint64()> msSinceEpoch) { clockFn() = std::move(msSinceEpoch); }

// Anything but an array gives an empty list, which dayLine() shows as a day off.
QList<Hours> parseHours(const QJsonValue &value)
{
    QList<Hours> out;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonObject o = v.toObject();
        out.append(Hours{num(o, "day"), num(o, "from"), num(o, "to")});
    }
    return out;
}

// Minutes since midnight: 570 gives "09:30". The hour wraps at 24, so 1440 gives "00:00".
QString hhmm(int minutes) { return two((minutes / 60) % 24) + QLatin1Char(':') + two(minutes % 60); }

QString untilLine(const QDateTime &end, const QDateTime &now)
{
    if (!end.isValid())
        return {};
    // The status end is shown in the viewer's own zone, unlike business times, which whenIn()
    // shows in the business's zone. The date is left out when it is today.
    const QDateTime local = end.toLocalTime();
    if (local.date() == nowOr(now).toLocalTime().date())
        return QStringLiteral("до ") + russian().toString(local, QStringLiteral("HH:mm"));
    return QStringLiteral("до ") + russian().toString(local, QStringLiteral("d MMM, HH:mm"));
}

QString whenIn(const QDateTime &moment, const QString &zoneId, const QDateTime &now)
{
    // An empty id means Moscow. An id that is given but unusable does not: it falls to the
    // viewer's local time below.
    const QTimeZone zone = zoneOf(zoneId.isEmpty() ? kMoscow : zoneId);
    QDateTime at;
    QDateTime current;
    if (zone.isValid()) {
        // Both moments must be in the same zone before their dates are compared. 20:00 and 22:30
        // UTC on a Monday are 23:00 Monday and 01:30 Tuesday in Moscow, so the weekday is added.
        at = moment.toTimeZone(zone);
        current = nowOr(now).toTimeZone(zone);
    } else {
        at = moment.toLocalTime();
        current = nowOr(now).toLocalTime();
    }
    const QString time = russian().toString(at, QStringLiteral("HH:mm"));
    if (at.date() == current.date())
        return time;
    return russian().toString(at, QStringLiteral("ddd")) + QStringLiteral(", ") + time;
}

// Without a valid nextChange there is no time to name: an open business then counts as open round
// the clock, a closed one is just closed.
QString openLine(const Public &p, const QDateTime &now)
{
    if (p.openNow) {
        if (!p.nextChange.isValid())
            return QStringLiteral("Открыто круглосуточно");
        return QStringLiteral("Открыто · до ") + whenIn(p.nextChange, p.timeZone, now);
    }
    if (!p.nextChange.isValid())
        return QStringLiteral("Закрыто");
    return QStringLiteral("Закрыто · откроется ") + whenIn(p.nextChange, p.timeZone, now);
}

QString statusLine(const Public &p, const QDateTime &now)
{
    if (p.kind.isEmpty())
        return {};
    // Stays in place for a kind that the table does not know, so the status text is still shown.
    QString icon = QStringLiteral("\U0001F4AC");
    for (const Kind &k : kinds()) {
        if (k.key == p.kind) {
            icon = k.emoji;
            break;
        }
    }
    QString line = icon + QLatin1Char(' ') + p.text;
    const QString until = untilLine(p.until, now);
    if (!until.isEmpty())
        line += QStringLiteral(" · ") + until;
    return line;
}

// Ranges keep the order of the list. For day 1, 540 to 780 and 840 to 1440 give "09:00–13:00,
// 14:00–24:00".
QString dayLine(const QList<Hours> &hours, int day)
{
    QStringList ranges;
    for (const Hours &h : hours) {
        if (h.day != day)
            continue;
        // A full-day range settles the answer and drops any others collected for that day.
        if (h.from == 0 && h.to == 1440)
            return QStringLiteral("круглосуточно");
        // The end of the day is written out by hand because hhmm() would turn 1440 into "00:00".
        ranges.append(hhmm(h.from) + QStringLiteral("\u2013") + (h.to == 1440 ? QStringLiteral("24:00") : hhmm(h.to)));
    }
    return ranges.isEmpty() ? QStringLiteral("выходной") : ranges.join(QStringLiteral(", "));
}

} // namespace away
