#include "stickers/StickerPaint.h"

#include <QPainter>

namespace stickers {

void drawFitted(QPainter &painter, const QRectF &box, const QImage &image)
{
    if (image.isNull())
        return;
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
}

} // namespace stickers
