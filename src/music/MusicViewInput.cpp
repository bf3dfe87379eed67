// Pointer input and resizing of the music section.

#include "music/MusicView.h"

#include <QMouseEvent>
#include <QScrollBar>

void MusicView::mouseMoveEvent(QMouseEvent *event)
{
    pointer = event->position();
    const QPointF at = pointer + QPointF(0, verticalScrollBar()->value());
    bool over = false;
    for (const Hit &h : std::as_const(hits)) {
        if (h.rect.contains(at)) {
            over = true;
            break;
        }
    }
    viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void MusicView::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    pointer = QPointF(-1, -1);
    viewport()->update();
}

void MusicView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = event->position() + QPointF(0, verticalScrollBar()->value());
    for (const Hit &h : std::as_const(hits)) {
        if (!h.rect.contains(at))
            continue;
        // A copy: the action may repaint or reload, and the list is rebuilt then.
        const Hit hit = h;
        const QPointF g = event->globalPosition();
        act(hit, event->button() == Qt::RightButton, QPoint(int(std::lround(g.x())), int(std::lround(g.y()))));
        return;
    }
}

void MusicView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    placeSearch();
    // A height change alone moves the end of the range.
    applyRange();
}
