// The message view's scrolling and geometry lookups. Rows are found by their
// cumulative offsets and the id index of the last build, corrected by the few
// rows that are shrinking (a gap closing, the unread marker collapsing).

#include "chat/MessageView.h"

#include "core/Store.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// 1 before the start, 0 after the end, easing down in between.
double closing(double t)
{
    if (t < 0)
        return 1;
    if (t > 1)
        return 0;
    return 1 - t * t * (3 - 2 * t);
}

} // namespace

void MessageView::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int h = viewport()->height();
    bar->setPageStep(h);
    bar->setRange(0, std::max(0, int(contentHeight - h)));
}

void MessageView::scrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void MessageView::scrollContentsBy(int, int)
{
    if (verticalScrollBar()->value() < 200)
        Store::get()->loadOlder(chatKey);
    keepNearLayouts(false);
    viewport()->update();
}

bool MessageView::atBottom() const { return verticalScrollBar()->maximum() - verticalScrollBar()->value() < 300; }

QRectF MessageView::jumpButton() const
{
    return QRectF(viewport()->width() - 62, viewport()->height() - 62 - bottomInset, 44, 44);
}

void MessageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    rebuild(true);
}

double MessageView::heightOf(const Row &item) const
{
    // Only shrinking rows read the clock: lookups call this at every step.
    if (item.ghost >= 0 && item.ghost < ghosts.size()) {
        const Ghost &g = ghosts.at(item.ghost);
        return closing(double(now() - g.start) / kGapCloseMs) * g.height;
    }
    if (item.unread && unreadFadeStart >= 0)
        return closing(double(now() - unreadFadeStart - 400) / 220) * item.height;
    return item.height;
}

void MessageView::measureMoving()
{
    // A closing gap took no room when built, so it adds what it still holds.
    contentHeight = builtHeight;
    for (const int k : std::as_const(movingRows)) {
        const Row &row = items.at(k);
        contentHeight += heightOf(row) - (row.ghost >= 0 ? 0 : row.height);
    }
}

bool MessageView::shrinking() const { return !ghosts.isEmpty() || unreadFadeStart >= 0; }

double MessageView::firstRowY() const
{
    const double h = viewport()->height();
    return kTopMargin - verticalScrollBar()->value() + std::max(0.0, h - contentHeight);
}

int MessageView::rowIndexAt(double contentY) const
{
    // The last row starting at or above y; rows that take no room (gaps) share
    // their top with the next row, which upper_bound passes over.
    const auto after = std::upper_bound(tops.cbegin(), tops.cend(), contentY);
    if (after == tops.cbegin())
        return -1;
    const int i = int(after - tops.cbegin()) - 1;
    return contentY < tops.at(i) + items.at(i).height ? i : -1;
}

double MessageView::rowTop(int i) const
{
    // Offsets are those of the last build; the few rows that shrink move
    // every row after them by what they have given up (a closing gap took no
    // room when built, so it adds what it still holds).
    double y = firstRowY() + tops.at(i) - kTopMargin;
    for (const int k : movingRows) {
        if (k >= i)
            break;
        const Row &row = items.at(k);
        y += heightOf(row) - (row.ghost >= 0 ? 0 : row.height);
    }
    return y;
}

int MessageView::firstEndingBelow(double y) const
{
    // Row bottoms never decrease, so a binary search finds it.
    int lo = 0;
    int hi = int(items.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rowTop(mid) + heightOf(items.at(mid)) > y)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

const MessageView::Item *MessageView::itemAt(const QPointF &p, double *top) const
{
    const int i = firstEndingBelow(p.y());
    if (i >= items.size())
        return nullptr;
    const double y = rowTop(i);
    if (p.y() < y)
        return nullptr;
    if (top)
        *top = y;
    // A row still waiting has no record to hit; one on screen never waits.
    return items.at(i).ghost >= 0 ? nullptr : items.at(i).item.get();
}

const Message *MessageView::messageAt(const QPointF &p) const
{
    double top = 0;
    const Item *row = itemAt(p, &top);
    if (!row || row->separator)
        return nullptr;
    if (!row->bubble.translated(0, top).contains(p))
        return nullptr;
    // The row's index points into the list it was built from, which a merged
    // build may not have caught up with the store's yet.
    if (row->message < 0 || row->message >= shown.size())
        return nullptr;
    return &shown.at(row->message);
}

const MessageView::Item *MessageView::itemFor(const QString &id, double *top) const
{
    const auto found = rowOf.constFind(id);
    if (found == rowOf.cend())
        return nullptr;
    const int i = *found;
    const Row &row = items.at(i);
    if (!row.item || row.message < 0 || row.message >= shown.size() || shown.at(row.message).id != id)
        return nullptr;
    if (top)
        *top = rowTop(i);
    return row.item.get();
}

QPoint MessageView::bubbleCenterGlobal(const QString &id) const
{
    double top = 0;
    const Item *row = itemFor(id, &top);
    const int h = viewport()->height();
    if (row && top + row->bubble.bottom() > 0 && top + row->bubble.top() < h) {
        const QPointF c = row->bubble.center();
        return viewport()->mapToGlobal(QPoint(int(std::round(c.x())), int(std::round(top + c.y()))));
    }
    return viewport()->mapToGlobal(QPoint(viewport()->width() / 2, h - 80));
}

void MessageView::keepNearLayouts(bool dropFar)
{
    if (items.isEmpty())
        return;
    layoutNear();
    // Content y of the viewport's top, and how far from it a text stays shaped.
    const double h = std::max(1, viewport()->height());
    const double top = verticalScrollBar()->value() - std::max(0.0, h - contentHeight);
    const double reach = kFarScreens * h;
    const auto from = std::upper_bound(tops.cbegin(), tops.cend(), top - reach);
    const int first = std::max(0, int(from - tops.cbegin()) - 1);
    const auto to = std::upper_bound(tops.cbegin(), tops.cend(), top + h + reach);
    const int last = int(to - tops.cbegin()); // one past the last near row
    for (int i = first; i < last; ++i) {
        Item *row = items.at(i).item.get();
        if (row && !row->layout && !row->text.isEmpty())
            reshape(*row);
    }
    if (!dropFar)
        return;
    // Far rows give their text layout back; they are shaped again on return.
    auto drop = [this](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (Item *row = items.at(i).item.get())
                row->layout.reset();
        }
    };
    drop(0, first);
    drop(last, int(items.size()));
}
