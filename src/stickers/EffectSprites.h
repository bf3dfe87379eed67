#pragma once
// What the effect animations draw many times a second, prepared so that a
// frame costs plain copies of pixels. The raster engine hands any fill of
// more than a few dozen antialiased or resampled spans to its thread pool
// and waits for it: on a busy machine each such wait costs far more than the
// fill. So a picture is scaled and turned once per (picture, side, whole
// degree) and then copied to whole device pixels. GUI thread only.

#include <QImage>
#include <QPointF>
#include <QRgb>

#include <functional>

class QPainter;

class EffectSprites {
public:
    // The image in premultiplied ARGB; the image itself when it already is.
    static QImage premultiplied(const QImage &image);
    // The image's alpha filled with one opaque colour.
    static QImage silhouette(const QImage &image, QRgb colour);
    // The image smoothly scaled to a square of `side` device pixels and
    // turned by `degrees` about its centre, in a square that holds it.
    static QImage turned(const QImage &image, int side, int degrees);

    // Draws the image centred on `centre` (painter coordinates) with the
    // opacity, `side` and `degrees` rounded as for turned; false (nothing
    // drawn) when the painter turns or shears, where it cannot be copied.
    static bool place(
        QPainter &painter, const QImage &image, const QPointF &centre, double side, double degrees, double opacity);
    // Copies the picture of a small shape, painted once by `paint` about
    // (0, 0) and within `reach` of it, kept under `key` (which must tell
    // apart everything `paint` draws), centred at `centre` with the opacity.
    // False (nothing drawn) when the painter turns or shears.
    static bool shape(QPainter &painter, quint64 key, double reach, const QPointF &centre, double opacity,
        const std::function<void(QPainter &)> &paint);
};
