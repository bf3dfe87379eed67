#pragma once
// What is drawn over a story frame besides its media: stickers, texts and
// freehand strokes, the live effect with its intensity and beat sync, and
// whether the media is shown whole. The composer writes it with toJson, the
// service keeps the text as the frame's `overlaysJson`, the viewer reads it
// back with parse.
//
// Positions and sizes are fractions of the frame (x and y from its top left
// corner), so one markup renders the same on any card size.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

namespace story {

// The live effects, in the order the composer offers them.
enum class Effect { None = 0, Wave = 1, Pulse = 2, Glow = 3, Shake = 4, Neon = 5 };

// One overlay element. A sticker uses x, y, s, r and url; a text x, y, s, r,
// text and color; a stroke color, w and pts.
struct Item {
    enum Kind { Sticker = 0, Draw = 1, Text = 2 };

    Kind kind = Sticker;
    double x = 0.5; // centre, fraction of the frame width
    double y = 0.5; // centre, fraction of the frame height
    // A sticker's width as a fraction of the frame width; a text's font
    // pixel size as a fraction of the frame height.
    double s = 0.25;
    double r = 0; // radians, clockwise on screen
    QString url;
    QString text;
    QColor color = Qt::white;
    double w = 0.012; // stroke width, fraction of the frame width
    QList<QPointF> pts;

    bool operator==(const Item &) const = default;
};

struct EffectSetup {
    Effect type = Effect::None;
    double intensity = 0.6; // 0..1
    bool beat = true;       // follow the music's loudness instead of a steady pulse

    bool operator==(const EffectSetup &) const = default;
};

struct Markup {
    QList<Item> items; // in painting order
    EffectSetup effect;
    bool fit = false; // show the whole media instead of cropping it to fill

    bool operator==(const Markup &) const = default;
};

QList<Effect> allEffects();
// "none", "wave", ...; anything outside the known effects is "none".
QString effectCode(Effect effect);
// The Russian title the composer lists.
QString effectTitle(Effect effect);

// What one overlay may hold. An overlay is outside text, and every item of it
// is painted: reading keeps the items in order up to these bounds and drops
// the rest (the story still shows), so that no overlay can hold painting for
// long.
constexpr qsizetype kMaxOverlayChars = 4 * 1024 * 1024; // a longer text is not read at all
constexpr int kMaxItems = 256;
constexpr int kMaxStrokePoints = 1000; // of one stroke; the rest of it is dropped
constexpr int kMaxPoints = 20000;      // of all strokes together
constexpr int kMaxTextLength = 1000;   // of one text, cut at a character boundary
constexpr int kMaxTextTotal = 4000;    // of all texts together

// The compact overlay text (members sorted by key, numbers rounded, stroke
// points thinned).
QString toJson(const Markup &markup);
// Never fails: broken text, wrong member types and unknown kinds degrade to
// defaults or dropped items, so a frame with a broken overlay shows plain
// media. Holds to the bounds above.
Markup parse(const QString &text);

} // namespace story
