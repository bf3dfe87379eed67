// Round avatars: picture or initials, and the colour ring with its sparkles.

#include "look/Paint.h"

#include "look/Prefs.h"
#include "look/SparkleShape.h"
#include "look/Theme.h"
#include "media/Images.h"

#include <QConicalGradient>
#include <QDateTime>
#include <QCache>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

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

// atan2 to within 1e-5 radians, far finer than the 256 colours of a ring;
// the library's exact one costs as much as the rest of the ring together.
double quickAtan2(double y, double x)
{
    const double ax = std::abs(x);
    const double ay = std::abs(y);
    const double hi = std::max(ax, ay);
    if (hi == 0)
        return 0;
    const double a = std::min(ax, ay) / hi;
    const double s = a * a;
    double r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    if (ay > ax)
        r = kPi / 2 - r;
    if (x < 0)
        r = kPi - r;
    return y < 0 ? -r : r;
}

// The wall clock the rings turn by; tests replace it.
std::function<qint64()> &ringClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 ringNow()
{
    const auto &clock = ringClock();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

// Where rect lands on the painter's device: its pixel-aligned box and the
// transformation from the painter's coordinates into that box, in device
// pixels. Only translations and scales qualify.
struct Placed {
    QRect box;         // device pixels
    QRectF inBox;      // rect, in the box's pixels
    QTransform toBox;  // painter coordinates to the box's pixels
    qreal dpr = 1;
};

bool place(const QPainter &p, const QRectF &rect, Placed *out)
{
    const QTransform world = p.worldTransform();
    if (world.type() > QTransform::TxScale || !p.device())
        return false;
    out->dpr = p.device()->devicePixelRatioF();
    const QTransform toDevice = world * QTransform::fromScale(out->dpr, out->dpr);
    const QRectF device = toDevice.mapRect(rect);
    out->box = device.toAlignedRect();
    if (out->box.isEmpty() || out->box.width() > 4096 || out->box.height() > 4096)
        return false;
    out->inBox = device.translated(-out->box.topLeft());
    out->toBox = toDevice * QTransform::fromTranslate(-out->box.x(), -out->box.y());
    return true;
}

// Puts a picture made for the box of `at` down unscaled.
void putDown(QPainter &p, const Placed &at, const QImage &picture)
{
    const QTransform world = p.worldTransform();
    p.setWorldTransform(QTransform());
    drawInBands(p, QPointF(at.box.topLeft()) / at.dpr, picture);
    p.setWorldTransform(world);
}

// What a frame of a ring costs is mostly finding, for each of its pixels,
// the angle and the coverage: they depend only on where the ring lies on
// the pixel grid, not on the moment, so they are worked out once per shape.
struct RingPixel {
    int at;       // index into the picture's pixels
    quint16 cover; // 0..256
    quint16 base;  // position on the gradient before the turn, in 1/65536 of a turn
};

struct RingShape {
    QImage picture; // transparent but for the ring's pixels, which each frame rewrites
    QList<RingPixel> pixels;
};

// The stroked gradient circle computed directly: the raster engine's conical
// gradient costs some 170 ns a pixel and hands even a small ring to its
// thread pool, ten times the cost of this. The colour at each pixel centre is
// the one QConicalGradient gives (angle from the centre, counter-clockwise
// from the start angle), the coverage that of a band from r1 to r2 with a
// one-pixel soft edge. Only circles under translations and uniform scales
// qualify; anything else returns false and the caller strokes with Qt.
bool drawRingDirect(QPainter &p, const QRectF &ring, double penWidth, double startDeg, const RingTable &table)
{
    const QTransform world = p.worldTransform();
    Placed at;
    if (!qFuzzyCompare(world.m11(), world.m22()) || !qFuzzyCompare(ring.width(), ring.height())
        || !place(p, ring, &at))
        return false;
    const double scale = world.m11() * at.dpr;
    const double half = penWidth * scale / 2.0;
    const double mid = at.inBox.width() / 2.0;
    const double r1 = mid - half;
    const double r2 = mid + half;
    // The box of the ring's soft outer edge, in the device's pixels.
    const QPointF c = at.inBox.center() + at.box.topLeft();
    Placed shapeAt = at;
    shapeAt.box = QRectF(c.x() - r2 - 1, c.y() - r2 - 1, 2 * r2 + 2, 2 * r2 + 2).toAlignedRect();
    if (scale <= 0 || shapeAt.box.isEmpty() || shapeAt.box.width() > 4096)
        return false;
    const QPointF centre = c - shapeAt.box.topLeft();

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
    const Key key{shapeAt.box.size(), centre.x(), centre.y(), r1, r2};
    // A handful of shapes: one per avatar size and place on the pixel grid.
    static std::unordered_map<Key, RingShape, KeyHash> shapes;
    auto it = shapes.find(key);
    if (it == shapes.end()) {
        if (shapes.size() >= 64)
            shapes.clear();
        RingShape shape;
        shape.picture = QImage(shapeAt.box.size(), QImage::Format_ARGB32_Premultiplied);
        shape.picture.fill(Qt::transparent);
        const double outer = (r2 + 0.5) * (r2 + 0.5);
        const double inner = r1 > 0.5 ? (r1 - 0.5) * (r1 - 0.5) : 0.0;
        const int width = shape.picture.width();
        for (int y = 0; y < shape.picture.height(); ++y) {
            const double dy = y + 0.5 - centre.y();
            for (int x = 0; x < width; ++x) {
                const double dx = x + 0.5 - centre.x();
                const double d2 = dx * dx + dy * dy;
                if (d2 >= outer || d2 <= inner)
                    continue;
                const double d = std::sqrt(d2);
                const double cover = std::clamp(r2 + 0.5 - d, 0.0, 1.0) - std::clamp(r1 + 0.5 - d, 0.0, 1.0);
                if (cover <= 0)
                    continue;
                const double base = 1.0 - quickAtan2(dy, dx) / (2 * kPi);
                shape.pixels.append({y * width + x, quint16(cover * 256.0), quint16(qRound(base * 65536.0) & 0xFFFF)});
            }
        }
        shape.picture.setDevicePixelRatio(at.dpr);
        it = shapes.emplace(key, std::move(shape)).first;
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
    putDown(p, shapeAt, shape.picture);
    return true;
}

void drawRing(QPainter &p, const QRectF &rect, const Ring &colorRing, bool animate, qint64 nowMs)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const double start = animate ? -(double(nowMs % 4000) / 4000.0 * 360.0) : 0.0;
    const double w = qMax(rect.width() / 22.0, 2.0);
    const double grow = w / 2.0 + 1.0;
    const QRectF ring = rect.adjusted(-grow, -grow, grow, grow);
    if (!drawRingDirect(p, ring, w, start, colorRing.table)) {
        const QList<QColor> &colors = colorRing.colors;
        QConicalGradient gradient(rect.center(), start);
        const qsizetype n = colors.size();
        for (qsizetype i = 0; i < n; ++i)
            gradient.setColorAt(double(i) / double(n - 1), colors.at(i));
        p.setPen(QPen(QBrush(gradient), w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
    }
    p.restore();
}

// One sparkle at a moment: where, how large, how bright, turned how far
// and in which colour.
struct Sparkle {
    int index;
    QPointF at;
    double size;
    double bright;
    double degrees;
    QColor colour;
};

// At most eleven sparkles round a ring.
using Sparkles = QVarLengthArray<Sparkle, 11>;

// A sparkle of a moment as the clock and the ring's radius alone place it,
// faint or not: its offset from the centre and its colour's cycle.
struct SparkleSeed {
    int index;
    QPointF offset;
    double size;
    double bright;
    double degrees;
    double cycle;
};
using Seeds = QVarLengthArray<SparkleSeed, 11>;

// Every avatar of a size twinkles in step, and each turning ring asks for
// the same moments three times (painted, and the region of the frame before
// and the one after), so the last moments worked out are kept.
const Seeds &seedsAt(double R, qint64 nowMs)
{
    struct Moment {
        double radius = -1;
        qint64 ms = 0;
        Seeds seeds;
    };
    static thread_local std::array<Moment, 8> kept;
    static thread_local size_t next = 0;
    for (const Moment &m : kept) {
        if (m.radius == R && m.ms == nowMs)
            return m.seeds;
    }
    Moment &m = kept[next];
    next = (next + 1) % kept.size();
    m.radius = R;
    m.ms = nowMs;
    m.seeds.clear();
    const double T = double(nowMs % 3600000) / 1000.0;
    const int count = R > 30 ? 11 : 6;
    const double sMin = qMax(0.09 * R, 2.4);
    const double sMax = qMax(0.2 * R, 4.6);
    const double drift = 0.12 * T;
    for (int i = 0; i < count; ++i) {
        const double base = 0.7 + 2.399 * i;
        const double u = T / (1.6 + 0.3 * (i % 5)) + base;
        const double cycle = std::floor(u);
        const double f = u - cycle;
        const double sine = std::sin(kPi * f);
        const double b = sine * sine;
        const double j = fract(std::sin(12.9898 * cycle + 78.233 * base) * 43758.547);
        const double a = 1.7 * base + 2.1 * cycle + 1.3 * j + drift;
        const double d = (0.82 + 0.38 * j) * R;
        const double size = (sMin + double((37 * i) % 10) / 9.0 * (sMax - sMin)) * (0.55 + 0.45 * b);
        m.seeds.append({i, QPointF(d * std::cos(a), d * std::sin(a)), size, b, 50 * f - 25 + 17 * i, cycle});
    }
    return m.seeds;
}

// The sparkles of a moment, those at least `faintest` bright; with no
// colours given, only their places and sizes.
Sparkles sparklesAt(const QRectF &rect, const QList<QColor> &colors, qint64 nowMs, double faintest = 0.02)
{
    const QPointF C = rect.center();
    const qsizetype n = colors.size();
    Sparkles out;
    for (const SparkleSeed &k : seedsAt(rect.width() / 2.0, nowMs)) {
        if (k.bright < faintest)
            continue;
        out.append({k.index, C + k.offset, k.size, k.bright, k.degrees,
            n > 0 ? colors.at(qsizetype(std::fmod(k.cycle + k.index, double(n)))) : QColor()});
    }
    return out;
}

// The sparkles drawn with the painter's own shapes: where the direct way
// does not apply.
void drawSparklesWithPaths(QPainter &p, const Sparkles &sparkles)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (const Sparkle &k : sparkles) {
        const double s = k.size;
        const double b = k.bright;
        p.setBrush(withAlpha(k.colour, int(std::floor(70 * b))));
        p.drawEllipse(k.at, 1.9 * s, 1.9 * s);
        p.setBrush(withAlpha(k.colour, int(std::floor(110 * b))));
        p.drawEllipse(k.at, 1.1 * s, 1.1 * s);

        p.save();
        p.translate(k.at);
        p.rotate(k.degrees);
        QPainterPath star;
        star.moveTo(0, -2 * s);
        star.quadTo(0, 0, 2 * s, 0);
        star.quadTo(0, 0, 0, 2 * s);
        star.quadTo(0, 0, -2 * s, 0);
        star.quadTo(0, 0, 0, -2 * s);
        p.fillPath(star, withAlpha(k.colour, int(std::floor(255 * b))));
        p.restore();

        p.setBrush(QColor(255, 255, 255, int(std::floor(230 * b))));
        p.drawEllipse(k.at, 0.32 * s, 0.32 * s);
    }
    p.restore();
}

// The sparkles computed directly, pixel by pixel: the raster engine fills
// each of the four shapes of a sparkle through its general path filler,
// which cost more than everything else a ring's frame draws together. The
// layers are laid over each other in the order they are drawn, row by row
// (SparkleShape), straight onto the picture the painter paints on when
// nothing clips it (a view's kept picture), otherwise into one small picture
// over the avatar's ring box that is put down at once. The two differ by
// rounding alone, a level or two where sparkles are faint. Only translations
// and uniform scales qualify; anything else returns false.
bool drawSparklesDirect(QPainter &p, const QRectF &rect, const Sparkles &sparkles)
{
    const QTransform world = p.worldTransform();
    Placed at;
    if (!qFuzzyCompare(world.m11(), world.m22()) || !place(p, ringBox(rect), &at))
        return false;
    const double scale = world.m11() * at.dpr;
    QImage *target = plainImage(p);
    if (target
        && (p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0
            || (target->format() != QImage::Format_RGB32
                && target->format() != QImage::Format_ARGB32_Premultiplied)))
        target = nullptr;
    // One layer serves every avatar: each is put down before the next.
    static QImage layer;
    if (!target && (layer.width() < at.box.width() || layer.height() < at.box.height()))
        layer = QImage(at.box.size().expandedTo(layer.size()), QImage::Format_ARGB32_Premultiplied);
    QImage &into = target ? *target : layer;
    // Where the ring box lies on what is painted on, in its pixels.
    const QPoint origin = target ? at.box.topLeft() : QPoint(0, 0);
    const QRect area = QRect(origin, at.box.size()) & into.rect();
    QRect used;
    for (const Sparkle &k : sparkles) {
        const QPointF c = at.toBox.map(k.at) + origin;
        const double reach = 2 * k.size * scale + 1;
        used |= QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach).toAlignedRect() & area;
    }
    if (used.isEmpty())
        return true;
    uchar *const bits = into.bits();
    const qsizetype line = into.bytesPerLine();
    if (!target) {
        for (int y = used.top(); y <= used.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb *>(bits + y * line) + used.left(), used.width(), 0u);
    }

    for (const Sparkle &k : sparkles) {
        const QPointF centre = at.toBox.map(k.at) + origin;
        SparkleShape shape;
        shape.cx = float(centre.x());
        shape.cy = float(centre.y());
        shape.size = float(k.size * scale);
        const float reach = 2 * shape.size + 1;
        const QRect box = QRectF(shape.cx - reach, shape.cy - reach, 2 * reach, 2 * reach).toAlignedRect() & area;
        const float b = float(k.bright);
        shape.glow = std::floor(70 * b) / 255.0f;
        shape.mid = std::floor(110 * b) / 255.0f;
        shape.star = std::floor(255 * b) / 255.0f;
        shape.core = std::floor(230 * b) / 255.0f;
        const float turn = float(k.degrees * kPi / 180.0);
        shape.cs = std::cos(turn);
        shape.sn = std::sin(turn);
        shape.red = float(k.colour.redF());
        shape.green = float(k.colour.greenF());
        shape.blue = float(k.colour.blueF());
        // Rows of whole vectors: the loop's scalar tail costs per pixel
        // about what a vector does, and a row is two or three vectors
        // long. A pixel the sparkle does not reach comes out as it
        // was, so the row grows within what is drawn on (`used`, cleared
        // where it is a layer).
        int from = box.left();
        int to = box.right();
        constexpr int lanes = SparkleShape::kLanes;
        if (const int pad = (lanes - (to - from + 1) % lanes) % lanes; pad > 0) {
            const int after = std::min(pad, used.right() - to);
            to += after;
            from -= std::min(pad - after, from - used.left());
        }
        for (int y = box.top(); y <= box.bottom(); ++y)
            shape.paintRow(reinterpret_cast<quint32 *>(bits + y * line), from, to, y);
    }
    if (target)
        return true;
    const QTransform saved = p.worldTransform();
    p.setWorldTransform(QTransform());
    layer.setDevicePixelRatio(at.dpr);
    drawInBands(p, QPointF(at.box.topLeft() + used.topLeft()) / at.dpr, layer, used);
    p.setWorldTransform(saved);
    return true;
}

void drawSparkles(QPainter &p, const QRectF &rect, const QList<QColor> &colors, qint64 nowMs)
{
    const Sparkles sparkles = sparklesAt(rect, colors, nowMs);
    if (!drawSparklesDirect(p, rect, sparkles))
        drawSparklesWithPaths(p, sparkles);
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

// Draws, cut to the circle of rect, what `draw` paints, from a picture made
// once for the box rect covers on the device and kept under `what` and the
// place. An antialiased clip path and an antialiased scaled image draw cost
// the raster engine several times what the first drawing of it costs; a
// repaint then only copies. Only translations and scales qualify; anything
// else returns false and the caller draws directly.
bool drawTile(QPainter &p, const QRectF &rect, QByteArray what,
    const std::function<void(QPainter &, const Placed &)> &draw)
{
    Placed at;
    if (!place(p, rect, &at))
        return false;
    const double geometry[] = {at.inBox.x(), at.inBox.y(), at.inBox.width(), at.inBox.height(), at.dpr,
        at.toBox.m11(), at.toBox.m22()};
    what.append(reinterpret_cast<const char *>(geometry), sizeof geometry);
    QImage *tile = tiles().object(what);
    if (!tile) {
        QImage picture(at.box.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter tp(&picture);
            draw(tp, at);
        }
        picture.setDevicePixelRatio(at.dpr);
        tile = new QImage(std::move(picture));
        const qsizetype cost = std::max<qsizetype>(1, tile->sizeInBytes() / 1024);
        if (!tiles().insert(what, tile, cost))
            return false; // larger than all the kept ones together: drawn directly
    }
    putDown(p, at, *tile);
    return true;
}

// The picture's centred square, cut to the circle: the circle is filled on
// the device's pixel grid and the picture laid into it with SourceIn.
void roundPicture(QPainter &tp, const Placed &at, const QImage &picture, const QRectF &square)
{
    tp.setRenderHint(QPainter::Antialiasing, true);
    tp.setRenderHint(QPainter::SmoothPixmapTransform, true);
    tp.setPen(Qt::NoPen);
    tp.setBrush(Qt::white);
    tp.drawEllipse(at.inBox);
    // The circle already carries the soft edge; an antialiased image
    // draw would only go through the raster engine's slow polygon path.
    tp.setRenderHint(QPainter::Antialiasing, false);
    tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tp.drawImage(at.inBox, picture, square);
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

void drawKept(QPainter &painter, const QRectF &area, const QByteArray &what,
    const std::function<void(QPainter &)> &draw)
{
    const auto kept = [&](QPainter &tp, const Placed &at) {
        tp.setTransform(at.toBox);
        draw(tp);
    };
    if (!drawTile(painter, area, QByteArray("k").append(what), kept)) {
        painter.save();
        draw(painter);
        painter.restore();
    }
}

QRegion turningRegion(const QRectF &rect, qint64 drawnAt)
{
    // Painted on the tick that asks, a few milliseconds on: the next frame's
    // sparkles are looked for over that span, the faint ones about to show
    // included, and every box has a pixel to spare.
    constexpr qint64 kAheadMs = 25;
    constexpr double kFaintest = 0.002;
    // Marked on a grid of small cells over the ring's box, a row of cells
    // in one 64-bit word (the cells grow with boxes over 256 px), and read
    // off row by row: unions of rectangles one at a time cost more than the
    // frame.
    constexpr int kJoin = 2;
    const QRect bound = ringBox(rect).toAlignedRect();
    if (bound.isEmpty())
        return {};
    const int kCell = std::max(4, (std::max(bound.width(), bound.height()) + 63) / 64);
    const int cols = (bound.width() + kCell - 1) / kCell;
    const int rows = (bound.height() + kCell - 1) / kCell;
    // Asked for every turning ring on every tick: the buffers stay.
    static thread_local std::vector<quint64> cells;
    static thread_local std::vector<QRect> rects;
    static thread_local std::vector<std::pair<int, int>> band;
    static thread_local std::vector<std::pair<int, int>> previous;
    static thread_local std::vector<std::pair<int, int>> widened;
    cells.assign(size_t(rows), 0);
    rects.clear();
    previous.clear();
    const auto mark = [&](double left, double top, double right, double bottom) {
        const int c0 = std::max(0, int(std::floor((left - bound.x()) / kCell)));
        const int c1 = std::min(cols - 1, int(std::floor((right - bound.x()) / kCell)));
        const int r0 = std::max(0, int(std::floor((top - bound.y()) / kCell)));
        const int r1 = std::min(rows - 1, int(std::floor((bottom - bound.y()) / kCell)));
        if (c0 > c1)
            return;
        const quint64 bits = (c1 >= 63 ? ~quint64(0) : (quint64(1) << (c1 + 1)) - 1) & (~quint64(0) << c0);
        for (int r = r0; r <= r1; ++r)
            cells[size_t(r)] |= bits;
    };

    // The band the ring turns in: its stroke from R + 1 to R + 1 + pen with
    // the soft edges and a pixel to spare, row of cells by row of cells.
    const double R = rect.width() / 2.0;
    const double pen = qMax(rect.width() / 22.0, 2.0);
    const QPointF c = rect.center();
    const double outer = R + pen + 2.5;
    const double inner = R - 0.5;
    for (int r = 0; r < rows; ++r) {
        const double top = bound.y() + r * kCell - c.y();
        const double bottom = top + kCell;
        if (bottom <= -outer || top >= outer)
            continue;
        const double nearest = (top < 0 && bottom > 0) ? 0.0 : std::min(std::abs(top), std::abs(bottom));
        const double farthest = std::max(std::abs(top), std::abs(bottom));
        const double half = std::sqrt(std::max(0.0, outer * outer - nearest * nearest));
        const double gap = farthest < inner ? std::sqrt(inner * inner - farthest * farthest) : 0.0;
        const double y = c.y() + top + 1;
        if (gap > 1) {
            mark(c.x() - half, y, c.x() - gap, y);
            mark(c.x() + gap, y, c.x() + half, y);
        } else {
            mark(c.x() - half, y, c.x() + half, y);
        }
    }
    // The sparkles where they were drawn, to wipe them, and where they come:
    // within a few milliseconds a sparkle only grows or shrinks a little in
    // its place, and one that shows meanwhile is among the faint ones then.
    for (const qint64 t : {drawnAt, ringNow() + kAheadMs}) {
        for (const Sparkle &k : sparklesAt(rect, {}, t, kFaintest)) {
            const double reach = 2 * k.size + 2;
            mark(k.at.x() - reach, k.at.y() - reach, k.at.x() + reach, k.at.y() + reach);
        }
    }

    // Runs of marked cells, rows with nearly the same runs joined: the
    // sorted, disjoint bands a region is made of.
    size_t previousFrom = 0;
    for (int r = 0; r < rows; ++r) {
        band.clear();
        for (quint64 row = cells[size_t(r)]; row;) {
            const int from = std::countr_zero(row);
            const quint64 after = ~row & (~quint64(0) << from);
            const int to = after ? std::countr_zero(after) : 64;
            band.push_back({from, to});
            row = to >= 64 ? 0 : row & (~quint64(0) << to);
        }
        const int top = bound.y() + r * kCell;
        const int height = std::min(kCell, bound.bottom() + 1 - top);
        // A row whose runs end within kJoin cells of the band's first row's
        // widens the band instead of starting one: a few more pixels
        // repainted, and half the pieces, each of which costs the repaint,
        // the copy into the window and the upload to the display.
        bool joins = !band.empty() && band.size() == previous.size() && rects.at(previousFrom).bottom() + 1 == top;
        for (size_t i = 0; joins && i < band.size(); ++i) {
            joins = std::abs(band[i].first - previous[i].first) <= kJoin
                && std::abs(band[i].second - previous[i].second) <= kJoin
                // Widened runs must stay apart.
                && (i + 1 == band.size()
                    || std::max(band[i].second, widened[i].second)
                        < std::min(band[i + 1].first, widened[i + 1].first));
        }
        if (joins) {
            for (size_t i = 0; i < band.size(); ++i) {
                widened[i] = {std::min(widened[i].first, band[i].first), std::max(widened[i].second, band[i].second)};
                QRect &piece = rects[previousFrom + i];
                piece.setBottom(top + height - 1);
                piece.setLeft(bound.x() + widened[i].first * kCell);
                piece.setRight(std::min(bound.right(), bound.x() + widened[i].second * kCell - 1));
            }
            continue;
        }
        previous = band;
        widened = band;
        previousFrom = rects.size();
        for (const auto &[from, to] : band) {
            const int left = bound.x() + from * kCell;
            const int right = std::min(bound.right(), bound.x() + to * kCell - 1);
            rects.emplace_back(QPoint(left, top), QPoint(right, top + height - 1));
        }
    }
    QRegion out;
    out.setRects(rects.data(), int(rects.size()));
    return out;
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
    bool animate = false;
    const Ring *colorRing = nullptr;
    const qint64 now = ringed ? ringNow() : 0;
    if (ringed) {
        // Read once per avatar: the ring and the sparkles follow one answer.
        animate = prefs::cachedFlag("animations", true);
        colorRing = &ringFor(ring);
        drawRing(painter, rect, *colorRing, animate, now);
    }

    const QImage picture = Images::get()->image(url);
    if (picture.isNull()) {
        const QColor colour = avatarColor(colorKey.isEmpty() ? name : colorKey);
        QByteArray what("i");
        const QRgb rgb = colour.rgba();
        what.append(reinterpret_cast<const char *>(&rgb), sizeof rgb);
        what.append(name.toUtf8());
        const auto draw = [&](QPainter &tp, const Placed &at) {
            tp.setTransform(at.toBox);
            placeholder(tp, rect, colour, name);
        };
        if (!drawTile(painter, rect, what, draw)) {
            painter.save();
            placeholder(painter, rect, colour, name);
            painter.restore();
        }
    } else {
        const int side = qMin(picture.width(), picture.height());
        const QRectF square((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
        QByteArray what("p");
        const qint64 id = picture.cacheKey();
        what.append(reinterpret_cast<const char *>(&id), sizeof id);
        const auto draw = [&](QPainter &tp, const Placed &at) { roundPicture(tp, at, picture, square); };
        if (!drawTile(painter, rect, what, draw)) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            QPainterPath circle;
            circle.addEllipse(rect);
            painter.setClipPath(circle, Qt::IntersectClip);
            painter.drawImage(rect, picture, square);
            painter.restore();
        }
    }

    if (colorRing && animate) {
        drawSparkles(painter, rect, colorRing->colors, now);
        const QTransform &world = painter.worldTransform();
        // Moved only, the frames' sparkles are where their clock puts them;
        // otherwise the whole box counts.
        if (world.type() <= QTransform::TxTranslate)
            noteTurningRing(painter.device(), world.mapRect(rect), now);
        else
            noteRingDrawn(painter.device(), world.mapRect(ringBox(rect)).toAlignedRect());
    }
}

} // namespace paint
