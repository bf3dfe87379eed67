// The sheet's geometry, painting, pointer and wheel.

#include "stickers/PackWindow.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stickers/StickerPaint.h"

namespace {

constexpr double kGridTop = 84;  // the pack page's first grid row, before scrolling
constexpr double kPad = 8;       // room below the last row or cell

} // namespace

// ---------------------------------------------------------------- geometry

QRectF PackWindow::Body::listArea() const
{
    // The pack page gives up its bottom 76 px to the action bar, while the catalogue runs down to
    // the edge.
    return {0, double(kHeader), double(width()), double(height() - kHeader - (packPage ? kBottom : 0))};
}

// Follows the pack being shown, not the sheet's emojiMode.
int PackWindow::Body::columns() const { return pack.isEmoji ? 8 : 5; }

// Integer division: at width 420 with 5 columns, 396 / 5 gives 79, and the spare pixel stays at
// the right. The 24 is the 12 px margin of itemRect on both sides.
int PackWindow::Body::cell() const { return (width() - 24) / columns(); }

// Must agree with rowRect and itemRect, since the scroll limit comes from it.
double PackWindow::Body::contentHeight() const
{
    if (!packPage)
        return double(packs.size()) * kRow + kPad;
    // Rounds up, so a part-filled last row counts: 11 items in 5 columns give (11 + 4) / 5 = 3
    // rows.
    const int rows = int((pack.stickers.size() + columns() - 1) / columns());
    // The 30 is the stretch from the header's bottom (54) to kGridTop (84), where the count line
    // sits.
    return double(rows) * cell() + 30 + kPad;
}

// Never negative: short content gives 0, and std::clamp in wheelEvent needs an upper bound not
// below its lower one.
double PackWindow::Body::maxScroll() const { return std::max(0.0, contentHeight() - listArea().height()); }

// Painting and hit testing both take rows from here, so they cannot drift apart. With scroll 100,
// row 2 starts at 58 + 128 - 100 = 86.
QRectF PackWindow::Body::rowRect(int i) const { return {0, 58.0 + kRow * i - scroll, double(width()), double(kRow)}; }

QRectF PackWindow::Body::rowButton(int i) const
{
    const QRectF row = rowRect(i);
    return {width() - 112.0, row.top() + 16, 100, 32};
}

QRectF PackWindow::Body::bottomButton() const { return {16, height() - 62.0, width() - 32.0, 46}; }

// The click target is larger than the 20 px icon painted in it; both are centred at (width - 27,
// 27), so move them together.
QRectF PackWindow::Body::closeRect() const { return {width() - 42.0, 12, 30, 30}; }

QRectF PackWindow::Body::backRect() const { return {10, 12, 30, 30}; }

QRectF PackWindow::Body::itemRect(int i) const
{
    const int c = cell();
    // The integer division i / columns() has to come before the multiplication. With 5 columns of
    // 79 px, item 7 is in column 2 of row 1, at x = 170 and y = 163 before scrolling.
    return {12.0 + (i % columns()) * c, kGridTop + (i / columns()) * c - scroll, double(c), double(c)};
}

// ---------------------------------------------------------------- painting

void PackWindow::Body::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintHeader(p);
    if (packPage)
        paintPackPage(p);
    else
        paintCatalog(p);
    // Painted last, so the note lies over whichever page is shown.
    paintNote(p);
}

void PackWindow::Body::paintHeader(QPainter &p)
{
    const Theme *t = Theme::get();
    const double W = width();
    // The same condition guards the click in mousePressEvent, so the arrow shows exactly when it
    // works.
    const bool back = packPage && fromCatalog;
    if (back) {
        const bool hot = backRect().contains(pointerPos);
        icons::draw(p, QRectF(14, 16, 22, 22), QStringLiteral("back"), hot ? t->text : t->secondaryText);
    }
    const double x = back ? 50 : 20;
    QString title;
    if (packPage)
        title = pack.name;
    else
        title = emojiMode ? QStringLiteral("Наборы смайликов") : QStringLiteral("Наборы стикеров");
    p.setFont(t->font(16, 600));
    p.setPen(t->text);
    emoji::drawOutsideLine(p, QRectF(x, 0, W - 50 - x, kHeader), title, Qt::AlignLeft | Qt::AlignVCenter);
    const bool closeHot = closeRect().contains(pointerPos);
    icons::draw(p, QRectF(W - 37, 17, 20, 20), QStringLiteral("close"), closeHot ? t->text : t->muted);
    p.setPen(QPen(t->border, 1));
    // With antialiasing on, a 1 px line centred on a half pixel fills one pixel row, here the
    // header's last; at a whole coordinate it would blur over two.
    p.drawLine(QPointF(0, 53.5), QPointF(W, 53.5));
}

void PackWindow::Body::paintCatalog(QPainter &p)
{
    const Theme *t = Theme::get();
    const QRectF area = listArea();
    if (packs.isEmpty()) {
        p.setFont(t->font(14, 400));
        p.setPen(t->muted);
        p.drawText(area, Qt::AlignCenter, loaded ? QStringLiteral("Наборов пока нет") : QStringLiteral("Загружаем…"));
        return;
    }
    p.save();
    // Keeps a partly scrolled row from painting over the header.
    p.setClipRect(area);
    const double W = width();
    // A row scrolled under the header still has a rectangle there; without this check, pointing at
    // the header would highlight it.
    const bool pointerIn = area.contains(pointerPos);
    for (int i = 0; i < packs.size(); ++i) {
        const QRectF row = rowRect(i);
        if (!row.intersects(area))
            continue;
        const StickerPack &pk = packs.at(i);
        if (pointerIn && row.contains(pointerPos))
            p.fillRect(row, t->hover);
        // first() needs a non-empty list, which holds because packs leaves out packs without
        // items.
        const QString cover = !pk.coverUrl.isEmpty() ? pk.coverUrl : pk.stickers.first().imageUrl;
        stickers::drawFitted(p, QRectF(18, row.top() + 10, 44, 44), Images::get()->image(cover));
        p.setFont(t->font(15, 600));
        p.setPen(t->text);
        // The text ends at W - 120, 8 px short of the row's button.
        emoji::drawOutsideLine(p, QRectF(76, row.top() + 12, W - 196, 22), pk.name, Qt::AlignLeft | Qt::AlignVCenter);
        p.setFont(t->font(13, 400));
        p.setPen(t->muted);
        emoji::drawOutsideLine(
            p, QRectF(76, row.top() + 34, W - 196, 18), PackWindow::countLine(pk), Qt::AlignLeft | Qt::AlignVCenter);

        const QRectF button = rowButton(i);
        const Label l = label(pk, false);
        if (l.primary) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->accent);
        } else {
            p.setPen(QPen(t->border, 1));
            p.setBrush(button.contains(pointerPos) ? QBrush(t->hover) : QBrush(Qt::transparent));
        }
        p.drawRoundedRect(button, 16, 16);
        p.setFont(t->font(13, 600));
        p.setPen(l.primary ? t->onAccent : pk.locked ? t->accent : t->secondaryText);
        emoji::drawLine(p, button, l.text, Qt::AlignCenter);
    }
    p.restore();
}

void PackWindow::Body::paintPackPage(QPainter &p)
{
    const Theme *t = Theme::get();
    const QRectF area = listArea();
    const double W = width();
    const double H = height();
    p.save();
    p.setClipRect(area);
    p.setFont(t->font(13, 400));
    p.setPen(t->muted);
    emoji::drawOutsideLine(
        p, QRectF(20, 58 - scroll, W - 40, 24), PackWindow::countLine(pack), Qt::AlignLeft | Qt::AlignVCenter);
    // Set after the count line, so only the items of a locked pack are dimmed; the restore below
    // ends it before the bar is painted.
    if (pack.locked)
        p.setOpacity(0.55);
    const int side = cell();
    for (int i = 0; i < pack.stickers.size(); ++i) {
        const QRectF r = itemRect(i);
        if (!r.intersects(area))
            continue;
        const QString &url = pack.stickers.at(i).imageUrl;
        // The 6 px inset on each side leaves nothing to draw in a cell of 12 px or less.
        if (side > 12 && !url.isEmpty())
            stickers::drawFitted(p, r.adjusted(6, 6, -6, -6),
                Images::get()->frame(url, Images::pixels(p, r.adjusted(6, 6, -6, -6).size())));
    }
    // The bar lies outside listArea, so the clip has to go before it is painted.
    p.restore();

    p.setPen(QPen(t->border, 1));
    p.drawLine(QPointF(0, H - 75.5), QPointF(W, H - 75.5));
    const QRectF button = bottomButton();
    const Label l = label(pack, true);
    const bool hot = button.contains(pointerPos);
    p.setPen(Qt::NoPen);
    if (l.primary)
        p.setBrush(hot ? t->accent.lighter(108) : t->accent);
    else
        p.setBrush(hot ? t->hover : t->panelHover);
    p.drawRoundedRect(button, 12, 12);
    p.setFont(t->font(15, 600));
    if (l.primary)
        p.setPen(t->onAccent);
    else if (pack.inPanel && !pack.locked)
        p.setPen(t->danger);
    else
        p.setPen(t->accent);
    emoji::drawLine(p, button, l.text, Qt::AlignCenter);
}

void PackWindow::Body::paintNote(QPainter &p)
{
    if (noteText.isEmpty())
        return;
    const QFont font = Theme::get()->font(13, 400);
    const double w = emoji::outsideLineWidth(font, noteText) + 32;
    // The 36 px pill ends 16 px above the window's bottom edge, or above the action bar on the
    // pack page.
    const double top = height() - 52.0 - (packPage ? kBottom : 0);
    const QRectF pill((width() - w) / 2, top, w, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 200));
    p.drawRoundedRect(pill, 12, 12);
    p.setFont(font);
    p.setPen(Qt::white);
    emoji::drawOutsideLine(p, pill, noteText, Qt::AlignCenter);
}

// ---------------------------------------------------------------- pointer

void PackWindow::Body::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    event->accept();
    if (closeRect().contains(at)) {
        owner->close();
        return;
    }
    if (packPage) {
        if (fromCatalog && backRect().contains(at)) {
            packPage = false;
            // Both pages share one scroll offset, and one that suits the grid may lie beyond the
            // catalogue's end.
            scroll = 0;
            update();
            return;
        }
        if (bottomButton().contains(at))
            act(pack);
        return;
    }
    // Rows keep their rectangles when scrolled out of view, so a press on the header could
    // otherwise reach a hidden row.
    if (!listArea().contains(at))
        return;
    for (int i = 0; i < packs.size(); ++i) {
        if (!rowRect(i).contains(at))
            continue;
        // The button lies inside its row, so it is tested first; the return below then leaves the
        // loop without reading packs again after the action.
        if (rowButton(i).contains(at))
            act(packs.at(i));
        else
            showPage(packs.at(i));
        return;
    }
}

void PackWindow::Body::mouseMoveEvent(QMouseEvent *event)
{
    pointerPos = event->position();
    // Hover is not stored: each paint works it out from pointerPos, so every move needs a repaint.
    update();
}

void PackWindow::Body::leaveEvent(QEvent *)
{
    // x = -1 is left of every row and button at any scroll offset, so nothing stays highlighted.
    pointerPos = QPointF(-1, -1);
    update();
}

void PackWindow::Body::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch of 120 moves the content 80 px. Turning up from scroll 50 gives -30,
    // which is clamped to 0.
    scroll = std::clamp(scroll - event->angleDelta().y() / 1.5, 0.0, maxScroll());
    update();
    event->accept();
}
