/*
 * Lets the user choose one day in a card. DatePicker::ask builds and shows the card and returns at
 * once; the answer comes later, when accept passes the grid's selected day to the callback. The
 * grid holds the state: pointer and wheel events change the shown page or the selected day and ask
 * for a repaint, and painting reads that state back. Painting and hit testing share the same rect
 * functions, so moving an area there moves both its picture and its click target.
 */
#include "look/DatePicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "look/Theme.h"

namespace {

constexpr double kWidthRatio = 0.3;
const QSize kCardSize(360, 470);
const QDate kEarliest(1900, 1, 1);
const QDate kFallback(2000, 1, 1);
constexpr int kEarliestYear = 1900;
// Must stay equal to the 4 columns by 5 rows that yearCell lays out.
constexpr int kYearsPerPage = 20;
// Six weeks of seven days. A 31-day month that starts on a Sunday needs 6 + 31 = 37 cells, more
// than five rows hold, and a fixed count keeps the row height the same for every month.
constexpr int kDays = 42;
// The bands stack downwards: header 8 to 42, weekday names 48 to 76, days from 76. The years page
// has no weekday names, so its cells begin at 48.
constexpr double kHeaderTop = 8;
constexpr double kHeaderHeight = 34;
constexpr double kWeekdayTop = 48;
constexpr double kWeekdayHeight = 28;
constexpr double kDaysTop = 76;
constexpr double kYearsTop = 48;
constexpr double kMaxDay = 38;
constexpr double kOtherMonthAlpha = 0.55;
// Monday first, in step with firstCell, which starts each row on a Monday.
const QStringList kWeekdays = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};

QDate firstOfMonth(QDate d) { return QDate(d.year(), d.month(), 1); }

QColor faded(QColor c)
{
    // Multiplied rather than set, so a colour that is already translucent gets fainter still: 0.5
    // becomes 0.275.
    c.setAlphaF(c.alphaF() * float(kOtherMonthAlpha));
    return c;
}

QRectF centred(const QRectF &cell, double w, double h)
{
    return QRectF(cell.center().x() - w / 2, cell.center().y() - h / 2, w, h);
}

void drawArrow(QPainter &p, const QRectF &r, bool previous, const QColor &colour)
{
    const QPointF c = r.center();
    // The sign mirrors the chevron: with 1 the middle point lies to the left of the ends, with -1
    // to the right.
    const double s = previous ? 1 : -1;
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF pts[3] = {{c.x() + 3 * s, c.y() - 6}, {c.x() - 3 * s, c.y()}, {c.x() + 3 * s, c.y() + 6}};
    p.drawPolyline(pts, 3);
}

} // namespace

// ---- the picker ------------------------------------------------------------

DatePicker *DatePicker::ask(
    QWidget *parent, const QString &title, QDate initial, QDate latest, std::function<void(QDate)> callback)
{
    // Without a parent no card is made and the callback is dropped without being called.
    if (!parent)
        return nullptr;
    if (!initial.isValid())
        initial = kFallback;
    auto *picker = new DatePicker(parent->window(), title, initial, latest);
    picker->done = std::move(callback);
    picker->show();
    picker->raise();
    picker->setFocus(Qt::OtherFocusReason);
    return picker;
}

DatePicker::DatePicker(QWidget *parent, const QString &titleText, QDate initial, QDate latest)
    : ModalCard(parent, kWidthRatio, false)
{
    // The base constructor has already run when fixedSize is set, so the resize handler is called
    // by hand afterwards. It gets a null event here and must not read from it.
    fixedSize = kCardSize;
    resizeEvent(nullptr);

    auto *page = new QWidget(card);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(14, 0, 14, 0);
    column->setSpacing(6);

    title = new QLabel(page);
    // Set before the text, so a title that contains markup is shown literally.
    title->setTextFormat(Qt::PlainText);
    title->setText(titleText);
    column->addWidget(title);

    grid = new Grid(page);
    grid->setMinimumHeight(330);
    grid->latest = latest;
    grid->selected = initial;
    // The grid relies on month being a first day: firstCell counts back from it and canForward
    // compares it with another first day. firstYear can keep its default here, as a press on the
    // header works it out before the years page is shown.
    grid->month = firstOfMonth(initial);
    grid->picked = [this] { accept(); };
    column->addWidget(grid, 1);

    auto *row = new QHBoxLayout;
    row->addStretch();
    cancel = new QPushButton(QStringLiteral("Отмена"), page);
    ok = new QPushButton(QStringLiteral("Готово"), page);
    for (QPushButton *b : {cancel, ok}) {
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    column->addLayout(row);
    body->addWidget(page);

    // Closes without touching done, so the caller hears nothing of a cancelled choice.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ok, &QPushButton::clicked, this, &DatePicker::accept);
    // The first styling is done by hand, since the connection below reports only later changes.
    restyle();
    // The label and buttons are styled by sheets, which do not follow the
    // theme by themselves; the grid reads the theme as it paints.
    connect(Theme::get(), &Theme::changed, this, &DatePicker::restyle);
}

void DatePicker::restyle()
{
    const Theme *t = Theme::get();
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600; padding-left: 8px;")
                             .arg(t->muted.name(QColor::HexRgb)));
    const QString base = QStringLiteral(
        "QPushButton { border: none; border-radius: 10px; padding: 9px 18px; font-size: 14px; font-weight: 600; }");
    // The hover colour is written with its alpha, which style sheets read as #AARRGGBB; HexRgb
    // would turn a translucent colour opaque.
    cancel->setStyleSheet(base
        + QStringLiteral(" QPushButton { background: transparent; color: %1; }"
                         " QPushButton:hover { background: %2; }")
              .arg(t->accent.name(QColor::HexRgb), t->hover.name(QColor::HexArgb)));
    ok->setStyleSheet(
        base + QStringLiteral(" QPushButton { background: %1; color: white; }").arg(t->accent.name(QColor::HexRgb)));
}

void DatePicker::accept()
{
    // Taken out first so that the caller hears at most once, even if another
    // click arrives before the card is gone.
    auto callback = std::move(done);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly.
    done = nullptr;
    // Runs while the card is still open. The callback must not delete the picker, because close()
    // is called on it next.
    if (callback)
        callback(grid->selected);
    close();
}

void DatePicker::paintEvent(QPaintEvent *event) { ModalCard::paintEvent(event); }

// ---- the grid --------------------------------------------------------------

DatePicker::Grid::Grid(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and hover would not follow
    // the pointer.
    setMouseTracking(true);
}

// Ends 8 pixels short of the back arrow. At a width of 300 the header spans 8 to 208, the arrows
// 216 to 250 and 256 to 290.
QRectF DatePicker::Grid::headerRect() const { return QRectF(8, kHeaderTop, width() - 100, kHeaderHeight); }

QRectF DatePicker::Grid::titleTextRect() const { return QRectF(16, kHeaderTop, width() - 108, kHeaderHeight); }

QRectF DatePicker::Grid::prevRect() const { return QRectF(width() - 84, kHeaderTop, kHeaderHeight, kHeaderHeight); }

QRectF DatePicker::Grid::nextRect() const { return QRectF(width() - 44, kHeaderTop, kHeaderHeight, kHeaderHeight); }

QRectF DatePicker::Grid::weekdayRect(int column) const
{
    const double w = width() / 7.0;
    return QRectF(column * w, kWeekdayTop, w, kWeekdayHeight);
}

QRectF DatePicker::Grid::dayCell(int index) const
{
    const double w = width() / 7.0;
    const double h = (height() - kDaysTop) / 6.0;
    // The remainder is the column and the whole quotient the row: index 9 is column 2, row 1, the
    // Wednesday of the second week.
    return QRectF((index % 7) * w, kDaysTop + (index / 7) * h, w, h);
}

QRectF DatePicker::Grid::yearCell(int index) const
{
    const double w = width() / 4.0;
    const double h = (height() - kYearsTop) / 5.0;
    return QRectF((index % 4) * w, kYearsTop + (index / 4) * h, w, h);
}

// dayOfWeek runs from 1 for Monday to 7 for Sunday. March 2024 begins on a Friday, so 1 - 5 = -4
// leads to Monday 26 February; a month that begins on a Monday moves by 0.
QDate DatePicker::Grid::firstCell() const { return month.addDays(1 - month.dayOfWeek()); }

QString DatePicker::Grid::titleText() const
{
    if (yearsMode)
        return QStringLiteral("%1 – %2").arg(firstYear).arg(firstYear + kYearsPerPage - 1);
    // The standalone form is the nominative that a heading needs, not the genitive used inside a
    // date. Russian month names come in lower case, hence the capital below.
    QString name = QLocale(QLocale::Russian).standaloneMonthName(month.month());
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name + QLatin1Char(' ') + QString::number(month.year()) + QStringLiteral("  ▾");
}

bool DatePicker::Grid::canBack() const { return yearsMode ? firstYear > kEarliestYear : month > kEarliest; }

bool DatePicker::Grid::canForward() const
{
    // With the latest year 2025, a page ending in 2024 may still move on, and one ending in 2025
    // may not.
    if (yearsMode)
        return firstYear + kYearsPerPage - 1 < latest.year();
    // Both sides are first days, so whole months are compared: with a latest date of 15 March,
    // February may move on to March but March no further.
    return month.addMonths(1) <= firstOfMonth(latest);
}

// Does not check the limit itself; callers ask canBack first. The same goes for forward and
// canForward.
void DatePicker::Grid::back()
{
    if (yearsMode)
        firstYear -= kYearsPerPage;
    else
        month = month.addMonths(-1);
}

void DatePicker::Grid::forward()
{
    if (yearsMode)
        firstYear += kYearsPerPage;
    else
        month = month.addMonths(1);
}

// Handles a click on either page. The arrows and the header are tried before the cells, and a
// click on a year or day past the latest date returns early, leaving the state as it was.
void DatePicker::Grid::press(const QPointF &at)
{
    if (prevRect().contains(at)) {
        if (canBack())
            back();
    } else if (nextRect().contains(at)) {
        if (canForward())
            forward();
    } else if (headerRect().contains(at)) {
        // With 2024 shown and 2025 the latest year, the page start below is min(2014, 2006) =
        // 2006, giving 2006 to 2025. With 2000 shown it is 1990.
        yearsMode = !yearsMode;
        // Ten years before the shown one, or earlier so that the page ends
        // no later than the latest year.
        firstYear = std::min(
            std::max(month.year() - 10, kEarliestYear), std::max(latest.year() - (kYearsPerPage - 1), kEarliestYear));
    } else if (yearsMode) {
        for (int i = 0; i < kYearsPerPage; ++i) {
            if (!yearCell(i).contains(at))
                continue;
            const int y = firstYear + i;
            if (y > latest.year())
                return;
            // The month is kept across the change of year. This can overshoot only in the latest
            // year: October shown, 2024 clicked and a latest date of 15 March 2024 lands on March
            // 2024.
            QDate m(y, month.month(), 1);
            if (m > latest)
                m = firstOfMonth(latest);
            // Only the page moves; selected stays as it is until a day is clicked.
            month = m;
            yearsMode = false;
            break;
        }
    } else {
        const QDate first = firstCell();
        for (int i = 0; i < kDays; ++i) {
            if (!dayCell(i).contains(at))
                continue;
            const QDate d = first.addDays(i);
            if (d > latest)
                return;
            selected = d;
            // A day of a neighbouring month turns the page to that month. Comparing month numbers
            // is enough, since 42 days cannot reach the same month of another year.
            if (d.month() != month.month())
                month = firstOfMonth(d);
            break;
        }
    }
    update();
}

void DatePicker::Grid::mousePressEvent(QMouseEvent *event) { press(event->position()); }

void DatePicker::Grid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a double-click in place of the second press, so it goes through press as well;
    // otherwise two quick clicks on an arrow would page only once.
    press(event->position());
    if (!yearsMode && picked && event->position().y() > kDaysTop)
        picked();
}

void DatePicker::Grid::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void DatePicker::Grid::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() > 0) {
        if (canBack())
            back();
    } else if (canForward()) {
        forward();
    }
    // Accepted even when paging has reached its limit, so the wheel does not scroll a widget
    // behind the grid.
    event->accept();
    update();
}

void DatePicker::Grid::leaveEvent(QEvent *)
{
    // No area has negative coordinates, so this point lies in none of them and nothing is
    // highlighted.
    hover = QPointF(-1, -1);
    update();
}

void DatePicker::Grid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHeader(p);
    if (yearsMode)
        paintYears(p);
    else
        paintMonth(p);
}

void DatePicker::Grid::paintHeader(QPainter &p)
{
    const Theme *t = Theme::get();
    p.setFont(t->font(16, 600));
    p.setPen(headerRect().contains(hover) ? t->accent : t->text);
    p.drawText(titleTextRect(), Qt::AlignLeft | Qt::AlignVCenter, titleText());

    const auto button = [&](const QRectF &r, bool previous, bool possible) {
        // An arrow that cannot page is drawn in the border colour and gets no disc under the
        // pointer. The flags come from the same checks that guard the clicks.
        QColor ink = possible ? t->secondaryText : t->border;
        if (possible && r.contains(hover)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->hover);
            p.drawEllipse(r);
        }
        drawArrow(p, r, previous, ink);
    };
    button(prevRect(), true, canBack());
    button(nextRect(), false, canForward());
}

void DatePicker::Grid::paintYears(QPainter &p)
{
    const Theme *t = Theme::get();
    const int thisYear = QDate::currentDate().year();
    for (int i = 0; i < kYearsPerPage; ++i) {
        const QRectF cell = yearCell(i);
        const QRectF pill = centred(cell, 68, 34);
        const int y = firstYear + i;
        QColor ink;
        int weight = 400;
        // A default QColor is invalid, which stands for no pill behind the year.
        QColor fill;
        // Tested first, so the year of the shown month keeps its accent pill whatever else applies
        // to it.
        if (y == month.year()) {
            fill = t->accent;
            ink = t->onAccent;
            weight = 600;
        } else if (y > latest.year()) {
            ink = t->border;
        } else {
            if (cell.contains(hover))
                fill = t->hover;
            ink = y == thisYear ? t->accent : t->text;
        }
        if (fill.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            // A radius of half the pill's height of 34 makes the ends fully round.
            p.drawRoundedRect(pill, 17, 17);
        }
        p.setFont(t->font(15, weight));
        p.setPen(ink);
        p.drawText(pill, Qt::AlignCenter, QString::number(y));
    }
}

void DatePicker::Grid::paintMonth(QPainter &p)
{
    const Theme *t = Theme::get();
    p.setFont(t->font(12, 600));
    p.setPen(t->muted);
    for (int i = 0; i < 7; ++i)
        p.drawText(weekdayRect(i), Qt::AlignCenter, kWeekdays[i]);

    const QDate today = QDate::currentDate();
    const QDate first = firstCell();
    const QFont regular = t->font(14, 400);
    const QFont bold = t->font(14, 600);
    for (int i = 0; i < kDays; ++i) {
        const QRectF cell = dayCell(i);
        // Four pixels keep neighbouring circles apart: a cell 40 high and wider than that gives
        // 36, and larger cells stop at 38.
        const double d = std::min(std::min(cell.width(), cell.height()) - 4, kMaxDay);
        const QRectF circle = centred(cell, d, d);
        const QDate day = first.addDays(i);
        const bool late = day > latest;
        const bool inMonth = day.month() == month.month();
        QColor ink;
        // Selection wins over hover, the ring for today and the fainter inks.
        if (day == selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->accent);
            p.drawEllipse(circle);
            ink = t->onAccent;
        } else {
            if (!late && cell.contains(hover)) {
                p.setPen(Qt::NoPen);
                p.setBrush(t->hover);
                p.drawEllipse(circle);
            }
            if (day == today) {
                p.setPen(QPen(t->accent, 1.5));
                p.setBrush(Qt::NoBrush);
                // Inset by 1, more than half the 1.5 pen, so the ring stays within the hover disc.
                p.drawEllipse(circle.adjusted(1, 1, -1, -1));
            }
            if (late)
                ink = inMonth ? t->border : faded(t->border);
            else
                ink = inMonth ? t->text : faded(t->muted);
        }
        p.setFont(day == selected ? bold : regular);
        p.setPen(ink);
        p.drawText(circle, Qt::AlignCenter, QString::number(day.day()));
    }
}
