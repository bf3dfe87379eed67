/*
 * Replaces a few pieces of the platform style: the clear icon of line edits, two button hints, the
 * tick marks of item views and horizontal sliders. Each override tests for its own case and hands
 * the rest to QProxyStyle, so other controls keep the platform's look. Colours are read from
 * Theme::get() at the moment of drawing and none are stored, so a repaint is enough to show a new
 * theme. ThemedIcon does the same for icons by keeping just a picture's name.
 */
#include "look/AppStyle.h"

#include "look/Icons.h"
#include "look/Theme.h"

#include <QIconEngine>
#include <QPainter>
#include <QStyleOption>

namespace {

// Tinted when drawn, so the picture follows a change of theme without the
// widgets that hold it asking again.
class ThemedIcon : public QIconEngine {
public:
    explicit ThemedIcon(QString name)
        : m_name(std::move(name))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        icons::draw(*painter, rect, m_name, colour(mode));
    }

    // QIcon asks in device pixels and sets the pixel ratio itself.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // The shorter side decides, so a request for 24 by 16 asks for a picture of size 16.
        return icons::pixmap(m_name, std::min(size.width(), size.height()), colour(mode), 1.0);
    }

    // QIcon clones the engine when a shared icon detaches, and owns the copy; the name is all
    // there is to carry over.
    QIconEngine *clone() const override { return new ThemedIcon(m_name); }

private:
    static QColor colour(QIcon::Mode mode)
    {
        const Theme *t = Theme::get();
        // Disabled and selected icons share the muted colour with normal ones.
        return mode == QIcon::Active ? t->text : t->muted;
    }

    QString m_name;
};

} // namespace

AppStyle::AppStyle() = default;

QIcon AppStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    if (which == SP_LineEditClearButton)
        return QIcon(new ThemedIcon(QStringLiteral("close")));
    return QProxyStyle::standardIcon(which, option, widget);
}

int AppStyle::styleHint(
    StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    // Qt's Russian buttons carry mnemonics ("&Да"); they still answer Alt,
    // but the program draws no underlined letters anywhere else.
    if (hint == SH_UnderlineShortcut)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (element != PE_IndicatorItemViewItemCheck) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const Theme *t = Theme::get();
    // One pixel short of the shorter side leaves room for the antialiased edge: an 18 by 18 rect
    // gives a side of 17.
    const qreal side = std::min(option->rect.width(), option->rect.height()) - 1.0;
    const QRectF box(QPointF(0, 0), QSizeF(side, side));
    // Converted to QRectF before taking the centre, because QRect::center() rounds to whole pixels
    // and would shift the ring.
    const QRectF ring = box.translated(QRectF(option->rect).center() - box.center());
    // A partly checked row is filled like a ticked one; below it gets a dash instead of a tick.
    const bool on = option->state & (State_On | State_NoChange);
    const bool enabled = option->state & State_Enabled;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (on) {
        QColor fill = t->accent;
        if (!enabled)
            fill.setAlphaF(0.45);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawEllipse(ring);
        // The stroke grows with the box: 17 / 9 is about 1.9, while sides under 13.5 stay at 1.5.
        QPen mark(t->onAccent, std::max(1.5, side / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        const QPointF o = ring.topLeft();
        if (option->state & State_NoChange) {
            painter->drawLine(o + QPointF(side * 0.3, side * 0.5), o + QPointF(side * 0.7, side * 0.5));
        } else {
            const QPointF tick[] = {o + QPointF(side * 0.28, side * 0.52), o + QPointF(side * 0.44, side * 0.67),
                o + QPointF(side * 0.72, side * 0.36)};
            painter->drawPolyline(tick, 3);
        }
    } else {
        QColor edge = t->muted;
        if (!enabled)
            edge.setAlphaF(0.5);
        const qreal width = 1.5;
        painter->setPen(QPen(edge, width));
        painter->setBrush(Qt::NoBrush);
        // Pulled in by half the pen width, so the outer edge of the stroke matches the filled
        // circle of a ticked row.
        painter->drawEllipse(ring.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
    painter->restore();
}

void AppStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    // The cast gives null for an option of another type, so it must be tested before the
    // orientation is read.
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const Theme *t = Theme::get();
    const bool enabled = slider->state & State_Enabled;
    const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    // A 12 by 18 handle gives a knob of 14; anything from 14 upwards stops at 16.
    const qreal d = std::min<qreal>(16.0, std::min(handle.width(), handle.height()) + 2.0);
    // Across from the handle, down from the groove, so the knob sits on the line even if the two
    // rects are not level.
    const QPointF centre(QRectF(handle).center().x(), QRectF(groove).center().y());
    QColor accent = t->accent;
    if (!enabled)
        accent.setAlphaF(0.45);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // Inset by half a knob at both ends: a groove 200 wide from 0 with d = 16 gives a line from 8
    // to 192.
    const QRectF line(groove.left() + d / 2, centre.y() - 2.0, groove.width() - d, 4.0);
    painter->setBrush(t->input);
    painter->drawRoundedRect(line, 2, 2);
    const bool reversed = slider->upsideDown != (slider->direction == Qt::RightToLeft);
    QRectF done = line;
    if (reversed)
        done.setLeft(centre.x());
    else
        done.setRight(centre.x());
    painter->setBrush(accent);
    painter->drawRoundedRect(done, 2, 2);
    // Drawn before the knob, which then covers all but the outer 3 pixels.
    if (slider->state & State_HasFocus) {
        QColor halo = t->accent;
        halo.setAlphaF(0.25);
        painter->setBrush(halo);
        painter->drawEllipse(centre, d / 2 + 3, d / 2 + 3);
    }
    painter->setBrush(accent);
    painter->drawEllipse(centre, d / 2, d / 2);
    painter->restore();
}
