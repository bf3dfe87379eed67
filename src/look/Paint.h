#pragma once
// Small drawing helpers shared by every view, as free functions of namespace
// paint. Views call them while painting and read the theme themselves; the
// helpers keep no per-view state.

#include <QColor>
#include <QImage>
#include <QList>
#include <QRegion>
#include <QString>

#include <functional>

class QByteArray;
class QPainter;
class QPaintDevice;
class QPoint;
class QRect;
class QRectF;
class QTimer;

class QWidget;

namespace paint {

// ---------------------------------------------------------------- avatars

// The placeholder colour for a key (a user or chat id, else a name): one of
// seven, the same for the same key in every run.
QColor avatarColor(const QString &key);

// Up to two upper-case initials of a name, or "?" when it has none.
QString initials(const QString &name);

// The colours of a ring, written "RRGGBB,RRGGBB,...": at least two, ending
// in the colour they start with. Anything unreadable gives the default ring.
QList<QColor> ringColors(const QString &ring);

// One round avatar in rect: the picture of url once it has loaded (its
// centred square), else a circle in avatarColor with the initials. A
// non-empty ring (as for ringColors) adds a turning gradient ring just outside
// and, while animations are on, sparkles round the rim. The colour key
// falls back to the name when empty. Repaint on Images::ready. GUI thread
// only: the pictures of the circles and the rings' shapes are kept between
// frames.
void avatar(QPainter &painter, const QRectF &rect, const QString &url, const QString &name, const QString &colorKey,
    const QString &ring);

// Draws what `draw` paints inside area (in the painter's coordinates) from
// a picture made once and kept under `what` and the place of area on the
// device's pixel grid; anything `draw` paints outside area is lost. For small
// shapes that repaint often round a turning ring (an online dot, a badge).
// Where the painter's transformation is more than a move and a scale it
// draws directly.
void drawKept(QPainter &painter, const QRectF &area, const QByteArray &what,
    const std::function<void(QPainter &)> &draw);

// ---------------------------------------------------------------- animated rings

// The one 50 ms timer that drives every ring. A view connects its timeout
// once (repaintOnRingTicks) and repaints, through updateOnTick, only when
// takeRingDrawn (or takeRingBoxes) says it drew a moving ring. It runs only
// while some view drew one since the last tick: with none on screen the
// process sleeps until the next is drawn.
QTimer *ringTicker();

// Repaints region of widget once every view connected to the ticker had
// the tick, in one paint of its window with all the others; outside a tick,
// an update.
void updateOnTick(QWidget *widget, const QRegion &region);

// The usual view of turning rings: on every tick where an animated ring was
// painted on device since the last, the whole device repaints.
void repaintOnRingTicks(QWidget *device);
// A view that paints any region of itself: a tick repaints only what its
// turning rings cover (takeRingBoxes).
void repaintRingBoxesOnTicks(QWidget *device);

// True once for a device an animated ring was painted on since it last asked.
bool takeRingDrawn(const QPaintDevice *device);

// Like takeRingDrawn, but says where (in the device's logical coordinates,
// as the painter's world transformation placed the rings): what the animated
// rings painted on the device since it last asked cover now and in their
// next frame, the turning band and the sparkles where they were drawn and
// where they are about to be; empty when none. A view that repaints only
// this redraws just what moves. Asked on a tick, it is meant for a paint
// that follows at once.
QRegion takeRingBoxes(const QPaintDevice *device);

// A view that moved its pixels (a scroll) moves the boxes noted for it.
void moveRingBoxes(const QPaintDevice *device, const QPoint &by);

// A view that painted into a picture first and copied it in at `by` hands
// the rings noted for the picture over to its own device.
void handOverRings(const QPaintDevice *from, const QPaintDevice *to, const QPoint &by);

// What a view keeps between its paints of many small pieces: the picture
// they are painted into first, and the part of it the last paint used. The
// part keeps its paint engine while its size stays, and a tick of the rings
// asks for the same bounds again and again: building an engine for each
// paint cost more than the pieces themselves.
struct RegionScratch {
    QImage image;
    QImage part;
};

// Paints `region` of a widget with `p`, a painter on what its paint event
// paints on. A tick of the turning rings asks for many small pieces, and
// painted through a clip of that many pieces every fill and picture costs
// the raster engine several times what it costs into a plain rectangle: such
// a region's bounds are painted into `scratch` on the background, then its
// pieces copied in (row by row into the window's own picture when the
// background is opaque). `draw` paints the region with the painter it is
// given, laying the background first when `fill` is true.
void paintRegion(QWidget *widget, QPainter &p, RegionScratch &scratch, const QRegion &region,
    const QColor &background, const std::function<void(QPainter &, bool fill)> &draw);

// Where an avatar drawn in rect with a ring may paint: the ring and the
// sparkles round it.
QRectF ringBox(const QRectF &rect);

// The wall clock the rings turn by, in ms since the epoch. Tests replace it
// to paint a given moment twice; an empty function restores the real one.
void setRingClock(std::function<qint64()> msSinceEpoch);

// Internal to the ring painting: notes that device shows a moving ring in box.
void noteRingDrawn(const QPaintDevice *device, const QRect &box = QRect());
// Internal: notes a ring drawn at drawnAt (ring clock) round the avatar in
// rect, placed on the device by a translation alone.
void noteTurningRing(const QPaintDevice *device, const QRectF &rect, qint64 drawnAt);
// Internal: what such a ring covers when drawn at drawnAt and again now.
QRegion turningRegion(const QRectF &rect, qint64 drawnAt);

// ---------------------------------------------------------------- pictures

// Qt's raster engine hands a fill or an image draw of more than 95 spans
// (the rows it covers times the pieces the clip leaves of each row) to its
// thread pool, whose threads then wake on every frame of an animation. Drawn
// in bands of a few device rows, what repaints often stays on the calling
// thread, whatever the region being repainted.
void fillInBands(QPainter &painter, const QRect &rect, const QColor &colour);
// The picture painter paints on in memory when nothing clips it (neither the
// painter nor a paint event): what lands on it is exactly what is drawn, so
// a caller may write pixels into it directly. Null otherwise.
QImage *plainImage(const QPainter &painter);
// The image (or its source part, in the image's pixels) unscaled at `at`.
// A painter on a picture without any clip (plainImage) draws it at once.
void drawInBands(QPainter &painter, const QPointF &at, const QImage &image, const QRect &source = QRect());
// The image scaled into target, drawn a band of device rows at a time through
// a clip: the same pixels as one draw, but a large picture drawn small (a
// photo before its scaled copy is ready) keeps the work on the calling thread
// instead of waiting for pool threads that decoders may be holding.
void drawScaledInBands(QPainter &painter, const QRectF &target, const QImage &image);

// Draws image into target keeping nothing of its aspect (the caller has
// fitted target already), from a copy scaled to the target's size in device
// pixels with Qt::SmoothTransformation. The painter's own scaling samples a
// few source pixels per drawn one, which turns a big picture drawn small
// (a sticker, a photo in a header) into stair steps; the copies are cached
// by picture and size, so a repaint costs no scaling.
void drawSmooth(QPainter &painter, const QRectF &target, const QImage &image);

// The picture to draw for image shown at `drawn` (logical size) on painter:
// a smoothly shrunk copy at that size in device pixels, the painter's
// transformation included, or the image itself when it is drawn at its own
// size or larger. Safe from any thread.
QImage shrunkFor(const QPainter &painter, const QImage &image, const QSizeF &drawn);

// ---------------------------------------------------------------- tooltips

// Outside text (a name, a title, a file name) as a tooltip: it reads as
// written, even when it looks like markup, and keeps its line breaks.
QString plainTip(const QString &text);

} // namespace paint
#include "look/PaintBadges.h"
