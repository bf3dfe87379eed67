// The picker's layout, scrolling, section bar and painting.

#include "stickers/EmojiPanel.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stickers/StickerPaint.h"

namespace {

// The search field ends at 52 + 34 = 86, which leaves 6 pixels above the content.
constexpr double kTop = 92;      // content viewport top
constexpr double kBand = 32;     // section header height
// wheelEvent in EmojiPanelInput.cpp uses the same 38 as a literal to limit the bar's scroll;
// change both together.
constexpr double kBarItem = 38;  // section bar item width

// The emoji's picture fitted into rect, or its glyph in the emoji font when
// the built-in set has none.
void drawEmoji(QPainter &p, const QRectF &rect, const QString &emojiText, const QColor &colour)
{
    const QImage image = emoji::image(emojiText);
    if (!image.isNull()) {
        p.drawImage(rect, image);
        return;
    }
    // The glyph takes 0.8 of the box's height, so a box 28 high gives size 22. The painter is
    // saved and restored so that the caller's font and pen survive.
    QFont f = Theme::get()->font(int(0.8 * rect.height()), 400);
    f.setFamilies({Theme::emojiFamily()});
    p.save();
    p.setFont(f);
    p.setPen(colour);
    p.drawText(rect, Qt::AlignCenter, emojiText);
    p.restore();
}

using stickers::drawFitted;

QColor lighter110(const QColor &c) { return c.lighter(110); }

} // namespace

// ---------------------------------------------------------------- geometry

QRectF EmojiPanel::tabRect(int i) const
{
    // At width 344 each tab is 160 wide, at x 12 and 172. In reaction mode the single tab keeps
    // that width and is centred at x 92.
    const double t = (width() - 24) / 2.0;
    const double x = reactionMode ? (width() - t) / 2 : 12 + i * t;
    return {x, 6, t, 38};
}

// Shared by painting and by presses, so the button reacts exactly where it is drawn. Without a
// label the rectangle is null and contains no point.
QRectF EmojiPanel::headerButtonRect(const Section &section) const
{
    const QString label = headerLabel(section);
    if (label.isEmpty())
        return {};
    // The dots get a fixed width; a text gets 11 pixels of room on each side. The font measured
    // here must be the one paintHeader draws the label with.
    const double w = label == QStringLiteral("⋯")
        ? 30
        : QFontMetricsF(Theme::get()->font(12, 600)).horizontalAdvance(label) + 22;
    // A height of 22 in the 32-pixel band leaves 5 above and 5 below.
    const double top = kTop + section.y - scroll + 5;
    return {width() - 14 - w, top, w, 22};
}

// Here j counts bar items, not sections. With barScroll 20, item 3 starts at 8 + 114 - 20 = 102.
QRectF EmojiPanel::barItemRect(int j) const { return {8 + kBarItem * j - barScroll, height() - 46.0, kBarItem, 40}; }

QRectF EmojiPanel::plusRect() const { return {width() - 46.0, height() - 46.0, 38, 40}; }

// ---------------------------------------------------------------- layout and scrolling

void EmojiPanel::layoutAll()
{
    // Only the current tab's list is laid out, so a change of tab needs a new call before painting
    // or hit tests. The rectangles are in content coordinates, with no scroll applied.
    QList<Section> &list = tab == 0 ? emojiSections : stickerSections;
    const int n = cols();
    // Cells are square and share the width left after 10 pixels of margin on each side: 8 columns
    // at width 360 give 42.5 each.
    const double c = (width() - 20) / double(n);
    double y = 0;
    for (Section &s : list) {
        // Set even for a section without cells, which then shares its top with the next one.
        // currentSection and paintSections rely on tops that never decrease.
        s.y = y;
        if (s.heading) {
            y += 36;
            continue;
        }
        if (s.cells.isEmpty())
            continue;
        if (!s.title.isEmpty())
            y += kBand;
        // Row by row: with 8 columns, cell 10 falls in row 1, column 2.
        for (int i = 0; i < s.cells.size(); ++i)
            s.cells[i].rect = QRectF(10 + (i % n) * c, y + (i / n) * c, c, c);
        // A partly filled last row counts in full: 20 cells in 8 columns make 3 rows. The division
        // must be in doubles, or ceil would have nothing left to round up.
        y += std::ceil(s.cells.size() / double(n)) * c + 4;
    }
    contentHeight = y;
    // The content may have become shorter than the old scroll allows. The inner qMax keeps the
    // upper bound from going negative when everything fits.
    scroll = qBound(0.0, scroll, qMax(0.0, contentHeight - viewportHeight()));
}

void EmojiPanel::scrollTo(double y)
{
    // Any target is accepted and clamped, so callers can pass a section's top or a wheel step
    // unchecked. The scroll must be set before followBar, which derives the current section from
    // it.
    scroll = qBound(0.0, y, qMax(0.0, contentHeight - viewportHeight()));
    followBar();
    update();
}

// Finds the last section with cells, or heading, whose top has reached the viewport's top. With
// tops 0, 131 and 300, a scroll of 140 gives section 1. The result is 0 when nothing qualifies,
// even for an empty list, so it isn't proof that a section exists.
int EmojiPanel::currentSection() const
{
    const QList<Section> &list = sections();
    int current = 0;
    for (int i = 0; i < list.size(); ++i) {
        const Section &s = list.at(i);
        // The extra pixel absorbs rounding after a jump to a section's top. Stopping here is right
        // only because the tops ascend.
        if (s.y > scroll + 1)
            break;
        if (!s.cells.isEmpty() || s.heading)
            current = i;
    }
    return current;
}

// Returns indexes into sections(), not sections. During a search the list is empty, which clears
// the bar; each section it does return has at least one cell, and paintBar depends on that.
QList<int> EmojiPanel::barSections() const
{
    QList<int> out;
    if (!query.isEmpty())
        return out;
    const QList<Section> &list = sections();
    for (int i = 0; i < list.size(); ++i) {
        if (!list.at(i).cells.isEmpty() && !list.at(i).offer && !list.at(i).heading)
            out.append(i);
    }
    return out;
}

void EmojiPanel::followBar()
{
    const QList<int> bar = barSections();
    const int current = currentSection();
    // The current section may be a heading or an offer, which the bar leaves out, so the nearest
    // bar item before it is taken: with bar items 0, 1, 4 and current section 3, k is 1.
    int k = 0;
    for (int j = 0; j < bar.size(); ++j) {
        if (bar.at(j) <= current)
            k = j;
    }
    const double x = kBarItem * k;
    const double v = visibleBarWidth();
    // Moves the bar only as far as needed to show the whole item. For k 7 in a room of 200, the
    // item ends at 304, so the bar scrolls to 104.
    if (x < barScroll)
        barScroll = x;
    else if (x + kBarItem > barScroll + v)
        barScroll = x + kBarItem - v;
    // Also returns the bar to 0 when it has become empty or fits its room.
    barScroll = qBound(0.0, barScroll, qMax(0.0, kBarItem * bar.size() - v));
}

void EmojiPanel::resizeEvent(QResizeEvent *)
{
    search->setGeometry(12, 52, width() - 24, 34);
    // Cell sizes follow the width, so the old rectangles are useless after a resize.
    layoutAll();
}

// ---------------------------------------------------------------- painting

void EmojiPanel::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    const double W = width();
    const double H = height();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    QPen edge(t->border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setPen(edge);
    p.setBrush(t->panel);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 14, 14);

    // Tabs.
    const QFont tabFont = t->font(14, 600);
    p.setFont(tabFont);
    const int tabs = reactionMode ? 1 : 2;
    for (int i = 0; i < tabs; ++i) {
        const QRectF r = tabRect(i);
        const QString label = i == 0 ? (reactionMode ? QStringLiteral("Отклик") : QStringLiteral("Эмодзи"))
                                     : QStringLiteral("Стикеры");
        const bool active = i == tab;
        p.setPen(active ? t->accent : (r.contains(hover) ? t->text : t->secondaryText));
        p.drawText(r, Qt::AlignCenter, label);
        if (active) {
            const double w = QFontMetricsF(tabFont).horizontalAdvance(label) + 16;
            p.setPen(Qt::NoPen);
            p.setBrush(t->accent);
            p.drawRoundedRect(QRectF(r.center().x() - w / 2, r.bottom() - 3, w, 3), 1.5, 1.5);
        }
    }
    p.setPen(QPen(t->border, 1));
    p.drawLine(QPointF(0.5, 44.5), QPointF(W - 0.5, 44.5));

    // Content.
    p.save();
    // Rows cut by the viewport's edge would otherwise paint over the search field or the bar.
    p.setClipRect(QRectF(0, kTop, W, viewportHeight()));
    paintSections(p);
    p.restore();

    // Empty text.
    const QList<Section> &list = sections();
    // In a search, no sections means no match, unless the sticker packs are still on their way.
    // Without a search, the sticker tab counts as empty when it has no section, or a single one
    // without cells.
    QString empty;
    if (!query.isEmpty() && list.isEmpty())
        empty = tab == 1 && !packsLoaded ? QStringLiteral("Загружаем…") : QStringLiteral("Ничего не нашлось");
    else if (query.isEmpty() && tab == 1 && list.size() <= 1 && (list.isEmpty() || list.first().cells.isEmpty()))
        empty = packsLoaded ? QStringLiteral("Наборов пока нет.\nНажмите «+» внизу — каталог наборов.")
                            : QStringLiteral("Загружаем…");
    if (!empty.isEmpty()) {
        p.setFont(t->font(14, 400));
        p.setPen(t->muted);
        p.drawText(QRectF(10, kTop, W - 20, viewportHeight()), Qt::AlignCenter | Qt::TextWordWrap, empty);
    }

    // Scroll thumb.
    const double v = viewportHeight();
    if (contentHeight > v) {
        // The thumb's share of the track is the visible share of the content, but at least 28
        // pixels. For a viewport of 300 and content of 1200 it is 75 high, and scroll 450 puts it
        // at 92 + 0.5 * 225 = 204.5. The test above keeps both divisors positive.
        const double th = qMax(v * v / contentHeight, 28.0);
        const double top = kTop + scroll / (contentHeight - v) * (v - th);
        p.setPen(Qt::NoPen);
        QColor thumb = t->muted;
        // Scales the theme colour's own alpha instead of replacing it, so a colour already
        // translucent gets fainter still.
        thumb.setAlphaF(thumb.alphaF() * 0.5);
        p.setBrush(thumb);
        p.drawRoundedRect(QRectF(W - 6, top, 3, th), 1.5, 1.5);
    }

    p.setPen(QPen(t->border, 1));
    p.drawLine(QPointF(0.5, H - 49.5), QPointF(W - 0.5, H - 49.5));
    paintBar(p);

    if (!toast.isEmpty()) {
        // Painted last so that it covers the cells; its bottom, at H - 64, stays clear of the
        // bar's line.
        const QRectF r(20, H - 100, W - 40, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 200));
        p.drawRoundedRect(r, 12, 12);
        const QFont font = t->font(13, 400);
        p.setFont(font);
        p.setPen(Qt::white);
        // The service's error text may be long or carry direction marks: one
        // isolated line within the plate.
        p.drawText(r, Qt::AlignCenter,
            QFontMetricsF(font).elidedText(emoji::isolated(toast), Qt::ElideRight, r.width() - 24));
    }
}

void EmojiPanel::paintSections(QPainter &p)
{
    const Theme *t = Theme::get();
    const double v = viewportHeight();
    const double shift = kTop - scroll;
    // Without this, a cell half hidden at the viewport's edge would light up while the mouse is
    // over the part that can't be seen.
    const bool hoverInside = hover.y() >= kTop && hover.y() < kTop + v;
    const int n = cols();
    const QList<Section> &list = sections();
    for (int si = 0; si < list.size(); ++si) {
        const Section &s = list.at(si);
        const double top = s.y + shift;
        if (top >= kTop + v)
            break; // this and every later section lie below the viewport
        // A section has no stored height: it ends where the next begins, and the last one ends
        // with the content.
        const double bottom = si + 1 < list.size() ? list.at(si + 1).y + shift : contentHeight + shift;
        if (bottom <= kTop)
            continue;
        // A section without cells takes no height in layoutAll, so its title would overlap the
        // next section. Headings have a height of their own and are the exception.
        if (!s.title.isEmpty() && (s.heading || !s.cells.isEmpty()))
            paintHeader(p, s, top);
        if (s.cells.isEmpty())
            continue;
        // Only the rows that meet the viewport.
        const double c = s.cells.first().rect.height();
        if (c <= 0)
            break; // a picker narrower than its margins has no room for cells
        const double firstTop = s.cells.first().rect.top() + shift;
        // Rows are computed, not searched. With cells of 40, a first row at -8 and a viewport of
        // 300, rows 2 to 10 are painted, since (92 + 8) / 40 = 2.5 and (392 + 8) / 40 = 10. The
        // qMax covers a section that starts inside the viewport.
        const int rowFrom = qMax(0, int(std::floor((kTop - firstTop) / c)));
        const int rowTo = int(std::floor((kTop + v - firstTop) / c));
        const int from = rowFrom * n;
        // The last row may be partly filled, so the end is cut to the number of cells.
        const int to = qMin(int(s.cells.size()), (rowTo + 1) * n);
        const double inset = tab == 0 ? 5 : 6;
        for (int i = from; i < to; ++i) {
            const Cell &cell = s.cells.at(i);
            const QRectF r = cell.rect.translated(0, shift);
            if (hoverInside && r.contains(hover)) {
                p.setPen(Qt::NoPen);
                p.setBrush(t->hover);
                p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
            }
            if (cell.more > 0) {
                p.setFont(t->font(tab == 0 ? 12 : 15, 600));
                p.setPen(t->muted);
                p.drawText(r, Qt::AlignCenter, QStringLiteral("+%1").arg(cell.more));
            } else if (!cell.text.isEmpty()) {
                drawEmoji(p, r.adjusted(inset, inset, -inset, -inset), cell.text, t->text);
            } else {
                // The frame is requested for the inset size at which it is painted, not for the
                // whole cell.
                const QImage frame = Images::get()->frame(
                    cell.url, Images::pixels(p, r.adjusted(inset, inset, -inset, -inset).size()));
                if (frame.isNull())
                    continue;
                // Set only after the null check, so the continue above can't leave the painter
                // translucent for later cells.
                p.setOpacity(cell.locked ? 0.4 : 1.0);
                drawFitted(p, r.adjusted(inset, inset, -inset, -inset), frame);
                p.setOpacity(1.0);
            }
        }
    }
}

void EmojiPanel::paintHeader(QPainter &p, const Section &s, double top)
{
    const Theme *t = Theme::get();
    const double W = width();
    const QRectF button = headerButtonRect(s);
    const QString label = headerLabel(s);
    // The title starts at x 16, so with a button it ends 8 pixels before it, and without one 10
    // pixels before the panel's edge.
    double w = s.pack < 0 ? W - 26 : (button.isNull() ? W - 26 : button.x() - 24);
    // Room for the chevron, whose centre stands 10 pixels after the text and which reaches 4
    // further.
    if (s.expandable)
        w -= 18;
    const QFont font = s.heading ? t->font(14, 600) : t->font(13, 600);
    p.setFont(font);
    p.setPen(s.heading ? t->secondaryText : t->muted);
    const QFontMetricsF fm(font);
    const QString elided = fm.elidedText(emoji::isolated(s.title), Qt::ElideRight, qMax(0.0, w));
    p.drawText(QRectF(16, top, qMax(0.0, w), kBand), Qt::AlignLeft | Qt::AlignVCenter, elided);

    if (s.expandable) {
        const std::optional<StickerPack> pack = packOf(s.pack);
        const bool open = pack && openPacks.contains(pack->id);
        // With y growing downwards, a positive d puts the middle point lowest, so a closed pack's
        // chevron points down; the negative d of an open one turns it up.
        const double d = open ? -2.5 : 2.5;
        const QPointF c(16 + fm.horizontalAdvance(elided) + 10, top + 16);
        QPen pen(t->muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF pts[3] = {c + QPointF(-4, -d), c + QPointF(0, d), c + QPointF(4, -d)};
        p.drawPolyline(pts, 3);
    }

    if (label.isEmpty())
        return;
    const bool hovered = button.contains(hover);
    // The label's text also selects the button's look, so these literals must match what
    // headerLabel returns: dots, a filled button for adding, an outlined one for the rest.
    if (label == QStringLiteral("⋯")) {
        if (hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->hover);
            p.drawRoundedRect(button, 8, 8);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(t->muted);
        for (const double dx : {-6.0, 0.0, 6.0})
            p.drawEllipse(button.center() + QPointF(dx, 0), 1.8, 1.8);
        return;
    }
    const double radius = button.height() / 2;
    p.setFont(t->font(12, 600));
    if (label == QStringLiteral("Добавить")) {
        p.setPen(Qt::NoPen);
        p.setBrush(hovered ? lighter110(t->accent) : t->accent);
        p.drawRoundedRect(button, radius, radius);
        p.setPen(t->onAccent);
    } else {
        p.setPen(QPen(t->accent, 1));
        p.setBrush(hovered ? QBrush(t->hover) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.setPen(t->accent);
    }
    p.drawText(button, Qt::AlignCenter, label);
}

void EmojiPanel::paintBar(QPainter &p)
{
    const Theme *t = Theme::get();
    const double W = width();
    const double H = height();
    if (!reactionMode) {
        const QRectF plate(W - 43, H - 42, 32, 32);
        if (plusRect().contains(hover)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->hover);
            p.drawRoundedRect(plate, 9, 9);
        }
        icons::draw(p, QRectF(plate.topLeft() + QPointF(6, 6), QSizeF(20, 20)), QStringLiteral("plus"), t->muted);
    }
    // The plus button is already painted by now, so it stays visible during a search, when there
    // are no bar items.
    const QList<int> bar = barSections();
    if (bar.isEmpty())
        return;
    const int current = currentSection();
    const QList<Section> &list = sections();
    p.save();
    // Keeps scrolled items from painting over the plus button.
    p.setClipRect(QRectF(8, H - 46, visibleBarWidth(), 40));
    for (int j = 0; j < bar.size(); ++j) {
        const QRectF item = barItemRect(j);
        if (item.right() < 8 || item.left() > W - 8)
            continue;
        const Section &s = list.at(bar.at(j));
        const QRectF plate = item.adjusted(3, 4, -3, -4);
        // When the current section is a heading or an offer, no item is marked, although followBar
        // still keeps the item before it in view.
        const bool isCurrent = bar.at(j) == current;
        if (isCurrent || item.contains(hover)) {
            p.setPen(Qt::NoPen);
            p.setBrush(isCurrent ? t->selection : t->hover);
            p.drawRoundedRect(plate, 9, 9);
        }
        const QRectF iconRect(plate.center() - QPointF(11, 11), QSizeF(22, 22));
        if (s.recent) {
            icons::draw(p, iconRect, QStringLiteral("clock"), isCurrent ? t->accent : t->muted);
        } else if (s.pack < 0) {
            p.setOpacity(isCurrent ? 1.0 : 0.55);
            drawEmoji(p, iconRect, s.icon, t->text);
            p.setOpacity(1.0);
        } else {
            // The first cell's picture stands in for a missing icon; barSections lets no empty
            // section through, so first() has something to return.
            const QString url = s.iconUrl.isEmpty() ? s.cells.first().url : s.iconUrl;
            const QImage image = Images::get()->image(url);
            if (image.isNull())
                continue;
            p.setOpacity(s.cells.first().locked ? 0.5 : 1.0);
            drawFitted(p, QRectF(plate.center() - QPointF(12, 12), QSizeF(24, 24)), image);
            p.setOpacity(1.0);
        }
    }
    // A strip longer than its room fades out at each edge it goes on past:
    // the icon cut there reads as "more this way", not as a clipped layout.
    const double room = visibleBarWidth();
    const double length = kBarItem * double(bar.size());
    if (length > room) {
        constexpr double kFade = 28;
        QColor clear = t->panel;
        clear.setAlpha(0);
        // The first argument is the opaque end and the second the clear one. The right edge passes
        // them in descending order, which is why the rectangle starts at the smaller.
        const auto fade = [&](double from, double to) {
            QLinearGradient g(from, 0, to, 0);
            g.setColorAt(0, t->panel);
            g.setColorAt(1, clear);
            p.fillRect(QRectF(std::min(from, to), H - 46, kFade, 40), g);
        };
        // Half a pixel of tolerance: with 12 items in a room of 300, the strip is 456 long and the
        // right fade goes once barScroll passes 155.5.
        if (barScroll > 0.5)
            fade(8, 8 + kFade);
        if (barScroll < length - room - 0.5)
            fade(8 + room, 8 + room - kFade);
    }
    p.restore();
}
