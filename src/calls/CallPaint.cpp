/*
 * Draws the small pieces of a call window with the caller's QPainter, and places and shapes the
 * window itself. Nothing is kept between calls: the geometry to return to lives in a rectangle the
 * caller owns. The video picture, the hang-up glyph, the strike and the monitor put the painter's
 * state back, while the strip's pieces leave their clip, pen or brush behind. The strip's
 * background has to be painted before its two buttons, which would otherwise be covered by its
 * fill.
 */
#include "calls/CallPaint.h"

#include <QImage>
#include <QPainter>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPen>
#include <QScreen>
#include <QWidget>

#include "look/Icons.h"

namespace callpaint {

QPainterPath rounded(const QRectF &r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void drawFitted(QPainter &p, const QRectF &target, const QImage &image, Qt::AspectRatioMode mode, bool mirror)
{
    if (image.isNull() || target.isEmpty())
        return;
    const QSizeF size = QSizeF(image.size()).scaled(target.size(), mode);
    QRectF scaled(QPointF(), size);
    scaled.moveCenter(target.center());
    p.save();
    p.setClipRect(target, Qt::IntersectClip);
    if (mirror) {
        // Maps x to 2c - x for the target's centre c, so the centred picture flips in place. The
        // clip was set before this and does not move.
        p.translate(2 * target.center().x(), 0);
        p.scale(-1, 1);
    }
    // A wide frame in an upright box loses most of its width: scaling only
    // the visible part keeps that cost out of every paint.
    const QRectF visible = scaled.intersected(target);
    // One factor serves both axes, which holds only for modes that keep the aspect ratio. A
    // 1280x720 frame covering 360x640 becomes about 1138x640 at scale 0.889, and the source is the
    // 405 pixels from x 437.5.
    const double scale = size.width() / image.width();
    const QRectF source((visible.x() - scaled.x()) / scale, (visible.y() - scaled.y()) / scale,
        visible.width() / scale, visible.height() / scale);
    p.drawImage(visible, image, source);
    p.restore();
}

void drawHangup(QPainter &p, const QPointF &centre, double side)
{
    p.save();
    p.translate(centre);
    // The origin is already at the centre, so the glyph turns in place.
    p.rotate(135);
    icons::draw(p, QRectF(-side / 2, -side / 2, side, side), QStringLiteral("phone"), Qt::white);
    p.restore();
}

void strike(QPainter &p, const QPointF &from, const QPointF &to, const QColor &colour, double width)
{
    p.save();
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    p.restore();
}

void drawMonitor(QPainter &p, const QRectF &area, const QColor &colour)
{
    const double ix = area.x(), iy = area.y(), iw = area.width(), ih = area.height(), cx = ix + iw / 2;
    p.save();
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(ix, iy + 2, iw, 0.66 * ih), 3, 3);
    p.drawLine(QPointF(cx, iy + 2 + 0.66 * ih), QPointF(cx, iy + ih - 1));
    p.drawLine(QPointF(cx - 6, iy + ih - 1), QPointF(cx + 6, iy + ih - 1));
    p.restore();
}

void drawStripBack(QPainter &p, double w, double h)
{
    p.setClipPath(rounded(QRectF(0.5, 0.5, w - 1, h - 1), h / 2), Qt::ReplaceClip);
    QLinearGradient back(0, 0, w, 0);
    back.setColorAt(0, QColor(0x2b, 0x3a, 0x67));
    back.setColorAt(1, QColor(0x3a, 0x1f, 0x5d));
    p.fillRect(QRectF(0, 0, w, h), back);
}

void drawStripMic(QPainter &p, const QRectF &circle, bool muted, bool hovered)
{
    p.setPen(Qt::NoPen);
    p.setBrush(muted ? QColor(Qt::white) : hovered ? white(70) : white(46));
    p.drawEllipse(circle);
    const QColor colour = muted ? QColor(0x1c, 0x25, 0x41) : QColor(Qt::white);
    icons::draw(p, circle.adjusted(9, 9, -9, -9), QStringLiteral("mic"), colour);
    // The offsets fit a circle 36 wide: 10 and 26 lie equally far from its middle, 18.
    if (muted)
        strike(p, circle.topLeft() + QPointF(10, 10), circle.topLeft() + QPointF(26, 26), colour, 2);
}

void drawStripEnd(QPainter &p, const QRectF &circle, bool hovered)
{
    const QColor danger(0xf0, 0x4e, 0x4e);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered ? danger.lighter(115) : danger);
    p.drawEllipse(circle);
    drawHangup(p, circle.center(), 18);
}

QRect stripGeometry(const QWidget *window)
{
    const QSize strip(300, 64);
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(967, 72), strip);
    const QRect area = screen->availableGeometry();
    // QRect::right() is the last pixel inside, so an area 1920 wide from 0 gives x = 1919 - 312 =
    // 1607.
    return QRect(QPoint(area.right() - 312, area.top() + 72), strip);
}

void frameWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setWindowTitle(QStringLiteral("Звонок — Тарвело"));
    window->setAttribute(Qt::WA_MouseTracking);
    window->setFocusPolicy(Qt::StrongFocus);
}

// The rectangle (0, 0, -1, -1) means nothing was saved yet; a default QRect is a different value,
// so `saved` has to start from this one. Asking for the strip twice in a row would save the
// strip's own geometry, so callers pass only real changes.
void toggleStrip(QWidget *window, bool compact, QRect &saved)
{
    if (compact) {
        saved = window->geometry();
        window->setGeometry(stripGeometry(window));
    } else if (saved != QRect(0, 0, -1, -1)) {
        window->setGeometry(saved);
    }
}

} // namespace callpaint
