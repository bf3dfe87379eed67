#pragma once
// The row of tiles above the editor that shows the files waiting in the
// composer: pictures and videos as small squares, other files as wider
// tiles with their name and size, each with a close box. It reports a press
// on a close box or on a picture or video tile; the pane changes the list.

#include "chat/PendingFile.h"

#include <QList>
#include <QRectF>
#include <QWidget>

class AttachStrip : public QWidget {
    Q_OBJECT
public:
    explicit AttachStrip(QWidget *parent);
    ~AttachStrip() override;

    // Shows the open chat's pending files (a copy); hidden while empty.
    void setItems(const QList<PendingFile> &list);
    QSize sizeHint() const override;
    // Tile i and its close box, in strip coordinates.
    QRectF tile(int i) const;
    QRectF closeBox(int i) const;
    // A file size as the tiles show it: "1023 Б", "1 КБ", "1,5 МБ", "1,0 ГБ".
    static QString sizeText(qint64 bytes);

    QList<PendingFile> items;
    int hoveredClose = -1;

signals:
    void removeAsked(int index);
    void openAsked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The width of a file tile for the strip's width and its kinds of tiles.
    double fileWidth() const;
    // The index of the tile under the point, -1 for none.
    int tileAt(const QPointF &point) const;
};
