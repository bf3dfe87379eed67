// The message view's row building: day labels, the unread marker, service
// messages, the comment-thread label, gap rows and the run flags of every
// message; message rows laid out before are kept when nothing they were laid
// out from changed.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Posters.h"
#include "media/Speech.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Whether two messages lay out alike: what the layout reads of them.
bool sameRow(const Message &a, const Message &b)
{
    if (a.id != b.id || a.senderId != b.senderId || a.senderUsername != b.senderUsername || a.content != b.content
        || a.time != b.time || a.isEdited != b.isEdited || a.autoReply != b.autoReply || a.viewCount != b.viewCount
        || a.forwardedName != b.forwardedName || a.isRoot != b.isRoot || a.pending != b.pending
        || a.reactions.size() != b.reactions.size() || a.inlineKeyboard.size() != b.inlineKeyboard.size())
        return false;
    for (qsizetype i = 0; i < a.reactions.size(); ++i) {
        const Reaction &x = a.reactions.at(i);
        const Reaction &y = b.reactions.at(i);
        if (x.emoji != y.emoji || x.count != y.count || x.userIds != y.userIds || x.mine != y.mine)
            return false;
    }
    for (qsizetype r = 0; r < a.inlineKeyboard.size(); ++r) {
        const QList<BotButton> &x = a.inlineKeyboard.at(r);
        const QList<BotButton> &y = b.inlineKeyboard.at(r);
        if (x.size() != y.size())
            return false;
        for (qsizetype k = 0; k < x.size(); ++k) {
            if (x.at(k).text != y.at(k).text)
                return false;
        }
    }
    return true;
}

// The calendar day a message's row belongs to: its local send date, or for a
// time that is no valid date the day of the message before it.
QList<QDate> daysOf(const QList<Message> &list)
{
    QList<QDate> days;
    days.reserve(list.size());
    QDate day;
    // Local time conversions are slow; a list in time order mostly stays
    // within the local day found last, whose span in UTC is known.
    qint64 from = 1;
    qint64 to = 0;
    for (const Message &m : list) {
        if (m.time.isValid()) {
            const qint64 ms = m.time.toMSecsSinceEpoch();
            if (ms < from || ms >= to) {
                day = m.time.toLocalTime().date();
                from = day.startOfDay().toMSecsSinceEpoch();
                to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
            }
        }
        days.append(day);
    }
    return days;
}

MessageView::Row separatorRow(const QString &label, double height)
{
    auto item = std::make_shared<MessageView::Item>();
    item->separator = true;
    item->label = label;
    item->height = height;
    MessageView::Row row;
    row.item = std::move(item);
    row.separator = true;
    row.height = height;
    return row;
}

} // namespace

QString MessageView::dayLabel(const QDate &day, const QDate &today)
{
    if (!day.isValid())
        return QString();
    if (day == today)
        return QStringLiteral("Сегодня");
    if (day == today.addDays(-1))
        return QStringLiteral("Вчера");
    static const char *const kMonths[] = {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа",
        "сентября", "октября", "ноября", "декабря"};
    QString label = QString::number(day.day()) + QLatin1Char(' ') + QString::fromUtf8(kMonths[day.month() - 1]);
    if (day.year() != today.year())
        label += QLatin1Char(' ') + QString::number(day.year());
    return label;
}

void MessageView::rebuild(bool keep)
{
    buildTimer.stop();
    ++builds;
    QScrollBar *bar = verticalScrollBar();
    const int d = bar->maximum() - bar->value();
    Store *store = Store::get();
    const QList<Message> list = store->messages(chatKey); // a shared copy
    const QString me = store->me();
    // Only the rows of the message read aloud before and now change with it.
    const QString speaking = Speech::get()->speaking;

    // Messages gone from the list dissolve while their rows are still in
    // place; a local copy replaced by the service's never does, and a mass
    // removal (50 or more) just takes its rows away.
    if (keep && !shown.isEmpty() && !items.isEmpty() && list.constData() != shown.constData()) {
        QSet<QString> present;
        present.reserve(list.size());
        for (const Message &m : list)
            present.insert(m.id);
        QSet<QString> vanished;
        for (const Message &m : std::as_const(shown)) {
            if (!m.pending && !present.contains(m.id) && vanished.size() < 50)
                vanished.insert(m.id);
        }
        if (!vanished.isEmpty() && vanished.size() < 50)
            dissolve(vanished);
    }

    // The unread marker stands above the earliest of the newest unread
    // messages from others; own and service messages are not counted.
    if (unreadPending && !list.isEmpty()) {
        unreadPending = false;
        int n = unreadAtBind;
        for (qsizetype i = list.size() - 1; i >= 0 && n > 0; --i) {
            const Message &m = list.at(i);
            if (m.senderId != me && !m.isSystem) {
                unreadFirstId = m.id;
                --n;
            }
        }
        if (!unreadFirstId.isEmpty() && focusTarget.isEmpty())
            focusTarget = unreadFirstId;
        lastSeenId = list.last().id;
    } else if (!unreadPending && !list.isEmpty() && list.last().id != lastSeenId) {
        if (!lastSeenId.isEmpty() && d >= 40 && list.last().senderId != me)
            ++newBelow;
        lastSeenId = list.last().id;
    }

    // What every message row is laid out with; a change lays them all out again.
    const double width = viewport()->width();
    const bool selecting = !selectedIds.isEmpty();
    const bool ticks = prefs::flag("readTicks", true);
    const bool isVip = store->profile.isVip;
    if (width != builtWidth || selecting != builtSelecting || styleGen != builtStyle || ticks != readTicks
        || isVip != vip || estLine <= 0) {
        ++contextGen;
        const QFontMetricsF metrics(Theme::get()->font(Theme::get()->textPx, 400));
        estChar = metrics.averageCharWidth();
        estLine = metrics.lineSpacing();
        builtWidth = width;
        builtSelecting = selecting;
        builtStyle = styleGen;
        readTicks = ticks;
        vip = isVip;
    }

    // Away from the bottom, the message row at the viewport's top anchors the
    // view: rows added above it (older pages) or below it (new messages) and
    // rows that change height elsewhere do not move what the user reads.
    QString anchorId;
    double anchorOffset = 0;
    if (keep && d >= 40) {
        int i = std::max(0, rowIndexAt(bar->value()));
        for (const int end = std::min(int(items.size()), i + 64); i < end; ++i) {
            const Row &row = items.at(i);
            if (!row.separator && row.ghost < 0 && row.message >= 0 && row.message < shown.size()) {
                anchorId = shown.at(row.message).id;
                anchorOffset = tops.at(i) - bar->value();
                break;
            }
        }
    }

    QList<Row> old = std::move(items);
    const QHash<QString, int> oldRowOf = std::move(rowOf);
    const QList<Message> oldShown = std::move(shown);
    items = QList<Row>();
    rowOf = QHash<QString, int>();
    tops = QList<double>();
    items.reserve(list.size() + list.size() / 8 + 4);
    tops.reserve(items.capacity());
    rowOf.reserve(list.size());
    shown = list;
    contentHeight = kTopMargin;

    movingRows.clear();
    auto append = [this](Row &&row, bool counts) {
        if (row.ghost >= 0 || row.unread)
            movingRows.append(int(items.size()));
        tops.append(contentHeight);
        if (counts)
            contentHeight += row.height;
        items.append(std::move(row));
    };

    const QList<QDate> days = daysOf(list);
    const QDate today = QDateTime::fromMSecsSinceEpoch(store->now()).toLocalTime().date();
    auto sameRun = [&](qsizetype a, qsizetype b) {
        return b >= 0 && b < list.size() && list.at(a).senderId == list.at(b).senderId && days.at(a) == days.at(b);
    };

    for (qsizetype i = 0; i < list.size(); ++i) {
        const Message &m = list.at(i);
        // A message without a valid date stays in the day before it.
        if (i == 0 ? days.at(0).isValid() : days.at(i) != days.at(i - 1))
            append(separatorRow(dayLabel(days.at(i), today), 40), true);
        if (!unreadFirstId.isEmpty() && unreadFirstId == m.id) {
            Row marker = separatorRow(QStringLiteral("Новые сообщения"), 36);
            marker.unread = marker.item->unread = true;
            append(std::move(marker), true);
        }
        if (m.isSystem) {
            Row service = separatorRow(m.text, 40);
            service.message = service.item->message = int(i);
            append(std::move(service), true);
            continue;
        }

        Row row;
        row.message = int(i);
        row.own = m.senderId == me && !isChannel && !m.isRoot;
        row.runEnd = !sameRun(i, i + 1);
        if (multiAuthor && !row.own) {
            row.showName = sameRun(i, i - 1) ? m.isRoot : true;
            row.showAvatar = sameRun(i, i + 1) ? false : !m.isRoot;
        } else {
            row.showName = m.isRoot;
            row.showAvatar = false;
        }

        // The row laid out last time is kept while nothing it came from
        // changed, and laid out again at once when only the message or what
        // it waits for did. When the width, theme or selection mode changed,
        // it waits like a row never laid out, with its old height as the
        // estimate, and only the rows near the viewport are laid out.
        bool sized = false;
        bool again = false;
        const auto was = oldRowOf.constFind(m.id);
        if (was != oldRowOf.cend()) {
            Row &before = old[*was];
            const bool same = before.own == row.own && before.showName == row.showName
                && before.showAvatar == row.showAvatar && before.runEnd == row.runEnd && before.message >= 0
                && before.message < oldShown.size() && sameRow(oldShown.at(before.message), m);
            if (before.item) {
                const Stamp &stamp = *before.stamp;
                const bool kept = same && stamp.context == contextGen && (!stamp.waits || stamp.lookups == lookupGen)
                    && (!stamp.hears || stamp.speech == speechGen) && stamp.speaking == (m.id == speaking)
                    && stamp.name == (row.showName ? authorName(m) : QString()) && !pictureArrived(stamp);
                if (kept) {
                    row.item = std::move(before.item);
                    row.item->message = int(i);
                    row.stamp = std::move(before.stamp);
                    row.stamp->posterGen = posterGen;
                } else {
                    again = stamp.context == contextGen;
                }
            }
            if (same) {
                row.height = before.height;
                sized = true;
            }
        }
        if (!sized)
            row.height = estimate(row, m, width);
        rowOf.insert(m.id, int(items.size()));
        append(std::move(row), true);
        if (again)
            contentHeight += layoutRow(int(items.size()) - 1);

        for (qsizetype g = 0; g < ghosts.size(); ++g) {
            if (ghosts.at(g).id != m.id)
                continue;
            Row gap;
            gap.item = std::make_shared<Item>();
            gap.ghost = gap.item->ghost = int(g);
            gap.height = gap.item->height = ghosts.at(g).height;
            append(std::move(gap), false);
        }
        if (m.isRoot) {
            const bool more = i + 1 < list.size();
            append(
                separatorRow(
                    more ? QStringLiteral("Комментарии") : QStringLiteral("Комментариев пока нет — будьте первым"), 40),
                true);
        }
    }
    contentHeight += bottomInset + 8;
    builtHeight = contentHeight;
    // Open gaps and a collapsing marker take their room from the first
    // frame, so rows at the bottom do not drop by it until the next tick.
    measureMoving();
    waitedImages.clear();
    waitedPosters.clear();
    arrivedImages.clear();
    for (const Row &row : std::as_const(items)) {
        if (!row.stamp)
            continue;
        for (const QString &url : row.stamp->images)
            waitedImages.insert(url);
        for (const QString &url : row.stamp->posters)
            waitedPosters.insert(url);
    }
    updateRange();

    if (keep) {
        const auto anchor = rowOf.constFind(anchorId);
        if (d < 40)
            scrollToBottom();
        else if (!anchorId.isEmpty() && anchor != rowOf.cend())
            bar->setValue(int(std::lround(tops.at(*anchor) - anchorOffset)));
        else
            bar->setValue(bar->maximum() - d);
    }
    if (!focusTarget.isEmpty())
        seekFocus(list);
    // Binding shows the newest messages.
    if (!keep && bottomOnBuild)
        scrollToBottom();
    bottomOnBuild = false;
    keepNearLayouts(true);
    viewport()->update();
}

double MessageView::layoutRow(int i)
{
    Row &r = items[i];
    if (r.item || r.message < 0 || r.message >= shown.size())
        return 0;
    const Message &m = shown.at(r.message);
    Item row;
    row.message = r.message;
    row.own = r.own;
    row.showName = r.showName;
    row.showAvatar = r.showAvatar;
    row.runEnd = r.runEnd;
    layoutWaits = false;
    layoutHears = false;
    layoutImages.clear();
    layoutPosters.clear();
    layoutItem(row, m, builtWidth);
    ++layouts;
    for (const QString &url : std::as_const(layoutImages))
        waitedImages.insert(url);
    for (const QString &url : std::as_const(layoutPosters))
        waitedPosters.insert(url);
    r.stamp = std::make_shared<Stamp>(Stamp{contextGen, lookupGen, layoutWaits, speechGen, layoutHears,
        m.id == Speech::get()->speaking, row.showName ? authorName(m) : QString(), layoutImages, layoutPosters,
        posterGen});
    const double delta = row.height - r.height;
    r.height = row.height;
    r.item = std::make_shared<Item>(std::move(row));
    return delta;
}

bool MessageView::layoutRows(int first, int last, int anchor)
{
    first = std::max(first, 0);
    last = std::min(last, int(items.size()));
    int from = -1;
    for (int i = first; i < last; ++i) {
        if (!items.at(i).item && items.at(i).message >= 0) {
            from = i;
            break;
        }
    }
    if (from < 0)
        return false;

    // Where the view stands before the rows change height.
    QScrollBar *bar = verticalScrollBar();
    const bool bottom = anchor < 0 && bar->maximum() - bar->value() < 1;
    if (!bottom && anchor < 0) {
        // The first row on screen that is laid out already holds still: a
        // waiting row would move what lies under it when it takes its height.
        const double top = bar->value() - std::max(0.0, viewport()->height() - contentHeight);
        const int at = std::max(0, rowIndexAt(top));
        anchor = at;
        for (int i = at; i < items.size() && tops.at(i) < top + viewport()->height(); ++i) {
            if (items.at(i).item && items.at(i).ghost < 0) {
                anchor = i;
                break;
            }
        }
    }
    const double offset = anchor >= 0 && anchor < tops.size() ? tops.at(anchor) - bar->value() : 0;

    double grown = 0;
    for (int i = from; i < last; ++i)
        grown += layoutRow(i);
    for (int k = from + 1; k < items.size(); ++k) {
        const Row &above = items.at(k - 1);
        tops[k] = tops.at(k - 1) + (above.ghost >= 0 ? 0 : above.height);
    }
    contentHeight += grown;
    builtHeight += grown;
    updateRange();
    if (bottom)
        scrollToBottom();
    else if (anchor >= 0 && anchor < tops.size())
        bar->setValue(int(std::lround(tops.at(anchor) - offset)));
    return true;
}

void MessageView::layoutNear(int anchor)
{
    if (settling || items.isEmpty())
        return;
    settling = true;
    // Laying rows out moves the ones after them; a few rounds settle the
    // rows that came into reach by it.
    for (int round = 0; round < 8; ++round) {
        const double h = std::max(1, viewport()->height());
        const double top = verticalScrollBar()->value() - std::max(0.0, h - contentHeight);
        const auto from = std::upper_bound(tops.cbegin(), tops.cend(), top - h);
        const auto to = std::upper_bound(tops.cbegin(), tops.cend(), top + 2 * h);
        const int first = std::max(0, int(from - tops.cbegin()) - 1);
        if (!layoutRows(first, int(to - tops.cbegin()), anchor))
            break;
    }
    settling = false;
}

void MessageView::layoutAll()
{
    settling = true;
    layoutRows(0, int(items.size()), -1);
    settling = false;
    viewport()->update();
}

bool MessageView::pictureArrived(const Stamp &stamp) const
{
    for (const QString &url : stamp.images) {
        if (arrivedImages.contains(url))
            return true;
    }
    if (stamp.posterGen != posterGen) {
        for (const QString &url : stamp.posters) {
            if (!Posters::get()->poster(url).isNull())
                return true;
        }
    }
    return false;
}

void MessageView::seekFocus(const QList<Message> &list)
{
    const auto row = rowOf.constFind(focusTarget);
    if (row != rowOf.cend()) {
        // The rows round the target are laid out with the target held at a
        // third of the height, not the row that happens to be at the top.
        settling = true;
        verticalScrollBar()->setValue(int(tops.at(*row) - viewport()->height() / 3.0));
        settling = false;
        layoutNear(*row);
        highlightId = focusTarget;
        focusTarget.clear();
        highlightTimer.start();
        return;
    }
    if (list.isEmpty())
        return; // the target waits for the first page
    Store *store = Store::get();
    if (store->noOlder.contains(chatKey)) {
        focusTarget.clear();
        return;
    }
    // Builds caused by pictures, lookups or the page itself come while a page
    // is in flight; only rounds that ask for a page count, so a jump far back
    // does not run out of rounds before its pages arrive.
    if (store->loadingOlder.contains(chatKey))
        return;
    if (focusRounds >= kFocusRounds) {
        focusTarget.clear();
        return;
    }
    ++focusRounds;
    store->loadOlder(chatKey);
}

QString MessageView::authorName(const Message &m) const
{
    const Chat *chat = currentChat();
    QString name;
    if (chat) {
        if (m.isRoot) {
            name = chat->title(Store::get()->me());
        } else {
            const auto member = chat->members.constFind(m.senderId);
            if (member != chat->members.cend())
                name = member->displayName;
        }
    }
    return name.isEmpty() ? m.senderUsername : name;
}
