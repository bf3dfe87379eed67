#pragma once
// Away status and business hours of other users: fetched from the service,
// cached for a minute, and turned into the Russian lines the views show. Also
// the fixed tables the settings page offers for one's own status.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QObject;

namespace away {

struct Kind {
    QString key;
    QString title;
    QString emoji;
    QString defaultText; // empty for a status of one's own
};

// One opening range of a weekday: day 1 to 7 from Monday, minutes since
// midnight, to = 1440 meaning the end of the day.
struct Hours {
    int day = 0;
    int from = 0;
    int to = 0;
};

struct Public {
    QString kind; // empty: no away status
    QString text;
    QDateTime until; // invalid: no end
    QList<Hours> hours;
    QString timeZone;
    bool openNow = false;
    QDateTime nextChange;
    bool hasBusiness = false;

    static Public parse(const QJsonObject &o);
};

const QList<Kind> &kinds();
const QList<QPair<QString, QString>> &zones(); // IANA id, Russian label
const QList<QPair<int, QString>> &week();      // day number, Russian name

// Calls back with the user's published state: at once from a cache entry
// younger than a minute, else when the service answered, and only while the
// owner lives. A failed request calls nothing.
void fetch(QObject *owner, const QString &userId, std::function<void(const Public &)> callback);
void forget(const QString &userId);
// Forgets everyone and drops answers still on their way: for an account switch.
void forgetAll();
// Tests move the cache's clock (milliseconds since the epoch); an empty
// function restores the real one.
void setClock(std::function<qint64()> msSinceEpoch);

QList<Hours> parseHours(const QJsonValue &value);

// The formatters take `now` for the current time; invalid means the clock.
QString hhmm(int minutes);
QString untilLine(const QDateTime &end, const QDateTime &now = QDateTime());
QString whenIn(const QDateTime &moment, const QString &zoneId, const QDateTime &now = QDateTime());
QString openLine(const Public &p, const QDateTime &now = QDateTime());
QString statusLine(const Public &p, const QDateTime &now = QDateTime());
QString dayLine(const QList<Hours> &hours, int day);

} // namespace away
