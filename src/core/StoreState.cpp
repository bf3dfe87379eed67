// Lookups, list keys and the two orders (chats and topics roll-up).

#include "core/Store.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const QList<Message> kEmpty;

const QLatin1StringView kCommentsPrefix("c:");

} // namespace

namespace {

// Where a chat at `at` stands after one chat moved from `from` to `to`.
qsizetype afterMove(qsizetype at, qsizetype from, qsizetype to)
{
    if (at == from)
        return to;
    if (to < from && at >= to && at < from)
        return at + 1;
    if (from < to && at > from && at <= to)
        return at - 1;
    return at;
}

} // namespace

qsizetype Store::chatPosition(const QString &id) const
{
    // Chats are looked up on every paint of a row and for every event; a
    // scan of thousands of chats per lookup made their cost grow with the
    // account. `chats` is written in many places, so an entry is only
    // trusted once checked, and an id the index lacks is searched for.
    const auto found = m_chatIndex.find(id);
    if (found != m_chatIndex.end()) {
        qsizetype at = found->at;
        const auto moves = qsizetype(m_chatMoves.size());
        for (qsizetype k = found->moves; k < moves; ++k)
            at = afterMove(at, m_chatMoves[size_t(k)].from, m_chatMoves[size_t(k)].to);
        if (at >= 0 && at < chats.size() && chats.at(at).id == id) {
            *found = {at, moves};
            return at;
        }
    }
    qsizetype at = -1;
    for (qsizetype i = 0; i < chats.size(); ++i) {
        if (chats.at(i).id == id) {
            at = i;
            break;
        }
    }
    if (at < 0 && found == m_chatIndex.end())
        return -1;
    // A chat that moved without the store knowing mends its own entry; once
    // several were wrong the list was rewritten: index it anew.
    if (++m_chatIndexMisses <= kIndexMisses) {
        if (at >= 0)
            m_chatIndex.insert(id, {at, qsizetype(m_chatMoves.size())});
        else
            m_chatIndex.remove(id);
        return at;
    }
    indexChats();
    return at;
}

void Store::indexChats() const
{
    m_chatIndexMisses = 0;
    m_chatIndex.clear();
    m_chatMoves.clear();
    m_chatIndex.reserve(chats.size());
    // Backwards, so that an id listed twice answers with its first entry.
    for (qsizetype i = chats.size() - 1; i >= 0; --i)
        m_chatIndex.insert(chats.at(i).id, {i, 0});
}

void Store::forgetChatIndex() const
{
    m_chatIndex.clear();
    m_chatMoves.clear();
    m_chatIndexMisses = kIndexMisses + 1; // the next lookup makes it whole
}

void Store::moveChat(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    // Only the chats' handles move: a chat far down that moves to the top
    // shifts a few bytes per chat it passes, not a kilobyte.
    chats.move(from, to);

    if (m_chatIndex.isEmpty())
        return; // made whole at the next lookup
    if (qsizetype(m_chatMoves.size()) >= kLoggedMoves) {
        forgetChatIndex();
        return;
    }
    m_chatMoves.push_back({from, to});
    m_chatIndex.insert(chats.at(to).id, {to, qsizetype(m_chatMoves.size())});
}

const Chat *Store::chat(const QString &id) const
{
    const qsizetype at = chatPosition(id);
    if (at >= 0)
        return &chats.at(at);
    for (const QList<Chat> &list : topics) {
        for (const Chat &t : list) {
            // The general topic carries its group's id: the group itself answers for it.
            if (t.id == id && !t.parentChatId.isEmpty() && t.parentChatId != t.id)
                return &t;
        }
    }
    return nullptr;
}

Chat *Store::find(const QString &id)
{
    // The same search through non-const access, so that a list shared with a
    // copy someone holds is detached before the caller writes into it.
    const qsizetype at = chatPosition(id);
    if (at >= 0)
        return &chats[at];
    for (QList<Chat> &list : topics) {
        for (Chat &t : list) {
            if (t.id == id && !t.parentChatId.isEmpty() && t.parentChatId != t.id)
                return &t;
        }
    }
    return nullptr;
}

QString Store::draft(const QString &chatId) const
{
    const Chat *c = chat(chatId);
    return c ? c->draft : QString();
}

const QList<Message> &Store::messages(const QString &key) const
{
    const auto it = messageLists.constFind(key);
    return it == messageLists.cend() ? kEmpty : *it;
}

bool Store::isComments(const QString &key, QString *chatId, QString *messageId)
{
    if (!key.startsWith(kCommentsPrefix))
        return false;
    const QStringList parts = key.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return false;
    if (chatId)
        *chatId = parts.at(1);
    if (messageId)
        *messageId = parts.at(2);
    return true;
}

QString Store::commentsKey(const QString &chatId, const QString &messageId)
{
    return kCommentsPrefix + chatId + QLatin1Char(':') + messageId;
}

namespace {

// A chat's place in the chat order, as one key: pinned chats first, by pin
// time, then the rest by last message (else creation) time, latest first.
struct OrderKey {
    bool unpinned;
    qint64 time;
    qsizetype index;
};

OrderKey orderKey(const Chat &c, qsizetype index)
{
    const QDateTime &time = c.isPinned ? c.pinnedAt : c.hasLast ? c.lastMessage.time : c.createdAt;
    return {!c.isPinned, Store::timeKey(time), index};
}

// Whether b goes before a.
bool goesBefore(const OrderKey &b, const OrderKey &a)
{
    if (a.unpinned != b.unpinned)
        return a.unpinned;
    return b.time > a.time;
}

template <class List>
bool chatOrderHolds(const List &list)
{
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (goesBefore(orderKey(list.at(i), i), orderKey(list.at(i - 1), i - 1)))
            return false;
    }
    return true;
}

} // namespace

bool Store::inChatOrder(const QList<Chat> &list) { return chatOrderHolds(list); }

bool Store::inChatOrder(const ChatVector &list) { return chatOrderHolds(list); }

void Store::sortChats()
{
    // One key per chat, computed once, then a stable sort of the keys: the
    // same order as a stable sort of the chats by comparing them pairwise,
    // without moving whole chats around on every comparison.
    std::vector<OrderKey> keys;
    keys.reserve(size_t(chats.size()));
    bool sorted = true;
    for (qsizetype i = 0; i < chats.size(); ++i) {
        const OrderKey k = orderKey(chats.at(i), i);
        sorted = sorted && (keys.empty() || !goesBefore(k, keys.back()));
        keys.push_back(k);
    }
    if (!sorted) {
        std::stable_sort(keys.begin(), keys.end(), goesBefore);
        std::vector<qsizetype> order;
        order.reserve(keys.size());
        for (const OrderKey &k : keys)
            order.push_back(k.index);
        chats.reorder(order);
        forgetChatIndex();
    }
    // A list sorted as a whole was loaded or rewritten: its index is made
    // with it, not by the first message that arrives, which would wait for
    // thousands of entries.
    if (m_chatIndexMisses > kIndexMisses)
        indexChats();
}

void Store::rollUp(const QString &groupId)
{
    Chat *group = nullptr;
    for (Chat &c : chats) {
        if (c.id == groupId)
            group = &c; // the last match counts
    }
    if (!group)
        return;
    const auto list = topics.constFind(groupId);
    if (list == topics.cend())
        return;
    qint64 sum = 0; // the service's counts are not trusted to stay within int
    for (const Chat &t : *list)
        sum += t.unreadCount;
    group->unreadCount = int(std::clamp<qint64>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
