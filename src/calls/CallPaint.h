// Painting pieces both call windows share: the rounded outline, the fitted
// video picture, the hang-up handset and the strike-through of a switched
// off device.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QImage;
class QPainter;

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

} // namespace callpaint
