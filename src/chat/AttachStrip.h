#pragma once
// The row of tiles above the editor that shows the files waiting in the
// composer. It reports a press on a tile's close box or on a picture tile;
// the pane changes the list. Until its tiles are painted it stays hidden and
// only keeps the list it was given.

#include "chat/PendingFile.h"

#include <QList>
#include <QRectF>
#include <QWidget>

class AttachStrip : public QWidget {
    Q_OBJECT
public:
    explicit AttachStrip(QWidget *parent);
    ~AttachStrip() override;

    // Shows the open chat's pending files (a copy).
    void setItems(const QList<PendingFile> &list);
    QSize sizeHint() const override;
    // Tile i and its close box, in strip coordinates.
    QRectF tile(int i) const;
    QRectF closeBox(int i) const;

    QList<PendingFile> items;
    int hoveredClose = -1;

signals:
    void removeAsked(int index);
    void openAsked(int index);
};
