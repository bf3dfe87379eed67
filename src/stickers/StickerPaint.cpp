/*
 * Paints a picture centred in a box at its own proportions.
 */
#include "stickers/StickerPaint.h"

#include <QPainter>

#include "look/Paint.h"

namespace stickers {

void drawFitted(QPainter &painter, const QRectF &box, const QImage &image)
{
    if (image.isNull())
        return;
    QSizeF size = image.size();
    // A 200 by 100 picture in a 50 by 50 box becomes 50 by 25; small pictures are enlarged too.
    size.scale(box.size(), Qt::KeepAspectRatio);
    paint::drawSmooth(painter, QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
}

} // namespace stickers
