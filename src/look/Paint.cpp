#include "look/Paint.h"

#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace paint {

namespace {

// A ring drawn round the avatar in rect (device coordinates) at a moment.
struct Turning {
    QRectF rect;
    qint64 drawnAt = 0;
    bool operator==(const Turning &) const = default;
};

// The devices an animated ring was painted on since their views last asked,
// each with the tick that was current when it was painted and where: boxes
// where only the place is known, the rings themselves where their frames
// can be told apart.
struct Noted {
    quint64 tick = 0;
    QRegion boxes;
    QList<Turning> rings;
};

// Past this many rings noted between two ticks (a view painting fast, or
// many rings), the rest count by their whole boxes.
constexpr qsizetype kMaxTurning = 64;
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

namespace {
// Device rows per band: sixteen rows stay under the engine's threshold
// while the clip leaves up to five pieces of each.
constexpr int kBandRows = 16;
} // namespace

QImage *plainImage(const QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = painter.device();
    if (!engine || !device || engine->type() != QPaintEngine::Raster || device->devType() != QInternal::Image
        || painter.hasClipping() || !engine->systemClip().isEmpty())
        return nullptr;
    return static_cast<QImage *>(device);
}

void fillInBands(QPainter &painter, const QRect &rect, const QColor &colour)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int band = std::max(1, int(kBandRows / dpr));
    for (int y = rect.top(); y <= rect.bottom(); y += band)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() - y + 1)), colour);
}

void drawInBands(QPainter &painter, const QPointF &at, const QImage &image, const QRect &source)
{
    const QRect part = source.isNull() ? image.rect() : source & image.rect();
    const double dpr = image.devicePixelRatio();
    // Unclipped, the engine blends the picture in one pass of its own,
    // whatever its height.
    if (plainImage(painter)) {
        painter.drawImage(QRectF(at, QSizeF(part.size()) / dpr), image, QRectF(part));
        return;
    }
    for (int y = part.top(); y <= part.bottom(); y += kBandRows) {
        const int rows = std::min(kBandRows, part.bottom() - y + 1);
        painter.drawImage(QRectF(at.x(), at.y() + (y - part.top()) / dpr, part.width() / dpr, rows / dpr), image,
            QRectF(part.left(), y, part.width(), rows));
    }
}

void drawScaledInBands(QPainter &painter, const QRectF &target, const QImage &image)
{
    if (image.isNull() || target.isEmpty())
        return;
    const QTransform toDevice = painter.deviceTransform();
    // Only the raster engine splits work across threads. Bands on whole
    // device rows stay rectangle clips; a turned painter has no rows to cut
    // along.
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || toDevice.type() > QTransform::TxScale) {
        painter.drawImage(target, image);
        return;
    }
    const QTransform toLogical = toDevice.inverted();
    const QRectF onDevice = toDevice.mapRect(target);
    const int top = int(std::floor(onDevice.top()));
    const int bottom = int(std::ceil(onDevice.bottom()));
    const double left = std::floor(onDevice.left());
    const double right = std::ceil(onDevice.right());
    for (int y = top; y < bottom; y += kBandRows) {
        const QRectF band(QPointF(left, y), QPointF(right, std::min(y + kBandRows, bottom)));
        painter.save();
        painter.setClipRect(toLogical.mapRect(band), Qt::IntersectClip);
        painter.drawImage(target, image);
        painter.restore();
    }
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

namespace {

// What the views asked to repaint during the tick being delivered.
QList<std::pair<QPointer<QWidget>, QRegion>> &tickRepaints()
{
    static QList<std::pair<QPointer<QWidget>, QRegion>> pending;
    return pending;
}

bool &inTick()
{
    static bool on = false;
    return on;
}

// Swallows a window's requests to paint while its views are marked dirty.
class HoldUpdates : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::UpdateRequest; }
};

// Once every view had the tick, each window paints what its views asked
// for in one pass and sends the display one update. An update() would post
// an event, and the event loop would wake for it on every tick (a write, a
// poll and a read); a repaint() of each view paints and sends at once, and
// the display, woken by the first view's pixels, takes the processor from
// the client before the second view paints. So each view is repainted with
// its window's request held back, and the window is then asked once.
class RingTicker : public QTimer {
protected:
    void timerEvent(QTimerEvent *event) override
    {
        inTick() = true;
        QTimer::timerEvent(event);
        inTick() = false;
        QList<std::pair<QPointer<QWidget>, QRegion>> pending;
        pending.swap(tickRepaints());
        static HoldUpdates hold;
        QList<QPointer<QWidget>> windows;
        for (const auto &[widget, region] : std::as_const(pending)) {
            if (!widget)
                continue;
            QWidget *window = widget->window();
            if (!windows.contains(window)) {
                windows.append(window);
                window->installEventFilter(&hold);
            }
            widget->repaint(region);
        }
        for (const QPointer<QWidget> &window : std::as_const(windows)) {
            if (!window)
                continue;
            window->removeEventFilter(&hold);
            QEvent paintNow(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window, &paintNow);
        }
    }
};

} // namespace

void updateOnTick(QWidget *widget, const QRegion &region)
{
    if (region.isEmpty() || !widget->isVisible() || !widget->updatesEnabled())
        return;
    if (!inTick()) {
        widget->update(region);
        return;
    }
    tickRepaints().append({widget, region});
}

void repaintOnRingTicks(QWidget *device)
{
    QObject::connect(ringTicker(), &QTimer::timeout, device, [device] {
        if (takeRingDrawn(device))
            updateOnTick(device, device->rect());
    });
}

void repaintRingBoxesOnTicks(QWidget *device)
{
    QObject::connect(
        ringTicker(), &QTimer::timeout, device, [device] { updateOnTick(device, takeRingBoxes(device)); });
}

QTimer *ringTicker()
{
    // Lives until the process ends. It runs only while some view painted an
    // animated ring since the last tick: the first connection of the tick
    // sees whether anything is left to animate and otherwise lets the process
    // sleep until the next ring is drawn.
    static QTimer *const ticker = [] {
        auto *t = new RingTicker();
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

QRegion takeRingBoxes(const QPaintDevice *device)
{
    const auto it = drawnBy().constFind(device);
    if (it == drawnBy().constEnd())
        return {};
    QRegion boxes = it->boxes;
    for (const Turning &ring : it->rings)
        boxes += turningRegion(ring.rect, ring.drawnAt);
    drawnBy().erase(it);
    return boxes;
}

void moveRingBoxes(const QPaintDevice *device, const QPoint &by)
{
    const auto it = drawnBy().find(device);
    if (it == drawnBy().end())
        return;
    it->boxes.translate(by);
    for (Turning &ring : it->rings)
        ring.rect.translate(by);
}

void handOverRings(const QPaintDevice *from, const QPaintDevice *to, const QPoint &by)
{
    const auto it = drawnBy().constFind(from);
    if (it == drawnBy().constEnd() || !to)
        return;
    Noted moved = *it;
    drawnBy().erase(it);
    Noted &noted = drawnBy()[to];
    noted.tick = std::max(noted.tick, moved.tick);
    noted.boxes += moved.boxes.translated(by);
    for (Turning ring : std::as_const(moved.rings)) {
        ring.rect.translate(by);
        if (noted.rings.size() < kMaxTurning && !noted.rings.contains(ring))
            noted.rings.append(ring);
        else if (noted.rings.size() >= kMaxTurning)
            noted.boxes += ringBox(ring.rect).toAlignedRect();
    }
}

namespace {

// Copies the region's pieces of `picture` (painted from `origin` on) into
// the window's picture that the painter paints on, row by row. Through a
// clip of many pieces the raster engine copies such a picture span by span,
// at several times the cost; a clip per piece costs it more still. Only
// where the painter may paint: the paint event's own region, which leaves
// out what opaque children and siblings cover. False, and nothing copied,
// unless the painter maps to whole device pixels without turning.
bool copyRows(QPainter &p, QImage &window, const QImage &picture, const QRegion &region, const QPoint &origin)
{
    const QTransform t = p.deviceTransform();
    const qreal dpr = picture.devicePixelRatio();
    // A shared picture would be copied by bits(), and the copy written to.
    if (!window.isDetached() || t.type() > QTransform::TxScale || t.m11() != dpr || t.m22() != dpr || dpr != std::floor(dpr)
        || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    const int scale = int(dpr);
    QRegion pieces;
    if (scale == 1) {
        pieces = region.translated(int(t.dx()), int(t.dy()));
    } else {
        for (const QRect &piece : region)
            pieces += QRect(int(t.dx()) + piece.x() * scale, int(t.dy()) + piece.y() * scale,
                piece.width() * scale, piece.height() * scale);
    }
    // Usually one rectangle round all of it: nothing to cut.
    const QRegion allowed = p.paintEngine()->systemClip();
    if (!allowed.isEmpty() && !(allowed.rectCount() == 1 && allowed.boundingRect().contains(pieces.boundingRect())))
        pieces &= allowed;
    pieces &= window.rect();
    const QPoint shift(int(t.dx()) + origin.x() * scale, int(t.dy()) + origin.y() * scale);
    if (!picture.rect().contains(pieces.boundingRect().translated(-shift)))
        return false;
    uchar *const to = window.bits();
    const qsizetype toLine = window.bytesPerLine();
    const uchar *const from = picture.constBits();
    const qsizetype fromLine = picture.bytesPerLine();
    for (const QRect &d : pieces) {
        const qsizetype bytes = qsizetype(d.width()) * 4;
        for (int y = d.top(); y <= d.bottom(); ++y)
            std::memcpy(to + y * toLine + qsizetype(d.x()) * 4,
                from + (y - shift.y()) * fromLine + qsizetype(d.x() - shift.x()) * 4, size_t(bytes));
    }
    return true;
}

// Lays the background under the region's pieces of `picture` (painted from
// `origin` on), not blended: the picture still holds an earlier paint. Only
// the pieces are copied out of it, so nothing between them is laid.
void layPieces(QImage &picture, const QRegion &region, const QPoint &origin, qreal dpr, const QColor &background)
{
    const QRgb premultiplied = qPremultiply(background.rgba());
    const QRgb value = picture.format() == QImage::Format_RGB32 ? (premultiplied | 0xFF000000u) : premultiplied;
    const QRect all = picture.rect();
    uchar *const bits = picture.bits();
    const qsizetype line = picture.bytesPerLine();
    // One row of the background, copied where it goes: the library's copy
    // moves whole vector registers, a fill of 32-bit values one by one.
    static thread_local std::vector<QRgb> laid;
    if (laid.size() < size_t(all.width()) || (!laid.empty() && laid.front() != value))
        laid.assign(size_t(all.width()), value);
    for (const QRect &piece : region) {
        const QRect d = (dpr == 1.0 ? piece.translated(-origin)
                                    : QRectF(QPointF(piece.topLeft() - origin) * dpr, QSizeF(piece.size()) * dpr)
                                          .toAlignedRect())
            & all;
        for (int y = d.top(); y <= d.bottom(); ++y)
            std::memcpy(bits + y * line + qsizetype(d.left()) * 4, laid.data(), size_t(d.width()) * 4);
    }
}

} // namespace

void paintRegion(QWidget *widget, QPainter &p, RegionScratch &scratch, const QRegion &region,
    const QColor &background, const std::function<void(QPainter &, bool fill)> &draw)
{
    // Up to this many pieces (a scroll's strip and the thumb's edge, a row or
    // two) the clip costs little. A turning ring's few pieces already cost
    // more through it than a picture of their bounds.
    constexpr int kDirectPieces = 4;
    if (region.rectCount() <= kDirectPieces) {
        p.setClipRegion(region);
        draw(p, true);
        return;
    }
    const QRect bound = region.boundingRect();
    const qreal dpr = widget->devicePixelRatioF();
    const QSize pixels(int(std::ceil(bound.width() * dpr)), int(std::ceil(bound.height() * dpr)));
    // Opaque and in the window's own format, the picture's rows can be
    // copied straight into the window's.
    QImage *window = nullptr;
    if (QPaintEngine *engine = p.paintEngine(); engine && engine->paintDevice()
        && engine->paintDevice()->devType() == QInternal::Image)
        window = static_cast<QImage *>(engine->paintDevice());
    const bool copyable = background.alpha() == 255 && window
        && (window->format() == QImage::Format_RGB32 || window->format() == QImage::Format_ARGB32_Premultiplied);
    const QImage::Format format = copyable ? window->format() : QImage::Format_ARGB32_Premultiplied;
    QImage &image = scratch.image;
    if (image.width() < pixels.width() || image.height() < pixels.height() || image.devicePixelRatio() != dpr
        || image.format() != format) {
        scratch.part = QImage(); // it points into the picture replaced
        image = QImage(pixels.expandedTo(image.size()), format);
        image.setDevicePixelRatio(dpr);
    }
    // The bound's part of the kept picture, as a picture of its own: painted
    // on without a clip, it lets the engine draw each picture in one pass
    // and the avatars write their sparkles straight in (see plainImage).
    QImage &part = scratch.part;
    if (part.size() != pixels || part.constBits() != image.constBits() || part.format() != format) {
        part = QImage(image.bits(), pixels.width(), pixels.height(), image.bytesPerLine(), format);
        part.setDevicePixelRatio(dpr);
    }
    layPieces(part, region, bound.topLeft(), dpr, background);
    {
        QPainter sp(&part);
        sp.translate(-bound.topLeft());
        draw(sp, false);
    }
    handOverRings(&part, widget, bound.topLeft());
    if (copyable && copyRows(p, *window, part, region, bound.topLeft()))
        return;
    // The paint event may cover more than the region (a part the caller
    // painted itself).
    p.setClipRegion(region);
    drawInBands(p, bound.topLeft(), part);
}

void noteTurningRing(const QPaintDevice *device, const QRectF &rect, qint64 drawnAt)
{
    if (!device)
        return;
    Noted &noted = drawnBy()[device];
    const Turning ring{rect, drawnAt};
    if (noted.rings.size() < kMaxTurning) {
        if (!noted.rings.contains(ring))
            noted.rings.append(ring);
    } else {
        noted.boxes += ringBox(rect).toAlignedRect();
    }
    noteRingDrawn(device);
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
