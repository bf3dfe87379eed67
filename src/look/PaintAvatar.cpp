// Round avatars: picture or initials, and the colour ring with its sparkles.

#include "look/Paint.h"

#include "look/Prefs.h"
#include "look/Theme.h"

#include <QCache>
#include <QConicalGradient>
#include <QDateTime>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

namespace paint {

namespace {

constexpr double kPi = 3.14159265358979323846;

const std::array<QColor, 7> &avatarPalette()
{
    static const std::array<QColor, 7> colors{QColor(0xE1, 0x70, 0x76), QColor(0xFA, 0xA7, 0x74),
        QColor(0xA6, 0x95, 0xE7), QColor(0x7B, 0xC8, 0x62), QColor(0x6E, 0xC9, 0xCB), QColor(0x65, 0xAA, 0xDD),
        QColor(0xEE, 0x7A, 0xAE)};
    return colors;
}

QList<QColor> defaultRing()
{
    return {QColor(0xFF, 0xD7, 0x00), QColor(0xFF, 0xA5, 0x00), QColor(0xFF, 0x6B, 0x6B), QColor(0xB4, 0x4F, 0xFF),
        QColor(0x4F, 0xC3, 0xFF)};
}

bool initialUnit(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    return u > 127 && c.isLetterOrNumber();
}

double fract(double x) { return x - std::floor(x); }

using RingTable = std::array<QRgb, 256>;

// The ring's colour at gradient position t in [0, 1]: stop i of n sits at
// i / (n - 1), colours mixed linearly between stops; premultiplied.
RingTable ringTable(const QList<QColor> &colors)
{
    RingTable table{};
    QList<QRgb> stops;
    for (const QColor &c : colors)
        stops.append(c.rgba());
    const qsizetype n = stops.size();
    for (int k = 0; k < 256; ++k) {
        const double pos = k / 255.0 * double(n - 1);
        const qsizetype i = qMin(qsizetype(pos), n - 2);
        const double f = pos - double(i);
        const QRgb a = stops.at(i);
        const QRgb b = stops.at(i + 1);
        auto mix = [f](int x, int y) { return int(x + (y - x) * f + 0.5); };
        table[size_t(k)] = qPremultiply(qRgba(
            mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b))));
    }
    return table;
}

// A ring specification read once: its colours and their gradient table.
struct Ring {
    QList<QColor> colors;
    RingTable table;
};

// Views repaint their rings twenty times a second and people have few ring
// choices, so each specification is parsed once, not on every paint.
const Ring &ringFor(const QString &spec)
{
    static QHash<QString, Ring> rings;
    auto it = rings.constFind(spec);
    if (it == rings.constEnd()) {
        if (rings.size() >= 256)
            rings.clear(); // specifications come from outside data: stay bounded
        QList<QColor> colors = ringColors(spec);
        const RingTable table = ringTable(colors);
        it = rings.insert(spec, Ring{std::move(colors), table});
    }
    return *it;
}

// The wall clock the rings turn by; tests replace it.
std::function<qint64()> &ringClock()
{
    static std::function<qint64()> clock;
    return clock;
}

// The moment a ring is drawn at, in steps of 10 ms: far finer than the
// ticker's frames, and coarse enough that the avatars of one paint, a few
// microseconds apart, share a moment and its pictures.
qint64 ringMoment()
{
    const auto &clock = ringClock();
    const qint64 now = clock ? clock() : QDateTime::currentMSecsSinceEpoch();
    return now - now % 10;
}

// Where rect lands on the painter's device: its box on the device's pixel
// grid and the transformation from the painter's coordinates into that box,
// in device pixels. Only translations and scales qualify.
struct Placed {
    QRect box;        // device pixels
    QRectF inBox;     // rect, in the box's pixels
    QTransform toBox; // painter coordinates to the box's pixels
    double scale = 1; // device pixels per unit of the painter's coordinates
};

bool place(const QPainter &p, const QRectF &rect, Placed *out)
{
    const QTransform toDevice = p.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !qFuzzyCompare(toDevice.m11(), toDevice.m22()) || !p.device())
        return false;
    const QRectF device = toDevice.mapRect(rect);
    out->box = device.toAlignedRect();
    if (out->box.isEmpty() || out->box.width() > 4096 || out->box.height() > 4096)
        return false;
    out->inBox = device.translated(-out->box.topLeft());
    out->toBox = toDevice * QTransform::fromTranslate(-out->box.x(), -out->box.y());
    out->scale = toDevice.m11();
    return true;
}

// A picture made for the box of `at`, as the painter the caller gets
// (placed on that box) draws it; transparent where nothing is drawn.
QImage drawnFor(const Placed &at, const std::function<void(QPainter &)> &draw)
{
    QImage picture(at.box.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setTransform(at.toBox);
    draw(p);
    return picture;
}

// What a frame of a ring costs is mostly finding, for each of its pixels,
// the angle and the coverage: they depend only on where the ring lies on
// the pixel grid, not on the moment, so they are worked out once per shape.
struct RingPixel {
    int at;        // index into the picture's pixels
    quint16 cover; // 0..256
    quint16 base;  // position on the gradient before the turn, in 1/65536 of a turn
};

struct RingShape {
    QImage picture; // transparent but for the ring's pixels, which each frame rewrites
    QList<RingPixel> pixels;
};

// The pixels of a ring from r1 to r2 round centre, in a picture of `size`.
RingShape ringShape(QSize size, QPointF centre, double r1, double r2)
{
    RingShape shape;
    shape.picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
    shape.picture.fill(Qt::transparent);
    const double outer = (r2 + 0.5) * (r2 + 0.5);
    const double inner = r1 > 0.5 ? (r1 - 0.5) * (r1 - 0.5) : 0.0;
    for (int y = 0; y < size.height(); ++y) {
        const double dy = y + 0.5 - centre.y();
        for (int x = 0; x < size.width(); ++x) {
            const double dx = x + 0.5 - centre.x();
            const double d2 = dx * dx + dy * dy;
            if (d2 >= outer || d2 <= inner)
                continue;
            const double d = std::sqrt(d2);
            const double cover = std::clamp(r2 + 0.5 - d, 0.0, 1.0) - std::clamp(r1 + 0.5 - d, 0.0, 1.0);
            if (cover <= 0)
                continue;
            const double base = 1.0 - std::atan2(dy, dx) / (2 * kPi);
            shape.pixels.append(
                {y * size.width() + x, quint16(cover * 256.0), quint16(qRound(base * 65536.0) & 0xFFFF)});
        }
    }
    return shape;
}

// The stroked gradient circle computed directly: the raster engine's conical
// gradient costs some 170 ns a pixel and hands even a small ring to its
// thread pool, ten times the cost of this. The colour at each pixel centre is
// the one QConicalGradient gives (angle from the centre, counter-clockwise
// from the start angle), the coverage that of a band from r1 to r2 with a
// one-pixel soft edge. Only circles under translations and uniform scales
// qualify; anything else returns false and the caller strokes with Qt.
bool drawRingDirect(QPainter &p, const QRectF &ring, double penWidth, double startDeg, const RingTable &table)
{
    Placed at;
    if (!qFuzzyCompare(ring.width(), ring.height()) || !place(p, ring, &at))
        return false;
    const double half = penWidth * at.scale / 2.0;
    const double mid = at.inBox.width() / 2.0;
    const double r1 = mid - half;
    const double r2 = mid + half;
    // The box of the ring's soft outer edge, in the device's pixels.
    const QPointF c = at.inBox.center() + at.box.topLeft();
    const QRect box = QRectF(c.x() - r2 - 1, c.y() - r2 - 1, 2 * r2 + 2, 2 * r2 + 2).toAlignedRect();
    if (box.isEmpty() || box.width() > 4096)
        return false;
    const QPointF centre = c - box.topLeft();

    struct Key {
        QSize size;
        double cx, cy, r1, r2;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const
        {
            return qHashMulti(0, k.size.width(), k.size.height(), k.cx, k.cy, k.r1, k.r2);
        }
    };
    // A handful of shapes: one per avatar size and place on the pixel grid.
    static std::unordered_map<Key, RingShape, KeyHash> shapes;
    const Key key{box.size(), centre.x(), centre.y(), r1, r2};
    auto it = shapes.find(key);
    if (it == shapes.end()) {
        if (shapes.size() >= 64)
            shapes.clear();
        it = shapes.emplace(key, ringShape(box.size(), centre, r1, r2)).first;
    }

    RingShape &shape = it->second;
    QRgb *const pixels = reinterpret_cast<QRgb *>(shape.picture.bits());
    // The turn in the same fixed point: the position is the base less the
    // turn, modulo a whole turn, and picks one of the table's 256 colours.
    const double turned = startDeg / 360.0;
    const quint32 turn = quint32(qRound((turned - std::floor(turned)) * 65536.0)) & 0xFFFFu;
    for (const RingPixel &px : std::as_const(shape.pixels)) {
        const quint32 t = (quint32(px.base) - turn) & 0xFFFFu;
        const quint32 c = table[((t * 255u + 32768u) >> 16) & 255u];
        const quint32 a = px.cover;
        // Each channel times the cover, over 256, two channels a product:
        // 255 * 256 fits the sixteen bits between them.
        pixels[px.at] = (((c & 0x00FF00FFu) * a) >> 8 & 0x00FF00FFu) | (((c >> 8) & 0x00FF00FFu) * a & 0xFF00FF00u);
    }
    blit(p, box.topLeft(), shape.picture);
    return true;
}

void drawRing(QPainter &p, const QRectF &rect, const Ring &colorRing, bool animate, qint64 nowMs)
{
    const double start = animate ? -(double(nowMs % 4000) / 4000.0 * 360.0) : 0.0;
    const double w = qMax(rect.width() / 22.0, 2.0);
    const double grow = w / 2.0 + 1.0;
    const QRectF ring = rect.adjusted(-grow, -grow, grow, grow);
    if (drawRingDirect(p, ring, w, start, colorRing.table))
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QList<QColor> &colors = colorRing.colors;
    QConicalGradient gradient(rect.center(), start);
    const qsizetype n = colors.size();
    for (qsizetype i = 0; i < n; ++i)
        gradient.setColorAt(double(i) / double(n - 1), colors.at(i));
    p.setPen(QPen(QBrush(gradient), w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.restore();
}

// One sparkle at a moment: where (in the avatar's coordinates), how large,
// how bright, turned how far, and the count that picks its colour.
struct Sparkle {
    QPointF at;
    double size;
    double bright;
    double degrees;
    qint64 pick;
};
using Sparkles = QVarLengthArray<Sparkle, 11>;

// The sparkles of a moment round the avatar in rect, at least faintly lit.
Sparkles sparklesAt(const QRectF &rect, qint64 nowMs)
{
    const double R = rect.width() / 2.0;
    const QPointF C = rect.center();
    const double T = double(nowMs % 3600000) / 1000.0;
    const int count = R > 30 ? 11 : 6;
    const double sMin = qMax(0.09 * R, 2.4);
    const double sMax = qMax(0.2 * R, 4.6);
    const double drift = 0.12 * T;
    Sparkles out;
    for (int i = 0; i < count; ++i) {
        const double base = 0.7 + 2.399 * i;
        const double u = T / (1.6 + 0.3 * (i % 5)) + base;
        const double cycle = std::floor(u);
        const double f = u - cycle;
        const double sine = std::sin(kPi * f);
        const double b = sine * sine;
        if (b < 0.02)
            continue;
        const double j = fract(std::sin(12.9898 * cycle + 78.233 * base) * 43758.547);
        const double a = 1.7 * base + 2.1 * cycle + 1.3 * j + drift;
        const double d = (0.82 + 0.38 * j) * R;
        const double size = (sMin + double((37 * i) % 10) / 9.0 * (sMax - sMin)) * (0.55 + 0.45 * b);
        out.append({C + QPointF(d * std::cos(a), d * std::sin(a)), size, b, 50 * f - 25 + 17 * i, qint64(cycle) + i});
    }
    return out;
}

// Cover of a pixel whose centre lies `inside` pixels within an edge
// (negative: outside), over a one-pixel soft edge.
double edgeCover(double inside) { return std::clamp(inside + 0.5, 0.0, 1.0); }

// One sparkle laid on a picture's pixel grid: for each pixel of its square,
// in 1/255, the share of its coloured layers (two glows and the star, in
// the sparkle's colour) and of the white core over them, as the painter
// would blend them: the colour of a ring is put in afterwards.
struct SparkleCover {
    QRect square;              // in the picture's pixels
    std::vector<quint8> tint;  // the coloured layers less what the core covers of them
    std::vector<quint8> white; // the core
    qint64 pick;
};

// The two glows (1.9 s and 1.1 s round the centre), the four-pointed star
// (its edges quadratic curves through the centre, so that its outline is
// sqrt|u| + sqrt|v| = sqrt(2 s) in its turned axes; its cover comes from that
// curve's distance, estimated by its gradient) and the core (0.32 s), for
// each pixel centre. `at` and `size` are in the picture's pixels.
SparkleCover sparkleCover(const Sparkle &k, QPointF at, double size)
{
    SparkleCover out;
    const double reach = 2 * size + 1;
    out.square = QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach).toAlignedRect();
    out.pick = k.pick;
    const size_t n = size_t(out.square.width()) * size_t(out.square.height());
    out.tint.assign(n, 0);
    out.white.assign(n, 0);
    const double b = k.bright;
    const double glow = std::floor(70 * b) / 255.0;
    const double mid = std::floor(110 * b) / 255.0;
    const double star = std::floor(255 * b) / 255.0;
    const double core = std::floor(230 * b) / 255.0;
    const double turn = k.degrees * kPi / 180.0;
    const double cs = std::cos(turn);
    const double sn = std::sin(turn);
    const double tip = std::sqrt(2 * size);
    const double glowReach = (1.9 * size + 0.5) * (1.9 * size + 0.5);
    // Past `arm` on both of its axes, the star's soft edge is more than a
    // pixel away; past `reach` from the centre, everything is.
    const double arm = (tip / 2 + 0.75) * (tip / 2 + 0.75);
    const double reach2 = reach * reach;
    size_t i = 0;
    for (int y = out.square.top(); y <= out.square.bottom(); ++y) {
        const double dy = y + 0.5 - at.y();
        for (int x = out.square.left(); x <= out.square.right(); ++x, ++i) {
            const double dx = x + 0.5 - at.x();
            const double d2 = dx * dx + dy * dy;
            if (d2 >= reach2)
                continue;
            double clear = 1; // what the coloured layers let through
            double white = 0;
            if (d2 < glowReach) {
                const double d = std::sqrt(d2);
                clear = (1 - glow * edgeCover(1.9 * size - d)) * (1 - mid * edgeCover(1.1 * size - d));
                white = core * edgeCover(0.32 * size - d);
            }
            const double u = std::abs(cs * dx + sn * dy);
            const double v = std::abs(cs * dy - sn * dx);
            if (std::min(u, v) <= arm) {
                const double su = std::sqrt(std::max(u, 1e-6));
                const double sv = std::sqrt(std::max(v, 1e-6));
                // The gradient's length 0.5 sqrt(1/u + 1/v).
                const double grad = 0.5 * std::sqrt(u + v) / (su * sv);
                clear *= 1 - star * edgeCover((tip - su - sv) / std::max(grad, 1e-3));
            }
            out.tint[i] = quint8((1 - clear) * (1 - white) * 255 + 0.5);
            out.white[i] = quint8(white * 255 + 0.5);
        }
    }
    return out;
}

// The sparkles of a moment round the avatar in rect, on the pixel grid of
// `at` (ringBox(rect) placed): every avatar of a size twinkles in step, so
// each moment's are worked out once for every avatar that lies on the grid
// alike, whatever its ring; only the last moments' are kept.
const std::vector<SparkleCover> &coversAt(const QRectF &rect, const Placed &at, qint64 nowMs)
{
    struct Kept {
        std::array<double, 5> key;
        std::vector<SparkleCover> covers;
    };
    static std::deque<Kept> kept;
    const std::array<double, 5> key{at.inBox.x(), at.inBox.y(), at.inBox.width(), at.scale, double(nowMs)};
    for (const Kept &k : kept) {
        if (k.key == key)
            return k.covers;
    }
    if (kept.size() >= 8)
        kept.pop_front();
    std::vector<SparkleCover> covers;
    const QTransform toBox = at.toBox;
    for (const Sparkle &k : sparklesAt(rect, nowMs))
        covers.push_back(sparkleCover(k, toBox.map(k.at), k.size * at.scale));
    kept.push_back({key, std::move(covers)});
    return kept.back().covers;
}

// x / 255, rounded, for x up to 255 * 255 * 2.
inline int by255(int x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The sparkles of a moment in a ring's colours: their covers coloured and
// laid over each other, in a picture of the ring's box, and the part of it
// they cover.
struct SparkleLayer {
    QImage picture;
    QRect used;
};

SparkleLayer sparkleLayer(
    const Placed &at, const std::vector<SparkleCover> &covers, const QList<QColor> &colors, QImage layer)
{
    // The picture of a moment gone is used again where it fits.
    if (layer.size() != at.box.size() || layer.format() != QImage::Format_ARGB32_Premultiplied)
        layer = QImage(at.box.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    const QRect all = layer.rect();
    uchar *const bits = layer.bits();
    const qsizetype stride = layer.bytesPerLine();
    QRect used;
    for (const SparkleCover &cover : covers) {
        const QRect square = cover.square & all;
        used |= square;
        const QRgb c = colors.at(qsizetype(cover.pick % colors.size())).rgb();
        const int red = qRed(c);
        const int green = qGreen(c);
        const int blue = qBlue(c);
        for (int y = square.top(); y <= square.bottom(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(bits + y * stride);
            size_t i = size_t(y - cover.square.top()) * size_t(cover.square.width())
                + size_t(square.left() - cover.square.left());
            for (int x = square.left(); x <= square.right(); ++x, ++i) {
                const int tint = cover.tint[i];
                const int white = cover.white[i];
                const int alpha = tint + white;
                if (alpha == 0)
                    continue;
                // Premultiplied: the colour times the coloured layers' share,
                // the core's white, over what earlier sparkles left.
                const QRgb was = line[x];
                if (was == 0) {
                    line[x] = qRgba(
                        by255(red * tint) + white, by255(green * tint) + white, by255(blue * tint) + white, alpha);
                    continue;
                }
                const int keep = 255 - alpha;
                line[x] = qRgba(by255(red * tint + white * 255 + qRed(was) * keep),
                    by255(green * tint + white * 255 + qGreen(was) * keep),
                    by255(blue * tint + white * 255 + qBlue(was) * keep), by255(alpha * 255 + qAlpha(was) * keep));
            }
        }
    }
    return {layer, used};
}

// The sparkles round the avatar in rect: a picture of the moment per place
// on the pixel grid and ring, put down pixel for pixel; the avatars of a
// person shown several times over (a sender in a chat, the same person in
// the list and the header) share it. A painter that turns or shears gets
// the picture drawn through its transformation.
void drawSparkles(QPainter &p, const QRectF &rect, const QString &spec, const QList<QColor> &colors, qint64 nowMs)
{
    const QRectF box = ringBox(rect);
    Placed at;
    if (!place(p, box, &at)) {
        const QTransform t = p.deviceTransform();
        const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
        Placed flat;
        const QTransform toFlat = QTransform::fromScale(scale, scale);
        flat.box = toFlat.mapRect(box).toAlignedRect();
        if (flat.box.isEmpty() || flat.box.width() > 4096)
            return;
        flat.inBox = toFlat.mapRect(box).translated(-flat.box.topLeft());
        flat.toBox = toFlat * QTransform::fromTranslate(-flat.box.x(), -flat.box.y());
        flat.scale = scale;
        const QImage layer = sparkleLayer(flat, coversAt(rect, flat, nowMs), colors, QImage()).picture;
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(QPointF(flat.box.topLeft()) / scale, QSizeF(flat.box.size()) / scale), layer);
        p.restore();
        return;
    }
    struct Layer {
        QByteArray key;
        SparkleLayer sparkles;
    };
    static std::deque<Layer> layers;
    QByteArray key = spec.toUtf8();
    const double geometry[] = {at.inBox.x(), at.inBox.y(), at.inBox.width(), at.scale, double(nowMs)};
    key.append(reinterpret_cast<const char *>(geometry), sizeof geometry);
    auto it = std::find_if(layers.begin(), layers.end(), [&key](const Layer &l) { return l.key == key; });
    if (it == layers.end()) {
        QImage spare;
        if (layers.size() >= 16) {
            spare = std::move(layers.front().sparkles.picture);
            layers.pop_front();
        }
        layers.push_back({key, sparkleLayer(at, coversAt(rect, at, nowMs), colors, std::move(spare))});
        it = layers.end() - 1;
    }
    if (!it->sparkles.used.isEmpty())
        blit(p, at.box.topLeft() + it->sparkles.used.topLeft(), it->sparkles.picture, it->sparkles.used);
}

// The round avatars drawn last, by what they show and where on the pixel
// grid: a frame of a turning ring repaints the picture inside it, which
// stays the same. Some kilobytes each; a few screens of them are kept.
QCache<QByteArray, QImage> &tiles()
{
    static QCache<QByteArray, QImage> kept(8 * 1024);
    // The placeholders' letters are in the theme's font.
    static const bool followsTheme = [] {
        QObject::connect(Theme::get(), &Theme::changed, [] { kept.clear(); });
        return true;
    }();
    Q_UNUSED(followsTheme);
    return kept;
}

// Draws what `draw` paints from a picture made once for the box rect covers
// on the device and kept under `what` and the place, put down pixel for
// pixel. An antialiased clip path and an antialiased scaled image draw cost
// the raster engine several times what the first drawing of it costs; a
// repaint then only copies. Only translations and uniform scales qualify;
// anything else returns false and the caller draws directly.
bool drawTile(QPainter &p, const QRectF &rect, QByteArray what, const std::function<void(QPainter &)> &draw)
{
    Placed at;
    if (!place(p, rect, &at))
        return false;
    const double geometry[] = {at.inBox.x(), at.inBox.y(), at.inBox.width(), at.inBox.height(), at.scale};
    what.append(reinterpret_cast<const char *>(geometry), sizeof geometry);
    if (const QImage *tile = tiles().object(what)) {
        blit(p, at.box.topLeft(), *tile);
        return true;
    }
    auto *tile = new QImage(drawnFor(at, draw));
    blit(p, at.box.topLeft(), *tile);
    tiles().insert(what, tile, std::max<qsizetype>(1, tile->sizeInBytes() / 1024));
    return true;
}

// The picture's centred square.
QRectF centredSquare(const QImage &picture)
{
    const int side = qMin(picture.width(), picture.height());
    return QRectF((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
}

// The picture's centred square in rect, cut to the circle: the circle is
// filled and the picture laid into it with SourceIn. On a tile's painter,
// where nothing lies under the circle.
void roundPicture(QPainter &p, const QRectF &rect, const QImage &picture)
{
    const QRectF square = centredSquare(picture);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(rect);
    // The circle already carries the soft edge; an antialiased image
    // draw would only go through the raster engine's slow polygon path.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.drawImage(rect, picture, square);
}

// The placeholder: a circle in the colour with the initials in white.
void placeholder(QPainter &p, const QRectF &rect, const QColor &colour, const QString &name)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath circle;
    circle.addEllipse(rect);
    p.fillPath(circle, colour);
    const int px = int(std::floor(0.38 * rect.height()));
    if (px > 0) {
        p.setFont(Theme::get()->font(px, 600));
        p.setPen(Qt::white);
        p.drawText(rect, Qt::AlignCenter, initials(name));
    }
}

} // namespace

QColor avatarColor(const QString &key)
{
    if (key.isEmpty())
        return avatarPalette()[0];
    quint32 h = 0;
    for (const QChar c : key)
        h = h * 31u + c.unicode();
    return avatarPalette()[h % 7u];
}

QString initials(const QString &name)
{
    QString out;
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        for (const QChar c : word) {
            if (initialUnit(c)) {
                out.append(c.toUpper());
                break;
            }
        }
        if (out.size() == 2)
            break;
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

QList<QColor> ringColors(const QString &ring)
{
    QList<QColor> colors;
    for (const QString &part : ring.split(QLatin1Char(','))) {
        const QString hex = part.trimmed();
        if (hex.size() != 6)
            continue;
        const QColor c = QColor::fromString(QString(QLatin1Char('#') + hex));
        if (c.isValid())
            colors.append(c);
    }
    if (colors.size() < 2)
        colors = defaultRing();
    if (colors.first() != colors.last())
        colors.append(colors.first());
    return colors;
}

void drawKept(
    QPainter &painter, const QRectF &area, const QByteArray &what, const std::function<void(QPainter &)> &draw)
{
    if (!drawTile(painter, area, QByteArray("k").append(what), draw)) {
        painter.save();
        draw(painter);
        painter.restore();
    }
}

QRectF ringBox(const QRectF &rect)
{
    const double R = rect.width() / 2.0;
    const double pen = qMax(rect.width() / 22.0, 2.0);
    // The ring's outer edge, and the farthest a sparkle's star reaches: its
    // centre at up to 1.2 R, its points 2 s beyond; a pixel more for the
    // soft edges.
    const double sparkle = 1.2 * R + 2 * qMax(0.2 * R, 4.6);
    const double reach = qMax(R + pen + 1.0, sparkle) + 1.0;
    const QPointF c = rect.center();
    return QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach)
        .united(rect.adjusted(-pen - 2, -pen - 2, pen + 2, pen + 2));
}

void setRingClock(std::function<qint64()> msSinceEpoch) { ringClock() = std::move(msSinceEpoch); }

void avatar(QPainter &painter, const QRectF &rect, const QString &url, const QString &name, const QString &colorKey,
    const QString &ring)
{
    const bool ringed = !ring.isEmpty();
    // Read once per avatar: the ring and the sparkles follow one answer.
    const bool animate = ringed && prefs::cachedFlag("animations", true);
    const qint64 now = ringed ? ringMoment() : 0;
    if (ringed)
        drawRing(painter, rect, ringFor(ring), animate, now);

    const QImage picture = paint::picture(painter, url);
    if (picture.isNull()) {
        const QColor colour = avatarColor(colorKey.isEmpty() ? name : colorKey);
        QByteArray what("i");
        const QRgb rgb = colour.rgba();
        what.append(reinterpret_cast<const char *>(&rgb), sizeof rgb);
        what.append(name.toUtf8());
        const auto draw = [&](QPainter &p) { placeholder(p, rect, colour, name); };
        if (!drawTile(painter, rect, what, draw)) {
            painter.save();
            draw(painter);
            painter.restore();
        }
    } else {
        QByteArray what("p");
        const qint64 id = picture.cacheKey();
        what.append(reinterpret_cast<const char *>(&id), sizeof id);
        if (!drawTile(painter, rect, what, [&](QPainter &tp) { roundPicture(tp, rect, picture); })) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            QPainterPath circle;
            circle.addEllipse(rect);
            painter.setClipPath(circle, Qt::IntersectClip);
            painter.drawImage(rect, picture, centredSquare(picture));
            painter.restore();
        }
    }

    if (animate) {
        drawSparkles(painter, rect, ring, ringFor(ring).colors, now);
        noteRingDrawn(painter.device(), painter.worldTransform().mapRect(ringBox(rect)).toAlignedRect());
    }
}

} // namespace paint
