/*
 * Draws an overlay thumb along the right edge of a scroll area's viewport and turns clicks and
 * drags on it into values of the area's own scroll bar. Position lives only in that bar: its
 * valueChanged wakes the thumb, and each paint works the geometry out afresh. Visibility runs on
 * two timers, a single-shot one that ends the rest period and a ticking one that moves opacity
 * towards target. The hovered and dragging flags hold off the fade, widen the thumb and darken it.
 */
#include "look/ScrollThumb.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "look/Theme.h"

namespace {

constexpr int kStrip = 12; // strip width over the viewport's right edge
constexpr int kInset = 4;  // track inset at the top and bottom
constexpr int kRightGap = 3;
constexpr double kMinLength = 36;
constexpr int kNarrow = 4;
constexpr int kWide = 7;
constexpr int kHideMs = 1100;
constexpr int kLeaveHideMs = 400;
constexpr int kFadeTickMs = 16;
constexpr double kFadeIn = 0.2;
constexpr double kFadeOut = 0.07;

} // namespace

ScrollThumb *ScrollThumb::attach(QAbstractScrollArea *area) { return area ? new ScrollThumb(area) : nullptr; }

ScrollThumb::ScrollThumb(QAbstractScrollArea *scrollArea)
    : QWidget(scrollArea)
    , area(scrollArea)
    , viewport(scrollArea->viewport())
    , bar(scrollArea->verticalScrollBar())
{
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    hideTimer.setSingleShot(true);
    hideTimer.setInterval(kHideMs);
    fadeTimer.setInterval(kFadeTickMs);
    connect(&hideTimer, &QTimer::timeout, this, &ScrollThumb::fade);
    connect(&fadeTimer, &QTimer::timeout, this, &ScrollThumb::fadeStep);
    connect(bar, &QScrollBar::valueChanged, this, &ScrollThumb::wake);
    connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    area->installEventFilter(this);
    viewport->installEventFilter(this);
    place();
    raise();
    // A child created after its parent is already on screen stays hidden until shown explicitly.
    show();
}

void ScrollThumb::wake()
{
    if (!(bar->minimum() < bar->maximum()))
        return;
    target = 1;
    fadeTimer.start();
    if (!hovered && !dragging)
        hideTimer.start(kHideMs);
}

void ScrollThumb::fade()
{
    if (hovered || dragging)
        return;
    target = 0;
    fadeTimer.start();
}

void ScrollThumb::fadeStep()
{
    // A full fade-in takes 5 ticks (about 80 ms), a full fade-out 15 (about 240 ms); min and max
    // keep the last step from overshooting.
    if (target > opacity)
        opacity = std::min(opacity + kFadeIn, target);
    else
        opacity = std::max(opacity - kFadeOut, target);
    // Both sides are shifted by 1 because qFuzzyCompare is relative and does not work against a
    // target of 0.
    if (qFuzzyCompare(opacity + 1, target + 1))
        fadeTimer.stop();
    update();
}

void ScrollThumb::place()
{
    const QRect vp = viewport->geometry();
    // QRect::right() is x + width - 1, so a viewport at x 0 and 300 wide gives 299 and a strip
    // from 288 to 299.
    setGeometry(vp.right() - (kStrip - 1), vp.top(), kStrip, vp.height());
    raise();
}

QRectF ScrollThumb::thumb() const
{
    // Widened to double before subtracting, so that extreme bounds cannot overflow int.
    const double range = double(bar->maximum()) - bar->minimum();
    if (range < 1)
        return QRectF();
    const double w = (hovered || dragging) ? kWide : kNarrow;
    const double track = height() - 2 * kInset;
    const double page = bar->pageStep();
    // The thumb takes the page's share of the whole content: height 208 leaves a track of 200, and
    // page 200 with range 600 gives length 50. At value 300 it has covered half of the free 150,
    // so y is 79.
    const double length = std::max(track * page / (page + range), kMinLength);
    const double y = kInset + (track - length) * (bar->value() - bar->minimum()) / range;
    return QRectF(width() - w - kRightGap, y, w, length);
}

bool ScrollThumb::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == area) {
        if (type == QEvent::Resize || type == QEvent::LayoutRequest)
            place();
    } else if (watched == viewport) {
        switch (type) {
        case QEvent::Move:
        case QEvent::Resize:
            place();
            break;
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Wheel:
            wake();
            break;
        case QEvent::Leave:
            if (!hovered && !dragging)
                hideTimer.start(kLeaveHideMs);
            break;
        default:
            break;
        }
    }
    // Events are only observed; the area and viewport still handle them.
    return false;
}

void ScrollThumb::enterEvent(QEnterEvent *)
{
    // Set before wake(), which then leaves the hide timer alone; the stop below cancels one
    // already running.
    hovered = true;
    wake();
    hideTimer.stop();
    update();
}

void ScrollThumb::leaveEvent(QEvent *)
{
    hovered = false;
    if (!dragging)
        hideTimer.start(kHideMs);
    update();
}

void ScrollThumb::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QRectF t = thumb();
    if (t.isEmpty())
        return;
    // Only the height counts, so a press beside the narrow thumb grabs it too.
    const double y = event->position().y();
    if (y < t.top())
        bar->setValue(bar->value() - bar->pageStep());
    else if (y > t.bottom())
        bar->setValue(bar->value() + bar->pageStep());
    else {
        dragging = true;
        grab = y - t.top();
    }
    update();
}

void ScrollThumb::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const double free = height() - 2 * kInset - thumb().height();
    if (free <= 0)
        return;
    // The inverse of thumb(): with 150 free and grab 20, a pointer at y 99 gives 75 / 150, the
    // middle of the range.
    const double fraction = std::clamp((event->position().y() - grab - kInset) / free, 0.0, 1.0);
    const double range = double(bar->maximum()) - bar->minimum();
    bar->setValue(bar->minimum() + int(std::lround(fraction * range)));
}

void ScrollThumb::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
    if (!hovered)
        hideTimer.start(kHideMs);
    update();
}

void ScrollThumb::paintEvent(QPaintEvent *)
{
    const QRectF t = thumb();
    if (opacity <= 0.01 || t.isEmpty())
        return;
    QColor c = Theme::get()->text;
    c.setAlphaF(float(((hovered || dragging) ? 0.45 : 0.28) * opacity));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(t, t.width() / 2, t.width() / 2);
}
