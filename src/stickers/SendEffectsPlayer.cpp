/*
 * Plays a short particle show around a point: start() fills a list of bits with random sizes,
 * delays and speeds, and later calls work out each frame from the elapsed time alone. No bit is
 * moved from frame to frame; place() gives its position as a function of its own age, so frames
 * can be skipped or asked for twice. walk() turns a time into the copies to paint, and draw(),
 * over(), cover() and squares() all use it. start() must come first, since the others do nothing
 * useful with an empty bit list, and draw() empties that list again when the show has ended.
 */
#include "stickers/SendEffects.h"

#include <QHash>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sendfx {

namespace {

// 62 bits in all; the small ones are appended last and so are painted over the large ones.
constexpr int kLarge = 46;
constexpr int kSmall = 16;
constexpr double kGlyphSeconds = 1.1; // the central image's whole show
constexpr double kGlyphSide = 96;

using Bit = Player::Bit;

// Walks the bits of the frame at `el` seconds in paint order, calling
// fn(bit, position, side, opacity, angle time) for every copy to draw, trail
// copies first. Returns whether some bit is still to come or alive. draw and
// cover both go through here, so what is asked to repaint is what is painted.
template <typename Fn>
bool walk(const Player &p, double el, Fn &&fn)
{
    // Stays false only when no bit is waiting for its delay or still within its life, which is how
    // draw() and over() recognise the end.
    bool alive = false;
    for (const Bit &b : p.bits) {
        const double t = el - b.delay;
        if (t < 0) {
            alive = true;
            continue;
        }
        // Share of the bit's life that is spent, from 0 up to but not including 1; a finished bit
        // is skipped without setting `alive`.
        const double c = t / b.life;
        if (!(c < 1))
            continue;
        // Fades in over 0.12 s, then fades out smoothly over the last 30% of the life: at c =
        // 0.85, d is 0.5 and the opacity is halved.
        double a = std::min(t / 0.12, 1.0);
        const double d = (c - 0.7) / 0.3;
        if (d >= 0)
            a *= 1 - d * d * (3 - 2 * d);
        // Flame bits flicker and shrink towards half size as they age; the others grow from 40% to
        // full size in 0.15 s.
        const double g = p.flight == Flame ? (1 - 0.5 * c) * (0.82 + 0.18 * std::sin(26 * t + b.phase))
                                           : std::min(0.4 + 4 * t, 1.0);
        if (b.trail) {
            // The oldest copy comes first so that newer ones cover it. For n = 3 it is the bit's
            // place 0.105 s ago, at 64% of the size and 18% of the opacity; for n = 1 it is 88%
            // and 54%. Copies from before the bit appeared are left out, and all share the bit's
            // present angle.
            for (int n = 3; n >= 1; --n) {
                const double tb = t - 0.035 * n;
                if (tb >= 0)
                    fn(b, p.place(b, tb), (1 - 0.12 * n) * g * b.size, (4 - n) * 0.18 * a, t);
            }
        }
        fn(b, p.place(b, t), g * b.size, a, t);
        alive = true;
    }
    return alive;
}

// `at` is the centre of the bit. Only the vertical position is tested, with a margin of at least
// one side, so a turned square that still reaches into the area is kept.
bool visible(const QPointF &at, double side, double opacity, double height)
{
    return opacity > 0.01 && at.y() >= -side && at.y() <= height + 2 * side;
}

// The square and opacity of the central image at `el` seconds; an empty
// square when it is not shown.
std::pair<QRectF, double> central(const Player &p, double el)
{
    if (p.glyph.isNull() || el >= kGlyphSeconds)
        return {};
    // A time before the start counts as 0.
    const double u = std::max(el, 0.0) / kGlyphSeconds;
    double side = kGlyphSide;
    double opacity = 1;
    if (u < 0.25) {
        // k runs from -1 to 0 in the first quarter. The factor is 0 at the start, about 1.15 at k
        // = -0.5 and 1 at k = 0, so the image pops up slightly too large and settles. At the very
        // start the square is therefore empty, which callers test for.
        const double k = 4 * u - 1;
        side = kGlyphSide * (1 + 2.2 * k * k + 3.2 * k * k * k);
    } else {
        const double e = (u - 0.6) / 0.4;
        if (e >= 0)
            opacity = std::max(0.0, 1 - e * e * (3 - 2 * e));
    }
    // Rises from 40 to 110 units above the origin during the show.
    const QPointF centre(p.origin.x(), p.origin.y() - 40 - 70 * u);
    return {QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), opacity};
}

// The part of a picture that is not wholly transparent, as fractions of its
// width and height: emoji pictures keep a margin that a bit's square need
// not repaint. Worked out once per picture.
QRectF content(const QImage &image)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel())
        return QRectF(0, 0, 1, 1);
    // Keyed by QImage::cacheKey(), which copies of a picture share and which changes when its
    // pixels do, so bits made from one picture cost one scan.
    static QHash<qint64, QRectF> cache;
    if (const auto hit = cache.constFind(image.cacheKey()); hit != cache.cend())
        return *hit;
    if (cache.size() >= 256) // a long session of custom emoji
        cache.clear();
    // The scan below reads each pixel as a 32-bit QRgb. Both accepted formats keep alpha in the
    // same bits; any other format has to be converted first.
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int left = argb.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = y;
                if (top < 0)
                    top = y;
            }
        }
    }
    const double w = argb.width(), h = argb.height();
    // The +1 counts the last inked column and row: in a picture 100 wide with ink in columns 10 to
    // 89, this gives x 0.1 and width 0.8. With no ink at all the result is an empty rectangle,
    // which is cached too.
    const QRectF part = right < 0 ? QRectF() : QRectF(left / w, top / h, (right + 1 - left) / w, (bottom + 1 - top) / h);
    cache.insert(image.cacheKey(), part);
    return part;
}

// Negative when `nowMs` lies before the start; walk() then treats the bits as waiting.
double seconds(const Player &p, qint64 nowMs) { return double(nowMs - p.startMs) / 1000.0; }

} // namespace

void Player::start(const QList<QImage> &particles, const QList<QImage> &accents, Flight how, const QImage &image,
    const QPointF &from, const QSizeF &area)
{
    QList<QImage> large, small;
    for (const QImage &i : particles) {
        if (!i.isNull())
            large << i;
    }
    for (const QImage &i : accents) {
        if (!i.isNull())
            small << i;
    }
    // Returns before any member is touched, so a show already running goes on. The negated
    // comparisons also refuse a NaN size.
    if (large.isEmpty() || !(area.width() > 0) || !(area.height() > 0))
        return;
    // Without usable accents the small bits reuse the large pictures.
    if (small.isEmpty())
        small = large;
    // `size` and `flight` must be set before the loops below, because bit() reads both.
    size = area;
    flight = how;
    glyph = image;
    const double w = area.width(), h = area.height();
    // Keeps the origin at least 8% away from each edge: in an area 400 wide, x stays within 32 to
    // 368.
    origin = QPointF(std::min(std::max(from.x(), 0.08 * w), 0.92 * w), std::min(std::max(from.y(), 0.08 * h), 0.92 * h));
    bits.clear();
    bits.reserve(kLarge + kSmall);
    for (int i = 0; i < kLarge; ++i)
        bits << bit(large.at(i % large.size()), origin, false);
    for (int j = 0; j < kSmall; ++j)
        bits << bit(small.at(j % small.size()), origin, true);
    startMs = nowMs();
}

Player::Bit Player::bit(const QImage &image, const QPointF &from, bool accent) const
{
    const double w = size.width(), h = size.height();
    Bit b;
    b.image = image;
    b.size = accent ? 10 + 8 * chance() : 24 + 22 * chance();
    b.delay = 0.35 * chance();
    b.life = 1.7 + 0.8 * chance();
    b.rotation = 50 * chance() - 25;
    b.phase = 2 * std::numbers::pi * chance();
    // Drawn once, whatever the flight, and then scaled to a symmetric range of degrees per second,
    // so bits turn either way.
    const double r = chance();
    b.spin = flight == Burst ? 320 * r - 160 : flight == Snow ? 180 * r - 90 : 80 * r - 40;
    const double falling = flight == Rain ? 0.25 : flight == Snow ? 0.35 : 0;
    b.trail = flight == Rain && !accent;
    b.fall = 0;
    // In Rain and Snow a share of the bits ignores the origin: they start later, near or just
    // above the top edge at a random x, and sink at a steady rate relative to the area's height.
    // With `falling` at 0 the other flights send their bits out from the origin.
    if (chance() < falling) {
        b.delay += 0.1 + 0.5 * chance();
        b.x0 = chance() * w;
        b.vx = b.vy = 0;
        if (flight == Snow) {
            b.y0 = (0.25 * chance() - 0.1) * h;
            b.life *= 1.2;
            b.fall = (0.06 + 0.06 * chance()) * h;
            b.trail = false;
        } else {
            b.y0 = (0.2 * chance() - 0.1) * h;
            b.fall = (0.1 + 0.1 * chance()) * h;
        }
    } else {
        const double tx = (0.04 + 0.92 * chance()) * w;
        const double ty = (0.04 + 0.92 * chance()) * h;
        // 0.45 matches the time constant in place(), whose factor k tends to 0.45, so the bit
        // glides towards the target (tx, ty). From x 100 to a target at 190 the speed is 200, and
        // 200 * 0.45 gives the missing 90. Change both constants together.
        b.vx = (tx - from.x()) / 0.45;
        b.vy = (ty - from.y()) / 0.45;
        b.x0 = from.x();
        b.y0 = from.y();
    }
    return b;
}

QPointF Player::place(const Bit &b, double t) const
{
    // Distance under exponential slowing: about 63% of the way is covered after 0.45 s.
    const double k = 0.45 * (1 - std::exp(-t / 0.45));
    double x = b.x0 + b.vx * k;
    double y = b.y0 + b.vy * k + b.fall * t;
    // Burst, Rain and Snow add their extra sinking only after the first 0.25 s, letting the
    // outward throw show first.
    const double f = std::max(t - 0.25, 0.0);
    switch (flight) {
    case Float:
        x += 12 * std::sin(3.5 * t + b.phase);
        y += -40 * t;
        break;
    case Burst:
        x += 14 * std::sin(3.5 * t + b.phase);
        y += 70 * f;
        break;
    case Rain:
        x += 6 * std::sin(3 * t + b.phase);
        // Speeds up as it sinks: with a height of 800 and f = 1 this adds 40 + 110 = 150 units.
        y += 0.05 * size.height() * f * f + 110 * f;
        break;
    case Flame:
        x += 9 * std::sin(6 * t + b.phase);
        y += -45 * t;
        break;
    case Snow:
        x += 24 * std::sin(1.8 * t + b.phase);
        y += 55 * f;
        break;
    }
    return {x, y};
}

void Player::drawBit(
    QPainter &painter, const Bit &b, const QPointF &at, double side, double opacity, double time) const
{
    // The same test as in cover() and squares(); loosening it here alone would paint outside the
    // rectangles they report.
    if (!visible(at, side, opacity, size.height()))
        return;
    painter.save();
    painter.setOpacity(std::min(opacity, 1.0));
    // Moving to the centre before rotating makes the picture turn about its own middle.
    painter.translate(at);
    painter.rotate(b.rotation + b.spin * time);
    painter.drawImage(QRectF(-side / 2, -side / 2, side, side), b.image);
    painter.restore();
}

void Player::draw(QPainter &painter) { draw(painter, nowMs()); }

void Player::draw(QPainter &painter, qint64 now)
{
    if (bits.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double el = seconds(*this, now);
    const bool alive = walk(*this, el, [&](const Bit &b, const QPointF &at, double side, double opacity, double time) {
        drawBit(painter, b, at, side, opacity, time);
    });
    const auto [square, opacity] = central(*this, el);
    // While the central image is showing, this returns before the clean-up below.
    if (!glyph.isNull() && el < kGlyphSeconds) {
        if (!square.isEmpty() && opacity > 0) {
            painter.setOpacity(opacity);
            painter.drawImage(square, glyph);
        }
        painter.restore();
        return;
    }
    painter.restore();
    // Emptying `bits` marks the show as finished: later draws return at once and over() gives
    // false.
    if (!alive && el >= kGlyphSeconds) {
        bits.clear();
        glyph = QImage();
    }
}

bool Player::over(qint64 now) const
{
    const double el = seconds(*this, now);
    // True only between the end of the show and the draw that clears the bits; an empty player is
    // not "over".
    return !bits.isEmpty() && el >= kGlyphSeconds && !walk(*this, el, [](auto &&...) { });
}

QList<QRect> Player::cover(qint64 now) const
{
    QList<QRect> rects;
    if (bits.isEmpty())
        return rects;
    const double el = seconds(*this, now);
    walk(*this, el, [&](const Bit &b, const QPointF &at, double side, double opacity, double time) {
        if (visible(at, side, opacity, size.height()))
            rects << square(b, at, side, time);
    });
    const auto [middle, opacity] = central(*this, el);
    if (!middle.isEmpty() && opacity > 0)
        rects << middle.toAlignedRect().adjusted(-2, -2, 2, 2);
    return rects;
}

QList<QRect> Player::squares(qint64 now) const
{
    // One slot per bit in the order of `bits`, then one for the central image. Slots of bits that
    // are not visible stay empty.
    QList<QRect> rects(bits.size() + 1);
    if (bits.isEmpty())
        return rects;
    const double el = seconds(*this, now);
    walk(*this, el, [&](const Bit &b, const QPointF &at, double side, double opacity, double time) {
        if (visible(at, side, opacity, size.height()))
            rects[&b - bits.constData()] |= square(b, at, side, time);
    });
    const auto [middle, opacity] = central(*this, el);
    if (!middle.isEmpty() && opacity > 0)
        rects.last() = middle.toAlignedRect().adjusted(-2, -2, 2, 2);
    return rects;
}

QRect Player::square(const Bit &b, const QPointF &at, double side, double time) const
{
    const QRectF part = content(b.image);
    if (part.isEmpty())
        return {};
    // the same turn as drawBit's, of only the picture's inked part
    QTransform turn;
    turn.translate(at.x(), at.y());
    turn.rotate(b.rotation + b.spin * time);
    // The inked part relative to the centre: side 40 with ink from 0.1 to 0.9 spans -16 to 16. Its
    // bounding box after the turn is rounded outwards and widened by 2 to leave room for smoothed
    // edges.
    const QRectF drawn(-side / 2 + part.x() * side, -side / 2 + part.y() * side, part.width() * side,
        part.height() * side);
    return turn.mapRect(drawn).toAlignedRect().adjusted(-2, -2, 2, 2);
}

} // namespace sendfx
