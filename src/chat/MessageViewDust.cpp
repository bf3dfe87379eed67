// Deleted messages dissolve: each row of theirs on screen turns into a cloud
// of particles sampled from its own pixels, which drift up and to the right
// while they fade, and the room the row took stays open under the nearest
// surviving message for a moment before it closes. Every frame is computed
// from the view's clock alone, so nothing changes per particle after the
// dissolve.

#include "chat/MessageView.h"

#include "look/Prefs.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator64>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinAlpha = 41;         // fainter pixels (shadows, edges) give no particle
constexpr int kMaxParticles = 6000;   // per dissolved row
constexpr double kTravel = 70;        // px along a particle's direction
constexpr double kRise = 14;          // px straight up on top of it
constexpr double kSweep = 0.42;       // share of the life the sweep from left to right takes
constexpr double kJitter = 0.08;      // random share added to each particle's delay

// The opaque enough pixels on the grid of this step.
int countOn(const QImage &image, int step)
{
    int n = 0;
    for (int yy = 0; yy < image.height(); yy += step) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(yy));
        for (int xx = 0; xx < image.width(); xx += step)
            n += qAlpha(line[xx]) >= kMinAlpha ? 1 : 0;
    }
    return n;
}

// A stored (premultiplied) channel as the colour the user saw, lightened by 35 %.
int lightened(int stored, int alpha)
{
    const int c = stored * 255 / alpha;
    return std::min(255, c + (255 - c) * 35 / 100);
}

} // namespace

MessageView::Dust MessageView::sample(const QImage &image, double y, qint64 start)
{
    Dust dust;
    dust.start = start;
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return dust;
    int step = 2;
    int count = countOn(image, step);
    while (count > kMaxParticles)
        count = countOn(image, ++step);
    dust.size = step;
    if (count == 0)
        return dust;

    dust.positions.reserve(count);
    dust.colors.reserve(count);
    int minX = 1000000000;
    int maxX = 0;
    for (int yy = 0; yy < image.height(); yy += step) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(yy));
        for (int xx = 0; xx < image.width(); xx += step) {
            const QRgb px = line[xx];
            const int a = qAlpha(px);
            if (a < kMinAlpha)
                continue;
            dust.positions.append(QPointF(xx, yy + y));
            dust.colors.append(qRgba(lightened(qRed(px), a), lightened(qGreen(px), a), lightened(qBlue(px), a), a));
            minX = std::min(minX, xx);
            maxX = std::max(maxX, xx);
        }
    }

    // The dust sweeps across the row from left to right: the rightmost
    // particles leave up to half of the life after the leftmost.
    const double spread = std::max(1, maxX - minX);
    QRandomGenerator64 *random = QRandomGenerator64::global();
    dust.velocities.reserve(count);
    dust.delays.reserve(count);
    for (const QPointF &at : std::as_const(dust.positions)) {
        const double r1 = random->generateDouble();
        const double r2 = random->generateDouble();
        const double r3 = random->generateDouble();
        dust.velocities.append(QPointF(1.3 * r2 - 0.3, 1.2 * r1 - 1.0));
        dust.delays.append(kSweep * (at.x() - minX) / spread + kJitter * r3);
    }
    return dust;
}

void MessageView::drawDust(QPainter &p, const Dust &dust, qint64 t)
{
    // Each particle moves for half the life after its delay, easing out,
    // shrinking to 45 % and fading to nothing.
    const double life = double(t - dust.start) / kDustMs;
    const qsizetype n = dust.positions.size();
    const QPointF *at = dust.positions.constData();
    const quint32 *colors = dust.colors.constData();
    const QPointF *velocity = dust.velocities.constData();
    const double *delay = dust.delays.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const double u = std::clamp(2 * (life - delay[i]), 0.0, 1.0);
        const long a = std::lround(qAlpha(colors[i]) * (1 - u));
        if (a <= 0)
            continue;
        const double e = u * (2 - u);
        const double side = 1.35 * dust.size * (1 - 0.55 * u);
        const QRectF square(at[i].x() + kTravel * velocity[i].x() * e,
            at[i].y() + kTravel * velocity[i].y() * e - kRise * e, side, side);
        p.fillRect(square, QColor(qRed(colors[i]), qGreen(colors[i]), qBlue(colors[i]), int(a)));
    }
}

void MessageView::dissolve(const QSet<QString> &ids)
{
    // Read afresh: the user may have turned it off a moment ago.
    if (ids.isEmpty() || items.isEmpty() || !prefs::flag("animations", true))
        return;
    const qint64 t = now();
    const int W = viewport()->width();
    const double H = viewport()->height();

    // Only message rows take part; labels, service messages and gaps are
    // neither dissolved nor anchors.
    auto idOf = [this](const Row &row) -> const QString * {
        if (row.separator || row.unread || row.ghost >= 0 || row.message < 0 || row.message >= shown.size())
            return nullptr;
        return &shown.at(row.message).id;
    };

    // Rows above the viewport dissolve into nothing, but the nearest
    // surviving one among them anchors the gap of the first row on screen.
    const int first = firstEndingBelow(0);
    QString anchor;
    for (int i = first - 1; i >= 0 && anchor.isEmpty(); --i) {
        const QString *id = idOf(items.at(i));
        if (id && !ids.contains(*id))
            anchor = *id;
    }

    bool dusty = false;
    for (int i = first; i < items.size(); ++i) {
        const double y = rowTop(i);
        if (y >= H)
            break;
        const Row &row = items.at(i);
        const QString *id = idOf(row);
        if (!id)
            continue;
        if (!ids.contains(*id)) {
            anchor = *id;
            continue;
        }
        const double h = heightOf(row);
        if (h <= 0 || y + h <= 0)
            continue;

        // A row on screen is laid out before it shows; one that still waits
        // is laid out here for the picture only.
        Item waiting;
        const Item *item = row.item.get();
        if (!item) {
            waiting.message = row.message;
            waiting.own = row.own;
            waiting.showName = row.showName;
            waiting.showAvatar = row.showAvatar;
            waiting.runEnd = row.runEnd;
            layoutItem(waiting, shown.at(row.message), builtWidth);
            item = &waiting;
        }
        // The whole row, as the viewport shows it, even the part above its top.
        QImage image(W, int(std::ceil(h)), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            continue;
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.translate(0, -y);
        drawItem(p, *item, y);
        p.end();

        Dust dust = sample(image, y, t);
        if (dust.positions.isEmpty())
            continue;
        dusts.append(std::move(dust));
        ghosts.append(Ghost{anchor, h, t + kGapWaitMs});
        dusty = true;
    }
    if (dusty)
        animTimer.start();
}

void MessageView::dissolvePreview(int n)
{
    // The messages stay; their rows go blank where the dust leaves them.
    QSet<QString> ids;
    for (qsizetype i = shown.size() - 1; i >= 0 && ids.size() < n; --i) {
        if (!shown.at(i).isSystem)
            ids.insert(shown.at(i).id);
    }
    dissolve(ids);
    hiddenIds = ids;
    viewport()->update();
}
