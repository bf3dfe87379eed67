#pragma once
// What the views draw beside people and chats: the status emoji and the round
// badges after a name, the role labels under it, the unread-counter pill and
// the short time stamp of list rows. Free functions of namespace paint,
// called while painting; they read the theme and the lookups themselves.

#include <QDateTime>
#include <QPointF>
#include <QString>

class QColor;
class QPainter;
class QRectF;
struct Person;

namespace paint {

// Draws the status emoji after x, vertically centred in rect: a standard
// emoji as its image (as text in the emoji font when the pack has none), a
// custom one ("![e](sticker id or URL)") as its picture once it has loaded.
// Returns the width used, 0 for an empty status. Repaint on Images::ready
// and Resolver::resolved.
double status(QPainter &painter, double x, const QRectF &rect, const QString &status);

// The status and then the VIP, staff and composer badges of the person, left
// to right from x; returns the width used by all of them.
double badges(QPainter &painter, double x, const QRectF &rect, const Person &person);

// The person's role labels joined by " · ", or empty.
QString rolesHint(const Person &person);

// An unread-counter pill whose right edge and vertical centre lie at anchor,
// "999+" above 999. Returns its width; 0 when count is below 1.
double badge(QPainter &painter, QPointF anchor, int count, const QColor &fill);

// "HH:mm" today, "вчера", the weekday within the last week, else "dd.MM" (or
// "dd.MM.yy" in another year). `now` stands for the current time (tests pass
// a fixed one); invalid means the clock.
QString shortTime(const QDateTime &time, const QDateTime &now = QDateTime());

// The Russian plural form for n: `one` for 1, 21, 101..., `few` for 2-4,
// 22-24..., `many` for the rest (0, 5-20, 11-14, 111...). The one helper
// every view uses for counted words.
QString plural(qint64 n, const QString &one, const QString &few, const QString &many);

} // namespace paint
