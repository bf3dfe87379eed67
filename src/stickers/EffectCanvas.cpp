#include "stickers/EffectCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The canvas is shared by every burst: one frame paints one run at a time.
// It is kept transparent between uses: each use clears what it laid.
QImage &scratch()
{
    static QImage image;
    return image;
}

// Larger areas are drawn straight, so the scratch image stays small.
constexpr int kMostSide = 640;

QColor translucent(QRgb colour, double alpha)
{
    QColor c = QColor::fromRgb(colour);
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// Coverage of a pixel whose centre lies `d` from the middle of a band
// `half` wide on each side: a one-pixel ramp at each edge, and never more
// than the band's own width for bands thinner than a pixel.
double band(double d, double half) { return std::clamp(std::min(half + 0.5 - d, 2 * half), 0.0, 1.0); }

} // namespace

EffectCanvas::EffectCanvas(QPainter &p, const QRectF &bounds)
    : painter(p)
{
    const QTransform device = painter.deviceTransform();
    straight = !(device.type() <= QTransform::TxScale && device.m11() > 0 && device.m11() == device.m22());
    if (straight)
        return;
    scale = device.m11();
    shift = QPointF(device.dx(), device.dy());
    area = device.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.width() > kMostSide || area.height() > kMostSide || area.isEmpty()) {
        straight = !area.isEmpty();
        area = QRect();
    }
}

template <typename Cover>
void EffectCanvas::lay(const QRect &box, QRgb colour, double alpha, const Cover &cover)
{
    const QRect part = box & area;
    if (part.isEmpty() || alpha <= 0)
        return;
    QImage &image = scratch();
    if (!laid) {
        if (image.width() < area.width() || image.height() < area.height()) {
            image = QImage(std::max(image.width(), area.width()), std::max(image.height(), area.height()),
                QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        laid = true;
    }
    touched |= part;
    const double a = std::min(alpha, 1.0);
    const int r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    for (int y = part.top(); y <= part.bottom(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y - area.top())) - area.left();
        for (int x = part.left(); x <= part.right(); ++x) {
            const double c = cover(x + 0.5, y + 0.5) * a;
            if (c <= 0)
                continue;
            // source over, premultiplied
            const int sa = int(c * 255 + 0.5);
            if (!sa)
                continue;
            const QRgb d = line[x];
            const int keep = 255 - sa;
            line[x] = qRgba((r * sa + 127) / 255 + (qRed(d) * keep + 127) / 255,
                (g * sa + 127) / 255 + (qGreen(d) * keep + 127) / 255, (b * sa + 127) / 255 + (qBlue(d) * keep + 127) / 255,
                sa + (qAlpha(d) * keep + 127) / 255);
        }
    }
}

void EffectCanvas::stroke(const QPointF &a, const QPointF &b, double width, QRgb colour, double alpha)
{
    if (straight) {
        painter.save();
        painter.setPen(QPen(translucent(colour, alpha), width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(a, b);
        painter.restore();
        return;
    }
    const QPointF da = a * scale + shift, db = b * scale + shift;
    const double half = width * scale / 2;
    const QRect box = QRectF(da, db).normalized().adjusted(-half - 1, -half - 1, half + 1, half + 1).toAlignedRect();
    const double dx = db.x() - da.x(), dy = db.y() - da.y(), length2 = dx * dx + dy * dy;
    const double inverse = length2 > 0 ? 1 / length2 : 0, far = (half + 0.5) * (half + 0.5);
    const double inside = half > 0.5 ? (half - 0.5) * (half - 0.5) : -1; // wholly covered within
    const auto cover = [&](double x, double y) {
        // distance to the nearest point of the segment
        const double px = x - da.x(), py = y - da.y();
        const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
        const double ex = px - t * dx, ey = py - t * dy, d2 = ex * ex + ey * ey;
        return d2 >= far ? 0.0 : d2 <= inside ? 1.0 : band(std::sqrt(d2), half);
    };
    // Row by row, only the run of pixels the stroke can touch: the stroke is
    // convex, so the runs of its two end discs and of the band between them
    // join into one.
    const double reach = half + 0.5, length = std::sqrt(length2);
    const double ux = length > 0 ? dx / length : 0, uy = length > 0 ? dy / length : 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const double yc = y + 0.5;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const QPointF &end : {da, db}) {
            const double ey = yc - end.y();
            if (std::abs(ey) <= reach) {
                const double w = std::sqrt(reach * reach - ey * ey);
                lo = std::min(lo, end.x() - w);
                hi = std::max(hi, end.x() + w);
            }
        }
        if (length > 0) {
            // along: 0 <= (x - ax) ux + (yc - ay) uy <= length; across: |-(x - ax) uy + (yc - ay) ux| <= reach
            double from = -HUGE_VAL, to = HUGE_VAL;
            const auto within = [&](double k, double c, double low, double high) {
                // low <= k (x - ax) + c <= high
                if (std::abs(k) < 1e-9) {
                    if (c < low || c > high)
                        to = -HUGE_VAL;
                    return;
                }
                double x1 = (low - c) / k, x2 = (high - c) / k;
                if (x1 > x2)
                    std::swap(x1, x2);
                from = std::max(from, da.x() + x1);
                to = std::min(to, da.x() + x2);
            };
            within(ux, (yc - da.y()) * uy, 0, length);
            within(-uy, (yc - da.y()) * ux, -reach, reach);
            if (from <= to) {
                lo = std::min(lo, from);
                hi = std::max(hi, to);
            }
        }
        if (lo <= hi)
            lay(QRect(QPoint(int(std::floor(lo - 0.5)), y), QPoint(int(std::ceil(hi - 0.5)), y)), colour, alpha, cover);
    }
}

void EffectCanvas::disc(const QPointF &centre, double radius, QRgb colour, double alpha)
{
    if (straight) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(translucent(colour, alpha));
        painter.drawEllipse(centre, radius, radius);
        painter.restore();
        return;
    }
    const QPointF dc = centre * scale + shift;
    const double rr = radius * scale, far = (rr + 0.5) * (rr + 0.5);
    const double inside = rr > 0.5 ? (rr - 0.5) * (rr - 0.5) : -1; // wholly covered within
    const QRect box = QRectF(dc.x() - rr - 1, dc.y() - rr - 1, 2 * rr + 2, 2 * rr + 2).toAlignedRect();
    lay(box, colour, alpha, [&](double x, double y) {
        const double ex = x - dc.x(), ey = y - dc.y(), d2 = ex * ex + ey * ey;
        return d2 >= far ? 0.0 : d2 <= inside ? 1.0 : std::clamp(rr + 0.5 - std::sqrt(d2), 0.0, 1.0);
    });
}

void EffectCanvas::ring(const QPointF &centre, double radius, double width, QRgb colour, double alpha)
{
    const double outer = radius + width / 2, inner = std::max(0.0, radius - width / 2);
    if (straight) {
        painter.save();
        painter.setPen(QPen(translucent(colour, alpha), width));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius, radius);
        painter.restore();
        return;
    }
    const QPointF dc = centre * scale + shift;
    const double mid = (outer + inner) / 2 * scale, half = (outer - inner) / 2 * scale;
    const double reach = mid + half + 1;
    // only the band's rows and, on each, the two runs near the circle
    const QRect box = QRectF(dc.x() - reach, dc.y() - reach, 2 * reach, 2 * reach).toAlignedRect() & area;
    const double gap = std::max(0.0, mid - half - 1);
    // pixels nearer the centre or farther than the band's fringe are bare
    const double near = std::max(0.0, mid - half - 0.5), near2 = near * near;
    const double far2 = (mid + half + 0.5) * (mid + half + 0.5);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const double dy = y + 0.5 - dc.y();
        if (std::abs(dy) > reach)
            continue;
        const double out = std::sqrt(reach * reach - dy * dy);
        const double in = std::abs(dy) < gap ? std::sqrt(gap * gap - dy * dy) : 0;
        const auto cover = [&](double x, double) {
            const double ex = x - dc.x(), d2 = ex * ex + dy * dy;
            return d2 <= near2 || d2 >= far2 ? 0.0 : band(std::abs(std::sqrt(d2) - mid), half);
        };
        const int left = int(std::floor(dc.x() - out)), right = int(std::ceil(dc.x() + out));
        if (in <= 1) {
            lay(QRect(QPoint(left, y), QPoint(right, y)), colour, alpha, cover);
        } else {
            lay(QRect(QPoint(left, y), QPoint(int(std::ceil(dc.x() - in)), y)), colour, alpha, cover);
            lay(QRect(QPoint(int(std::floor(dc.x() + in)), y), QPoint(right, y)), colour, alpha, cover);
        }
    }
}

EffectCanvas::~EffectCanvas()
{
    if (straight || !laid)
        return;
    // device = world x base, where base is the device's own scaling
    const QTransform base = painter.worldTransform().inverted() * painter.deviceTransform();
    painter.save();
    painter.setWorldTransform(base.inverted());
    // pixel for pixel: the plain blend, not the smoothing span path
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // only what was laid: the rest is bare
    painter.drawImage(touched.topLeft(), scratch(), touched.translated(-area.topLeft()));
    painter.restore();
    QImage &image = scratch();
    for (int y = touched.top(); y <= touched.bottom(); ++y) {
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y - area.top())) + (touched.left() - area.left()),
            touched.width(), 0u);
    }
}
