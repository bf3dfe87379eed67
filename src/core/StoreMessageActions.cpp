// Actions on single messages of a chat or comment thread: edit, delete, drop
// a local copy, react, and mark read (a chat, a topic, a thread, or all of a
// chat). Edits and deletions change the list once the hub took them;
// reactions wait for the hub's reaction event.

#include "core/Store.h"

#include "core/Hub.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The read route of one message; the time goes into the query escaped as a
// single value (a zone offset's ":" and "+" included).
QString readPath(const QString &chatId, const Message &m)
{
    return QStringLiteral("/chats/") + Api::seg(chatId) + QStringLiteral("/messages/") + Api::seg(m.id)
        + QStringLiteral("/read?sentAt=") + Api::seg(m.sentAt);
}

} // namespace

bool Store::edit(const QString &key, const QString &messageId, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !messageLists.contains(key))
        return false;
    const qsizetype i = indexOf(messageLists[key], messageId);
    if (i < 0)
        return false;
    const Message &m = messageLists[key].at(i);
    QString content = trimmed;
    // A reply keeps its quote line in front of the new text.
    if (!m.quoteId.isEmpty() || !m.quoteAuthor.isEmpty())
        content = m.content.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') + trimmed;

    QString chatId;
    QString postId;
    bool sent = false;
    if (isComments(key, &chatId, &postId) && !m.isRoot)
        sent = Hub::get()->invoke(QStringLiteral("EditComment"), {chatId, postId, messageId, content});
    else
        sent = Hub::get()->editMessage(isComments(key) ? chatId : key, messageId, m.sentAt, content);
    if (!sent) {
        emit problem(QStringLiteral("Нет связи — правка не ушла"));
        return false;
    }
    // What is shown comes from the new content as the service's copy will
    // read it: custom emoji and attachment tokens are not plain text.
    const Message fresh = Message::parse(QJsonObject{{QStringLiteral("content"), content}}, me());
    Message &changed = messageLists[key][i];
    changed.content = content;
    changed.text = fresh.text;
    changed.emojiIds = fresh.emojiIds;
    changed.emojiPos = fresh.emojiPos;
    changed.attachments = fresh.attachments;
    changed.isEdited = true;
    emit messagesChanged(key);
    return true;
}

void Store::remove(const QString &key, const QString &messageId, bool forAll)
{
    if (!messageLists.contains(key))
        return;
    const qsizetype i = indexOf(messageLists[key], messageId);
    if (i < 0)
        return;
    const Message &m = messageLists[key].at(i);
    QString chatId;
    QString postId;
    bool sent = false;
    if (isComments(key, &chatId, &postId)) {
        if (m.isRoot)
            return; // the post belongs to the channel, not to its thread
        sent = Hub::get()->invoke(QStringLiteral("DeleteComment"), {chatId, postId, messageId});
    } else {
        sent = Hub::get()->deleteMessage(key, messageId, m.sentAt, forAll);
    }
    if (!sent) {
        emit problem(QStringLiteral("Нет связи — сообщение не удалено"));
        return;
    }
    messageLists[key].removeAt(i);
    emit messagesChanged(key);
    const Chat *c = find(key);
    if (c && c->hasLast && c->lastMessage.id == messageId)
        loadChats(); // the chat shows its new last message
}

void Store::dropLocal(const QString &key, const QString &messageId)
{
    const auto list = messageLists.find(key);
    if (list != messageLists.end())
        list->removeIf([&messageId](const Message &m) { return m.id == messageId; });
    m_outbox.remove(messageId);
    emit messagesChanged(key);
}

void Store::react(const QString &key, const QString &messageId, const QString &emoji)
{
    const auto list = messageLists.constFind(key);
    if (list == messageLists.cend())
        return;
    const qsizetype i = indexOf(*list, messageId);
    if (i < 0)
        return;
    const Message m = list->at(i);
    bool reacted = false;
    for (const Reaction &r : m.reactions)
        reacted = reacted || (r.mine && r.emoji == emoji);
    QString chatId;
    QString postId;
    // Nothing changes here: the hub's reaction event brings the new state.
    if (isComments(key, &chatId, &postId) && !m.isRoot)
        Hub::get()->invoke(reacted ? QStringLiteral("RemoveCommentReaction") : QStringLiteral("AddCommentReaction"),
            {chatId, postId, messageId, emoji});
    else
        Hub::get()->react(isComments(key) ? chatId : key, messageId, m.sentAt, emoji, !reacted);
}

void Store::markRead(const QString &key)
{
    if (!usableKey(key))
        return;
    const QList<Message> &list = messages(key);
    QString chatId;
    QString postId;
    if (isComments(key, &chatId, &postId)) {
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const Message &m = list.at(i);
            if (m.pending || m.isRoot)
                continue;
            Api::get()->authorized(QStringLiteral("POST"),
                QStringLiteral("/chats/") + Api::seg(chatId) + QStringLiteral("/messages/") + Api::seg(postId)
                    + QStringLiteral("/comments/read"),
                QJsonObject{{QStringLiteral("upTo"), m.sentAt}}, [](const Reply &) {});
            return;
        }
        return;
    }

    const QString myId = me();
    Message target;
    bool hasTarget = false;
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const Message &m = list.at(i);
        if (!m.pending && m.senderId != myId) {
            target = m;
            hasTarget = true;
            break;
        }
    }
    Chat *c = find(key);
    bool counted = false;
    QString groupId = key;
    if (c) {
        if (c->unreadCount > 0) {
            c->unreadCount = 0;
            counted = true;
        }
        if (!c->parentChatId.isEmpty() && c->parentChatId != c->id)
            groupId = c->parentChatId;
    }
    if (counted)
        emit chatsChanged();
    const auto topicList = topics.find(groupId);
    if (topicList != topics.end()) {
        for (Chat &t : *topicList) {
            if (t.id == key)
                t.unreadCount = 0;
        }
        rollUp(groupId);
        emit topicsChanged(groupId);
        emit chatsChanged();
    }
    if (!hasTarget || (!counted && readMarks.value(key) == target.id))
        return;
    // The mark is written only for a read that went out, so a read the hub
    // could not take is sent again (or over REST) instead of being lost.
    if (Hub::get()->invoke(QStringLiteral("MarkRead"), {key, target.id, target.sentAt})) {
        readMarks.insert(key, target.id);
        return;
    }
    Api::get()->authorized(QStringLiteral("POST"), readPath(key, target), QJsonObject(),
        current([this, key, id = target.id](const Reply &r) {
            if (r.ok())
                readMarks.insert(key, id);
        }));
}

void Store::readAll(const QString &chatId)
{
    Chat *c = find(chatId);
    if (!c || !c->hasLast || chatId.isEmpty() || c->lastMessage.id.isEmpty())
        return;
    const Message last = c->lastMessage;
    c->unreadCount = 0;
    emit chatsChanged();
    if (Hub::get()->live) {
        Hub::get()->markRead(chatId, last.id, last.sentAt);
        return;
    }
    Api::get()->authorized(QStringLiteral("POST"), readPath(chatId, last), QJsonObject(), [](const Reply &) {});
}
