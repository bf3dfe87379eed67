// Painting the composer: backdrop, the canvas with the current frame, its
// effect, items, badges and caption, the strip of thumbnails, the plus tile
// and the summary line.

#include "stories/StoryComposer.h"

#include "look/Icons.h"
#include "look/Theme.h"
#include "stories/StoryFrame.h"

#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

namespace {

// Replaces the painter's current clip instead of narrowing it, so card and thumbnails can be
// clipped in turn without a save; the caller drops the clip with setClipping(false).
void roundClip(QPainter &p, const QRectF &r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.setClipPath(path);
}

// Leaves its pen, brush and font on the painter, so whatever is drawn next has to set its own.
void badge(QPainter &p, const QRectF &r, double radius, const QString &text)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(Qt::white);
    p.setFont(Theme::get()->font(12, 600));
    p.drawText(r, Qt::AlignCenter, text);
}

// Shared by the full-window fill and smoothEdge: the line along a rounded edge blends in only
// while both use the same colour.
const QColor kBackdrop(10, 12, 16, 245);

// A clip path has hard edges: the rounded corners of what was painted in
// it come out stair-stepped. A thin antialiased line of the backdrop along
// the rounded outline smooths them.
void smoothEdge(QPainter &p, const QRectF &r, double radius)
{
    p.setPen(QPen(kBackdrop, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
}

} // namespace

// Shrinks the picture once for the canvas and hands out the cached copy until the picture, the box
// in device pixels or the fit mode changes, so a repaint does not rescale a large photo. The
// reference leads to the frame's own null image or to canvasCache, whose content the next call may
// replace.
const QImage &StoryComposer::canvasPicture(const Frame &f, const QRectF &c)
{
    if (f.image.isNull())
        return f.image;
    const QSize box = (c.size() * devicePixelRatioF()).toSize();
    if (f.image.cacheKey() != canvasKey || box != canvasBox || f.fit != canvasFit) {
        canvasKey = f.image.cacheKey();
        canvasBox = box;
        canvasFit = f.fit;
        // A 4000x3000 photo in a 720x1280 box becomes 720x540 when fitted and 1706x1280 when it
        // covers the box.
        const QSize target = f.image.size().scaled(box, f.fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        // Only shrinking is worth a copy; a picture no wider than the target is kept as it is and
        // drawMedia stretches it while painting.
        canvasCache = target.width() < f.image.width()
            ? f.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : f.image;
    }
    return canvasCache;
}

void StoryComposer::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), kBackdrop);

    const QRectF c = card();
    roundClip(p, c, 14);
    p.fillRect(c, QColor(0x18, 0x1A, 0x1E));
    if (const Frame *f = frame()) {
        const qint64 ms = clock.elapsed();
        const double seconds = ms / 1000.0;
        // With an empty envelope the amplitude follows the built-in sine, even for an effect set
        // to beat.
        const double amp = story::amplitude(f->effect, ms, QByteArray(), 0);
        const bool effect = f->effect.type != story::Effect::None;
        const QTransform move = effect ? story::mediaTransform(f->effect.type, amp, seconds, c) : QTransform();
        story::drawMedia(p, c, canvasPicture(*f, c), f->fit, move);
        if (effect)
            story::drawLayer(p, f->effect.type, amp, seconds, c);
        const bool editing = editingText();
        if (editing) {
            // The item is removed from a copy, so the frame itself keeps it while its text is
            // being edited.
            QList<story::Item> rest = f->items;
            if (editIndex >= 0 && editIndex < rest.size())
                rest.removeAt(editIndex);
            story::drawItems(p, c, rest, nullptr);
            p.fillRect(c, QColor(0, 0, 0, 120));
        } else {
            // drawItems recognises the chosen item by its address, so the pointer must lead into
            // the very list passed to it, not into a copy.
            const story::Item *chosen = selected >= 0 && selected < f->items.size() ? &f->items.at(selected) : nullptr;
            story::drawItems(p, c, f->items, chosen);
        }
        if (f->video)
            badge(p, QRectF(c.x() + 12, c.y() + 12, 64, 24), 12, QStringLiteral("▶ ") + clockText(lengthMs(*f)));
        const QString caption = captionEdit->text();
        if (!caption.trimmed().isEmpty()) {
            const QRectF shade(c.x(), c.bottom() - 140, c.width(), 140);
            QLinearGradient g(0, c.bottom(), 0, c.bottom() - 140);
            g.setColorAt(0, QColor(0, 0, 0, 200));
            g.setColorAt(1, QColor(0, 0, 0, 0));
            p.fillRect(shade, g);
            p.setPen(Qt::white);
            p.setFont(t->font(16, 600));
            // The bottom of this box lies 22 px above the card's, and a caption of several lines
            // grows upwards from there.
            p.drawText(QRectF(c.x() + 16, c.y(), c.width() - 32, c.height() - 22),
                Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWordWrap, caption);
        }
        if (drawing)
            badge(p, QRectF(c.x() + c.width() / 2 - 70, c.y() + 12, 140, 26), 13, QStringLiteral("Рисуйте мышью"));
    } else {
        p.setPen(QColor(255, 255, 255, 160));
        p.setFont(t->font(15, 400));
        p.drawText(c.adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap,
            QStringLiteral("Выберите снимки или видео — «+» внизу"));
    }
    // The clip has to go first, or it would cut off the outer half of the smoothing line.
    p.setClipping(false);
    smoothEdge(p, c, 14);

    for (int i = 0; i < frames.size(); ++i) {
        const QRectF r = thumb(i);
        roundClip(p, r, 8);
        p.fillRect(r, QColor(0x28, 0x2A, 0x30));
        story::drawMedia(p, r, frames.at(i).thumbnail, false, QTransform());
        p.setClipping(false);
        smoothEdge(p, r, 8);
        p.setBrush(Qt::NoBrush);
        // Drawn after smoothEdge, which would otherwise cover part of this outline with the
        // backdrop colour; the 1 px inset keeps nearly all of the 2.5 px accent line inside the
        // tile.
        p.setPen(i == current ? QPen(t->accent, 2.5) : QPen(QColor(255, 255, 255, 40), 1));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
        // While a run sends the frames the list is fixed: no remove badges.
        if (publishing)
            continue;
        const QRectF x = thumbClose(i);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 160));
        p.drawEllipse(x);
        icons::draw(p, x.adjusted(3, 3, -3, -3), QStringLiteral("close"), Qt::white);
    }

    const QRectF plus = plusTile();
    QPen dashed(QColor(255, 255, 255, publishing ? 30 : 80), 1.5, Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(QColor(255, 255, 255, publishing ? 6 : 14));
    p.drawRoundedRect(plus.adjusted(1, 1, -1, -1), 8, 8);
    if (!publishing)
        icons::draw(p, QRectF(plus.center() - QPointF(12, 12), QSizeF(24, 24)), QStringLiteral("plus"), Qt::white);

    if (frames.size() > 1) {
        const int total = totalMs();
        // The text is rebuilt only when the count or the total length changes, not on every
        // repaint.
        if (summaryFrames != frames.size() || summaryMs != total) {
            summaryFrames = int(frames.size());
            summaryMs = total;
            summaryCache = summaryText(summaryFrames, total);
        }
        p.setPen(QColor(255, 255, 255, 150));
        p.setFont(t->font(12, 400));
        p.drawText(QRectF(c.x(), plus.bottom() + 2, c.width(), 18), Qt::AlignCenter, summaryCache);
    }
}
