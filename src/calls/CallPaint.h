// Painting pieces both call windows share: the rounded outline, the fitted
// video picture, the hang-up handset and the strike-through of a switched
// off device.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>

class QImage;
class QPainter;
class QWidget;

namespace callpaint {

inline QColor white(int alpha) { return QColor(255, 255, 255, alpha); }

QPainterPath rounded(const QRectF &r, double radius);

// The image scaled into the target with `mode` (covering and cut, or whole
// with bars), centred; mirrored about the target's centre for the own camera.
// Only the part inside the target is scaled.
void drawFitted(QPainter &p, const QRectF &target, const QImage &image, Qt::AspectRatioMode mode, bool mirror);

// The phone glyph turned into the hang-up handset.
void drawHangup(QPainter &p, const QPointF &centre, double side);

void strike(QPainter &p, const QPointF &from, const QPointF &to, const QColor &colour, double width);

// The screen-share glyph, a small monitor on its stand, in the icon area.
void drawMonitor(QPainter &p, const QRectF &area, const QColor &colour);

// The compact strip's pill-shaped background and its two round buttons:
// the microphone (light while muted, struck through) and the red hang-up.
void drawStripBack(QPainter &p, double w, double h);
void drawStripMic(QPainter &p, const QRectF &circle, bool muted, bool hovered);
void drawStripEnd(QPainter &p, const QRectF &circle, bool hovered);

// Where the compact strip of a call window goes: the top right of the
// window's screen (or the primary one), or a fixed place without any.
QRect stripGeometry(const QWidget *window);

// A call window's frame: a frameless tool window above the others, painted
// with its own rounded (translucent) corners, tracking the pointer and
// taking keys.
void frameWindow(QWidget *window);

// Into the compact strip (the full geometry kept in `saved`) or back out of
// it to `saved`, when it was ever kept.
void toggleStrip(QWidget *window, bool compact, QRect &saved);

} // namespace callpaint
