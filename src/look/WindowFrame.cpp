/*
 * Draws a window's caption strip by hand and turns clicks on it into window actions, and also
 * sizes and centres dialogs. Painting, hover tracking and clicks share the rectangles from
 * button(), so what is drawn and what reacts stay aligned. Mouse moves store the index under the
 * pointer, and the next paint reads it for the highlight. The platform hooks here are empty, while
 * fitToWindow() works independently of the title bar.
 */
#include "look/WindowFrame.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "look/Theme.h"

namespace {

constexpr int kHeight = 30;
constexpr int kButtonWidth = 46;
constexpr int kButtonCount = 3;
constexpr int kClose = 2;
const QColor kCloseHover(0xE8, 0x11, 0x23);

// Rounds the share of length, then limits it; least wins when most is smaller. With length 1000,
// fraction 0.9 and least 400, a most of 800 gives 800, but a most of 300 gives 400.
int fit(double length, double fraction, int least, int most)
{
    const int v = int(std::lround(length * fraction));
    if (v < least)
        return least;
    return std::min(v, std::max(most, least));
}

} // namespace

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    // Without tracking, Qt sends move events only while a mouse button is held, so plain hovering
    // would go unnoticed.
    setMouseTracking(true);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QRect TitleBar::button(int index) const
{
    // Counted from the right edge, so the buttons follow a resize: at width 400, index 2 starts at
    // 400 - 138 + 92 = 354.
    return QRect(width() - kButtonCount * kButtonWidth + kButtonWidth * index, 0, kButtonWidth, height());
}

bool TitleBar::onButton(const QPoint &point) const { return buttonAt(point) >= 0; }

int TitleBar::buttonAt(const QPoint &point) const
{
    for (int i = 0; i < kButtonCount; ++i)
        if (button(i).contains(point))
            return i;
    return -1;
}

QSize TitleBar::sizeHint() const { return QSize(400, kHeight); }

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QWidget *w = window();
    switch (buttonAt(event->position().toPoint())) {
    case 0:
        w->showMinimized();
        break;
    case 1:
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
        break;
    case 2:
        w->close();
        break;
    default:
        break;
    }
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    const int at = buttonAt(event->position().toPoint());
    // Repaints only when the pointer crosses into another button or off them, not on every move.
    if (at != hovered) {
        hovered = at;
        update();
    }
}

void TitleBar::leaveEvent(QEvent *)
{
    hovered = -1;
    update();
}

void TitleBar::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.fillRect(rect(), t->input);
    const QColor glyph = window()->isActiveWindow() ? t->text : t->muted;
    const bool maximized = window()->isMaximized();
    for (int i = 0; i < kButtonCount; ++i) {
        const QRect r = button(i);
        QColor ink = glyph;
        if (i == hovered) {
            if (i == kClose) {
                p.fillRect(r, kCloseHover);
                ink = Qt::white;
            } else {
                // Shifts the shade away from the bar's own lightness, so the highlight shows on
                // light and dark themes alike.
                p.fillRect(r, t->input.lightness() > 127 ? t->input.darker(112) : t->input.lighter(140));
            }
        }
        // Only the cross has diagonals to smooth; the other glyphs are horizontal and vertical
        // lines.
        p.setRenderHint(QPainter::Antialiasing, i == kClose);
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::NoBrush);
        const QPointF c(r.x() + r.width() / 2.0, r.y() + r.height() / 2.0);
        const double x = c.x();
        const double y = c.y();
        if (i == 0) {
            p.drawLine(QPointF(x - 5, y + 0.5), QPointF(x + 5, y + 0.5));
        } else if (i == 1 && !maximized) {
            p.drawRect(QRectF(x - 5, y - 5, 10, 10));
        } else if (i == 1) {
            // Restore glyph: a full front square, then just the top and right edges of one behind
            // it, shifted 2 px right and up.
            p.drawRect(QRectF(x - 5, y - 3, 8, 8));
            p.drawLine(QPointF(x - 3, y - 5), QPointF(x + 5, y - 5));
            p.drawLine(QPointF(x + 5, y - 5), QPointF(x + 5, y + 3));
        } else {
            p.drawLine(QPointF(x - 5, y - 5), QPointF(x + 5, y + 5));
            p.drawLine(QPointF(x - 5, y + 5), QPointF(x + 5, y - 5));
        }
    }
}

namespace frame {

void install() { }

bool nativeEvent(QWidget *, TitleBar *, void *, qintptr *) { return false; }

void refresh(QWidget *) { }

void fitToWindow(
    QWidget *dialog, QWidget *anchor, double widthFraction, double heightFraction, QSize minimum, QSize maximum)
{
    if (!dialog)
        return;
    QWidget *win = anchor ? anchor->window() : nullptr;
    if (!win) {
        // With no window to centre on, the position is left alone.
        dialog->resize(minimum);
        return;
    }
    const QRect g = win->geometry();
    const int w = fit(g.width(), widthFraction, minimum.width(), maximum.width());
    const int h = fit(g.height(), heightFraction, minimum.height(), maximum.height());
    dialog->resize(w, h);
    dialog->move((g.left() + g.right()) / 2 - w / 2, (g.top() + g.bottom()) / 2 - h / 2);
}

} // namespace frame
