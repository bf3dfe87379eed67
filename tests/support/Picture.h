#pragma once
// Header-only: a test picture whose top-left quarter is yellow, so a wrong
// crop or scale shows, and a picture on screen is told from what is around it.

#include <QColor>
#include <QImage>
#include <QPainter>

inline QImage picture(int w, int h, QColor fill = QColor(40, 120, 200))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    QPainter p(&image);
    p.fillRect(0, 0, w / 4, h / 4, Qt::yellow);
    return image;
}
