// What the pointer does on the shared-media list: hover, tab switches, the
// next page, opening an entry and its context menu.
#include "manage/MediaList.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include "attach/ImageViewer.h"
#include "attach/VideoViewer.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "look/WebLink.h"
#include "media/Files.h"
#include "media/Player.h"

// Keeps m_hover and m_hoverTab in step with the pointer and repaints only what changed: the entry
// left, the entry entered, or the tab strip. Both moves and leaving the widget come through here.
void MediaList::hoverTo(const QPointF &point)
{
    mouse = point;
    const int entry = itemAt(point);
    if (entry != m_hover) {
        // The remembered index may date from an earlier list, so it is checked against the current
        // size before its rectangle is read.
        if (m_hover >= 0 && m_hover < items.size())
            update(items.at(m_hover).rect.toAlignedRect());
        if (entry >= 0)
            update(items.at(entry).rect.toAlignedRect());
        m_hover = entry;
    }
    const int strip = tabAt(point);
    if (strip != m_hoverTab) {
        update(0, 0, width(), 40);
        m_hoverTab = strip;
    }
    // The whole 40-pixel strip counts as clickable for the cursor, gaps between tabs included,
    // even where tabAt finds no tab.
    const bool hot = entry >= 0 || (point.y() >= 0 && point.y() < 40) || moreRect.contains(point);
    const Qt::CursorShape shape = hot ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
}

void MediaList::mouseMoveEvent(QMouseEvent *event) { hoverTo(event->position()); }

// A point left of and above the widget fails the strip test, so leaving goes through the same
// clean-up as a move.
void MediaList::leaveEvent(QEvent *) { hoverTo(QPointF(-1, -1)); }

void MediaList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    for (int i = 0; i < kTabs; ++i) {
        if (!tabRect(i).contains(point))
            continue;
        // Pressing the tab already shown must not reload its list.
        if (i == tab)
            return;
        tab = i;
        m_hoverTab = -1;
        load(false);
        emit tabChanged(i);
        return;
    }
    // The rectangle counts only while hasMore is set. load(true) asks for the next page,
    // load(false) above serves a tab switch.
    if (hasMore && moreRect.contains(point)) {
        load(true);
        return;
    }
    const int index = itemAt(point);
    if (index >= 0)
        open(index);
}

void MediaList::open(int index)
{
    if (index < 0 || index >= items.size())
        return;
    const Item item = items.at(index); // the viewers may run event loops
    switch (tab) {
    case 0: {
        if (item.attachment.kind == QLatin1String("file")) {
            VideoViewer::show(this, item.attachment);
            return;
        }
        QStringList urls;
        // Position of the pressed entry among the images alone. With image, file, image and index
        // 2, the file is skipped, so urls has two members and at is 1.
        int at = 0;
        for (int i = 0; i < items.size(); ++i) {
            const Attachment &a = items.at(i).attachment;
            if (a.kind != QLatin1String("image"))
                continue;
            if (i == index)
                at = int(urls.size());
            urls.append(a.url);
        }
        ImageViewer::show(this, urls, at);
        return;
    }
    case 1:
        files::save(item.attachment);
        return;
    case 2:
        Player::get()->toggle(item.attachment.url);
        return;
    default:
        // Strict parsing leaves a malformed link as an invalid QUrl instead of a silently
        // corrected one.
        weblink::open(QUrl(item.link, QUrl::StrictMode));
        return;
    }
}

void MediaList::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = itemAt(event->pos());
    if (index < 0)
        return;
    // Copies: the menu's loop may outlive this list (a rebuilt page).
    const Item item = items.at(index);
    const QString chat = chatId;
    const QColor colour = Theme::get()->secondaryText;
    // exec() runs a nested event loop in which the list, and with it its child menu, can be
    // destroyed. Both pointers then read null, and nothing of this object may be touched.
    QPointer<MediaList> self(this);
    QPointer<QMenu> menu = new QMenu(this);
    QAction *go = menu->addAction(icons::icon(QStringLiteral("forward"), colour), QStringLiteral("Перейти к сообщению"));
    QAction *save = item.attachment.url.isEmpty()
        ? nullptr
        : menu->addAction(icons::icon(QStringLiteral("download"), colour), QStringLiteral("Сохранить"));
    QAction *copy = item.link.isEmpty()
        ? nullptr
        : menu->addAction(icons::icon(QStringLiteral("copy"), colour), QStringLiteral("Скопировать ссылку"));
    QAction *chosen = menu->exec(event->globalPos());
    if (!self || !menu)
        return;
    // The null test must come first: save and copy are null when their entry was not offered, so a
    // dismissed menu would otherwise match one of them. The choice becomes a number before the
    // menu, which owns the actions, is deleted.
    const int pick = !chosen ? 0 : chosen == go ? 1 : chosen == save ? 2 : chosen == copy ? 3 : 0;
    delete menu.data();
    if (pick == 1)
        emit goToMessage(chat, item.message.id);
    else if (pick == 2)
        files::save(item.attachment);
    else if (pick == 3)
        QGuiApplication::clipboard()->setText(item.link);
}
