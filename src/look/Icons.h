// Tinted icons: the built-in single-colour SVG icons ":/icons/<name>.svg"
// turned into pixmaps, QIcons and painted glyphs of any colour, cached for the
// life of the process.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace icons {

// The icon tinted in colour (its alpha included), size x size logical pixels at
// the given device pixel ratio: physical side = round(size * ratio), halves away
// from zero. A name without a resource gives a transparent pixmap.
QPixmap pixmap(const QString &name, int size, const QColor &colour, double devicePixelRatio);

// The normal colour for QIcon::Normal, the active colour (or the normal one
// when it is invalid) for QIcon::Active; each size rendered when first used.
QIcon icon(const QString &name, const QColor &normal, const QColor &active = QColor());

// Draws the icon centred in rect at side round(min(width, height)); nothing when
// that side is below 1. Renders at the device's pixel ratio, at least 2.
void draw(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour);

namespace detail {
// The cache key: name|size|#aarrggbb|ratio (ratio as QString::number 'g' 6).
QString cacheKey(const QString &name, int size, const QColor &colour, double devicePixelRatio);
// Number of pixmaps rendered and cached so far (for tests).
int cacheSize();
} // namespace detail

} // namespace icons
