// Round avatars: picture or initials, and the colour ring with its sparkles.

#include "look/Paint.h"

#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"

#include <QConicalGradient>
#include <QDateTime>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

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
    if (world.type() > QTransform::TxScale || !p.device() || !qFuzzyCompare(world.m11(), world.m22())
        || !qFuzzyCompare(ring.width(), ring.height()))
        return false;
    const qreal dpr = p.device()->devicePixelRatioF();
    const double scale = world.m11() * dpr;
    const QRectF device = QTransform::fromScale(dpr, dpr).mapRect(world.mapRect(ring));
    const double half = penWidth * scale / 2.0;
    const double mid = device.width() / 2.0;
    const double r1 = mid - half;
    const double r2 = mid + half;
    const QPointF c = device.center();
    const QRect box = QRectF(c.x() - r2 - 1, c.y() - r2 - 1, 2 * r2 + 2, 2 * r2 + 2).toAlignedRect();
    if (scale <= 0 || box.isEmpty() || box.width() > 4096)
        return false;

    const double start = startDeg * kPi / 180.0;
    const double outer = (r2 + 0.5) * (r2 + 0.5);
    const double inner = r1 > 0.5 ? (r1 - 0.5) * (r1 - 0.5) : 0.0;
    QImage buffer(box.size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    for (int y = 0; y < buffer.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(buffer.scanLine(y));
        const double dy = box.y() + y + 0.5 - c.y();
        for (int x = 0; x < buffer.width(); ++x) {
            const double dx = box.x() + x + 0.5 - c.x();
            const double d2 = dx * dx + dy * dy;
            if (d2 >= outer || d2 <= inner)
                continue;
            const double d = std::sqrt(d2);
            const double cover = std::clamp(r2 + 0.5 - d, 0.0, 1.0) - std::clamp(r1 + 0.5 - d, 0.0, 1.0);
            if (cover <= 0)
                continue;
            double t = 1.0 - (quickAtan2(dy, dx) + start) / (2 * kPi);
            t -= std::floor(t);
            const QRgb px = table[size_t(t * 255.0 + 0.5) & 255u];
            const int a = int(cover * 256.0);
            line[x] = qRgba((qRed(px) * a) >> 8, (qGreen(px) * a) >> 8, (qBlue(px) * a) >> 8, (qAlpha(px) * a) >> 8);
        }
    }
    buffer.setDevicePixelRatio(dpr);
    p.setWorldTransform(QTransform());
    p.drawImage(QPointF(box.topLeft()) / dpr, buffer);
    p.setWorldTransform(world);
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
    if (animate)
        noteRingDrawn(p.device());
}

void drawSparkles(QPainter &p, const QRectF &rect, const QList<QColor> &colors, qint64 nowMs)
{
    const double R = rect.width() / 2.0;
    const QPointF C = rect.center();
    const qsizetype n = colors.size();
    const double T = double(nowMs % 3600000) / 1000.0;
    const int count = R > 30 ? 11 : 6;
    const double sMin = qMax(0.09 * R, 2.4);
    const double sMax = qMax(0.2 * R, 4.6);
    const double drift = 0.12 * T;

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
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
        const QPointF P = C + QPointF(d * std::cos(a), d * std::sin(a));
        const double s = (sMin + double((37 * i) % 10) / 9.0 * (sMax - sMin)) * (0.55 + 0.45 * b);
        const QColor c = colors.at(qsizetype(std::fmod(cycle + i, double(n))));

        p.setBrush(withAlpha(c, int(std::floor(70 * b))));
        p.drawEllipse(P, 1.9 * s, 1.9 * s);
        p.setBrush(withAlpha(c, int(std::floor(110 * b))));
        p.drawEllipse(P, 1.1 * s, 1.1 * s);

        p.save();
        p.translate(P);
        p.rotate(50 * f - 25 + 17 * i);
        QPainterPath star;
        star.moveTo(0, -2 * s);
        star.quadTo(0, 0, 2 * s, 0);
        star.quadTo(0, 0, 0, 2 * s);
        star.quadTo(0, 0, -2 * s, 0);
        star.quadTo(0, 0, 0, -2 * s);
        p.fillPath(star, withAlpha(c, int(std::floor(255 * b))));
        p.restore();

        p.setBrush(QColor(255, 255, 255, int(std::floor(230 * b))));
        p.drawEllipse(P, 0.32 * s, 0.32 * s);
    }
    p.restore();
}

// Draws the square of picture into rect, cut to the circle. An antialiased
// clip path and an antialiased scaled image draw cost the raster engine
// several times what this does: the
// circle is filled into a small buffer on the device's pixel grid, the
// picture laid into it with SourceIn, and the buffer put down unscaled. Only
// translations and scales qualify; anything else returns false and the caller
// clips instead.
bool drawRound(QPainter &p, const QRectF &rect, const QImage &picture, const QRectF &square)
{
    const QTransform world = p.worldTransform();
    if (world.type() > QTransform::TxScale || !p.device())
        return false;
    const qreal dpr = p.device()->devicePixelRatioF();
    const QRectF device = QTransform::fromScale(dpr, dpr).mapRect(world.mapRect(rect));
    const QRect box = device.toAlignedRect();
    if (box.isEmpty() || box.width() > 4096 || box.height() > 4096)
        return false;
    QImage buffer(box.size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    {
        QPainter bp(&buffer);
        bp.setRenderHint(QPainter::Antialiasing, true);
        bp.setRenderHint(QPainter::SmoothPixmapTransform, true);
        bp.translate(-box.topLeft());
        bp.setPen(Qt::NoPen);
        bp.setBrush(Qt::white);
        bp.drawEllipse(device);
        // The circle already carries the soft edge; an antialiased image
        // draw would only go through the raster engine's slow polygon path.
        bp.setRenderHint(QPainter::Antialiasing, false);
        bp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        bp.drawImage(device, picture, square);
    }
    buffer.setDevicePixelRatio(dpr);
    p.setWorldTransform(QTransform());
    p.drawImage(QPointF(box.topLeft()) / dpr, buffer);
    p.setWorldTransform(world);
    return true;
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

void avatar(QPainter &painter, const QRectF &rect, const QString &url, const QString &name, const QString &colorKey,
    const QString &ring)
{
    const bool ringed = !ring.isEmpty();
    bool animate = false;
    const Ring *colorRing = nullptr;
    const qint64 now = ringed ? QDateTime::currentMSecsSinceEpoch() : 0;
    if (ringed) {
        // Read once per avatar: the ring and the sparkles follow one answer.
        animate = prefs::cachedFlag("animations", true);
        colorRing = &ringFor(ring);
        drawRing(painter, rect, *colorRing, animate, now);
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath circle;
    circle.addEllipse(rect);
    const QImage picture = Images::get()->image(url);
    if (picture.isNull()) {
        painter.fillPath(circle, avatarColor(colorKey.isEmpty() ? name : colorKey));
        const int px = int(std::floor(0.38 * rect.height()));
        if (px > 0) {
            painter.setFont(Theme::get()->font(px, 600));
            painter.setPen(Qt::white);
            painter.drawText(rect, Qt::AlignCenter, initials(name));
        }
    } else {
        const int side = qMin(picture.width(), picture.height());
        const QRectF square((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
        if (!drawRound(painter, rect, picture, square)) {
            painter.setClipPath(circle, Qt::IntersectClip);
            painter.drawImage(rect, picture, square);
        }
    }
    painter.restore();

    if (colorRing && animate)
        drawSparkles(painter, rect, colorRing->colors, now);
}

} // namespace paint
