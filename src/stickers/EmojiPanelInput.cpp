// The picker's input: presses on tabs, the bar, headers and cells, the
// wheel, hover, and handing over to the pack sheets.

#include "stickers/EmojiPanel.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include "core/Api.h"
#include "core/Store.h"
#include "stickers/PackWindow.h"
#include "text/attach.h"

namespace {

// The same value stands in EmojiPanelPaint.cpp. The two must stay equal, or presses would land
// beside the cells as painted.
constexpr double kTop = 92;

} // namespace

// Tries the regions in a fixed order: outside, tabs, bottom bar, then content. The first that
// holds the point ends the search, so a press on the bar never reaches a cell lying beneath it.
void EmojiPanel::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (!rect().contains(pos.toPoint())) {
        hide();
        return;
    }
    const int tabs = reactionMode ? 1 : 2;
    for (int i = 0; i < tabs; ++i) {
        if (!tabRect(i).contains(pos))
            continue;
        if (reactionMode)
            return;
        tab = i;
        // Both scrolls are zeroed before layoutAll, which then measures the sections of the tab
        // just chosen.
        scroll = 0;
        barScroll = 0;
        search->setPlaceholderText(i == 1 ? QStringLiteral("Поиск стикеров") : QStringLiteral("Поиск"));
        layoutAll();
        update();
        return;
    }
    if (QRectF(8, height() - 46.0, width() - 16.0, 40).contains(pos)) {
        // Tested before the bar items, because a long bar can have item rectangles that run on
        // under the plus button.
        if (!reactionMode && plusRect().contains(pos)) {
            openCatalog();
            return;
        }
        const QList<int> bar = barSections();
        for (int j = 0; j < bar.size(); ++j) {
            if (barItemRect(j).contains(pos)) {
                // The bar skips some sections, so position j has to be mapped through bar to a
                // section index first.
                scrollTo(sections().at(bar.at(j)).y);
                return;
            }
        }
        return;
    }
    // Cells scrolled out of view keep their rectangles; this check stops them from taking presses
    // outside the viewport.
    if (!QRectF(10, kTop, width() - 20.0, viewportHeight()).contains(pos))
        return;
    // Turns content coordinates into widget ones: a section at y 300 with scroll 250 appears at
    // 300 + 92 - 250 = 142.
    const double shift = kTop - scroll;
    // Copies: a press may rebuild the sections.
    const QList<Section> list = sections();
    for (const Section &s : list) {
        const double band = s.y + shift;
        if (!s.title.isEmpty() && s.pack >= 0 && pos.y() >= band && pos.y() < band + 32) {
            const bool onButton = headerButtonRect(s).contains(pos);
            const std::optional<StickerPack> pack = packOf(s.pack);
            // The button adds only an unlocked offer. Elsewhere on the header an expandable pack
            // folds or unfolds, and what remains opens the pack's sheet, including the button of a
            // locked offer.
            if (s.offer && pack && !pack->locked && onButton)
                addPack(s.pack);
            else if (s.expandable && !onButton)
                togglePack(s.pack);
            else
                openPack(s.pack);
            return;
        }
        for (const Cell &cell : s.cells) {
            if (cell.rect.translated(0, shift).contains(pos)) {
                pressCell(s, cell);
                return;
            }
        }
    }
}

void EmojiPanel::pressCell(const Section &section, const Cell &cell)
{
    // The order of the tests matters: a "+N" cell unfolds its pack, and cells on offer or locked
    // lead to the sheet, before anything can be remembered, emitted or sent.
    if (cell.more > 0) {
        togglePack(section.pack);
        return;
    }
    if (section.offer || cell.locked) {
        // The cell's own pack comes first; the section's index serves when the cell has none.
        openPack(cell.pack >= 0 ? cell.pack : section.pack);
        return;
    }
    if (!cell.text.isEmpty()) {
        remember(cell);
        if (reactionMode) {
            // Only a panel that is its own window closes after a pick; an embedded one stays open.
            if (isWindow())
                hide();
            emit reaction(cell.text);
        } else {
            emit emoji(cell.text);
        }
        return;
    }
    if (tab == 0) {
        remember(cell);
        if (reactionMode) {
            if (isWindow())
                hide();
            emit customPicked(cell.id, cell.url);
            // The URL as one token: a ")" inside it cannot end the token early.
            emit reaction(QString::fromStdString(tarv::make_token("e", cell.url.toStdString())));
        } else {
            emit customEmoji(cell.id, cell.url);
        }
        return;
    }
    if (chatId.isEmpty()) {
        hide();
        return;
    }
    // The sticker route takes chats only; a comment thread's key would be
    // refused or, worse, taken for a chat id.
    if (Store::isComments(chatId)) {
        note(QStringLiteral("Стикеры в комментариях недоступны"));
        return;
    }
    // The reply handler is empty, so sent() tells that the request was issued, not that the server
    // accepted it.
    remember(cell);
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/stickers/send"),
        QJsonObject{{QStringLiteral("chatId"), chatId}, {QStringLiteral("stickerId"), cell.id}}, [](const Reply &) {});
    hide();
    emit sent();
}

void EmojiPanel::openCatalog()
{
    if (isWindow())
        hide();
    QWidget *owner = parentWidget() ? parentWidget() : this;
    PackWindow *sheet = PackWindow::showCatalog(owner, tab == 0);
    // Changes made in the sheet reload the picker's packs.
    if (sheet)
        connect(sheet, &PackWindow::changed, this, &EmojiPanel::loadPacks, Qt::UniqueConnection);
}

void EmojiPanel::openPack(int index)
{
    const std::optional<StickerPack> pack = packOf(index);
    if (!pack)
        return;
    if (isWindow())
        hide();
    QWidget *owner = parentWidget() ? parentWidget() : this;
    PackWindow *sheet = PackWindow::showPack(owner, *pack);
    if (sheet)
        connect(sheet, &PackWindow::changed, this, &EmojiPanel::loadPacks, Qt::UniqueConnection);
}

void EmojiPanel::wheelEvent(QWheelEvent *event)
{
    // One notch of a common wheel gives 120: the bar moves 60 pixels, the content 80. Content goes
    // through scrollTo, which also brings the bar along.
    const double dy = event->angleDelta().y();
    if (QRectF(8, height() - 46.0, width() - 16.0, 40).contains(event->position())) {
        const double items = barSections().size();
        barScroll = qBound(0.0, barScroll - dy * 0.5, qMax(0.0, 38 * items - visibleBarWidth()));
        update();
    } else {
        scrollTo(scroll - dy / 1.5);
    }
    event->accept();
}

void EmojiPanel::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void EmojiPanel::leaveEvent(QEvent *)
{
    // This point lies outside the widget, so no cell or button stays highlighted.
    hover = QPointF(-1, -1);
    update();
}
