/*
 * Paints the recording pill and passes clicks on it to the callback. Its look is worked out afresh
 * at each paint from the locked predicate, the recorder's paused state and the "pull" property.
 * Nothing here asks for a repaint when one of them changes, so whoever changes it has to.
 */
#include "chat/RecLock.h"

#include "look/Icons.h"
#include "look/Theme.h"
#include "media/VoiceRecorder.h"

#include <QMouseEvent>
#include <QPainter>

RecLock::RecLock(QWidget *parent, std::function<bool()> isLocked, std::function<void()> onClick)
    : QWidget(parent)
    , locked(std::move(isLocked))
    , click(std::move(onClick))
{
    setCursor(Qt::PointingHandCursor);
    setProperty("pull", 0.0);
    hide();
}

// A release outside the pill does nothing, so a press can be called off by sliding away.
void RecLock::mouseReleaseEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint()) && click)
        click();
}

void RecLock::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double cx = r.center().x();
    const double cy = r.center().y();
    p.setPen(QPen(t->border, 1));
    p.setBrush(t->panel);
    p.drawRoundedRect(r, r.width() / 2, r.width() / 2);

    // Without a predicate the pill counts as not locked.
    if (!locked || !locked()) {
        icons::draw(p, QRectF(cx - 10, 9, 20, 20), QStringLiteral("lock"), t->muted);
        // The chevron's tip is at b - 2, so it rises from 19 px above the bottom edge at pull 0 to
        // 31 px at pull 1.
        const double b = height() - 17 - 12 * property("pull").toDouble();
        p.setPen(QPen(t->muted, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF chevron[3] = {{cx - 6, b + 4}, {cx, b - 2}, {cx + 6, b + 4}};
        p.drawPolyline(chevron, 3);
        return;
    }
    p.setPen(Qt::NoPen);
    if (VoiceRecorder::get()->paused()) {
        p.setBrush(t->danger);
        p.drawEllipse(QPointF(cx, cy), 6, 6);
    } else {
        p.setBrush(t->muted);
        p.drawRoundedRect(QRectF(cx - 6, cy - 7, 4, 14), 1.5, 1.5);
        p.drawRoundedRect(QRectF(cx + 2, cy - 7, 4, 14), 1.5, 1.5);
    }
}
