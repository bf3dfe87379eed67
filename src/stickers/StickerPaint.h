#pragma once
// Drawing shared by the sticker views.

#include <QImage>
#include <QRectF>

class QPainter;

namespace stickers {

// The picture scaled to fit the box keeping its proportions, centred.
void drawFitted(QPainter &painter, const QRectF &box, const QImage &image);

} // namespace stickers
