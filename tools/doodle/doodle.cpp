// Makes the picture resources of the client at build time.
//
//   tarv_doodle doodles OUT.png [SIDE]
//       The chat-background doodle tile: drawn at 1600 x 1600, transparent,
//       with small outline drawings of everyday and messenger things whose
//       alpha carries the drawing, then scaled down to SIDE x SIDE when given
//       (the client ships the size it paints, so that starting it decodes and
//       scales no large picture). The tile repeats seamlessly; the same
//       program always writes the same bytes (fixed seed, no clock, no
//       platform fonts).
//
//   tarv_doodle svg IN.svg OUT.png HEIGHT [FONT.ttf ...]
//       Renders an SVG to a transparent PNG HEIGHT pixels high, as wide as
//       the SVG's view box allows; the fonts are registered first so text in
//       the SVG does not depend on what the build machine has installed.

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// Draws either a repeating tile of small drawings or one SVG into a PNG, with main choosing
// between makeDoodles and renderSvg. For the tile, scatter first settles where discs go, big ones
// and then small ones, and drawSet then gives each disc a drawing from a table of functions. Those
// functions return an Art in a common box, which stamp moves into place and paints. One Dice is
// passed by reference through all of these steps, so adding, dropping or reordering a single draw
// of a number changes everything dealt after it.
constexpr int kTile = 1600;
// stamp maps the paths before stroking them, so the pen is not scaled with a drawing: big and
// small pieces get lines of the same width. Scaling the finished tile does thin them: at SIDE 800
// they are 3.5 pixels wide.
constexpr qreal kStroke = 7.0;      // pen width in tile pixels
constexpr quint32 kSeed = 20261212; // changing it re-deals the whole tile

// Deterministic numbers: mt19937's sequence is fixed by the standard, the
// distributions of <random> are not, so the mapping to ranges is done here.
class Dice {
public:
    explicit Dice(quint32 seed)
        : engine(seed)
    {
    }
    // The engine gives 32 bits and the divisor is 2^32, so the result can be 0 but stays below 1.
    qreal unit() { return engine() / 4294967296.0; }
    qreal range(qreal low, qreal high) { return low + (high - low) * unit(); }
    // Gives 0 to n - 1. n must be positive, since a zero would be a division by zero.
    int below(int n) { return int(engine() % quint32(n)); }

private:
    // Each number drawn advances this state. A copied Dice would repeat the numbers of the first,
    // which is why the functions below take it by reference.
    std::mt19937 engine;
};

// A drawing in a box of -50..50 on both axes: lines to stroke and small
// shapes to fill (eyes, dots).
struct Art {
    // Stroked without a brush, so closed outlines stay hollow. As on the painter, y grows
    // downwards: -50 is the top of the box.
    QPainterPath lines;
    // Filled without a pen, so these shapes shrink and grow fully with the drawing, unlike the
    // strokes.
    QPainterPath fills;
};

void circle(QPainterPath &p, qreal x, qreal y, qreal r) { p.addEllipse(QPointF(x, y), r, r); }

// Starts a subpath of its own and leaves the path's current point at (x2, y2); a lineTo after it
// would carry on from there.
void line(QPainterPath &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
}

// An arc of the ellipse inscribed in (x, y, w, h), angles in degrees,
// counter-clockwise on screen from three o'clock.
void arc(QPainterPath &p, qreal x, qreal y, qreal w, qreal h, qreal start, qreal sweep)
{
    // Without this move, arcTo would first draw a straight line from the current point to the
    // start of the arc. A negative sweep runs clockwise: 180 with -180 goes from the left over the
    // top to the right.
    p.arcMoveTo(x, y, w, h, start);
    p.arcTo(x, y, w, h, start, sweep);
}

Art bubble()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-26, -34);
    p.lineTo(26, -34);
    p.quadTo(44, -34, 44, -16);
    p.lineTo(44, 4);
    p.quadTo(44, 22, 26, 22);
    p.lineTo(-4, 22);
    p.lineTo(-26, 40);
    p.lineTo(-20, 22);
    p.lineTo(-26, 22);
    p.quadTo(-44, 22, -44, 4);
    p.lineTo(-44, -16);
    p.quadTo(-44, -34, -26, -34);
    p.closeSubpath();
    // Three dots, at x = -18, 0 and 18.
    for (int i = -1; i <= 1; ++i)
        circle(a.fills, 18 * i, -6, 4.5);
    return a;
}

Art plane()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-44, -2);
    p.lineTo(44, -36);
    p.lineTo(14, 36);
    p.lineTo(-2, 12);
    p.closeSubpath();
    // The fold of the wing, from the notch in the outline back to the nose.
    line(p, -2, 12, 44, -36);
    p.moveTo(-2, 12);
    p.lineTo(-8, 34);
    p.lineTo(6, 20);
    return a;
}

Art star()
{
    Art a;
    QPolygonF poly;
    // Ten corners 36 degrees apart, alternately on radius 44 and 19. With y downwards, -90 degrees
    // is the top, so i = 0 gives (0, -40); the shift by 4 puts the lowest points near 40 and so
    // centres the star in height.
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? 19 : 44;
        const qreal t = (-90 + 36 * i) * M_PI / 180;
        poly << QPointF(r * std::cos(t), 4 + r * std::sin(t));
    }
    a.lines.addPolygon(poly);
    // addPolygon leaves the outline open; without this the edge from the tenth corner back to the
    // top would be missing.
    a.lines.closeSubpath();
    return a;
}

Art heart()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(0, 40);
    p.cubicTo(-20, 24, -46, 8, -46, -12);
    p.cubicTo(-46, -30, -32, -40, -20, -40);
    p.cubicTo(-10, -40, -3, -34, 0, -26);
    p.cubicTo(3, -34, 10, -40, 20, -40);
    p.cubicTo(32, -40, 46, -30, 46, -12);
    p.cubicTo(46, 8, 20, 24, 0, 40);
    p.closeSubpath();
    // A gleam inside the left lobe, from 170 back to 110 degrees.
    arc(p, -34, -30, 28, 28, 170, -60);
    return a;
}

Art camera()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addRoundedRect(-46, -22, 92, 60, 11, 11);
    p.moveTo(-18, -22);
    p.lineTo(-11, -34);
    p.lineTo(11, -34);
    p.lineTo(18, -22);
    circle(p, 0, 9, 18);
    circle(p, 0, 9, 7);
    circle(a.fills, 33, -10, 4);
    return a;
}

Art note()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addEllipse(QPointF(-24, 30), 12, 9);
    p.addEllipse(QPointF(26, 22), 12, 9);
    line(p, -12, 29, -12, -28);
    line(p, 38, 21, 38, -38);
    p.moveTo(-12, -28);
    p.lineTo(38, -38);
    p.lineTo(38, -26);
    p.lineTo(-12, -16);
    p.closeSubpath();
    return a;
}

Art headphones()
{
    Art a;
    QPainterPath &p = a.lines;
    // The band ends at (-40, -2) and (40, -2), just inside the ear pads, whose tops are at y = -6,
    // so no gap shows between them.
    arc(p, -40, -42, 80, 80, 180, -180);
    p.addRoundedRect(-48, -6, 18, 40, 7, 7);
    p.addRoundedRect(30, -6, 18, 40, 7, 7);
    return a;
}

Art padlock()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addRoundedRect(-34, -4, 68, 48, 9, 9);
    p.moveTo(-22, -4);
    p.lineTo(-22, -20);
    // The box's 180 degree point is (-22, -20), just where the line before ended. If the two
    // differed, arcTo would add a joining line.
    p.arcTo(-22, -42, 44, 44, 180, -180);
    p.lineTo(22, -4);
    circle(p, 0, 14, 6);
    line(p, 0, 20, 0, 30);
    return a;
}

Art clock()
{
    Art a;
    QPainterPath &p = a.lines;
    circle(p, 0, 0, 44);
    line(p, 0, 0, 0, -28);
    line(p, 0, 0, 20, 10);
    for (int i = 0; i < 4; ++i) {
        // The marks run from radius 34 to 40 at the four quarters, inside the rim at 44.
        const qreal t = i * M_PI / 2;
        line(p, 34 * std::cos(t), 34 * std::sin(t), 40 * std::cos(t), 40 * std::sin(t));
    }
    circle(a.fills, 0, 0, 4);
    return a;
}

Art envelope()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addRoundedRect(-46, -30, 92, 60, 7, 7);
    p.moveTo(-44, -27);
    p.lineTo(0, 6);
    p.lineTo(44, -27);
    line(p, -43, 27, -13, 0);
    line(p, 43, 27, 13, 0);
    return a;
}

Art balloon()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addEllipse(QPointF(0, -16), 28, 33);
    p.moveTo(-5, 23);
    p.lineTo(5, 23);
    p.lineTo(0, 17);
    p.closeSubpath();
    p.moveTo(0, 23);
    p.cubicTo(9, 31, -9, 39, 3, 48);
    arc(p, -18, -38, 20, 24, 150, 60);
    return a;
}

Art cat()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-36, -8);
    p.lineTo(-38, -44);
    p.lineTo(-14, -28);
    p.quadTo(0, -33, 14, -28);
    p.lineTo(38, -44);
    p.lineTo(36, -8);
    p.cubicTo(44, 22, 24, 38, 0, 38);
    p.cubicTo(-24, 38, -44, 22, -36, -8);
    p.closeSubpath();
    circle(a.fills, -14, 2, 5);
    circle(a.fills, 14, 2, 5);
    QPainterPath nose;
    nose.moveTo(-4, 11);
    nose.lineTo(4, 11);
    nose.lineTo(0, 16);
    nose.closeSubpath();
    a.fills.addPath(nose);
    // Both halves of the mouth start at (0, 16), the lower tip of the nose.
    p.moveTo(0, 16);
    p.quadTo(-4, 24, -11, 21);
    p.moveTo(0, 16);
    p.quadTo(4, 24, 11, 21);
    line(p, -22, 13, -48, 8);
    line(p, -22, 19, -47, 23);
    line(p, 22, 13, 48, 8);
    line(p, 22, 19, 47, 23);
    return a;
}

Art bird()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-46, -8);
    p.lineTo(-28, 4);
    p.cubicTo(-24, 30, 20, 36, 30, 10);
    p.cubicTo(34, 0, 34, -12, 30, -20);
    p.cubicTo(24, -34, 4, -34, 0, -22);
    p.cubicTo(-6, -10, -22, -8, -36, -20);
    p.closeSubpath();
    p.moveTo(31, -24);
    p.lineTo(45, -19);
    p.lineTo(32, -14);
    p.moveTo(-12, 0);
    p.cubicTo(-4, 18, 12, 16, 16, 2);
    line(p, 0, 30, -2, 44);
    line(p, 12, 27, 14, 42);
    circle(a.fills, 18, -21, 3.5);
    return a;
}

Art cup()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-32, -8);
    p.lineTo(-28, 30);
    p.quadTo(-27, 40, -16, 40);
    p.lineTo(16, 40);
    p.quadTo(27, 40, 28, 30);
    p.lineTo(32, -8);
    p.closeSubpath();
    p.moveTo(31, 2);
    p.cubicTo(50, 0, 50, 26, 29, 24);
    p.moveTo(-10, -18);
    p.cubicTo(-18, -28, -2, -34, -10, -46);
    p.moveTo(8, -18);
    p.cubicTo(0, -28, 16, -34, 8, -46);
    return a;
}

Art planet()
{
    Art a;
    QPainterPath &p = a.lines;
    circle(p, 0, 0, 25);
    // The ring, hidden where it passes behind the ball.
    const qreal tilt = -22 * M_PI / 180;
    // False means the next visible point starts a new subpath instead of being joined to the last
    // one.
    bool drawing = false;
    for (int deg = 0; deg <= 360; deg += 3) {
        const qreal t = deg * M_PI / 180;
        const qreal x = 50 * std::cos(t);
        const qreal y = 13 * std::sin(t);
        // Only the upper half of the ring passes behind. The limit of 32 is larger than the ball's
        // radius of 25, which leaves a gap beside it. In steps of 3 degrees, 234 to 306 are
        // hidden: the line stops at 231 and starts again at 309.
        const bool behind = y < 0 && std::hypot(x, y) < 32;
        // Turned only after the test above, which needs the untilted y to tell front from back.
        // The negative angle lifts the right end: (50, 0) lands at about (46, -19).
        const QPointF pt(x * std::cos(tilt) - y * std::sin(tilt), x * std::sin(tilt) + y * std::cos(tilt));
        if (behind) {
            drawing = false;
        } else if (!drawing) {
            p.moveTo(pt);
            drawing = true;
        } else {
            p.lineTo(pt);
        }
    }
    circle(a.fills, -30, -32, 3);
    circle(a.fills, 36, 30, 2.5);
    return a;
}

Art phone()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addRoundedRect(-25, -44, 50, 88, 11, 11);
    line(p, -7, -35, 7, -35);
    circle(a.fills, 0, 34, 4);
    return a;
}

Art smiley()
{
    Art a;
    QPainterPath &p = a.lines;
    circle(p, 0, 0, 42);
    circle(a.fills, -14, -11, 5);
    circle(a.fills, 14, -11, 5);
    // Runs from 205 to 335 degrees through 270, the bottom of the ellipse, which makes it a smile.
    arc(p, -24, -18, 48, 42, 205, 130);
    return a;
}

Art bell()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-36, 24);
    p.quadTo(-27, 16, -27, 0);
    p.cubicTo(-27, -34, 27, -34, 27, 0);
    p.quadTo(27, 16, 36, 24);
    p.closeSubpath();
    circle(p, 0, -31, 5);
    arc(p, -9, 15, 18, 18, 180, 180);
    return a;
}

Art cloud()
{
    Art a;
    QPainterPath blob;
    // With the default odd-even rule the places where two circles overlap would count as outside
    // and become holes.
    blob.setFillRule(Qt::WindingFill);
    circle(blob, 28, 8, 16);
    circle(blob, 2, -6, 24);
    circle(blob, -26, 8, 17);
    blob.addRoundedRect(-43, 8, 87, 17, 8, 8);
    // Joins the overlapping shapes into their outer outline; stroked as they were, the arcs inside
    // the cloud would show as well.
    a.lines = blob.simplified();
    return a;
}

// Four tips at distance r from the centre. Every side has the centre as its control point, which
// bends it inwards. Shared by moon and sparkle.
QPainterPath sparklePath(qreal x, qreal y, qreal r)
{
    QPainterPath p;
    p.moveTo(x, y - r);
    p.quadTo(x, y, x + r, y);
    p.quadTo(x, y, x, y + r);
    p.quadTo(x, y, x - r, y);
    p.quadTo(x, y, x, y - r);
    p.closeSubpath();
    return p;
}

Art moon()
{
    Art a;
    QPainterPath disc;
    circle(disc, -4, 2, 38);
    QPainterPath bite;
    circle(bite, 14, -12, 32);
    // Cutting the second disc out of the first leaves a crescent, open to the upper right; the
    // sparkle then sits in the part cut away.
    a.lines = disc.subtracted(bite);
    a.lines.addPath(sparklePath(17, -13, 10));
    return a;
}

Art gift()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addRect(-36, -8, 72, 48);
    p.addRoundedRect(-43, -22, 86, 14, 3, 3);
    line(p, -7, -22, -7, 40);
    line(p, 7, -22, 7, 40);
    p.moveTo(0, -22);
    p.cubicTo(-14, -48, -40, -34, -2, -22);
    p.moveTo(0, -22);
    p.cubicTo(14, -48, 40, -34, 2, -22);
    return a;
}

Art microphone()
{
    Art a;
    QPainterPath &p = a.lines;
    p.addRoundedRect(-14, -46, 28, 52, 14, 14);
    // The lower half of an ellipse around (0, 0); its lowest point is (0, 22), where the stand
    // begins.
    arc(p, -26, -22, 52, 44, 180, 180);
    line(p, 0, 22, 0, 38);
    line(p, -14, 38, 14, 38);
    return a;
}

Art pin()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(0, 46);
    p.cubicTo(-16, 24, -32, 8, -32, -12);
    // The arc belongs to a circle around (0, -12), the centre of the small circle below too, and
    // starts at (-32, -12), where the curve before it ended.
    p.arcTo(-32, -44, 64, 64, 180, -180);
    p.cubicTo(32, 8, 16, 24, 0, 46);
    p.closeSubpath();
    circle(p, 0, -12, 11);
    return a;
}

Art paperclip()
{
    Art a;
    QPainterPath &p = a.lines;
    // One unbroken line. Each arc starts where the line before it stops, the first going from (-8,
    // 24) to (12, 24) round the bottom, so changing one coordinate means changing its neighbours
    // or arcTo adds a stray joining line.
    p.moveTo(-8, -20);
    p.lineTo(-8, 24);
    p.arcTo(-8, 14, 20, 20, 180, 180);
    p.lineTo(12, -32);
    p.arcTo(-16, -46, 28, 28, 0, 180);
    p.lineTo(-16, 30);
    p.arcTo(-16, 12, 36, 36, 180, 180);
    p.lineTo(20, -18);
    return a;
}

Art bulb()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-12, 18);
    p.cubicTo(-13, 6, -30, -2, -30, -18);
    p.arcTo(-30, -48, 60, 60, 180, -180);
    p.cubicTo(30, -2, 13, 6, 12, 18);
    p.closeSubpath();
    line(p, -12, 26, 12, 26);
    line(p, -10, 34, 10, 34);
    line(p, -5, 42, 5, 42);
    p.moveTo(-6, 18);
    p.lineTo(-8, -6);
    p.lineTo(0, 0);
    p.lineTo(8, -6);
    p.lineTo(6, 18);
    return a;
}

Art umbrella()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-46, 0);
    p.arcTo(-46, -44, 92, 88, 180, -180);
    // Three scallops back along the lower edge, each about 30.7 wide: from 46 to 15.3, to -15.3,
    // to -46.
    p.quadTo(30.7, -10, 15.3, 0);
    p.quadTo(0, -10, -15.3, 0);
    p.quadTo(-30.7, -10, -46, 0);
    p.moveTo(0, -44);
    p.lineTo(0, -49);
    p.moveTo(0, -6);
    p.lineTo(0, 36);
    p.arcTo(-16, 28, 16, 16, 0, -180);
    return a;
}

Art flower()
{
    Art a;
    QPainterPath head;
    head.setFillRule(Qt::WindingFill);
    // The petals' centres lie about 22 apart while their radius is 13, so neighbours overlap and
    // simplified can merge them, as in the cloud.
    for (int i = 0; i < 5; ++i) {
        const qreal t = (-90 + 72 * i) * M_PI / 180;
        circle(head, 19 * std::cos(t), -14 + 19 * std::sin(t), 13);
    }
    a.lines = head.simplified();
    // Must come after the assignment above, which replaces whatever the path held.
    circle(a.lines, 0, -14, 8);
    line(a.lines, 0, 18, 0, 48);
    a.lines.moveTo(0, 40);
    a.lines.quadTo(14, 26, 24, 30);
    a.lines.quadTo(16, 42, 0, 40);
    return a;
}

Art key()
{
    Art a;
    QPainterPath &p = a.lines;
    circle(p, -26, 0, 19);
    circle(p, -26, 0, 6);
    line(p, -7, 0, 46, 0);
    line(p, 30, 0, 30, 15);
    line(p, 42, 0, 42, 12);
    return a;
}

Art pencil()
{
    Art a;
    QPainterPath &p = a.lines;
    p.moveTo(-44, -12);
    p.lineTo(22, -12);
    p.lineTo(46, 0);
    p.lineTo(22, 12);
    p.lineTo(-44, 12);
    p.closeSubpath();
    line(p, -32, -12, -32, 12);
    line(p, 22, -12, 22, 12);
    line(p, 36, -5, 36, 5);
    return a;
}

Art sun()
{
    Art a;
    QPainterPath &p = a.lines;
    circle(p, 0, 0, 19);
    for (int i = 0; i < 8; ++i) {
        const qreal t = i * M_PI / 4;
        // Rays start at 29, leaving a gap of 10 around the disc of radius 19.
        line(p, 29 * std::cos(t), 29 * std::sin(t), 42 * std::cos(t), 42 * std::sin(t));
    }
    return a;
}

// Small pieces that fill the gaps between the drawings.
Art sparkle()
{
    Art a;
    a.lines = sparklePath(0, 0, 46);
    return a;
}

Art ring()
{
    Art a;
    // Small pieces are scaled by about 0.28 to 0.38, which makes this ring 8 to 11 tile pixels in
    // radius under a pen of 7. Finer detail would close up at that size.
    circle(a.lines, 0, 0, 30);
    return a;
}

Art plus()
{
    Art a;
    line(a.lines, -34, 0, 34, 0);
    line(a.lines, 0, -34, 0, 34);
    return a;
}

Art dots()
{
    Art a;
    circle(a.fills, -26, 14, 9);
    circle(a.fills, 0, -16, 9);
    circle(a.fills, 26, 14, 9);
    return a;
}

struct Kind {
    // Called once for each piece placed, so every piece gets an Art of its own.
    std::function<Art()> make;
    bool mirror; // looks right either way round
};

const std::vector<Kind> &bigKinds()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The decks in drawSet hold indexes into this list: adding, removing or moving an entry
    // deals a different tile.
    static const std::vector<Kind> kinds = {
        {bubble, true},
        {plane, true},
        {star, false},
        {heart, false},
        {camera, true},
        {note, false},
        {headphones, false},
        {padlock, false},
        {clock, false},
        {envelope, false},
        {balloon, true},
        {cat, false},
        {bird, true},
        {cup, true},
        {planet, true},
        {phone, false},
        {smiley, false},
        {bell, false},
        {cloud, true},
        {moon, true},
        {gift, false},
        {microphone, false},
        {pin, false},
        {paperclip, true},
        {bulb, false},
        {umbrella, true},
        {flower, true},
        {key, true},
        {pencil, true},
        {sun, false},
    };
    return kinds;
}

const std::vector<Kind> &smallKinds()
{
    static const std::vector<Kind> kinds = {{sparkle, false}, {ring, false}, {plus, false}, {dots, false}};
    return kinds;
}

struct Spot {
    // The centre, in tile pixels from 0 up to kTile.
    QPointF at;
    // Half the drawing's size, without the gap that scatter keeps around it.
    qreal radius;
};

// Shortest distance between two points of the repeating tile.
qreal wrappedDistance(QPointF a, QPointF b)
{
    // Both points must lie within the tile. For x = 10 and x = 1590 the plain difference is 1580,
    // but across the edge it is 1600 - 1580 = 20.
    qreal dx = std::abs(a.x() - b.x());
    qreal dy = std::abs(a.y() - b.y());
    dx = std::min(dx, kTile - dx);
    dy = std::min(dy, kTile - dy);
    return std::hypot(dx, dy);
}

// Scatters discs over the tile so that no two come closer than `gap`
// (measured around the wrap), trying until `patience` throws in a row fail.
void scatter(Dice &dice, std::vector<Spot> &taken, std::vector<Spot> &added, qreal minSize, qreal maxSize, qreal gap,
    int patience)
{
    // Counts failures in a row, not in total: a disc that fits sets the count back to zero. The
    // loop ends once the free room is so scarce that `patience` tries in succession found none.
    for (int misses = 0; misses < patience;) {
        // The braces fix the order of the draws: items in a braced list are evaluated left to
        // right, so x, y and size take their numbers in turn. Arguments of an ordinary call may be
        // evaluated in another order by another compiler, giving another tile.
        const Spot s{{dice.range(0, kTile), dice.range(0, kTile)}, dice.range(minSize, maxSize) / 2};
        bool fits = true;
        for (const Spot &o : taken) {
            // For two big discs of the smallest size this asks for 59 + 59 + 34 = 152 pixels
            // between the centres.
            if (wrappedDistance(s.at, o.at) < s.radius + o.radius + gap) {
                fits = false;
                break;
            }
        }
        if (!fits) {
            ++misses;
            continue;
        }
        misses = 0;
        // `taken` holds the discs of earlier passes as well and is what new ones are tested
        // against; `added` gets those of this pass, so that each set can be drawn from its own
        // kinds.
        taken.push_back(s);
        added.push_back(s);
    }
}

void stamp(QPainter &p, const Art &art, const QTransform &place)
{
    // The paths are transformed here rather than through the painter, whose scale would also
    // change the width of the pen.
    const QPainterPath lines = place.map(art.lines);
    const QPainterPath fills = place.map(art.fills);
    // Drawn nine times so that pieces cut by one edge reappear at the other.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            p.save();
            // A piece at x = 1590 with radius 60 sticks out 50 pixels on the right; its copy at
            // -10 supplies that part on the left. Copies wholly outside the image leave no mark.
            // The save and restore keep the shifts from adding up.
            p.translate(dx * kTile, dy * kTile);
            p.setBrush(Qt::NoBrush);
            p.drawPath(lines);
            p.setBrush(Qt::black);
            p.fillPath(fills, Qt::black);
            p.restore();
        }
    }
}

void drawSet(QPainter &p, Dice &dice, const std::vector<Spot> &spots, const std::vector<Kind> &kinds, qreal maxTurn)
{
    // Dealt from shuffled decks so every kind appears about equally often
    // and the same kind rarely lands twice in a row.
    std::vector<int> deck;
    // `kinds` must not be empty, or there would be no card to take below. With the 30 big kinds,
    // the first 30 discs show each kind once; a kind can only follow itself where one deck ends
    // and the next begins.
    for (const Spot &s : spots) {
        if (deck.empty()) {
            for (int i = 0; i < int(kinds.size()); ++i)
                deck.push_back(i);
            // A Fisher-Yates shuffle written out, because the standard leaves open how
            // std::shuffle uses its numbers. i + 1 lets a card stay where it is.
            for (int i = int(deck.size()) - 1; i > 0; --i)
                std::swap(deck[i], deck[dice.below(i + 1)]);
        }
        const Kind &kind = kinds[deck.back()];
        deck.pop_back();
        // Fits the box of 100 units to the disc's diameter: a disc 118 pixels across gives a scale
        // of 1.18.
        const qreal scale = s.radius * 2 / 100;
        // A kind that may not be mirrored draws no number here, so changing a `mirror` flag also
        // changes the turns and decks of the pieces that follow.
        const bool flip = kind.mirror && dice.unit() < 0.5;
        // QTransform applies the last call first: a point is scaled and perhaps mirrored, then
        // turned about the drawing's centre, then moved to the disc. In another order the piece
        // would miss its disc.
        QTransform t;
        t.translate(s.at.x(), s.at.y());
        t.rotate(dice.range(-maxTurn, maxTurn));
        t.scale(flip ? -scale : scale, scale);
        stamp(p, kind.make(), t);
    }
}

int makeDoodles(const QString &out, int side)
{
    QImage img(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    img.fill(Qt::transparent);
    Dice dice(kSeed);
    std::vector<Spot> taken, big, small;
    // Big discs go first, while there is room. The second pass gets the same `taken`, so the small
    // ones fill what is left and keep 36 pixels from the big ones too.
    scatter(dice, taken, big, 118, 148, 34, 6000);
    scatter(dice, taken, small, 28, 38, 36, 6000);

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawSet(p, dice, big, bigKinds(), 32);
    drawSet(p, dice, small, smallKinds(), 45);
    // The painter has to let go of the image before it is converted below.
    p.end();

    QImage tile = img.convertToFormat(QImage::Format_ARGB32);
    // 0, which is also what toInt gives for text that is no number, keeps the full 1600 pixels.
    if (side > 0)
        tile = tile.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!tile.save(out, "PNG")) {
        std::fprintf(stderr, "tarv_doodle: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("tarv_doodle: %zu drawings, %zu small pieces\n", big.size(), small.size());
    return 0;
}

int renderSvg(const QString &in, const QString &out, int height, const QStringList &fonts)
{
    // Comes before the SVG is loaded, so its text can find these fonts. One font that fails to
    // load ends the run rather than letting another font take its place.
    for (const QString &f : fonts) {
        if (QFontDatabase::addApplicationFont(f) < 0) {
            std::fprintf(stderr, "tarv_doodle: cannot load font %s\n", qPrintable(f));
            return 1;
        }
    }
    QSvgRenderer svg(in);
    // A HEIGHT that is no number arrives as 0 and is turned away here too, before an image is made
    // from it.
    if (!svg.isValid() || height <= 0) {
        std::fprintf(stderr, "tarv_doodle: cannot render %s\n", qPrintable(in));
        return 1;
    }
    const QRectF box = svg.viewBoxF();
    // A view box of 300 x 100 at height 50 gives a width of 150. render then stretches the view
    // box over the whole image, and the matching ratio keeps the picture undistorted but for
    // rounding.
    const int width = qRound(height * box.width() / box.height());
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    svg.render(&p);
    p.end();
    if (!img.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
        std::fprintf(stderr, "tarv_doodle: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // No display is needed or wanted while building.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reads the platform variable when constructed, so the variable has to be set before this
    // line. Fonts and text need this object to exist.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 3 || args.size() == 4) && args[1] == QLatin1String("doodles"))
        return makeDoodles(args[2], args.size() == 4 ? args[3].toInt() : 0);
    // The fonts are optional: with exactly five arguments, the program's name included, mid(5) is
    // an empty list.
    if (args.size() >= 5 && args[1] == QLatin1String("svg"))
        return renderSvg(args[2], args[3], args[4].toInt(), args.mid(5));
    std::fprintf(stderr,
        "usage: tarv_doodle doodles OUT.png [SIDE]\n"
        "       tarv_doodle svg IN.svg OUT.png HEIGHT [FONT.ttf ...]\n");
    // 2 stands for a wrong command line; the two modes return 1 when the work itself fails.
    return 2;
}
