// How a reaction run looks: the glyph's flight, the particles of its kind and
// the salute.
#include "stickers/ReactionEffects.h"

#include "stickers/EffectCanvas.h"
#include "stickers/EffectSprites.h"

#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

constexpr double kPi = std::numbers::pi;

QColor faded(QRgb rgb, double alpha)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

double fade(double u) { return u < 0.5 ? 1 : 2 - 2 * u; }

// Particle sizes and angles in the steps their pictures are kept in: a
// quarter pixel, and a few degrees (two for confetti, four for the smaller
// stars and tears, whose tips then move under half a pixel a step); finer
// than the eye follows at sixty frames, and a few megabytes of pictures.
double quarter(double v) { return std::round(v * 4) / 4; }
// Halves go away from zero: 50 degrees in steps of 4 is round(12.5) * 4 = 52.
double stepped(double degrees, double step) { return std::round(degrees / step) * step; }

enum Shape : quint64 { HeartShape = 1, StarShape, DropShape, PaperShape };

// The key of a kept particle picture: its shape, colour, size and angle.
quint64 shapeKey(Shape shape, QRgb colour, double size, double degrees)
{
    const quint64 sizeSteps = quint64(std::lround(size * 4)) & 0xFFFF;
    // The second fmod brings a negative angle into [0, 360). It is kept in half degrees: -20
    // becomes 340 and then 680, well within the twelve bits.
    const quint64 angle = quint64(std::lround(std::fmod(std::fmod(degrees, 360) + 360, 360) * 2)) & 0xFFF;
    // The fields do not overlap: angle in bits 0 to 11, size in 12 to 27, colour in 28 to 51,
    // shape from 60. The colour's alpha is masked off because pictures are painted opaque and
    // faded only when laid.
    return (quint64(shape) << 60) | (quint64(colour & RGB_MASK) << 28) | (sizeSteps << 12) | angle;
}

// Two mirrored curves, from the bottom tip to the notch and back. Their control points, and so the
// curves, lie within about 1.61 * s of (x, y), which is why callers can mark a reach of 1.7 * s.
void heart(QPainter &painter, double x, double y, double s, const QColor &colour)
{
    QPainterPath path(QPointF(x, y + 0.9 * s));
    path.cubicTo(QPointF(x - 1.6 * s, y - 0.2 * s), QPointF(x - 0.7 * s, y - 1.3 * s), QPointF(x, y - 0.45 * s));
    path.cubicTo(QPointF(x + 0.7 * s, y - 1.3 * s), QPointF(x + 1.6 * s, y - 0.2 * s), QPointF(x, y + 0.9 * s));
    painter.fillPath(path, colour);
}

// A four-pointed star: eight vertices, the odd ones at 0.38 of the radius,
// turned by `degrees`.
QPolygonF star(const QPointF &at, double r, double degrees)
{
    QPolygonF points;
    for (int k = 0; k < 8; ++k) {
        const double a = k * kPi / 4 + degrees * kPi / 180, radius = k % 2 ? 0.38 * r : r;
        points << at + QPointF(std::cos(a), std::sin(a)) * radius;
    }
    return points;
}

// A tear with its tip up, around (x, y) turned by `degrees`.
void drop(QPainter &painter, double x, double y, double s, QRgb colour, double alpha, double degrees)
{
    // Built round the origin so that the turn below is about the drop's own centre. The tip, 1.9 *
    // s away, is its farthest point, and the callers' reach rests on that.
    QPainterPath path(QPointF(0, -1.9 * s));
    path.cubicTo(QPointF(0.4 * s, -s), QPointF(s, -0.3 * s), QPointF(s, 0.2 * s));
    path.cubicTo(QPointF(s, 0.85 * s), QPointF(0.55 * s, 1.2 * s), QPointF(0, 1.2 * s));
    path.cubicTo(QPointF(-0.55 * s, 1.2 * s), QPointF(-s, 0.85 * s), QPointF(-s, 0.2 * s));
    path.cubicTo(QPointF(-s, -0.3 * s), QPointF(-0.4 * s, -s), QPointF(0, -1.9 * s));
    painter.save();
    painter.translate(x, y);
    painter.rotate(degrees);
    painter.fillPath(path, faded(colour, alpha));
    painter.restore();
}

// How far a drop of size `s` paints from its centre at any angle.
double dropReach(double s) { return 1.9 * (quarter(s) + 0.25) + 1; }

// A drop from its kept picture, drawn straight when the painter turns.
void keptDrop(QPainter &painter, const QPointF &at, double s, QRgb colour, double alpha, double degrees)
{
    const double kept = quarter(s), keptTurn = stepped(degrees, 4);
    if (!EffectSprites::shape(painter, shapeKey(DropShape, colour, kept, keptTurn), 1.9 * kept + 1, at, alpha,
            [&](QPainter &q) { drop(q, 0, 0, kept, colour, 1, keptTurn); }))
        drop(painter, at.x(), at.y(), s, colour, alpha, degrees);
}

} // namespace

// x is the run's progress: the glyph flies to the hold point until 0.18, acts out its kind until
// 0.82, then flies back. Particles are laid first so that the glyph covers them, and they start
// from the hold point itself, so a shaking glyph does not shake them.
void ReactionEffects::drawEffect(Ink &ink, const Run &run, double x) const
{
    const QPointF c = run.center;
    const QPointF h = holdPoint(c, host ? host->width() : 0);
    QPointF at;
    double scale = 1, opacity = 1, rotation = 0, tint = 0;
    if (x < 0.18) {
        // f runs from 0 to 1 and g eases out: half the time covers 0.75 of the way. The scale's
        // bracket is 0 at f = 0 and 1 at f = 1, so the glyph grows from 0.28 to full size.
        const double f = x / 0.18, g = 1 - (1 - f) * (1 - f);
        at = c + (h - c) * g;
        // an ease-out that overshoots a little before it settles
        scale = 0.28 + 0.72 * (1 + 2.70158 * std::pow(f - 1, 3) + 1.70158 * std::pow(f - 1, 2));
    } else if (x <= 0.82) {
        at = h;
        // Each gesture uses the sine of a whole multiple of b, which is zero at l = 0 and l = 1,
        // so the glyph is at rest where the flights join. A fractional multiple would make it jump
        // there.
        const double l = std::min((x - 0.18) / 0.64, 1.0), b = kPi * l;
        switch (run.kind) {
        case Hearts:
            scale *= 1 + 0.14 * std::abs(std::sin(4 * b));
            break;
        case Approval:
            // Three tilts that die away: about -13.3, 8 and -2.7 degrees at l = 1/6, 1/2 and 5/6.
            rotation = -16 * std::sin(3 * b) * (1 - l);
            break;
        case Laughter:
            at.rx() += 3.5 * std::sin(16 * b) * (1 - 0.5 * l);
            rotation = 7 * std::sin(8 * b);
            break;
        case Surprise:
            scale *= 1 + 0.16 * std::sin(b);
            break;
        case Sadness:
            at.ry() += 2.5 * std::sin(2 * b);
            break;
        case Anger:
            at.rx() += 2.2 * std::sin(26 * b);
            tint = 0.45 * std::sin(b);
            break;
        case Celebration:
            rotation = 14 * std::sin(2 * b);
            break;
        case Applause:
            if (const double s = std::sin(6 * b); s > 0)
                scale *= 1 + 0.2 * s;
            break;
        case Other:
            rotation = 9 * std::sin(2 * b);
            break;
        }
    } else {
        // Squaring makes the return start slowly. It ends at a scale of 0.28, where the flight out
        // began, and at half opacity; the min holds it there if x runs past 1.
        const double m = std::min((x - 0.82) / 0.18, 1.0), v = m * m;
        at = h + (c - h) * v;
        scale = 1 - 0.72 * v;
        opacity = 1 - 0.5 * m;
    }
    drawParticles(ink, run, x, h);
    drawGlyph(ink, run, at, 64 * scale, opacity, tint, rotation);
}

// The first switch gives a particle its own progress u, the second places and draws it. Without a
// painter the shapes still go through mark, and the code relies on mark answering false then,
// since the painter or the canvas is used as soon as it answers true.
void ReactionEffects::drawParticles(Ink &ink, const Run &run, double t, const QPointF &hold) const
{
    const double cx = hold.x(), cy = hold.y();
    // The rings, puffs and flashes are laid on one canvas, copied at the end.
    QRectF laidOn;
    // The rectangle has to hold the largest shape: a ring grows towards a radius of 116, inside
    // the 118 allowed here.
    if (run.kind == Surprise)
        laidOn = QRectF(cx - 118, cy - 118, 236, 236);
    else if (run.kind == Anger)
        laidOn = QRectF(cx - 60, cy - 114, 120, 116);
    else if (run.kind == Applause)
        laidOn = QRectF(cx - 93, cy - 93, 186, 186);
    std::optional<EffectCanvas> canvas;
    if (ink.painter) {
        canvas.emplace(*ink.painter, laidOn);
        ink.painter->save();
        // drawPolygon would otherwise outline the stars with the current pen.
        ink.painter->setPen(Qt::NoPen);
    }
    for (qsizetype i = 0; i < run.particles.size(); ++i) {
        const Particle &p = run.particles.at(i);
        const QPointF d(std::cos(p.angle), std::sin(p.angle));
        const double side = i % 2 ? 1 : -1;
        // Each case subtracts the particle's start and divides by its length, both in units of t.
        // A celebration piece with phase 0.5 starts at 0.23 and lasts 0.62, so at t = 0.54 its u
        // is 0.5.
        double u = 0;
        switch (run.kind) {
        case Hearts: u = 2 * (t - (0.35 * p.phase + 0.16)); break;
        case Approval: u = (t - (0.25 * p.phase + 0.18)) / 0.45; break;
        case Laughter: u = (t - (0.4 * p.phase + 0.2)) / 0.4; break;
        case Surprise: u = (t - (0.16 * double(i) + 0.2)) / 0.45; break;
        case Sadness: u = (t - (0.45 * p.phase + 0.18)) / 0.38; break;
        case Anger: u = (t - (0.4 * p.phase + 0.2)) / 0.4; break;
        case Celebration: u = (t - (0.12 * p.phase + 0.17)) / 0.62; break;
        // Three waves by index, starting at 0.24, 0.43 and 0.62; the last ends at 0.82, as the
        // glyph turns back.
        case Applause: u = (t - (0.19 * double(i % 3) + 0.24)) / 0.2; break;
        case Other: u = 2 * (t - (0.2 * p.phase + 0.18)); break;
        }
        // Not yet begun or already over. Written as a negation so that a NaN is skipped as well.
        if (!(u > 0 && u < 1))
            continue;
        switch (run.kind) {
        case Hearts: {
            const double s = 7 * p.size * (0.5 * u + 0.6);
            const double x = cx + 30 * p.speed * std::cos(p.angle) + 9 * std::sin(2 * kPi * u + 3 * p.spin);
            const double y = cy - 8 - 120 * u * p.speed, kept = quarter(s);
            // Either size may be painted, so the larger is marked: 6.9 is kept as 7.
            if (!ink.mark(QPointF(x, y), 1.7 * std::max(s, kept)))
                break;
            if (!EffectSprites::shape(*ink.painter, shapeKey(HeartShape, p.color, kept, 0), 1.7 * kept, QPointF(x, y),
                    fade(u), [&](QPainter &q) { heart(q, 0, 0, kept, QColor::fromRgb(p.color)); }))
                heart(*ink.painter, x, y, s, faded(p.color, fade(u)));
            break;
        }
        case Approval: {
            const QPointF at = QPointF(cx, cy) + d * (1 - (1 - u) * (1 - u)) * 88 * p.speed;
            const double r = 6 * p.size * (1 - 0.4 * u), turn = 180 * p.spin * u;
            // four points: a quarter turn looks the same
            const double keptR = quarter(r), keptTurn = std::fmod(stepped(turn, 4) + 720, 90);
            if (!ink.mark(at, std::max(r, keptR) + 1))
                break;
            if (!EffectSprites::shape(*ink.painter, shapeKey(StarShape, p.color, keptR, keptTurn), keptR + 1, at, fade(u),
                    [&](QPainter &q) {
                        q.setBrush(QColor::fromRgb(p.color));
                        q.drawPolygon(star(QPointF(0, 0), keptR, keptTurn));
                    })) {
                ink.painter->setBrush(faded(p.color, fade(u)));
                ink.painter->drawPolygon(star(at, r, turn));
            }
            break;
        }
        case Laughter: {
            const QPointF at(cx + (70 * u * p.speed + 24) * side, cy - 6 - 40 * u * p.speed + 130 * u * u);
            if (ink.mark(at, dropReach(5 * p.size)))
                keptDrop(*ink.painter, at, 5 * p.size, p.color, fade(u), (50 * u + 20) * side);
            break;
        }
        case Surprise: {
            const double radius = 80 * u + 36, width = 3 * (1 - u);
            if (ink.mark(QPointF(cx, cy), radius + width / 2))
                canvas->ring(QPointF(cx, cy), radius, width, p.color, 0.7 * (1 - u));
            break;
        }
        case Sadness: {
            // Here speed spreads the tears sideways instead of hastening them: 0.8 is the middle
            // and 1 lies 22 pixels to the right.
            const QPointF at(cx + (p.speed - 0.8) * 110, cy + 22 + 150 * u * u);
            if (ink.mark(at, dropReach(5 * p.size)))
                keptDrop(*ink.painter, at, 5 * p.size, p.color, fade(u), 0);
            break;
        }
        case Anger: {
            const double r = 5 + 12 * u * p.size;
            const QPointF at(cx + (16 * u * p.speed + 22) * side, cy - 28 - 64 * u);
            if (ink.mark(at, r))
                canvas->disc(at, r, p.color, u < 0.5 ? 0.6 : 0.6 * (2 - 2 * u));
            break;
        }
        case Celebration: {
            // The absolute sine sends even a piece whose angle points down upwards first. Straight
            // up at speed 1, it peaks about 20 pixels high near u = 0.27 and ends 130 below.
            const QPointF at(cx + 130 * p.speed * u * std::cos(p.angle),
                cy - (0.6 + 0.4 * std::abs(std::sin(p.angle))) * 150 * p.speed * u + 280 * u * u);
            // Adding 720 before fmod makes a negative turn positive for the key: -100 becomes 620
            // and then 80. This holds down to -720, so spin must not go below -1.
            const double turn = 720 * u * p.spin;
            // a rectangle: a half turn looks the same
            const double keptTurn = std::fmod(stepped(turn, 2) + 720, 180);
            // Half the diagonal of the 5 by 10 paper is about 5.6; the rest is a pixel for soft
            // edges.
            if (!ink.mark(at, 6.6))
                break;
            if (!EffectSprites::shape(*ink.painter, shapeKey(PaperShape, p.color, 0, keptTurn), 6.6, at, fade(u),
                    [&](QPainter &q) {
                        q.rotate(keptTurn);
                        q.fillRect(QRectF(-2.5, -5, 5, 10), QColor::fromRgb(p.color));
                    })) {
                ink.painter->save();
                ink.painter->translate(at);
                ink.painter->rotate(turn);
                ink.painter->fillRect(QRectF(-2.5, -5, 5, 10), faded(p.color, fade(u)));
                ink.painter->restore();
            }
            break;
        }
        case Applause: {
            const double l = 1 - u, rho = 34 + 48 * p.speed * (1 - l * l);
            const QPointF a = QPointF(cx, cy) + d * rho, b = QPointF(cx, cy) + d * (rho + 9 * l);
            // b can lie left of or above a, which gives a rectangle with negative sides, hence
            // normalized. 1.2 is half the stroke's width.
            if (ink.mark(QRectF(a, b).normalized().adjusted(-1.2, -1.2, 1.2, 1.2)))
                canvas->stroke(a, b, 2.4, p.color, l);
            break;
        }
        case Other:
            drawGlyph(ink, run, QPointF(cx, cy) + d * (1 - (1 - u) * (1 - u)) * 84 * p.speed,
                18 * p.size * (1 - 0.3 * u), fade(u), 0, 40 * p.spin * u);
            break;
        }
    }
    if (ink.painter)
        ink.painter->restore();
}

void ReactionEffects::drawSalute(Ink &ink, const Run &run, double x) const
{
    if (x >= 1)
        return;
    // the ring and every spark with its trail, laid in order and copied at once
    std::optional<EffectCanvas> canvas;
    if (ink.painter)
        canvas.emplace(*ink.painter, QRectF(run.center, run.center).adjusted(-84, -84, 84, 84));
    if (x < 0.55) {
        const double s = x / 0.55, radius = 41.8 * s, width = 3 * (1 - s);
        if (ink.mark(run.center, radius + width / 2))
            canvas->ring(run.center, radius, width, 0xFFFFFF, std::lround((1 - s) * 140) / 255.0);
    }
    for (const Particle &p : run.sparks) {
        // A spark waits for its phase, then its life is stretched so that all end together at x =
        // 1: with phase 0.2, x = 0.6 gives 0.5. A phase of 1 would divide by zero.
        const double c = (x - p.phase) / (1 - p.phase);
        if (c <= 0 || c > 1)
            continue;
        const double q = 1 - c;
        const QPointF d(std::cos(p.angle), std::sin(p.angle));
        const QPointF at = run.center + d * 76 * p.speed * (1 - std::pow(q, 2.2));
        const double r = p.size * (1 - 0.45 * c);
        const double a = c < 0.5 ? 1 : 1 - 2 * (c - 0.5);
        const double trail = 13.68 * q;
        if (a <= 0)
            continue;
        // The trail is laid before the disc, so the head covers its near end.
        if (trail > 1) {
            if (ink.mark(QRectF(at, at - d * trail).normalized().adjusted(-r / 2, -r / 2, r / 2, r / 2)))
                canvas->stroke(at, at - d * trail, r, p.color, 0.5 * a);
        }
        if (ink.mark(at, r))
            canvas->disc(at, r, p.color, a);
    }
}

void ReactionEffects::drawGlyph(Ink &ink, const Run &run, const QPointF &centre, double side, double opacity,
    double tint, double degrees) const
{
    if (opacity <= 0 || side <= 0)
        return;
    // A custom picture wins over the emoji. If it is null, the emoji is still drawn as text below,
    // and only a run with neither draws nothing.
    const QImage image = EffectSprites::premultiplied(
        run.imageUrl.isEmpty() ? emoji::image(run.emoji) : Images::get()->image(run.imageUrl));
    if (image.isNull() && run.emoji.isEmpty())
        return;
    // the square turned at its angle, and the whole pixel a kept copy may add
    const double turn = degrees * kPi / 180;
    // A square turned by 45 degrees reaches furthest: a side of 64 gives 32 * 1.414, about 45.3,
    // plus the pixel.
    if (!ink.mark(centre, side / 2 * (std::abs(std::cos(turn)) + std::abs(std::sin(turn))) + 1))
        return;
    QPainter &painter = *ink.painter;
    if (image.isNull()) {
        painter.save();
        painter.translate(centre);
        painter.rotate(degrees);
        painter.setOpacity(opacity);
        QFont font = Theme::get()->font(std::max(8, int(std::lround(side * 0.8))), 400);
        font.setFamilies({Theme::emojiFamily()});
        painter.setFont(font);
        painter.setPen(Theme::get()->text);
        painter.drawText(QRectF(-side / 2, -side / 2, side, side), Qt::AlignCenter, run.emoji);
        painter.restore();
        return;
    }
    // The red laid over the picture alone: its silhouette at the tint's
    // strength, rather than a tinted copy of the picture every frame.
    const QImage red = tint > 0.01 ? EffectSprites::silhouette(image, 0xE5383B) : QImage();
    if (EffectSprites::place(painter, image, centre, side, degrees, opacity)) {
        // The same centre, side and angle put the red exactly on the picture, and multiplying by
        // the glyph's opacity makes both fade together.
        if (!red.isNull())
            EffectSprites::place(painter, red, centre, side, degrees, opacity * std::min(tint, 1.0));
        return;
    }
    // a painter that turns: the picture resampled as it is drawn
    painter.save();
    painter.translate(centre);
    painter.rotate(degrees);
    const QRectF target(-side / 2, -side / 2, side, side);
    painter.setOpacity(opacity);
    painter.drawImage(target, image);
    if (!red.isNull()) {
        painter.setOpacity(opacity * std::min(tint, 1.0));
        painter.drawImage(target, red);
    }
    painter.restore();
}
