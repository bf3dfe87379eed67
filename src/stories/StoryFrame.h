#pragma once
// Painting one story frame: the 9:16 frame boxes, the media with the "fit"
// backdrop, the live effects (a motion of the media and a coloured layer over
// it, driven by an amplitude that follows the music's loudness or a steady
// pulse) and the overlay items. The viewer and the composer paint through
// the same calls, so a frame looks the same in both.
//
// The functions keep no state: the caller passes the time and the rectangle on
// every paint and repaints on its own timer. Each drawing call saves the
// painter first and restores it before returning. They never change the markup.
//
// For one frame: a = amplitude(...); t = effect == None ? QTransform()
// : mediaTransform(...); drawMedia(...); drawLayer(...) unless None;
// drawItems(...) with the markup's items.

#include "stories/StoryMarkup.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QTransform>

class QPainter;

namespace story {

// The largest 9:16 (width : height) rectangle inside r, centred on it.
QRectF fitBox(const QRectF &r);
// The smallest 9:16 rectangle that covers r, centred on it.
QRectF coverBox(const QRectF &r);

// The effect's strength at timeMs, in [0, setup.intensity]: with beat on and
// an envelope (one loudness byte per 50 ms), the loudness at timeMs +
// offsetMs mapped to 0.2..1.0; otherwise a 0.9 Hz pulse between 0.25 and 1.0.
// Always 0 for Effect::None.
double amplitude(const EffectSetup &setup, qint64 timeMs, const QByteArray &envelope, int offsetMs);

// How the effect moves the media at this amplitude and time (seconds):
// a scale about the centre of frame and a shift.
QTransform mediaTransform(Effect effect, double amplitude, double seconds, const QRectF &frame);

// The picture into frame, clipped to it: whole over a blurred, darkened
// enlargement of itself when fit is on, else covering the frame. transform
// moves the picture, never the backdrop. A null image paints nothing.
void drawMedia(QPainter &painter, const QRectF &frame, const QImage &image, bool fit, const QTransform &transform);

// The effect's coloured layer over the media (Wave, Glow and Neon have one).
void drawLayer(QPainter &painter, Effect effect, double amplitude, double seconds, const QRectF &frame);

// The overlay: every stroke first, then stickers and texts in list order;
// the item `edited` points at (null for none) gets a dashed outline.
// Stickers come from the image cache without waiting; repaint on
// Images::ready.
void drawItems(QPainter &painter, const QRectF &frame, const QList<Item> &items, const Item *edited);

// What painting the items reads besides them: the texts' font and the
// sticker pictures loaded so far. Gathered on the GUI thread (asking for a
// sticker starts its download), it lets the items be painted on another.
struct ItemAssets {
    QFont font;                      // family and style; the size and weight are each text's
    QHash<QString, QImage> stickers; // by URL; a missing one is still loading
};
ItemAssets assetsOf(const QList<Item> &items);
// drawItems with the assets given: touches nothing shared, so it may run on
// a worker thread painting into a QImage.
void drawItems(
    QPainter &painter, const QRectF &frame, const QList<Item> &items, const Item *edited, const ItemAssets &assets);

} // namespace story
