// The hub's server pushes applied to the store: new, edited, deleted, reacted,
// pinned and read messages, comments, topics, typing, drafts changed on
// another device, and presence and profile changes of other users.

#include "core/Store.h"

#include "core/Api.h"
#include "core/Session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTime>

#include <algorithm>
#include <utility>

namespace {

const QString kTopicSeparator = QStringLiteral(" · ");

// The list of key, or null; never creates one (an empty list means "loaded").
QList<Message> *listOf(QHash<QString, QList<Message>> &lists, const QString &key)
{
    const auto it = lists.find(key);
    return it == lists.end() ? nullptr : &*it;
}

// The reactions of a payload, read the way a message's own are read.
QList<Reaction> reactionsOf(const QJsonObject &payload, const QString &myId)
{
    const QJsonObject holder{{QStringLiteral("reactions"), payload.value(QStringLiteral("reactions"))}};
    return Message::parse(holder, myId).reactions;
}

// "length:hash" of a draft for the trace; never the text itself.
QString fingerprint(const QString &text) { return QStringLiteral("%1:%2").arg(text.size()).arg(qHash(text, 0)); }

template <class List>
void setOnline(List &chats, const QString &userId, bool online, QStringList *changed)
{
    for (Chat &c : chats) {
        const auto it = c.members.find(userId);
        if (it != c.members.end() && it->isOnline != online) {
            it->isOnline = online;
            changed->append(c.id);
        }
    }
}

// The chat order's key (see Store::sortChats): pinned chats by pin time,
// then the rest by last message, else creation, time; latest first.
struct OrderKey {
    bool unpinned;
    qint64 time;
};

OrderKey keyOf(const Chat &c)
{
    return {!c.isPinned, Store::timeKey(c.isPinned ? c.pinnedAt : c.hasLast ? c.lastMessage.time : c.createdAt)};
}

bool goesBefore(const OrderKey &a, const OrderKey &b)
{
    if (a.unpinned != b.unpinned)
        return b.unpinned;
    return a.time > b.time;
}

// One chat's time changed: where a stable sort puts the chat at i among
// the others, which are in the chat order: after every chat that goes
// before it, and among chats of its own time where it stood. -1 when the
// chats around that place, or around its old one, are out of order: then
// only a whole sort knows.
qsizetype placeOf(const ChatVector &chats, qsizetype i)
{
    const OrderKey k = keyOf(chats.at(i));
    const qsizetype others = chats.size() - 1;
    const auto other = [&chats, i](qsizetype j) { return keyOf(chats.at(j >= i ? j + 1 : j)); };
    const auto bound = [&](auto ahead) {
        qsizetype lo = 0;
        qsizetype hi = others;
        while (lo < hi) {
            const qsizetype mid = lo + (hi - lo) / 2;
            if (ahead(other(mid)))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const qsizetype lo = bound([&k](const OrderKey &e) { return goesBefore(e, k); });
    const qsizetype hi = bound([&k](const OrderKey &e) { return !goesBefore(k, e); });
    const qsizetype at = std::clamp(i, lo, hi);
    const auto inOrder = [&](qsizetype j) { // others j - 1 and j
        return j <= 0 || j >= others || !goesBefore(other(j), other(j - 1));
    };
    if ((at > 0 && goesBefore(k, other(at - 1))) || (at < others && goesBefore(other(at), k)) || !inOrder(at)
        || !inOrder(i))
        return -1;
    return at;
}

} // namespace

void Store::onEvent(const QString &target, const QJsonArray &arguments)
{
    const QJsonObject p = arguments.at(0).toObject();
    const QString myId = me();

    // ---- presence and profiles
    if (target == u"UserOnline" || target == u"UserOffline") {
        const bool online = target == u"UserOnline";
        const QString userId = online ? arguments.at(0).toString() : str(p, "userId");
        if (userId.isEmpty())
            return;
        QStringList changed;
        setOnline(chats, userId, online, &changed);
        for (const QString &id : std::as_const(changed))
            emit chatChanged(id);
        if (!changed.isEmpty())
            emit chatsChanged();
        return;
    }
    if (target == u"UserUpdated") {
        const Person person = Person::parse(p);
        if (person.id.isEmpty())
            return;
        if (person.id == myId) {
            profile = person;
            emit meChanged();
        }
        QStringList touched;
        for (Chat &c : chats) {
            const auto it = c.members.find(person.id);
            if (it == c.members.end())
                continue;
            it->displayName = person.displayName;
            it->username = person.username;
            it->avatarUrl = person.avatarUrl;
            it->vipRingColors = person.vipRingColors;
            it->statusEmoji = person.statusEmoji;
            it->staffBadge = person.staffBadge;
            it->isComposer = person.isComposer;
            it->isVip = person.isVip;
            applyContactNames(c);
            touched.append(c.id);
        }
        for (const QString &id : std::as_const(touched))
            emit chatChanged(id);
        if (!touched.isEmpty())
            emit chatsChanged();
        return;
    }

    // ---- comments under channel posts
    if (target == u"ReceiveComment" || target == u"CommentEdited") {
        const QString chatId = str(p, "chatId");
        const QString postId = str(p, "parentMessageId");
        const QString key = commentsKey(chatId, postId);
        const Message comment = commentOf(p, myId);
        if (chatId.isEmpty() || postId.isEmpty() || comment.id.isEmpty())
            return; // names no comment of a post
        if (messageLists.contains(key))
            upsertMessage(key, comment, true);
        if (target == u"ReceiveComment") {
            if (QList<Message> *list = listOf(messageLists, chatId)) {
                int touched = 0;
                for (Message &m : *list) {
                    if (m.id != postId)
                        continue;
                    ++m.commentCount;
                    m.commenters.prepend({comment.senderUsername, comment.senderAvatarUrl});
                    if (m.commenters.size() > 3)
                        m.commenters.resize(3);
                    ++touched;
                }
                for (int i = 0; i < touched; ++i)
                    emit messagesChanged(chatId);
            }
        }
        return;
    }
    if (target == u"CommentDeleted") {
        const QString chatId = str(p, "chatId");
        const QString postId = str(p, "parentMessageId");
        const QString commentId = str(p, "commentId");
        const QString key = commentsKey(chatId, postId);
        if (QList<Message> *thread = listOf(messageLists, key)) {
            for (qsizetype i = 0; i < thread->size(); ++i) {
                if (thread->at(i).id == commentId) {
                    thread->removeAt(i);
                    emit messagesChanged(key);
                    break;
                }
            }
        }
        if (QList<Message> *list = listOf(messageLists, chatId)) {
            int touched = 0;
            for (Message &m : *list) {
                if (m.id == postId && m.commentCount > 0) {
                    --m.commentCount;
                    ++touched;
                }
            }
            for (int i = 0; i < touched; ++i)
                emit messagesChanged(chatId);
        }
        return;
    }
    if (target == u"CommentReacted") {
        const QString key = commentsKey(str(p, "chatId"), str(p, "parentMessageId"));
        const QString commentId = str(p, "commentId");
        QList<Message> *thread = listOf(messageLists, key);
        if (!thread)
            return;
        const QList<Reaction> reactions = reactionsOf(p, myId);
        int touched = 0;
        for (Message &m : *thread) {
            if (m.id == commentId) {
                m.reactions = reactions;
                ++touched;
            }
        }
        for (int i = 0; i < touched; ++i)
            emit messagesChanged(key);
        return;
    }

    // ---- topics
    if (target == u"TopicCreated" || target == u"TopicUpdated" || target == u"TopicDeleted") {
        const QString groupId = target == u"TopicDeleted" ? str(p, "chatId") : str(p, "parentChatId");
        if (!groupId.isEmpty())
            loadTopics(groupId);
        return;
    }

    // ---- everything else names its chat
    const QString c = str(p, "chatId");
    if (c.isEmpty())
        return;

    if (target == u"ReceiveMessage") {
        onReceive(c, p, false);
    } else if (target == u"MessageEdited") {
        const Message m = Message::parse(p, myId);
        if (m.id.isEmpty())
            return;
        if (messageLists.contains(c))
            upsertMessage(c, m, true);
        Chat *chat = find(c);
        if (chat && chat->hasLast && chat->lastMessage.id == m.id) {
            chat->lastMessage = m;
            emit chatChanged(c);
            emit chatsChanged();
        }
    } else if (target == u"MessageDeleted") {
        const QString messageId = str(p, "messageId");
        if (QList<Message> *list = listOf(messageLists, c)) {
            list->removeIf([&messageId](const Message &m) { return m.id == messageId; });
            emit messagesChanged(c);
        }
        const Chat *chat = find(c);
        if (chat && chat->hasLast && chat->lastMessage.id == messageId)
            loadChats();
    } else if (target == u"MessageReacted") {
        const QString messageId = str(p, "messageId");
        QList<Message> *list = listOf(messageLists, c);
        if (!list)
            return;
        for (Message &m : *list) {
            if (m.id == messageId) {
                m.reactions = reactionsOf(p, myId);
                emit messagesChanged(c);
                break;
            }
        }
    } else if (target == u"MessagePinned") {
        Chat *chat = find(c);
        if (!chat)
            return;
        if (p.contains(QStringLiteral("pins"))) {
            chat->pins = parsePins(p.value(QStringLiteral("pins")).toArray());
        } else {
            Pin pin;
            pin.messageId = str(p, "messageId");
            pin.content = str(p, "content");
            pin.sentAt = str(p, "sentAt");
            chat->pins = {pin};
        }
        emit chatChanged(c);
        emit chatsChanged();
    } else if (target == u"MessageUnpinned") {
        loadChats();
    } else if (target == u"ChatStateChanged") {
        Chat *chat = find(c);
        if (!chat)
            return;
        if (!p.value(QStringLiteral("draftChanged")).toBool()) {
            loadChats();
            return;
        }
        const QString from = str(p, "fromDevice");
        if (from == Session::get()->device)
            return; // the echo of this client's own upload
        const qint64 edited = draftEditedAt.value(c, 0);
        if (now() - edited < kDraftGuardMs)
            return; // the user is editing it here: the local text wins
        const QString text = str(p, "draft");
        traceDraft(QStringLiteral("%1 remote %2 from=%3 old=%4 new=%5")
                       .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), c.left(8), from.left(8),
                           fingerprint(chat->draft), fingerprint(text)));
        chat->draft = text;
        emit chatChanged(c);
        emit chatsChanged();
        emit remoteDraft(c, text);
    } else if (target == u"ChatRead") {
        Chat *chat = find(c);
        if (chat && chat->unreadCount != 0) {
            chat->unreadCount = 0;
            emit chatChanged(c);
            emit chatsChanged();
        }
    } else if (target == u"MessageRead") {
        QList<Message> *list = listOf(messageLists, c);
        if (!list)
            return;
        const QString messageId = str(p, "messageId");
        // The walk ends at the named message. A message that is not loaded
        // gives no end, so only the read time (when the service sends one)
        // may say how far the read reaches; without it nothing is marked,
        // rather than newer messages the peer has not seen.
        qsizetype end = -1;
        for (qsizetype i = 0; i < list->size(); ++i) {
            if (list->at(i).id == messageId) {
                end = i;
                break;
            }
        }
        const qint64 upTo = timeKey(parseIso(str(p, "sentAt")));
        const bool bounded = end >= 0 || upTo != timeKey(QDateTime());
        bool changed = false;
        for (qsizetype i = 0; bounded && i < list->size(); ++i) {
            Message &m = (*list)[i];
            if (end >= 0 ? i > end : (m.pending || timeKey(m.time) > upTo))
                break;
            if (m.senderId == myId && !m.isRead) {
                m.isRead = true;
                changed = true;
            }
        }
        if (changed)
            emit messagesChanged(c);
    } else if (target == u"TypingStarted" || target == u"TypingStopped") {
        const QString userId = str(p, "userId");
        if (userId.isEmpty() || userId == myId)
            return;
        if (target == u"TypingStarted")
            typers[c].insert(userId, now() + kTypingMs);
        else
            typers[c].remove(userId);
        emit typingChanged(c);
    }
}

void Store::onReceive(const QString &c, const QJsonObject &payload, bool replay)
{
    if (str(payload, "id").isEmpty())
        return; // names no message: nothing to show, select or act on
    const QString myId = me();
    Chat *chat = find(c);
    if (!chat) {
        // A chat that is new to this client: hold the message until the chat
        // list (one reload for a whole burst) makes the chat known.
        if (!replay) {
            if (m_held.size() >= kHeldLimit)
                m_held.removeFirst();
            m_held.append({c, payload, 0});
            reloadForUnknown();
        }
        return;
    }
    const Message m = Message::parse(payload, myId);
    const bool mine = m.senderId == myId;
    // A held message may already be in the reloaded chat's own counters.
    const bool counted = replay && chat->hasLast && timeKey(chat->lastMessage.time) >= timeKey(m.time);
    if (!counted) {
        chat->lastMessage = m;
        chat->hasLast = true;
        if (!mine)
            ++chat->unreadCount;
    }
    typers[c].remove(m.senderId);
    Chat shown = *chat;
    const QString groupId = !chat->parentChatId.isEmpty() && chat->parentChatId != chat->id ? chat->parentChatId : c;
    const bool isTopic = groupId != c;
    chat = nullptr; // find() pointers do not survive the writes below

    const auto list = topics.find(groupId);
    if (list != topics.end()) {
        if (!counted) {
            for (Chat &t : *list) {
                if (t.id == c && (t.parentChatId.isEmpty() || t.parentChatId == t.id)) {
                    t.lastMessage = m;
                    t.hasLast = true;
                    if (!mine)
                        ++t.unreadCount;
                }
            }
        }
        if (isTopic) {
            Chat *group = nullptr;
            for (Chat &g : chats) {
                if (g.id == groupId)
                    group = &g; // the last match counts
            }
            if (group) {
                if (!counted) {
                    group->lastMessage = m;
                    group->hasLast = true;
                }
                shown.name = group->name + kTopicSeparator + shown.name;
                shown.avatarUrl = group->avatarUrl;
                shown.isMuted = group->isMuted;
            }
        }
        rollUp(groupId);
        emit topicsChanged(groupId);
    }
    // Only one entry of the chat list changed its time: the chat, or its group.
    // (find() takes the first entry with an id, the group update the last.)
    qsizetype moved = -1;
    if (isTopic) {
        for (qsizetype i = 0; i < chats.size(); ++i) {
            if (chats.at(i).id == groupId)
                moved = i;
        }
    } else {
        moved = chatPosition(c);
    }
    const qsizetype place = moved >= 0 ? placeOf(chats, moved) : -1;
    if (place >= 0) {
        moveChat(moved, place);
        emit chatChanged(isTopic ? groupId : c);
    } else {
        sortChats();
    }
    emit chatsChanged();
    if (messageLists.contains(c))
        upsertMessage(c, m, true);
    if (!mine)
        emit incoming(shown, m);
    if (!m.effect.isEmpty())
        emit effectArrived(c, m.id, m.effect, mine);
}

void Store::forgetLive()
{
    m_outbox.clear();
    sendTimer.stop();
    m_held.clear();
    m_resending.clear();
}
