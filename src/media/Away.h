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
    QString kind;        // empty: no away status
    QString text;
    QDateTime until;     // invalid: no end
    QList<Hours> hours;
    QString timeZone;
    bool openNow = false;
    QDateTime nextChange;
    bool hasBusiness = false;

    static Public parse(QJsonObject const &o);
};

QList<Kind> const &kinds();
QList<QPair<QString, QString>> const &zones(); // IANA id, Russian label
QList<QPair<int, QString>> const &week();      // day number, Russian name

// Calls back with the user's published state: at once from a cache entry
// younger than a minute, else when the service answered, and only while the
// owner lives. A failed request calls nothing.
void fetch(QObject *owner, QString const &userId, std::function<void(Public const &)> callback);
void forget(QString const &userId);
// Forgets everyone and drops answers still on their way: for an account switch.
void forgetAll();
// Tests move the cache's clock (milliseconds since the epoch); an empty
// function restores the real one.
void setClock(std::function<qint64()> msSinceEpoch);

QList<Hours> parseHours(QJsonValue const &value);

// The formatters take `now` for the current time; invalid means the clock.
QString hhmm(int minutes);
QString untilLine(QDateTime const &end, QDateTime const &now = QDateTime());
QString whenIn(QDateTime const &moment, QString const &zoneId, QDateTime const &now = QDateTime());
QString openLine(Public const &p, QDateTime const &now = QDateTime());
QString statusLine(Public const &p, QDateTime const &now = QDateTime());
QString dayLine(QList<Hours> const &hours, int day);

} // namespace away
