// The message view's paint pass and animation tick: the wallpaper, the rows
// on screen, the jump button with its count, the empty-chat text, the
// reaction bursts on top, and the unread marker's wait, fade and collapse.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "look/Wallpaper.h"
#include "stickers/ReactionEffects.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace {

// How far past its own height a row may draw (shadows, a reaction's pop).
constexpr int kDrawMargin = 48;

} // namespace

void MessageView::paintEvent(QPaintEvent *event)
{
    ++paints;
    QPainter p(viewport());
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const double W = viewport()->width();
    const double H = viewport()->height();
    const Theme *theme = Theme::get();

    // The wallpaper is drawn once per size and look; a paint puts down the
    // part it repaints pixel for pixel, in the screen's format, where the
    // viewport lies on the device's pixel grid (to the nearest pixel: a
    // part's edge between two pixels would blend a row over the last paint).
    const qreal ratio = viewport()->devicePixelRatioF();
    const QString wallFor = QStringLiteral("%1 %2x%3 %4")
                                .arg(wallpaper::renderedKey(theme->wallpaper))
                                .arg(viewport()->width())
                                .arg(viewport()->height())
                                .arg(ratio);
    if (wallFor != wallpaperFor || wallpaperPixmap.isNull()) {
        wallpaperFor = wallFor;
        wallpaperPixmap = wallpaper::rendered(viewport()->size(), ratio, theme->wallpaper);
    }
    const QImage wall = wallpaperPixmap.toImage();
    const QPoint origin = p.deviceTransform().map(QPointF(0, 0)).toPoint();
    for (const QRect &part : event->region()) {
        p.setClipRect(part);
        paint::blit(p, origin, wall);
    }
    p.setClipping(false);

    // Only the rows on screen are visited, from the first one reaching into
    // it, and of those only the ones reaching into the part repainted (with
    // a margin for what a row draws past its edges, such as shadows).
    const QRect exposed = event->rect().adjusted(0, -kDrawMargin, 0, kDrawMargin);
    for (int i = firstEndingBelow(0); i < items.size(); ++i) {
        const Row &entry = items.at(i);
        const double y = rowTop(i);
        if (y > H)
            break;
        if (entry.ghost >= 0)
            continue;
        if (!entry.item) {
            // Scrolling lays out what comes near before it shows; should a
            // row still wait here, it is laid out after this pass.
            if (!nearQueued) {
                nearQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                    nearQueued = false;
                    layoutNear();
                    viewport()->update();
                    },
                    Qt::QueuedConnection);
            }
            continue;
        }
        const Item &row = *entry.item;
        const bool hidden
            = row.message >= 0 && row.message < shown.size() && hiddenIds.contains(shown.at(row.message).id);
        if (!hidden && y <= exposed.bottom() && y + heightOf(entry) >= exposed.top()) {
            ++rowsDrawn;
            drawItem(p, row, y);
        }
        if (row.unread && y + heightOf(entry) > 0 && y < H)
            armUnread();
    }

    // Dust of dissolving rows flies over the rows, in viewport coordinates:
    // scrolling leaves it where it was on screen.
    if (!dusts.isEmpty()) {
        const qint64 t = now();
        for (const Dust &dust : std::as_const(dusts))
            drawDust(p, dust, t);
    }

    drawJumpButton(p);

    // Only a chat known to be empty says so; one whose first page is still
    // on its way shows just the wallpaper.
    if (items.isEmpty() && !greetingShown && Store::get()->messageLists.contains(chatKey)) {
        p.setPen(theme->muted);
        p.setFont(theme->font(14, 400));
        p.drawText(QRectF(0, 0, W, H), Qt::AlignCenter, QStringLiteral("Сообщений пока нет"));
    }
    if (effects)
        effects->draw(p);
}

void MessageView::armUnread()
{
    // Seen at the bottom of the window the user is looking at: it stays a
    // moment, then fades. Seen anywhere else it waits for such a pass.
    if (unreadFadeStart >= 0 || unreadArmed || !atBottom() || !window()->isActiveWindow())
        return;
    unreadArmed = true;
    unreadTimer.start();
}

void MessageView::drawJumpButton(QPainter &p)
{
    if (atBottom()) {
        newBelow = 0;
        return;
    }
    const Theme *theme = Theme::get();
    const QRectF r = jumpButton();
    p.setPen(QPen(theme->border, 1));
    p.setBrush(theme->panelHover);
    p.drawEllipse(r);

    const QPointF c = r.center();
    QPen chevron(theme->secondaryText, 2.2);
    chevron.setCapStyle(Qt::RoundCap);
    chevron.setJoinStyle(Qt::RoundJoin);
    p.setPen(chevron);
    p.setBrush(Qt::NoBrush);
    const QPointF points[] = {c + QPointF(-7, -3), c + QPointF(0, 4), c + QPointF(7, -3)};
    p.drawPolyline(points, 3);

    if (newBelow > 0)
        paint::badge(p, QPointF(r.right() + 4, r.top() + 2), newBelow, theme->accent);
}

double MessageView::markerOpacity() const
{
    if (unreadFadeStart < 0)
        return 1;
    const double o = 1 - double(now() - unreadFadeStart) / kUnreadFadeMs;
    return std::clamp(o, 0.0, 1.0);
}

void MessageView::tickAnimations()
{
    const qint64 t = now();
    for (qsizetype i = dusts.size() - 1; i >= 0; --i) {
        if (t - dusts.at(i).start > kDustMs)
            dusts.removeAt(i);
    }
    const bool gapsDone = !ghosts.isEmpty()
        && std::all_of(ghosts.cbegin(), ghosts.cend(), [t](const Ghost &g) { return t - g.start >= kGapCloseMs; });

    if (unreadFadeStart >= 0 && t - unreadFadeStart > kUnreadGoneMs) {
        if (gapsDone)
            ghosts.clear();
        unreadFirstId.clear();
        unreadFadeStart = -1;
        rebuild(true);
    } else if (gapsDone) {
        ghosts.clear();
        rebuild(true);
    } else {
        // Rows are shrinking or dust is flying: only the shrinking rows are
        // measured again, and a view at the bottom stays there.
        QScrollBar *bar = verticalScrollBar();
        const double d = bar->maximum() - bar->value();
        measureMoving();
        updateRange();
        if (d < 40)
            scrollToBottom();
    }
    if (dusts.isEmpty() && !shrinking())
        animTimer.stop();
    viewport()->update();
}
