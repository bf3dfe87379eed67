#include "calls/CallPaint.h"

#include <QImage>
#include <QPainter>
#include <QPen>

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
        p.translate(2 * target.center().x(), 0);
        p.scale(-1, 1);
    }
    // A wide frame in an upright box loses most of its width: scaling only
    // the visible part keeps that cost out of every paint.
    const QRectF visible = scaled.intersected(target);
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

} // namespace callpaint
