#include "look/Paint.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace paint {

namespace {

// The devices an animated ring was painted on since their views last asked,
// each with the tick that was current when it was painted.
using Drawn = QHash<const QPaintDevice *, quint64>;

Drawn &drawnBy()
{
    static Drawn devices;
    return devices;
}

quint64 &ticks()
{
    static quint64 count = 0;
    return count;
}

// Pictures scaled down for drawing, by picture and size in device pixels;
// the cost is in kilobytes, 24 MB in all.
QCache<QString, QImage> &scaledCopies()
{
    static QCache<QString, QImage> copies(24 * 1024);
    return copies;
}

} // namespace

void drawSmooth(QPainter &painter, const QRectF &target, const QImage &image)
{
    if (image.isNull() || target.isEmpty())
        return;
    const QTransform &world = painter.worldTransform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(std::max(1, qRound(target.width() * std::abs(world.m11()) * ratio)),
        std::max(1, qRound(target.height() * std::abs(world.m22()) * ratio)));
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (pixels.width() >= image.width() && pixels.height() >= image.height()) {
        // Drawn as large or larger: the painter's own filtering is right.
        painter.drawImage(target, image);
    } else {
        const QString key = QStringLiteral("%1 %2x%3").arg(image.cacheKey()).arg(pixels.width()).arg(pixels.height());
        QImage *copy = scaledCopies().object(key);
        if (!copy) {
            copy = new QImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            const QImage drawn = *copy;
            if (!scaledCopies().insert(key, copy, std::max<qsizetype>(1, copy->sizeInBytes() / 1024))) {
                painter.drawImage(target, drawn);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                return;
            }
        }
        painter.drawImage(target, *copy);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

QTimer *ringTicker()
{
    // Lives until the process ends. It runs only while some view painted an
    // animated ring since the last tick: the first connection of the tick
    // sees whether anything is left to animate and otherwise lets the process
    // sleep until the next ring is drawn.
    static QTimer *const ticker = [] {
        auto *t = new QTimer();
        t->setInterval(50);
        QObject::connect(t, &QTimer::timeout, t, [t] {
            quint64 const now = ++ticks();
            // A device painted before the previous tick and not taken on it
            // has no view asking for it: a ring drawn into a picture, such as
            // a notification's icon. It must not keep the process waking.
            drawnBy().removeIf([now](Drawn::iterator it) { return it.value() + 1 < now; });
            if (drawnBy().isEmpty())
                t->stop();
        });
        t->start();
        return t;
    }();
    return ticker;
}

bool takeRingDrawn(const QPaintDevice *device) { return drawnBy().remove(device); }

void noteRingDrawn(const QPaintDevice *device)
{
    if (!device)
        return;
    drawnBy().insert(device, ticks());
    QTimer *const ticker = ringTicker();
    if (!ticker->isActive())
        ticker->start();
}

QString plainTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace paint
