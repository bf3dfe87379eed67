// Painting of the send options menu, from the rectangles layoutAll placed.
#include "chat/SendMenu.h"

#include "look/Icons.h"
#include "look/Theme.h"
#include "stickers/SendEffects.h"

#include <QPainter>

namespace {

// Works on its own copy, so the theme's colour stays as it is; 60 of 255 is roughly a quarter
// opaque.
QColor alpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

QRectF around(const QPointF &centre, double side)
{
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

} // namespace

void SendMenu::paintEvent(QPaintEvent *)
{
    // Clicks on the toggle or an effect may only ask for a repaint, so the places are worked out
    // here before anything is drawn.
    layoutAll();
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawBackdrop(p, backdrop, rect());

    if (!panelRect.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->panel);
        p.drawRoundedRect(panelRect, 22, 22);
        p.setFont(t->font(12, 400));
        p.setPen(vipNotice.isEmpty() ? t->muted : t->accent);
        p.drawText(QRectF(panelRect.left(), panelRect.top() + 6, panelRect.width(), 18), Qt::AlignCenter,
            vipNotice.isEmpty() ? QStringLiteral("Добавить анимированный эффект") : vipNotice);
        for (const auto &cell : std::as_const(cells)) {
            const QPointF c = cell.first.center();
            // The disc goes down before the glyph so that it lies behind it.
            if (cell.second == selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(alpha(t->accent, 60));
                p.drawEllipse(around(c, 40));
            }
            drawGlyph(p, cell.second, c, 30);
            const sendfx::Effect *effect = sendfx::of(cell.second);
            // The same test by which clickEffect refuses an effect, so the lock marks exactly the
            // cells that answer with the notice.
            if (effect && effect->vip && !vip) {
                const QPointF badge = c + QPointF(11, 11);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x3A, 0x3A, 0x3C));
                p.drawEllipse(around(badge, 16));
                icons::draw(p, around(badge, 10), QStringLiteral("lock"), Qt::white);
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(t->muted, 60));
        p.drawEllipse(around(toggleRect.center(), 32));
        p.save();
        // With the origin at the toggle's centre the arrow turns on the spot; restore then keeps
        // the shift and turn from the bubble and rows.
        p.translate(toggleRect.center());
        if (expanded)
            p.rotate(180);
        icons::draw(p, around(QPointF(0, 0), 20), QStringLiteral("down"), t->text);
        p.restore();
    }

    p.setPen(Qt::NoPen);
    p.setBrush(t->bubbleOut);
    p.drawRoundedRect(bubbleRect, 16, 16);
    // The right inset of 34 is the usual 12 plus the 22 that layoutAll adds for the mark, so
    // choosing an effect leaves the text width unchanged. The clip cuts off text beyond the eight
    // lines the bubble can hold.
    const QRectF inset = bubbleRect.adjusted(12, 9, selected.isEmpty() ? -12 : -34, -9);
    p.save();
    p.setClipRect(inset);
    p.setFont(t->font(15, 400));
    p.setPen(t->bubbleOutText);
    p.drawText(inset, textFlags, text);
    p.restore();
    // The mark covers 8 to 24 px from the right edge, inside the strip the text leaves free.
    if (!selected.isEmpty())
        drawGlyph(p, selected, QPointF(bubbleRect.right() - 16, bubbleRect.bottom() - 14), 16);

    p.setPen(Qt::NoPen);
    p.setBrush(t->accent);
    p.drawEllipse(circleRect);
    // A circle 40 wide gets 9.6 px of padding and an icon of 20.8.
    const double pad = circleRect.width() * 0.24;
    icons::draw(p, circleRect.adjusted(pad, pad, -pad, -pad), QStringLiteral("send"), t->onAccent);

    if (!rowsRect.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->panel);
        p.drawRoundedRect(rowsRect, 14, 14);
        p.setFont(t->font(14, 400));
        for (int i = 0; i < rows.size(); ++i) {
            // These offsets must agree with the row arithmetic in mousePressEvent, or a press
            // would run a neighbouring row's action. The 20 px icon has 14 px above and below it
            // in the 48.
            const double top = rowsRect.top() + 4 + 48 * i;
            icons::draw(p, QRectF(rowsRect.left() + 16, top + 14, 20, 20), rows.at(i).icon, t->text);
            p.setPen(t->text);
            p.drawText(QRectF(rowsRect.left() + 52, top, rowsRect.width() - 60, 48),
                Qt::AlignLeft | Qt::AlignVCenter, rows.at(i).text);
        }
    }
}
