/*
 * Lays out equal picture tiles in rows, paints them and turns a mouse release on a picture into a
 * pick. Painting, hit testing and the hover frame all take their geometry from tileRect, so they
 * agree at any width. Mouse events only record the pointer position and ask for a repaint;
 * paintEvent works out the frames from it.
 */
#include "settings/Tiles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "look/Theme.h"

namespace settings {

namespace {

constexpr double kGap = 10;   // between two pictures of a row
constexpr int kCaption = 26;  // caption and the gap to the next row
constexpr double kRadius = 12;

} // namespace

Tiles::Tiles(QList<Tile> list, int columnCount, int pictureHeight, QWidget *parent)
    : QWidget(parent)
    , tiles(std::move(list))
    , columns(std::max(1, columnCount))
    , tileHeight(pictureHeight)
{
    // Without tracking, moves arrive only while a button is held, and the hover frame would not
    // follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Set only here: a later change to tiles, columns or tileHeight needs the height set again.
    setFixedHeight(heightFor(int(tiles.size()), columns, tileHeight));
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

int Tiles::heightFor(int count, int columnCount, int pictureHeight)
{
    columnCount = std::max(1, columnCount);
    // Rounds up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = (count + columnCount - 1) / columnCount;
    // With no tiles the sum is -4, hence the floor at 0.
    return std::max(0, (pictureHeight + kCaption) * rows - 4);
}

QRectF Tiles::tileRect(int i) const
{
    // Width 320 with 3 columns: (320 - 20) / 3 = 100, so tiles start at 0, 110 and 220.
    const double w = (width() - (columns - 1) * kGap) / columns;
    const int column = i % columns;
    const int row = i / columns;
    return QRectF((w + kGap) * column, row * (tileHeight + kCaption), w, tileHeight);
}

int Tiles::tileAt(QPointF p) const
{
    for (int i = 0; i < tiles.size(); ++i) {
        if (tileRect(i).contains(p))
            return i;
    }
    return -1;
}

void Tiles::mouseReleaseEvent(QMouseEvent *event)
{
    const int i = tileAt(event->position());
    if (i < 0 || !onPick)
        return;
    // Copied first: a pick may rebuild what holds the grid.
    const auto pick = onPick;
    const QString id = tiles.at(i).id;
    // Stays last, since the grid may be gone once it returns.
    pick(id);
}

void Tiles::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void Tiles::leaveEvent(QEvent *)
{
    hover = QPointF(-1, -1);
    update();
}

void Tiles::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    const QString current = currentId ? currentId() : QString();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont plain = t->font(12, 400);
    const QFont bold = t->font(12, 600);
    for (int i = 0; i < tiles.size(); ++i) {
        const Tile &tile = tiles.at(i);
        const QRectF r = tileRect(i);
        if (paintTile) {
            // Keeps the clip and the callback's painter changes away from the frame and caption.
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(r, kRadius, kRadius);
            p.setClipPath(clip);
            paintTile(p, r, tile.id);
            p.restore();
        }
        const bool selected = tile.id == current;
        QPen frame;
        if (selected)
            frame = QPen(t->accent, 2.5);
        else
            frame = QPen(r.contains(hover) ? t->muted : t->border, 1);
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        // Inset by 1 with radius 12 - 1 = 11, so the frame follows the picture's rounded corners.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 11, 11);
        p.setFont(selected ? bold : plain);
        p.setPen(selected ? t->accent : t->secondaryText);
        p.drawText(QRectF(r.x(), r.y() + tileHeight + 4, r.width(), 18), Qt::AlignCenter, tile.title);
    }
}

} // namespace settings
