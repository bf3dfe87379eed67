#pragma once

// A grid of selectable picture tiles with a caption under each, as the
// theme page shows colour sets, wallpapers and modes. The picture of each
// tile is painted by the page; the grid paints the frames and captions, marks
// the tile whose id `currentId` names, and reports a click on a picture.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace settings {

class Tiles : public QWidget {
    Q_OBJECT
public:
    struct Tile {
        QString id;    // what the tile stands for; given to the painter and the pick
        QString title; // the caption under the picture
    };

    std::function<QString()> currentId; // the selected tile's id, asked on every paint
    std::function<void(QPainter &, const QRectF &, const QString &)> paintTile; // clipped to the tile
    std::function<void(const QString &)> onPick;
    QList<Tile> tiles;
    int columns = 1;
    int tileHeight = 0;
    QPointF hover{-1, -1}; // last pointer position; (-1, -1) outside

    Tiles(QList<Tile> list, int columnCount, int pictureHeight, QWidget *parent);

    // The widget's height for n tiles: one picture and its 26 px caption
    // strip per row, less the strip's last 4 px.
    static int heightFor(int count, int columns, int tileHeight);
    // The picture rectangle of tile i at the current width.
    QRectF tileRect(int i) const;
    // The index of the tile whose picture holds p, or -1 (gaps, captions).
    int tileAt(QPointF p) const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace settings
