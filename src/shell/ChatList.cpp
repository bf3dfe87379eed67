// The chat list: construction, the row model and its rebuild from the store,
// row geometry, pointer and keyboard navigation. The global search is in
// ChatListSearch.cpp, the context menu in ChatListMenu.cpp.

#include "shell/ChatList.h"
#include "shell/Startup.h"

#include "core/Store.h"
#include "look/Paint.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Pixels of drawn text lines kept: the rows of a few screens at twice the
// density (about 16 MB).
constexpr qsizetype kTextCachePixels = 4'000'000;

} // namespace

ChatList::ChatList(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_texts(kTextCachePixels)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // The rows paint every pixel themselves.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(Theme::get()->rowHeight / 2);
    m_thumb = ScrollThumb::attach(this);
    searchTimer.setSingleShot(true);
    searchTimer.setInterval(kSearchDelayMs);
    // A coarse timer may fire up to 5 % early; the pause is meant as stated.
    searchTimer.setTimerType(Qt::PreciseTimer);
    connect(&searchTimer, &QTimer::timeout, this, &ChatList::search);
    m_searchGeneration = Store::get()->generation();

    Store *store = Store::get();
    // The change of one chat is named first, then the list reported changed.
    // A change of a draft alone neither moves the row nor shows anywhere
    // but in its second line.
    connect(store, &Store::chatChanged, this,
        [this](const QString &chatId) { (Store::get()->onlyDraftChanged() ? m_drafted : m_pending).insert(chatId); });
    connect(store, &Store::chatsChanged, this, &ChatList::storeChanged);
    connect(store, &Store::foldersChanged, this, &ChatList::rebuild);
    connect(store, &Store::chatsStateChanged, viewport(), qOverload<>(&QWidget::update));
    // A typing line lives only in the painted row: repaint that row when it
    // starts or stops, so that it never lingers after the typing ended.
    connect(store, &Store::typingChanged, this, [this](const QString &chatId) {
        // Only rows on screen matter, and there are few of them.
        const int first = std::max(0, rowAt(0));
        const int last = rowAt(viewport()->height() - 1);
        for (int row = first; row <= (last < 0 ? rowCount() - 1 : last); ++row) {
            int place = -1;
            if (kindAt(row, &place) == Kind::Chat && rows.at(place).id == chatId)
                updateRow(row);
        }
    });
    paint::repaintOnOwnPictures(viewport());
    connect(Theme::get(), &Theme::changed, this, [this] {
        m_texts.clear();
        rebuild();
        viewport()->update();
    });
    // Only the rings turn: a tick repaints their boxes, not the rows.
    paint::repaintRingBoxesOnTicks(viewport());
    rebuild();
}

ChatList::~ChatList() = default;

void ChatList::setFolder(const QString &id)
{
    folderId = id;
    rebuild();
    verticalScrollBar()->setValue(0);
}

void ChatList::select(const QString &chatId)
{
    selectedId = chatId;
    viewport()->update();
}

bool ChatList::special() const { return filter.isEmpty() && folderId.isEmpty() && (archivedCount > 0 || inArchive); }

int ChatList::rowCount() const
{
    int n = (special() ? 1 : 0) + int(rows.size());
    if (!globals.isEmpty())
        n += 1 + int(globals.size());
    if (!messageHits.isEmpty())
        n += 1 + int(messageHits.size());
    return n;
}

ChatList::Kind ChatList::kindAt(int index, int *offset) const
{
    int i = index;
    auto at = [offset](Kind kind, int place) {
        if (offset)
            *offset = place;
        return kind;
    };
    if (i < 0)
        return at(Kind::None, -1);
    if (special()) {
        if (i == 0)
            return at(Kind::Archive, 0);
        --i;
    }
    if (i < rows.size())
        return at(Kind::Chat, i);
    i -= int(rows.size());
    if (!globals.isEmpty()) {
        if (i == 0)
            return at(Kind::GlobalHeader, 0);
        --i;
        if (i < globals.size())
            return at(Kind::Global, i);
        i -= int(globals.size());
    }
    if (!messageHits.isEmpty()) {
        if (i == 0)
            return at(Kind::HitHeader, 0);
        --i;
        if (i < messageHits.size())
            return at(Kind::Hit, i);
    }
    return at(Kind::None, -1);
}

int ChatList::rowTop(int index) const
{
    const int count = rowCount();
    index = std::min(index, count);
    if (index <= 0)
        return 0;
    const int h = Theme::get()->rowHeight;
    const int globalHeader = globals.isEmpty() ? -1 : (special() ? 1 : 0) + int(rows.size());
    int hitHeader = -1;
    if (!messageHits.isEmpty())
        hitHeader = (special() ? 1 : 0) + int(rows.size()) + (globals.isEmpty() ? 0 : 1 + int(globals.size()));
    const int headers
        = (globalHeader >= 0 && globalHeader < index ? 1 : 0) + (hitHeader >= 0 && hitHeader < index ? 1 : 0);
    return (index - headers) * h + headers * kHeaderHeight;
}

int ChatList::rowAt(int y) const
{
    const int pos = y + verticalScrollBar()->value();
    if (pos < 0)
        return -1;
    const int h = Theme::get()->rowHeight;
    if (h <= 0)
        return -1;
    // The rows form at most five runs of equal height: archive and chats,
    // a header, the global rows, a header, the hits.
    struct Run {
        int count;
        int height;
    };
    Run runs[5];
    int n = 0;
    runs[n++] = {(special() ? 1 : 0) + int(rows.size()), h};
    if (!globals.isEmpty()) {
        runs[n++] = {1, kHeaderHeight};
        runs[n++] = {int(globals.size()), h};
    }
    if (!messageHits.isEmpty()) {
        runs[n++] = {1, kHeaderHeight};
        runs[n++] = {int(messageHits.size()), h};
    }
    int first = 0;
    int top = 0;
    for (int r = 0; r < n; ++r) {
        const int height = runs[r].count * runs[r].height;
        if (pos < top + height)
            return first + (pos - top) / runs[r].height;
        top += height;
        first += runs[r].count;
    }
    return -1;
}

namespace {

// Whether a chat belongs to the archive: archived and muted, or archived
// with nothing newer than the archive time.
bool archivedChat(const Chat &c)
{
    return c.archivedAt.isValid() && (c.isMuted || !c.hasLast || !(c.lastMessage.time > c.archivedAt));
}

ChatList::Row rowOf(const Chat &c, int hint)
{
    ChatList::Row row;
    row.id = c.id;
    row.pinned = c.isPinned;
    row.time = Store::timeKey(c.isPinned ? c.pinnedAt : c.hasLast ? c.lastMessage.time : c.createdAt);
    row.hint = hint;
    return row;
}

// The store's order: pinned first, then the later time first.
bool goesBefore(const ChatList::Row &a, const ChatList::Row &b)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    return a.time > b.time;
}

// The index in [0, n) at which `at` holds, looked for outward from `from`
// and, in turns with that, down from `top` (-1 for neither); -1 when there
// is none. A remembered index drifts by one with each message that moves a
// chat from below to above it, so an entry is found after about as many
// steps as messages moved others past it, and a chat that has just moved
// to the top at once, rather than after a walk over the whole list.
template <class Holds>
int nearestWhere(int n, int from, int top, Holds at)
{
    if (from < 0 && top < 0)
        top = 0;
    from = std::min(from, n - 1); // a list that has grown shorter
    for (int d = 0; d < n; ++d) {
        if (from >= 0) {
            if (from - d >= 0 && at(from - d))
                return from - d;
            if (d > 0 && from + d < n && at(from + d))
                return from + d;
        }
        if (top >= 0 && top + d < n && at(top + d))
            return top + d;
    }
    return -1;
}

} // namespace

const Chat *ChatList::storeChat(const QString &chatId, int &hint)
{
    const ChatVector &chats = Store::get()->chats;
    // Near the hint, and from the top, where chats that change move to, in
    // turns: whichever finds the chat first.
    const int i = nearestWhere(int(chats.size()), hint, 0, [&](int j) { return chats.at(j).id == chatId; });
    if (i < 0)
        return nullptr;
    hint = i;
    return &chats.at(i);
}

const Chat *ChatList::chatAt(int place) const
{
    if (place < 0 || place >= rows.size())
        return nullptr;
    const Row &row = rows.at(place);
    return storeChat(row.id, row.hint);
}

bool ChatList::shows(const Chat &c, bool archived) const
{
    return filter.isEmpty() ? archived == inArchive : c.title(m_me).contains(filter, Qt::CaseInsensitive);
}

void ChatList::storeChanged()
{
    static bool firstChats = true;
    static bool wholeList = true;
    const Store *store = Store::get();
    if (firstChats && !store->chats.isEmpty()) {
        firstChats = false;
        startup::mark("chat list got chats");
    }
    if (wholeList && !store->chats.isEmpty() && !store->firstScreenOnly()) {
        wholeList = false;
        startup::mark("chat list got all chats");
    }
    const QSet<QString> changed = std::exchange(m_pending, {});
    const QSet<QString> drafted = std::exchange(m_drafted, {});
    if ((changed.isEmpty() && drafted.isEmpty()) || !m_unique || Store::get()->generation() != m_searchGeneration
        || Store::get()->me() != m_me) {
        rebuild();
        return;
    }
    for (const QString &id : drafted) {
        if (!changed.contains(id))
            draftChanged(id);
    }
    if (changed.isEmpty())
        return;
    const bool hadArchiveRow = special();
    const int count = rowCount();
    const int archivedBefore = archivedCount;
    const int archivedUnreadBefore = archivedUnread;
    int first = int(rows.size());
    int last = -1;
    for (const QString &id : changed) {
        if (!moveRow(id, &first, &last)) {
            rebuild();
            return;
        }
    }
    if (hoverRow >= rowCount())
        hoverRow = -1;
    if (rowCount() != count)
        updateRange();
    if (special() != hadArchiveRow || rowCount() != count) {
        // Rows below the change moved up or down: everything from there on.
        viewport()->update();
        return;
    }
    if (special() && (archivedCount != archivedBefore || archivedUnread != archivedUnreadBefore))
        updateRow(0);
    const int offset = special() ? 1 : 0;
    const int scroll = verticalScrollBar()->value();
    if (last < first)
        return;
    const int top = std::max(0, rowTop(first + offset) - scroll);
    const int bottom = std::min(viewport()->height(), rowTop(last + offset + 1) - scroll);
    if (bottom > top)
        viewport()->update(0, top, viewport()->width(), bottom - top);
}

void ChatList::draftChanged(const QString &chatId)
{
    m_lines.remove(chatId);
    // The highlighted row shows the last message in place of the draft.
    if (chatId == selectedId)
        return;
    const int place = chatRowOf(chatId);
    if (place >= 0)
        updateRow(place + (special() ? 1 : 0));
}

bool ChatList::moveRow(const QString &chatId, int *first, int *last)
{
    const int old = chatRowOf(chatId);
    int hint = old >= 0 ? rows.at(old).hint : -1;
    const Chat *c = storeChat(chatId, hint);
    if (!c)
        return false; // gone from the list: only a reread tells what else changed

    const bool inFolder = !m_folderMode || m_folderChats.contains(chatId);
    const auto counted = m_archived.constFind(chatId);
    if (counted != m_archived.cend()) {
        --archivedCount;
        archivedUnread -= counted.value();
        m_archived.erase(counted);
    }
    const bool archived = inFolder && archivedChat(*c);
    if (archived) {
        ++archivedCount;
        archivedUnread += c->unreadCount;
        m_archived.insert(chatId, c->unreadCount);
    }
    // Archive mode ends by itself once nothing is archived any more.
    if (inArchive && archivedCount == 0)
        return false;

    m_lines.remove(chatId);
    if (!inFolder || !shows(*c, archived)) {
        if (old >= 0) {
            rows.remove(old);
            *first = std::min(*first, old);
            *last = std::max(*last, old);
        }
        m_rowOf.remove(chatId);
        return true;
    }
    // Where the store's order puts it among the other rows: after every row
    // that goes before it; among rows of the same time it keeps its place.
    const Row row = rowOf(*c, hint);
    const int others = int(rows.size()) - (old >= 0 ? 1 : 0);
    auto other = [this, old](int i) -> const Row & { return rows.at(old >= 0 && i >= old ? i + 1 : i); };
    auto bound = [others, &other](auto &&ahead) {
        int lo = 0;
        int hi = others;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (ahead(other(mid)))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const int lo = bound([&row](const Row &r) { return goesBefore(r, row); });
    const int hi = bound([&row](const Row &r) { return !goesBefore(row, r); });
    const int at = old >= 0 ? std::clamp(old, lo, hi) : hi;
    if ((at > 0 && goesBefore(row, other(at - 1))) || (at < others && goesBefore(other(at), row)))
        return false; // the rows are not in the store's order: reread them
    if (old < 0) {
        rows.insert(at, row);
    } else {
        rows[old] = row;
        rows.move(old, at);
        *first = std::min(*first, old);
        *last = std::max(*last, old);
    }
    m_rowOf.insert(chatId, at);
    *first = std::min(*first, at);
    *last = std::max(*last, at);
    return true;
}

void ChatList::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setRange(0, std::max(0, rowTop(rowCount()) - height));
    bar->setPageStep(height);
}

void ChatList::rebuild()
{
    if (Store::get()->generation() != m_searchGeneration)
        renewSearch();
    const QString me = Store::get()->me();
    m_me = me;
    rebuildRows(me);
    // Archive mode ends by itself once nothing is archived any more.
    if (inArchive && archivedCount == 0) {
        inArchive = false;
        rebuildRows(me);
    }
    rebuildGlobals(me);

    m_lines.clear();
    m_pending.clear();
    m_drafted.clear();
    if (hoverRow >= rowCount())
        hoverRow = -1;
    updateRange();
    viewport()->update();
}

void ChatList::rebuildRows(const QString &me)
{
    const Store *store = Store::get();

    m_folderMode = false;
    m_folderChats.clear();
    for (const Folder &f : store->folders) {
        if (f.id != folderId)
            continue;
        m_folderMode = true;
        for (const QString &id : f.chatIds)
            m_folderChats.insert(id);
    }
    // An empty folder id names no folder: a folder with an empty id from the
    // service must not narrow "all chats".
    if (folderId.isEmpty()) {
        m_folderMode = false;
        m_folderChats.clear();
    }

    rows.clear();
    m_rowOf.clear();
    m_archived.clear();
    m_unique = true;
    archivedCount = 0;
    archivedUnread = 0;
    const int count = int(store->chats.size());
    // The plain list takes nearly every chat: room for all at once, not a
    // dozen regrowths of a few thousand rows and of their index.
    if (!m_folderMode && filter.isEmpty() && !inArchive) {
        rows.reserve(count);
        m_rowOf.reserve(count);
    }
    for (int i = 0; i < count; ++i) {
        const Chat &c = store->chats.at(i);
        if (m_folderMode && !m_folderChats.contains(c.id))
            continue;
        const bool archived = archivedChat(c);
        if (archived) {
            ++archivedCount;
            archivedUnread += c.unreadCount;
            // A chat listed twice is counted twice, as the rows show it;
            // only a reread keeps such a list right.
            if (m_archived.contains(c.id))
                m_unique = false;
            m_archived.insert(c.id, c.unreadCount);
        }
        const bool shown = filter.isEmpty() ? archived == inArchive : c.title(me).contains(filter, Qt::CaseInsensitive);
        if (!shown)
            continue;
        if (m_rowOf.contains(c.id))
            m_unique = false;
        m_rowOf.insert(c.id, int(rows.size()));
        rows.append(rowOf(c, i));
    }
}

void ChatList::rebuildGlobals(const QString &me)
{
    globals.clear();
    if (filter.isEmpty() || (foundUsers.isEmpty() && foundChats.isEmpty()))
        return;
    const Store *store = Store::get();
    QSet<QString> chatIds;
    QSet<QString> peers;
    chatIds.reserve(store->chats.size());
    for (const Chat &c : store->chats) {
        chatIds.insert(c.id);
        if (c.isDirect() && !c.peerId.isEmpty())
            peers.insert(c.peerId);
    }
    for (const Person &p : foundUsers) {
        if (p.id.isEmpty() || p.id == me || peers.contains(p.id))
            continue;
        Global g;
        g.isUser = true;
        g.person = p;
        globals.append(g);
    }
    for (const Chat &c : foundChats) {
        if (c.id.isEmpty() || chatIds.contains(c.id))
            continue;
        Global g;
        g.chat = c;
        globals.append(g);
    }
}

int ChatList::chatRowOf(const QString &chatId) const
{
    const auto known = m_rowOf.find(chatId);
    if (known == m_rowOf.end())
        return -1;
    const int i = nearestWhere(int(rows.size()), known.value(), -1, [&](int j) { return rows.at(j).id == chatId; });
    if (i >= 0)
        known.value() = i;
    return i;
}

void ChatList::updateRow(int index)
{
    if (index < 0)
        return;
    const int top = rowTop(index) - verticalScrollBar()->value();
    const int bottom = rowTop(index + 1) - verticalScrollBar()->value();
    if (bottom <= 0 || top >= viewport()->height())
        return;
    viewport()->update(0, top, viewport()->width(), bottom - top);
}

void ChatList::activate(int index)
{
    int place = -1;
    switch (kindAt(index, &place)) {
    case Kind::Archive:
        inArchive = !inArchive;
        rebuild();
        verticalScrollBar()->setValue(0);
        break;
    case Kind::Chat: {
        const QString id = rows.at(place).id;
        selectedId = id;
        viewport()->update();
        emit opened(id);
        break;
    }
    case Kind::Global: {
        const Global g = globals.at(place);
        if (g.isUser)
            emit openedUser(g.person.id);
        else
            emit joinAsked(g.chat.id, g.chat.name, g.chat.type == QLatin1String("Channel"));
        break;
    }
    case Kind::Hit: {
        const Found hit = messageHits.at(place);
        selectedId = hit.chatId;
        viewport()->update();
        emit openedMessage(hit.chatId, hit.messageId, hit.sentAt);
        break;
    }
    case Kind::None:
    case Kind::GlobalHeader:
    case Kind::HitHeader:
        break;
    }
}

void ChatList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    activate(rowAt(int(event->position().y())));
}

void ChatList::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(int(event->position().y()));
    if (row == hoverRow)
        return;
    const int old = hoverRow;
    hoverRow = row;
    updateRow(old);
    updateRow(row);
}

void ChatList::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    const int old = hoverRow;
    hoverRow = -1;
    updateRow(old);
}

void ChatList::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (rows.isEmpty())
        return;
    const int current = chatRowOf(selectedId);
    const int next = std::clamp(current + (key == Qt::Key_Down ? 1 : -1), 0, int(rows.size()) - 1);
    const QString id = rows.at(next).id;
    selectedId = id;

    const int h = Theme::get()->rowHeight;
    const int top = (next + (special() ? 1 : 0)) * h;
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + h > bar->value() + viewport()->height())
        bar->setValue(top + h - viewport()->height());
    viewport()->update();
    emit opened(id);
}

void ChatList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void ChatList::scrollContentsBy(int, int dy)
{
    // Move what is already painted and paint only the strip that comes into
    // view. The overlay thumb covers the right edge, and Qt repaints
    // everything instead of moving pixels that a sibling covers, so the part
    // beside the thumb moves and the part under it (only row tints there) is
    // painted anew.
    QRect moved = viewport()->rect();
    if (m_thumb && m_thumb->isVisible()) {
        const QRect covered = m_thumb->geometry().translated(-viewport()->pos()).intersected(moved);
        if (!covered.isEmpty() && covered.right() >= moved.right())
            moved.setRight(covered.left() - 1);
    }
    // The rings painted since the last tick moved with the pixels.
    paint::moveRingBoxes(viewport(), QPoint(0, dy));
    if (moved.width() > 0 && moved != viewport()->rect()) {
        viewport()->scroll(0, dy, moved);
        viewport()->update(QRect(moved.right() + 1, 0, viewport()->width() - moved.width(), viewport()->height()));
    } else {
        viewport()->scroll(0, dy);
    }
    // The content moved under a resting pointer: the hover tint follows it.
    if (hoverRow >= 0 || viewport()->underMouse()) {
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        const int row = viewport()->rect().contains(at) ? rowAt(at.y()) : -1;
        if (row != hoverRow) {
            const int old = hoverRow;
            hoverRow = row;
            updateRow(old);
            updateRow(row);
        }
    }
}
