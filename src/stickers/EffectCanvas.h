#pragma once
// A scratch canvas of device pixels for the small round shapes of the
// reaction bursts (discs, round-capped strokes, thin rings). Each shape is
// worked out from its distance to the pixel's centre and laid over the
// earlier ones in order; the whole canvas is copied to the painter at once
// when the canvas goes out of scope. Dozens of antialiased translucent shapes cost one copy
// instead of one raster fill each (the raster engine hands every larger fill
// to its thread pool and waits for it). A painter that turns or shears gets
// each shape drawn straight instead, with the same look. GUI thread only.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>

class QPainter;

class EffectCanvas {
public:
    // A canvas over `bounds` (painter coordinates) of the painter's device.
    EffectCanvas(QPainter &painter, const QRectF &bounds);
    // Copies what was laid to the painter.
    ~EffectCanvas();
    EffectCanvas(const EffectCanvas &) = delete;
    EffectCanvas &operator=(const EffectCanvas &) = delete;

    // A stroke from a to b, `width` thick with round caps; a disc of
    // diameter `width` when a equals b.
    void stroke(const QPointF &a, const QPointF &b, double width, QRgb colour, double alpha);
    void disc(const QPointF &centre, double radius, QRgb colour, double alpha);
    // A circle outline `width` thick, centred on `radius`.
    void ring(const QPointF &centre, double radius, double width, QRgb colour, double alpha);

private:
    // Lays `colour` at `alpha` over every pixel of `box` (device pixels) by
    // the coverage `cover`(x, y) of the pixel's centre.
    template <typename Cover>
    void lay(const QRect &box, QRgb colour, double alpha, const Cover &cover);

    QPainter &painter;
    double scale = 1;  // device pixels per painter unit
    QPointF shift;     // device position of the painter's origin
    QRect area;        // the canvas in device pixels
    QRect touched;     // the part of it laid on
    bool straight = false; // the painter turns: shapes are drawn through it
    bool laid = false;
};
