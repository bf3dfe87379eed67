// Lookups, list keys and the two orders (chats and topics roll-up).

#include "core/Store.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

QList<Message> const kEmpty;

QLatin1StringView const kCommentsPrefix("c:");

} // namespace

Chat const *Store::chat(QString const &id) const
{
    for (Chat const &c : chats) {
        if (c.id == id)
            return &c;
    }
    for (QList<Chat> const &list : topics) {
        for (Chat const &t : list) {
            // The general topic carries its group's id: the group itself answers for it.
            if (t.id == id && !t.parentChatId.isEmpty() && t.parentChatId != t.id)
                return &t;
        }
    }
    return nullptr;
}

Chat *Store::find(QString const &id)
{
    // The same search through non-const access, so that a list shared with a
    // copy someone holds is detached before the caller writes into it.
    for (Chat &c : chats) {
        if (c.id == id)
            return &c;
    }
    for (QList<Chat> &list : topics) {
        for (Chat &t : list) {
            if (t.id == id && !t.parentChatId.isEmpty() && t.parentChatId != t.id)
                return &t;
        }
    }
    return nullptr;
}

QString Store::draft(QString const &chatId) const
{
    Chat const *c = chat(chatId);
    return c ? c->draft : QString();
}

QList<Message> const &Store::messages(QString const &key) const
{
    auto const it = messageLists.constFind(key);
    return it == messageLists.cend() ? kEmpty : *it;
}

bool Store::isComments(QString const &key, QString *chatId, QString *messageId)
{
    if (!key.startsWith(kCommentsPrefix))
        return false;
    QStringList const parts = key.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return false;
    if (chatId)
        *chatId = parts.at(1);
    if (messageId)
        *messageId = parts.at(2);
    return true;
}

QString Store::commentsKey(QString const &chatId, QString const &messageId)
{
    return kCommentsPrefix + chatId + QLatin1Char(':') + messageId;
}

void Store::sortChats()
{
    // One key per chat, computed once, then a stable sort of the keys: the
    // same order as a stable sort of the chats by comparing them pairwise,
    // without moving whole chats around on every comparison.
    struct Key {
        bool unpinned;
        qint64 time; // the pin time of a pinned chat, else its last message or creation time
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(chats.size()));
    bool sorted = true;
    for (qsizetype i = 0; i < chats.size(); ++i) {
        Chat const &c = chats.at(i);
        QDateTime const &time = c.isPinned ? c.pinnedAt : c.hasLast ? c.lastMessage.time : c.createdAt;
        Key const k{!c.isPinned, timeKey(time), i};
        if (!keys.empty()) {
            Key const &p = keys.back();
            sorted = sorted && !(k.unpinned < p.unpinned || (k.unpinned == p.unpinned && k.time > p.time));
        }
        keys.push_back(k);
    }
    if (sorted)
        return;
    std::stable_sort(keys.begin(), keys.end(), [](Key const &a, Key const &b) {
        if (a.unpinned != b.unpinned)
            return b.unpinned;
        return a.time > b.time;
    });
    QList<Chat> out;
    out.reserve(chats.size());
    for (Key const &k : keys)
        out.append(std::move(chats[k.index]));
    chats = std::move(out);
}

void Store::rollUp(QString const &groupId)
{
    Chat *group = nullptr;
    for (Chat &c : chats) {
        if (c.id == groupId)
            group = &c; // the last match counts
    }
    if (!group)
        return;
    auto const list = topics.constFind(groupId);
    if (list == topics.cend())
        return;
    qint64 sum = 0; // the service's counts are not trusted to stay within int
    for (Chat const &t : *list)
        sum += t.unreadCount;
    group->unreadCount = int(std::clamp<qint64>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
