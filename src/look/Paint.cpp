#include "look/Paint.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace paint {

namespace {

// The devices an animated ring was painted on since their views last asked,
// each with the tick that was current when it was painted and the boxes of
// the rings painted there.
struct Noted {
    quint64 tick = 0;
    QRegion boxes;
};
using Drawn = QHash<const QPaintDevice *, Noted>;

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

// Device rows per band: sixteen rows stay under the raster engine's
// threshold while the clip leaves up to five pieces of each.
constexpr int kBandRows = 16;

// The world transformation under which the painter's coordinates are the
// device's pixels: the device's scale and the painter's redirection undone.
QTransform pixelWorld(const QPainter &painter)
{
    return painter.deviceTransform().inverted() * painter.worldTransform();
}

} // namespace

QImage shrunkFor(const QPainter &painter, const QImage &image, const QSizeF &drawn)
{
    const QTransform &world = painter.worldTransform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The lengths of the transformed axes: right under rotation too.
    const QSize pixels(std::max(1, qRound(drawn.width() * std::hypot(world.m11(), world.m12()) * ratio)),
        std::max(1, qRound(drawn.height() * std::hypot(world.m21(), world.m22()) * ratio)));
    if (image.isNull() || drawn.isEmpty() || (pixels.width() >= image.width() && pixels.height() >= image.height()))
        return image;
    // Copies by picture and size in device pixels, for every painter of
    // every thread (story frames are drawn on the pool); the cost is in
    // kilobytes, 48 MB in all.
    static QMutex lock;
    static QCache<QString, QImage> copies(48 * 1024);
    const QString key = QStringLiteral("%1 %2x%3").arg(image.cacheKey()).arg(pixels.width()).arg(pixels.height());
    QMutexLocker hold(&lock);
    if (const QImage *kept = copies.object(key))
        return *kept;
    hold.unlock();
    const QImage copy = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    hold.relock();
    copies.insert(key, new QImage(copy), std::max<qsizetype>(1, copy.sizeInBytes() / 1024));
    return copy;
}

void inBands(QPainter &painter, const QRectF &area, const std::function<void()> &draw)
{
    const QTransform toDevice = painter.deviceTransform();
    // Only the raster engine hands work to threads; a turned painter has no
    // rows to cut along.
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || toDevice.type() > QTransform::TxScale) {
        draw();
        return;
    }
    const QRectF onDevice = toDevice.mapRect(area);
    const int top = int(std::floor(onDevice.top()));
    const int bottom = int(std::ceil(onDevice.bottom()));
    if (bottom - top <= kBandRows) {
        draw();
        return;
    }
    const int left = int(std::floor(onDevice.left()));
    const int right = int(std::ceil(onDevice.right()));
    const QTransform world = painter.worldTransform();
    const QTransform pixels = pixelWorld(painter);
    for (int y = top; y < bottom; y += kBandRows) {
        painter.save();
        // Set in device pixels: mapped from the painter's coordinates, a
        // band's edge could round to the row on either side.
        painter.setWorldTransform(pixels);
        painter.setClipRect(QRect(left, y, right - left, std::min(kBandRows, bottom - y)), Qt::IntersectClip);
        painter.setWorldTransform(world);
        draw();
        painter.restore();
    }
}

void fillInBands(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    const bool soft = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    inBands(painter, rect, [&] { painter.fillRect(rect, colour); });
    painter.setRenderHint(QPainter::Antialiasing, soft);
}

void drawScaledInBands(QPainter &painter, const QRectF &target, const QImage &image)
{
    if (image.isNull() || target.isEmpty())
        return;
    inBands(painter, target, [&] { painter.drawImage(target, image); });
}

void blit(QPainter &painter, const QPoint &at, const QImage &image, const QRect &source)
{
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(pixelWorld(painter));
    const QRect part = source.isNull() ? image.rect() : source;
    // Given both rectangles, the painter leaves the image's own pixel ratio aside.
    painter.drawImage(QRectF(at, part.size()), image, part);
    painter.setWorldTransform(world);
}

void drawSmooth(QPainter &painter, const QRectF &target, const QImage &image)
{
    if (image.isNull() || target.isEmpty())
        return;
    const QImage shown = shrunkFor(painter, image, target.size());
    // Drawn as large or larger, the painter's own filtering is right.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void repaintOnRingTicks(QWidget *device)
{
    QObject::connect(ringTicker(), &QTimer::timeout, device, [device] {
        if (takeRingDrawn(device))
            device->update();
    });
}

void repaintRingBoxesOnTicks(QWidget *device)
{
    QObject::connect(ringTicker(), &QTimer::timeout, device, [device] {
        const QRegion boxes = takeRingBoxes(device);
        if (!boxes.isEmpty())
            device->update(boxes);
    });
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
            drawnBy().removeIf([now](Drawn::iterator it) { return it->tick + 1 < now; });
            if (drawnBy().isEmpty())
                t->stop();
        });
        t->start();
        return t;
    }();
    return ticker;
}

bool takeRingDrawn(const QPaintDevice *device) { return drawnBy().remove(device); }

QRegion takeRingBoxes(const QPaintDevice *device) { return drawnBy().take(device).boxes; }

void moveRingBoxes(const QPaintDevice *device, const QPoint &by)
{
    const auto it = drawnBy().find(device);
    if (it != drawnBy().end())
        it->boxes.translate(by);
}

void noteRingDrawn(const QPaintDevice *device, const QRect &box)
{
    if (!device)
        return;
    Noted &noted = drawnBy()[device];
    noted.tick = ticks();
    if (!box.isEmpty())
        noted.boxes += box;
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
