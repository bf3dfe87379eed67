#include "stickers/EffectSprites.h"

#include <QHash>
#include <QPainter>

#include <cmath>
#include <utility>

namespace {

// A burst shows a handful of pictures at a few dozen sides and angles; a
// bound keeps a long session of custom emoji from growing the caches
// without end.
constexpr qsizetype kMostEntries = 512;

// The small shapes come in a few thousand sizes, angles and colours of a
// few hundred bytes each.
constexpr qsizetype kMostShapes = 8192;

template <typename Key>
QImage remembered(QHash<Key, QImage> &cache, const Key &key, const auto &make, qsizetype most = kMostEntries)
{
    if (const auto hit = cache.constFind(key); hit != cache.cend())
        return *hit;
    if (cache.size() >= most)
        cache.clear();
    const QImage made = make();
    cache.insert(key, made);
    return made;
}

// The painter's mapping from its own coordinates to device pixels, when it
// only moves and scales alike in both directions.
bool upright(const QTransform &t) { return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m11() == t.m22(); }

// Copies `image` to whole device pixels at `at`, with the opacity.
void copy(QPainter &painter, const QPoint &at, const QImage &image, const QRect &source, double opacity)
{
    // device = world x base, where base is the device's own scaling
    const QTransform base = painter.worldTransform().inverted() * painter.deviceTransform();
    painter.save();
    painter.setWorldTransform(base.inverted());
    painter.setOpacity(painter.opacity() * opacity);
    // Pixel for pixel, smoothing has nothing to do; with the hint on, the
    // raster engine leaves its plain blend for the span by span path.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(at, image, source);
    painter.restore();
}

} // namespace

QImage EffectSprites::premultiplied(const QImage &image)
{
    if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    static QHash<qint64, QImage> cache;
    return remembered(cache, image.cacheKey(),
        [&] { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); });
}

QImage EffectSprites::silhouette(const QImage &image, QRgb colour)
{
    if (image.isNull())
        return image;
    static QHash<std::pair<qint64, QRgb>, QImage> cache;
    return remembered(cache, std::pair(image.cacheKey(), colour), [&] {
        QImage shape = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter over(&shape);
        over.setCompositionMode(QPainter::CompositionMode_SourceIn);
        over.fillRect(shape.rect(), QColor::fromRgb(colour));
        return shape;
    });
}

QImage EffectSprites::turned(const QImage &image, int side, int degrees)
{
    if (image.isNull() || side <= 0)
        return {};
    degrees = ((degrees % 360) + 360) % 360;
    static QHash<std::pair<qint64, qint64>, QImage> cache;
    return remembered(cache, std::pair(image.cacheKey(), qint64(side) * 360 + degrees), [&] {
        const QImage square = premultiplied(image).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (degrees == 0)
            return square;
        // a square that holds the turned one, the picture turned about its centre
        const double rad = degrees * M_PI / 180;
        const int box = int(std::ceil(side * (std::abs(std::cos(rad)) + std::abs(std::sin(rad))))) + 2;
        QImage out(box, box, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(box / 2.0, box / 2.0);
        p.rotate(degrees);
        p.drawImage(QPointF(-side / 2.0, -side / 2.0), square);
        return out;
    });
}

bool EffectSprites::place(
    QPainter &painter, const QImage &image, const QPointF &centre, double side, double degrees, double opacity)
{
    const QTransform device = painter.deviceTransform();
    if (!upright(device))
        return false;
    const QImage sprite = turned(image, int(std::lround(side * device.m11())), int(std::lround(degrees)));
    if (sprite.isNull() || opacity <= 0)
        return true;
    const QPointF middle = device.map(centre);
    const QPoint at(int(std::lround(middle.x() - sprite.width() / 2.0)), int(std::lround(middle.y() - sprite.height() / 2.0)));
    copy(painter, at, sprite, sprite.rect(), opacity);
    return true;
}

bool EffectSprites::shape(QPainter &painter, quint64 key, double reach, const QPointF &centre, double opacity,
    const std::function<void(QPainter &)> &paint)
{
    const QTransform device = painter.deviceTransform();
    if (!upright(device))
        return false;
    if (opacity <= 0)
        return true;
    const double scale = device.m11();
    static QHash<std::pair<quint64, qint64>, QImage> cache;
    const QImage sprite = remembered(cache, std::pair(key, qint64(std::lround(scale * 100))), [&] {
        const int half = int(std::ceil(reach * scale)) + 1;
        QImage out(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.translate(half, half);
        p.scale(scale, scale);
        paint(p);
        return out;
    }, kMostShapes);
    const QPointF middle = device.map(centre);
    const QPoint at(int(std::lround(middle.x() - sprite.width() / 2.0)), int(std::lround(middle.y() - sprite.height() / 2.0)));
    copy(painter, at, sprite, sprite.rect(), opacity);
    return true;
}
