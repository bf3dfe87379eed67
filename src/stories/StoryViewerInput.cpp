// The viewer's geometry and its pointer, wheel and key handling.

#include "stories/StoryViewer.h"

#include "media/MediaEngine.h"
#include "stories/StoryFrame.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

// Derives the boxes of the card and its controls from the widget's size on demand, and turns
// pointer, wheel and key input into moves, pauses and closing. The card is fitted with 24 pixels
// kept free above and below; the other boxes, apart from the close button, hang off it, so they
// follow a resize together. Painting uses these same boxes, which keeps what is drawn and what
// reacts in step. A press only arms the hold timer; the release picks the action by testing the
// boxes in a fixed order.
QRectF StoryViewer::card() const { return story::fitBox(QRectF(0, 24, width(), height() - 48)); }

// Half the card's size, with a quarter of the card's height left above and below, so it sits
// centred. The 96 pixel gap has room for the arrow: 20 pixels, the arrow's 44, then 32 more.
QRectF StoryViewer::sideCard(int direction) const
{
    const QRectF c = card();
    const double w = c.width() / 2;
    const double h = c.height() / 2;
    const double x = direction < 0 ? c.x() - 96 - w : c.right() + 96;
    return QRectF(x, c.y() + c.height() / 4, w, h);
}

QRectF StoryViewer::arrow(int direction) const
{
    const QRectF c = card();
    const double x = direction < 0 ? c.x() - 64 : c.right() + 20;
    return QRectF(x, c.y() + c.height() / 2 - 22, 44, 44);
}

QRectF StoryViewer::heartBox() const
{
    const QRectF c = card();
    return QRectF(c.right() - 56, c.bottom() - 108, 44, 44);
}

QRectF StoryViewer::commentBox() const { return heartBox().translated(0, -60); }

QRectF StoryViewer::trashBox() const
{
    const QRectF c = card();
    return QRectF(c.right() - 84, c.y() + 22, 32, 32);
}

QRectF StoryViewer::viewsBox() const
{
    const QRectF c = card();
    return QRectF(c.x() + 14, c.bottom() - 52, 96, 34);
}

QRectF StoryViewer::closeBox() const { return QRectF(width() - 56, 16, 40, 40); }

QRectF StoryViewer::viewersArea() const
{
    const QRectF c = card();
    return QRectF(c.x(), c.bottom() - 0.62 * c.height(), c.width(), 0.62 * c.height());
}

// Keeps the viewer as large as its parent. The event is still handed on, so the parent does its
// own resizing too.
bool StoryViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void StoryViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // What an earlier press left is cleared first. A hold can begin only on the card and with the
    // viewers list closed.
    held = false;
    m_pressAt = -1;
    if (card().contains(event->position()) && !viewersOpen) {
        m_pressAt = now();
        holdTimer.start();
    }
}

void StoryViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    // Stopped first, so a hold can't begin once the button is up. If one had begun, the release
    // just ends it and resumes, without also counting as a tap.
    holdTimer.stop();
    m_pressAt = -1;
    if (held) {
        held = false;
        resume();
        return;
    }
    if (closeBox().contains(p)) {
        close();
        return;
    }
    if (emptyArchive) {
        if (!card().contains(p))
            close();
        return;
    }
    if (viewersOpen) {
        if (viewersArea().contains(p)) {
            if (toggleRect.contains(p)) {
                viewersToggle = !viewersToggle;
                viewersScroll = 0;
                update();
            }
        } else {
            viewersOpen = false;
            resume();
        }
        return;
    }
    // Arrows and side cards lie outside the card, so they must be tested before the check below
    // that closes the viewer.
    for (int d : {-1, 1}) {
        if (arrow(d).contains(p)) {
            d < 0 ? prev() : next();
            return;
        }
        if (sideCard(d).contains(p)) {
            switchUser(d);
            return;
        }
    }
    const QRectF c = card();
    if (!c.contains(p)) {
        close();
        return;
    }
    const story::Story *s = current();
    if (s && !preview) {
        if (s->isOwn && trashBox().contains(p)) {
            ownMenu();
            return;
        }
        if (s->isOwn && viewsBox().contains(p)) {
            openViewers();
            return;
        }
        if (!s->isOwn && heartBox().contains(p)) {
            like();
            return;
        }
        if ((s->isOwn || s->live()) && commentBox().contains(p)) {
            openComments();
            return;
        }
        // These areas come from the last paint. A single id names the open bubble, so opening
        // another folds the first, and a second tap clears it and resumes. Bubbles never have an
        // empty id, so empty means none is open.
        for (const auto &area : std::as_const(bubbleAreas)) {
            if (!area.second.contains(p))
                continue;
            expandedBubble = expandedBubble == area.first ? QString() : area.first;
            if (expandedBubble.isEmpty())
                resume();
            else
                pause();
            update();
            return;
        }
    }
    // A card at x 100 and 400 wide has its borders at 240 and 360: left of them goes back, right
    // goes on, the middle toggles pause. A negative pausedAt means playing.
    if (p.x() < c.x() + 0.35 * c.width())
        prev();
    else if (p.x() > c.x() + 0.65 * c.width())
        next();
    else if (pausedAt < 0)
        pause();
    else
        resume();
}

void StoryViewer::mouseMoveEvent(QMouseEvent *event)
{
    pointer = event->position();
    const bool hand = closeBox().contains(pointer)
        || (!emptyArchive
            && (arrow(-1).contains(pointer) || arrow(1).contains(pointer) || sideCard(-1).contains(pointer)
                || sideCard(1).contains(pointer)));
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Nothing plays there, so no tick paints the close button's highlight.
    if (emptyArchive)
        update();
}

void StoryViewer::wheelEvent(QWheelEvent *event)
{
    if (!viewersOpen)
        return;
    // Each viewer counts for 52 pixels: 20 of them on an 800 pixel card give 1040 - 400 = 640. The
    // floor of zero keeps qBound's limits in order when the list is short.
    const double limit = qMax(0.0, viewers.size() * 52.0 - card().height() / 2);
    viewersScroll = qBound(0.0, viewersScroll - event->angleDelta().y() / 1.5, limit);
    update();
}

void StoryViewer::keyPressEvent(QKeyEvent *event)
{
    if (emptyArchive) {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        if (pausedAt < 0)
            pause();
        else
            resume();
        break;
    case Qt::Key_Escape:
        if (viewersOpen) {
            viewersOpen = false;
            resume();
        } else {
            close();
        }
        break;
    case Qt::Key_Left:
        prev();
        break;
    case Qt::Key_Right:
        next();
        break;
    case Qt::Key_Up:
        switchUser(-1);
        break;
    case Qt::Key_Down:
        switchUser(1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
