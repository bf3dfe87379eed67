#pragma once
// Photo-like test pictures for the message view's benchmarks. Header-only.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

// A photo-like picture: gradients and rings, so that scaling has work to do.
inline QImage photo(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 47 + 60) % 360, 160, 120));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 12; ++k) {
        p.setPen(QPen(QColor::fromHsv((seed * 31 + k * 29) % 360, 200, 250), 9));
        p.drawEllipse(QPointF(w * (k + 1) / 13.0, h / 2.0), w / 9.0, h / 5.0);
    }
    return image;
}
