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
// falls back to the name when empty. The picture comes through picture():
// a view repaints when it arrives (repaintOnOwnPictures). GUI thread only:
// the pictures of the circles and the rings' shapes are kept between frames.
void avatar(QPainter &painter, const QRectF &rect, const QString &url, const QString &name, const QString &colorKey,
    const QString &ring);

// Draws what `draw` paints inside area (in the painter's coordinates) from
// a picture made once and kept under `what` and the place of area on the
// device's pixel grid, put down pixel for pixel; anything `draw` paints
// outside area is lost. For small shapes that repaint often (an online dot,
// a badge, a frame of an animation). Where the painter's transformation is
// more than a move and a scale it draws directly.
void drawKept(
    QPainter &painter, const QRectF &area, const QByteArray &what, const std::function<void(QPainter &)> &draw);

// ---------------------------------------------------------------- animated rings

// The one 50 ms timer that drives every ring. A view connects its timeout
// once (repaintOnRingTicks, repaintRingBoxesOnTicks) and updates what its
// turning rings cover. It runs only while some view drew a turning ring
// since the last tick: with none on screen the process sleeps until the next
// is drawn.
QTimer *ringTicker();

// The usual view of turning rings: on every tick where an animated ring was
// painted on device since the last, the whole device updates.
void repaintOnRingTicks(QWidget *device);
// A view that paints any region of itself: a tick updates only the boxes of
// its turning rings (takeRingBoxes).
void repaintRingBoxesOnTicks(QWidget *device);

// True once for a device an animated ring was painted on since it last asked.
bool takeRingDrawn(const QPaintDevice *device);

// Like takeRingDrawn, but says where: the boxes (ringBox, in the device's
// logical coordinates, as the painter's world transformation placed them) of
// the animated rings painted on the device since it last asked; empty when
// none.
QRegion takeRingBoxes(const QPaintDevice *device);

// A view that moved its pixels (a scroll) moves the boxes noted for it.
void moveRingBoxes(const QPaintDevice *device, const QPoint &by);

// Where an avatar drawn in rect with a ring may paint: the ring and the
// sparkles round it, with a pixel to spare.
QRectF ringBox(const QRectF &rect);

// The wall clock the rings turn by, in ms since the epoch. Tests replace it
// to paint a given moment twice; an empty function restores the real one.
void setRingClock(std::function<qint64()> msSinceEpoch);

// Internal to the ring painting: notes that device shows a moving ring in box.
void noteRingDrawn(const QPaintDevice *device, const QRect &box = QRect());

// ---------------------------------------------------------------- pictures

// The picture of url (Images::image) for a paint on the painter's device.
// A picture not there yet is noted for the device: a view that repaints on
// its own pictures then repaints when it arrives.
QImage picture(QPainter &painter, const QString &url);
// A view that draws its pictures through picture() (avatars, statuses)
// repaints when one it drew without its picture arrives, and never for the
// pictures of other views: a burst of photos arriving in a chat leaves the
// side bar, the stories bar, the chat list and the header alone.
void repaintOnOwnPictures(QWidget *device);

// Calls `draw` once for each band of a few whole device rows that area (in
// the painter's coordinates) covers, the painter clipped to the band. Qt's
// raster engine hands a fill or a picture of more than 95 spans (the rows it
// covers times the pieces the clip leaves of each) to its thread pool, whose
// threads then wake on every frame of an animation; in bands, what repaints
// often stays on the calling thread. The bands meet on whole device rows, so
// together they paint exactly what one draw paints.
void inBands(QPainter &painter, const QRectF &area, const std::function<void()> &draw);
// A fill of rect in bands, its edges on whole device pixels (not softened).
void fillInBands(QPainter &painter, const QRectF &rect, const QColor &colour);
// The image scaled into target, drawn in bands: a large picture drawn small
// (a photo before its scaled copy is ready) keeps the work on the calling
// thread instead of waiting for pool threads that decoders may be holding.
void drawScaledInBands(QPainter &painter, const QRectF &target, const QImage &image);

// Draws the source part of image (all of it when null) pixel for pixel onto
// the device's pixels, its top-left at `at` in device pixels, whatever the
// painter's transformation: a picture made for a place on the device's pixel
// grid lands there exactly, at any screen scale, whatever its own pixel
// ratio says.
void blit(QPainter &painter, const QPoint &at, const QImage &image, const QRect &source = QRect());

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
