/*
 * Covers the window with a sheet on which three wheels pick the day, hour and minute of a delayed
 * message. Dragging and the mouse wheel move the fractional entries of position, and settle()
 * snaps them to whole rows and out of the past. value() turns an entry into a calendar number,
 * from which moment() builds the time that the pill shows and a click on it sends. The present
 * comes from now() throughout, so a clock given to setClock() governs the whole sheet.
 */
#include "chat/ScheduleSheet.h"

#include "chat/SendMenu.h"
#include "look/Icons.h"
#include "look/Theme.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRow = 44;     // px per wheel value
constexpr int kLastDay = 365;

// One clock shared by all sheets; while it is empty, now() falls back to the system time.
std::function<QDateTime()> &sheetClock()
{
    static std::function<QDateTime()> now;
    return now;
}

// The remainder takes the sign of r, hence the second round: for -1 of 24 it goes -1, 23, 23.
int wrap(long long r, int n) { return int(((r % n) + n) % n); }

} // namespace

void ScheduleSheet::setClock(std::function<QDateTime()> now) { sheetClock() = std::move(now); }

QDateTime ScheduleSheet::now() { return sheetClock() ? sheetClock()() : QDateTime::currentDateTime(); }

void ScheduleSheet::open(QWidget *parent, Callback callback)
{
    // No pointer is kept: the window owns the sheet as its child, and WA_DeleteOnClose frees it on
    // close().
    auto *sheet = new ScheduleSheet(parent->window());
    sheet->callback = std::move(callback);
    sheet->show();
    sheet->raise();
    // Without the focus the Escape key would not reach keyPressEvent().
    sheet->setFocus(Qt::OtherFocusReason);
}

ScheduleSheet::ScheduleSheet(QWidget *window)
    : QWidget(window)
{
    // Made before open() shows the sheet, so the sheet itself is not part of it.
    backdrop = blurred(window);
    setGeometry(0, 0, window->width(), window->height());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    const QTime t = now().time();
    position[Day] = 0;
    position[Hour] = t.hour();
    position[Minute] = t.minute();
    placeButtons();
}

ScheduleSheet::~ScheduleSheet() = default;

QRectF ScheduleSheet::panel() const
{
    // The two cases meet at 512 px, where 480 leaves the same 16 px margin on each side as
    // narrower windows get.
    const double w = width() >= 512 ? 480 : width() - 32;
    return {(width() - w) / 2, (height() - 440) / 2.0, w, 440};
}

// The three shares, 0.48 and twice 0.26, fill the card's inner width. A height of 220 holds five
// rows of kRow.
QRectF ScheduleSheet::column(int index) const
{
    const QRectF card = panel();
    const double inner = card.width() - 40;
    const double top = card.top() + 84;
    switch (index) {
    case Day:
        return {card.left() + 20, top, 0.48 * inner, 220};
    case Hour:
        return {card.left() + 20 + 0.48 * inner, top, 0.26 * inner, 220};
    default:
        return {card.left() + 20 + 0.74 * inner, top, 0.26 * inner, 220};
    }
}

// Days stop at their ends, but hours and minutes go round: their positions may grow past a full
// turn or below zero, so a minute position of -1 reads as 59 and an hour position of 24 as 0.
int ScheduleSheet::value(int index) const
{
    const long long r = std::llround(position[index]);
    switch (index) {
    case Day:
        return int(std::clamp<long long>(r, 0, kLastDay));
    case Hour:
        return wrap(r, 24);
    default:
        return wrap(r, 60);
    }
}

QDateTime ScheduleSheet::moment() const
{
    const QDateTime current = now();
    const QDate date = current.date().addDays(value(Day));
    const QTime time(value(Hour), value(Minute));
    QDateTime candidate(date, time);
    if (!candidate.isValid()) {
        // The clocks skip this wall time. Read it with the offset in force
        // before the skip, which lands as far past the skip as it lay into
        // it; converting the invalid value would send the wall time as UTC.
        const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
        // Wall time taken as UTC is off by the zone's offset, which is less than a day, so going
        // back a full day lands before the skip.
        const int before = QDateTime::fromSecsSinceEpoch(wall - 86400).offsetFromUtc();
        // With a skip from 02:00 to 03:00 and an offset of one hour before it, a pick of 02:30
        // becomes 01:30 UTC, which reads 03:30 locally.
        candidate = QDateTime::fromSecsSinceEpoch(wall - before);
    }
    // The pick has no seconds, so choosing the present minute at 14:05:30 gives 14:05:00, already
    // past; the present is returned instead.
    return candidate < current ? current : candidate;
}

// Ends each wheel movement. The check against the present runs whichever wheel moved, because
// going back to today can put an hour chosen for tomorrow into the past.
void ScheduleSheet::settle(int index)
{
    position[index] = double(std::llround(position[index]));
    if (index == Day)
        position[Day] = std::clamp(position[Day], 0.0, double(kLastDay));
    const QTime t = now().time();
    // Compared in minutes of the day: 09:00 picked for today at 14:05 is 540 against 845, so both
    // wheels go to 14:05.
    if (value(Day) == 0 && value(Hour) * 60 + value(Minute) < t.hour() * 60 + t.minute()) {
        position[Hour] = t.hour();
        position[Minute] = t.minute();
    }
    update();
}

QString ScheduleSheet::pillText() const
{
    const QDateTime when = moment();
    QString day;
    if (value(Day) == 0)
        day = QStringLiteral("сегодня");
    else if (value(Day) == 1)
        day = QStringLiteral("завтра");
    else
        day = QLocale(QLocale::Russian).toString(when.date(), QStringLiteral("d MMM"));
    // The time comes from moment(), not from the wheels, so a skipped or past time is shown as it
    // will be sent.
    return QStringLiteral("Отправить %1 в %2").arg(day, when.toString(QStringLiteral("HH:mm")));
}

QString ScheduleSheet::wheelText(int index, int i) const
{
    switch (index) {
    case Day:
        // An empty label makes paintEvent() leave the row blank, which is how the day wheel shows
        // its ends.
        if (i < 0 || i > kLastDay)
            return QString();
        if (i == 0)
            return QStringLiteral("Сегодня");
        return QLocale(QLocale::Russian).toString(now().date().addDays(i), QStringLiteral("ddd, d MMM"));
    case Hour:
        return QString::number(wrap(i, 24));
    default:
        return QStringLiteral("%1").arg(wrap(i, 60), 2, 10, QLatin1Char('0'));
    }
}

// Runs in the constructor and at each paint, so the rectangles that clicks are tested against
// match the ones drawn.
void ScheduleSheet::placeButtons()
{
    const QRectF card = panel();
    toggleRect = QRectF(card.right() - 60, card.top() + 16, 40, 40);
    pillRect = QRectF(card.left() + 20, card.bottom() - 76, card.width() - 40, 52);
}

void ScheduleSheet::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // A press beside the card closes the sheet without calling the callback.
    if (!panel().contains(at)) {
        close();
        return;
    }
    if (toggleRect.contains(at)) {
        silent = !silent;
        update();
        return;
    }
    if (pillRect.contains(at)) {
        // Taken into locals before close(), which leaves the sheet due for deletion; the callback
        // then needs nothing of the sheet, even if it runs an event loop.
        const Callback call = callback;
        const QDateTime when = moment();
        const bool quiet = silent;
        close();
        if (call)
            call(when, quiet);
        return;
    }
    for (int i = Day; i <= Minute; ++i) {
        if (column(i).contains(at)) {
            dragged = i;
            lastY = at.y();
            return;
        }
    }
}

void ScheduleSheet::mouseMoveEvent(QMouseEvent *event)
{
    if (dragged < 0)
        return;
    const double y = event->position().y();
    // Subtracted so that the rows follow the pointer: pulling down by 44 px brings the previous
    // value to the middle.
    position[dragged] -= (y - lastY) / kRow;
    // Lets the day wheel give a little past its ends. The slack stays below half a row, so
    // rounding still yields 0 or kLastDay.
    if (dragged == Day)
        position[Day] = std::clamp(position[Day], -0.4, kLastDay + 0.4);
    lastY = y;
    update();
}

void ScheduleSheet::mouseReleaseEvent(QMouseEvent *)
{
    if (dragged >= 0)
        settle(dragged);
    dragged = -1;
}

void ScheduleSheet::wheelEvent(QWheelEvent *event)
{
    for (int i = Day; i <= Minute; ++i) {
        if (column(i).contains(event->position())) {
            // One row per event, whatever the size of its delta. A step to day -1 is clamped back
            // to 0 by settle().
            position[i] += event->angleDelta().y() > 0 ? -1 : 1;
            settle(i);
            return;
        }
    }
}

void ScheduleSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScheduleSheet::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawBackdrop(p, backdrop, rect());
    placeButtons();

    const QRectF card = panel();
    p.setPen(Qt::NoPen);
    p.setBrush(t->panel);
    p.drawRoundedRect(card, 22, 22);

    p.setFont(t->font(19, 700));
    p.setPen(t->text);
    p.drawText(QRectF(card.left() + 24, card.top() + 20, card.width() - 90, 28), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Отложенная отправка"));
    if (silent) {
        p.setFont(t->font(12, 400));
        p.setPen(t->muted);
        p.drawText(QRectF(card.left() + 24, card.top() + 48, card.width() - 90, 18),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Придёт без звука"));
    }
    icons::draw(p, QRectF(toggleRect.left() + 8, toggleRect.top() + 8, 24, 24),
        silent ? QStringLiteral("mute") : QStringLiteral("volume"), silent ? t->accent : t->text);

    // Two rows of 44 px lie above the middle one, so the lines sit on its upper and lower edges.
    const double band = column(Day).top() + 88;
    p.setPen(Qt::NoPen);
    p.setBrush(t->accent);
    p.drawRect(QRectF(card.left(), band - 1, card.width(), 2));
    p.drawRect(QRectF(card.left(), band + 43, card.width(), 2));

    for (int w = Day; w <= Minute; ++w) {
        const QRectF area = column(w);
        const double pos = position[w];
        p.save();
        p.setClipRect(area);
        const int first = int(std::floor(pos));
        // Rows up to three away from pos can reach into the area, and this range covers them for
        // any fraction of pos.
        for (int i = first - 3; i <= first + 4; ++i) {
            const QString label = wheelText(w, i);
            if (label.isEmpty())
                continue;
            // The cap fixes the look of the far rows: at 2.5 the font is down from 20 to 15 and
            // the opacity from 1 to 0.25.
            const double dist = std::min(2.5, std::abs(i - pos));
            p.setOpacity(dist < 0.5 ? std::min(1.0, 1 - 0.3 * dist) : std::max(0.0, 1 - 0.3 * dist));
            // The area's middle stands for pos: at 9.25, row 9 is centred 11 px above it and row
            // 10 33 px below.
            const double c = area.top() + 110 + kRow * (i - pos);
            p.setFont(t->font(int(20 - 2 * dist), 400));
            p.setPen(dist < 0.5 ? t->text : t->muted);
            p.drawText(QRectF(area.left(), c - 22, area.width(), 44), Qt::AlignCenter, label);
        }
        p.restore();
    }

    p.setPen(Qt::NoPen);
    p.setBrush(t->accent);
    p.drawRoundedRect(pillRect, 26, 26);
    p.setFont(t->font(15, 700));
    p.setPen(t->onAccent);
    p.drawText(pillRect, Qt::AlignCenter, pillText());
}
