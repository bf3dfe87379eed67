// Catching up after the hub was away: every loaded message list fetches the
// service's messages from the newest back to the oldest it holds and merges
// them, so what was written, edited, deleted or reacted to meanwhile shows
// without opening the chat again, in older pages as well as the newest.
//
// A page is a snapshot taken somewhere between the request and its reply,
// while hub events keep arriving. So a message that changed, came or went
// here while the page was on its way keeps its state here; only the
// untouched rest takes the service's. A list that did not change emits
// nothing, so no view lays out a row for a reconnect that missed nothing.

#include "core/Store.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

bool sameReaction(const Reaction &a, const Reaction &b)
{
    return a.emoji == b.emoji && a.count == b.count && a.mine == b.mine && a.userIds == b.userIds && a.vip == b.vip
        && a.paid == b.paid;
}

bool sameButton(const BotButton &a, const BotButton &b)
{
    return a.text == b.text && a.callbackData == b.callbackData && a.url == b.url && a.webApp == b.webApp;
}

template <typename T, typename Eq>
bool sameLists(const QList<T> &a, const QList<T> &b, Eq eq)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), eq);
}

// Everything a message shows. What is derived from the content (text,
// quote, attachments, custom emoji) follows the content.
bool sameMessage(const Message &a, const Message &b)
{
    return a.id == b.id && a.chatId == b.chatId && a.senderId == b.senderId && a.senderUsername == b.senderUsername
        && a.content == b.content && a.sentAt == b.sentAt && a.isRead == b.isRead && a.isEdited == b.isEdited
        && a.forwardedName == b.forwardedName && a.forwardedFrom == b.forwardedFrom
        && sameLists(a.reactions, b.reactions, sameReaction) && a.pending == b.pending && a.failed == b.failed
        && a.effect == b.effect && a.autoReply == b.autoReply && a.viewCount == b.viewCount
        && a.commentCount == b.commentCount && a.commenters == b.commenters && a.senderAvatarUrl == b.senderAvatarUrl
        && a.isRoot == b.isRoot && a.senderStatusEmoji == b.senderStatusEmoji
        && a.senderStaffBadge == b.senderStaffBadge && a.senderIsComposer == b.senderIsComposer
        && a.senderIsVip == b.senderIsVip
        && sameLists(a.inlineKeyboard, b.inlineKeyboard,
            [](const QList<BotButton> &x, const QList<BotButton> &y) { return sameLists(x, y, sameButton); })
        && a.keyboard == b.keyboard && a.removeKeyboard == b.removeKeyboard && a.oneTimeKeyboard == b.oneTimeKeyboard
        && a.inputFieldPlaceholder == b.inputFieldPlaceholder;
}

QString messagesPath(const QString &chatId)
{
    return QStringLiteral("/chats/") + Api::seg(chatId) + QStringLiteral("/messages");
}

} // namespace

void Store::catchUp()
{
    const quint64 round = ++m_catchRound;
    // The most recently opened first: the conversation on screen is served
    // before the lists behind it.
    QStringList keys;
    QSet<QString> seen;
    for (const QString &key : std::as_const(m_opened)) {
        if (messageLists.contains(key) && !seen.contains(key)) {
            keys.append(key);
            seen.insert(key);
        }
    }
    for (auto it = messageLists.cbegin(); it != messageLists.cend(); ++it) {
        if (!seen.contains(it.key()))
            keys.append(it.key());
    }
    for (const QString &key : std::as_const(keys))
        catchUpKey(key, round);
}

void Store::catchUpKey(const QString &key, quint64 round)
{
    if (!usableKey(key))
        return;
    const QList<Message> before = messageLists.value(key);
    QString chatId;
    QString postId;
    if (!isComments(key, &chatId, &postId)) {
        // Pages back over everything held, and a few more for what was
        // missed: what this costs grows with what was loaded, not with the
        // chat.
        int held = 0;
        for (const Message &m : before)
            held += m.pending ? 0 : 1;
        fetchCatchUp(key, round, before, {}, kCatchUpPages + std::max(0, held - 1) / kPageSize);
        return;
    }
    // A thread comes whole.
    Api::get()->authorized(QStringLiteral("GET"),
        messagesPath(chatId) + QLatin1Char('/') + Api::seg(postId) + QStringLiteral("/comments"),
        current([this, key, round, before](const Reply &r) {
            QJsonValue const data = r.ok() ? r.data() : QJsonValue();
            if (round != m_catchRound || !data.isArray())
                return; // an older connection's, or failed: the next reconnect asks again
            CaughtUp got;
            got.fresh = threadOf(data.toArray(), me());
            got.complete = true;
            mergeCaughtUp(key, before, got);
        }));
}

void Store::fetchCatchUp(const QString &key, quint64 round, const QList<Message> &before, CaughtUp got, int pagesLeft)
{
    QString path = messagesPath(key) + QStringLiteral("?limit=%1").arg(kPageSize);
    if (!got.fresh.isEmpty())
        path += QStringLiteral("&before=") + Api::seg(got.fresh.first().sentAt);
    Api::get()->authorized(QStringLiteral("GET"), path,
        current([this, key, round, before, sofar = std::move(got), pagesLeft](const Reply &r) {
            QJsonValue const data = r.ok() ? r.data() : QJsonValue();
            if (round != m_catchRound || !data.isArray())
                return;
            CaughtUp got = sofar;
            QJsonArray const page = data.toArray();
            QSet<QString> fetched;
            for (Message const &m : std::as_const(got.fresh))
                fetched.insert(m.id);
            QList<Message> all;
            for (Message &m : pageOf(page, me())) {
                if (!fetched.contains(m.id))
                    all.append(std::move(m));
            }
            all.append(got.fresh);
            got.fresh = std::move(all);
            // A short page reached the chat's first message.
            got.complete = page.size() < kPageSize;
            if (!got.complete && got.fresh.isEmpty())
                return; // a full page of nothing usable says nothing
            if (!got.complete)
                got.cuts.insert(timeKey(got.fresh.first().time));
            qint64 oldestHeld = std::numeric_limits<qint64>::max();
            for (Message const &m : before) {
                if (!m.pending && m.time.isValid())
                    oldestHeld = std::min(oldestHeld, timeKey(m.time));
            }
            // Nothing held to join: the newest page is the list, as on opening.
            if (oldestHeld == std::numeric_limits<qint64>::max()) {
                got.restart = !got.complete;
                if (got.restart)
                    got.floor = timeKey(got.fresh.first().time);
                mergeCaughtUp(key, before, got);
                return;
            }
            if (got.complete || timeKey(got.fresh.first().time) <= oldestHeld) {
                // Everything held has been looked at again. The list keeps
                // its extent: what the last page brought from before it
                // stays for scrolling to load.
                if (!got.complete)
                    got.floor = timeKey(got.fresh.first().time);
                const qsizetype fetchedAll = got.fresh.size();
                got.fresh.removeIf([oldestHeld](const Message &m) { return timeKey(m.time) < oldestHeld; });
                if (got.fresh.size() < fetchedAll && got.complete) {
                    got.complete = false;
                    got.floor = std::numeric_limits<qint64>::min();
                }
                mergeCaughtUp(key, before, got);
                return;
            }
            // Not back at what is held yet: page on, or, when more was
            // missed than a few pages, start the list afresh from what came
            // (older pages load again as the user scrolls). Never a hole in
            // the middle, and nothing held left unchecked.
            if (pagesLeft > 0) {
                fetchCatchUp(key, round, before, std::move(got), pagesLeft - 1);
                return;
            }
            got.restart = true;
            got.floor = timeKey(got.fresh.first().time);
            mergeCaughtUp(key, before, got);
        }));
}

void Store::mergeCaughtUp(const QString &key, const QList<Message> &before, const CaughtUp &got)
{
    const QList<Message> &fresh = got.fresh;
    const auto it = messageLists.find(key);
    if (it == messageLists.end())
        return; // the list went away meanwhile
    const QList<Message> current = *it;

    QHash<QString, qsizetype> then; // confirmed messages when the page was asked for
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!before.at(i).pending)
            then.insert(before.at(i).id, i);
    }
    QHash<QString, qsizetype> now;
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (!current.at(i).pending)
            now.insert(current.at(i).id, i);
    }
    // Came or changed here while the page was on its way.
    const auto touched = [&](const Message &m) {
        auto const b = then.constFind(m.id);
        return b == then.cend() || !sameMessage(before.at(*b), m);
    };
    QSet<QString> freshIds;
    for (const Message &m : fresh)
        freshIds.insert(m.id);

    QString chatId;
    QString postId;
    const bool thread = isComments(key, &chatId, &postId);
    // Older pages first, then the page in its own order (which breaks ties
    // of time as a fresh load does), then what came here meanwhile.
    QList<Message> heads; // a thread's post, which belongs to the channel's list
    QList<Message> confirmed;
    QList<Message> meanwhile;
    QList<Message> pending;
    for (const Message &m : current) {
        const qint64 time = timeKey(m.time);
        if (m.pending) {
            pending.append(m);
        } else if (thread && m.isRoot) {
            const qsizetype at = indexOf(messages(chatId), postId);
            heads.append(at >= 0 ? messages(chatId).at(at) : m);
            heads.last().isRoot = true;
        } else if (freshIds.contains(m.id)) {
            continue; // taken from the page below
        } else if (time < got.floor) {
            if (!got.restart)
                confirmed.append(m); // older than the range: stays
        } else if (touched(m)) {
            meanwhile.append(m);
        } else if (got.cuts.contains(time)) {
            confirmed.append(m); // may have been cut off by a page end of its time
        }
        // Otherwise the service no longer holds it.
    }
    for (const Message &f : fresh) {
        const auto here = now.constFind(f.id);
        if (here == now.cend()) {
            if (!then.contains(f.id))
                confirmed.append(f); // new
            // else deleted here while the page was on its way
        } else {
            const Message &m = current.at(*here);
            confirmed.append(touched(m) ? m : f);
        }
    }
    confirmed.append(meanwhile);
    std::stable_sort(confirmed.begin(), confirmed.end(),
        [](const Message &a, const Message &b) { return timeKey(a.time) < timeKey(b.time); });
    QList<Message> merged = heads + confirmed + pending;
    settleCopies(key, merged);

    if (!thread) {
        if (got.restart)
            noOlder.remove(key);
        else if (got.complete)
            noOlder.insert(key);
    }
    if (std::equal(merged.cbegin(), merged.cend(), current.cbegin(), current.cend(), sameMessage))
        return;
    *it = std::move(merged);
    emit messagesChanged(key);
}
