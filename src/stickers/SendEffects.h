#pragma once
// Send effects: the fixed catalogue of 24 full-window emoji effects a message
// can carry (named by its key emoji), the images they are drawn with, and the
// player that sprays their bits over a whole top-level window. The same
// player scatters a reaction's emoji when a reaction is added. GUI thread only.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QWidget;

namespace sendfx {

// How the bits of an effect move.
enum Flight {
    Float, // spread out, then keep rising with a gentle sway
    Burst, // spread out, then fall with a wider sway and fast spin
    Rain,  // spread out, a quarter rain down from the top; large bits leave trails
    Flame, // spread out and rise fast, flickering and shrinking
    Snow,  // about a third drift down from the top; all fall slowly, swaying wide
};

// One row of the catalogue.
struct Effect {
    QString key;  // the key emoji; the text a message carries as its effect
    QString name; // shown in the send menu
    bool vip = false;
    Flight flight = Float;
    QStringList particles; // the large bits' emoji, used in turn
    QStringList accents;   // the small bits' emoji, used in turn
};

// The catalogue, built on the first call; always the same object.
const QList<Effect> &all();
// The row whose key equals the text, U+FE0F ignored on both sides; null when
// none. The pointer stays valid for the life of the process.
const Effect *of(const QString &key);
// The colour image of an emoji sequence (null when the pack has none). Each
// distinct text is looked up once; null answers are remembered too.
QImage glyph(const QString &sequence);
// How a reaction value is scattered: its catalogue row's particles when it
// has one, else the value itself, with the flight and accents of its group.
Effect forReaction(const QString &reaction);

// The moving emoji of one animation, all times read from the clock below.
struct Player {
    struct Bit {
        QImage image;
        double x0 = 0, y0 = 0; // px
        double vx = 0, vy = 0; // px/s, the spread's initial velocity
        double size = 0;       // px
        double delay = 0;      // s after the start before it appears
        double life = 0;       // s once it has appeared
        double rotation = 0;   // degrees
        double spin = 0;       // degrees/s
        double phase = 0;      // radians of the sideways sway
        double fall = 0;       // px/s of steady downward drift
        bool trail = false;
    };

    QList<Bit> bits; // empty when idle
    QImage glyph;    // the central image of a send effect, or null
    QPointF origin;  // clamped into the inner window at start
    Flight flight = Burst;
    qint64 startMs = 0; // ms since the epoch
    QSizeF size;        // the window's size at start

    // Replaces whatever runs; declines (changing nothing) without a single
    // particle image or without an area to play in.
    void start(const QList<QImage> &particles, const QList<QImage> &accents, Flight flight, const QImage &glyph,
        const QPointF &origin, const QSizeF &size);
    // Paints the frame of now; once nothing is pending or alive, retires.
    void draw(QPainter &painter);
    // The same at a given clock reading.
    void draw(QPainter &painter, qint64 nowMs);
    Bit bit(const QImage &image, const QPointF &from, bool accent) const;
    // Where a bit is t seconds after it appeared.
    QPointF place(const Bit &b, double t) const;
    void drawBit(QPainter &painter, const Bit &b, const QPointF &at, double side, double opacity, double time) const;

    // True when nothing is to come or alive any more at nowMs: draw would retire.
    bool over(qint64 nowMs) const;
    // The rectangles the frame at nowMs paints (bits, trails and the central
    // image), each grown to hold the square turned at any angle.
    QList<QRect> cover(qint64 nowMs) const;
    // The same per bit: entry i holds every copy of bit i (null when it
    // paints nothing), the last entry the central image.
    QList<QRect> squares(qint64 nowMs) const;
    // The square a copy of a bit paints at its angle, with a pixel to spare.
    QRect square(const Bit &b, const QPointF &at, double side, double time) const;
};

// Plays the catalogue effect over the widget's window, from a global point.
void play(QWidget *widget, const QString &key, const QPoint &global);
// Sprays a reaction's particles over the widget's window from a global point;
// `image` is a custom emoji's picture (null for a standard emoji).
void scatter(QWidget *widget, const QString &reaction, const QImage &image, const QPoint &global);

// Where the animations read the time (ms since the epoch), their uniform
// [0, 1) numbers and emoji images. Tests and screenshots script them; an empty
// function restores the default (the wall clock, QRandomGenerator::global(),
// emoji::image).
void setClock(std::function<qint64()> msSinceEpoch);
void setChance(std::function<double()> uniform);
void setPack(std::function<QImage(const QString &)> image);
qint64 nowMs();
double chance();

// For tests and the benchmark: the effect layer over the widget's window
// (null until something played there), and one of its timer ticks run now.
QWidget *layerOver(QWidget *widget);
const Player *playerOver(QWidget *widget);
void tickNow(QWidget *widget);

} // namespace sendfx
