// Filling the store over REST: the own profile, the chat list, forum topics,
// newest and older message pages, comment threads; and upsertMessage, the one
// way a single message enters a loaded list.

#include "core/Store.h"

#include "core/Session.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kGet = QStringLiteral("GET");

QString chatPath(const QString &chatId) { return QStringLiteral("/chats/") + Api::seg(chatId); }

// Confirmed messages before pending local copies, each by time, earliest first.
bool messageBefore(const Message &a, const Message &b)
{
    if (a.pending != b.pending)
        return !a.pending;
    return Store::timeKey(a.time) < Store::timeKey(b.time);
}

// Local copies not yet confirmed outlive a reload, behind the loaded messages.
void appendPending(QList<Message> &to, const QHash<QString, QList<Message>> &lists, const QString &key)
{
    const auto old = lists.constFind(key);
    if (old == lists.cend())
        return;
    for (const Message &m : *old) {
        if (m.pending)
            to.append(m);
    }
}

} // namespace

QList<Message> Store::pageOf(const QJsonArray &page, const QString &myId)
{
    // A page comes newest first; lists run oldest first.
    QList<Message> out;
    out.reserve(page.size());
    for (qsizetype i = page.size() - 1; i >= 0; --i) {
        if (!entryId(page.at(i)).isEmpty())
            out.append(Message::parse(page.at(i).toObject(), myId));
    }
    return out;
}

QList<Message> Store::threadOf(const QJsonArray &comments, const QString &myId)
{
    QList<Message> out;
    out.reserve(comments.size());
    for (const QJsonValue &v : comments) {
        if (!entryId(v).isEmpty())
            out.append(commentOf(v.toObject(), myId));
    }
    std::stable_sort(
        out.begin(), out.end(), [](const Message &a, const Message &b) { return timeKey(a.time) < timeKey(b.time); });
    return out;
}

bool Store::usableKey(const QString &key)
{
    QString chatId;
    QString postId;
    if (isComments(key, &chatId, &postId))
        return !chatId.isEmpty() && !postId.isEmpty();
    return !key.isEmpty();
}

Message Store::commentOf(const QJsonObject &object, const QString &myId)
{
    Message m = Message::parse(object, myId);
    const QString shown = str(object, "senderDisplayName");
    m.senderUsername = shown.isEmpty() ? str(object, "senderUsername") : shown;
    m.senderAvatarUrl = str(object, "senderAvatarUrl");
    return m;
}

// ---------------------------------------------------------------- profile

void Store::loadMe()
{
    Api::get()->authorized(kGet, QStringLiteral("/users/me"), current([this](const Reply &r) {
        if (!r.ok())
            return;
        QJsonObject const o = r.data().toObject();
        profile = Person::parse(o);
        phone = str(o, "phoneNumber");
        Session *session = Session::get();
        if (!profile.id.isEmpty() && session->userId.isEmpty())
            session->save(session->access, session->refresh, profile.id);
        emit meChanged();
    }));
}

// ---------------------------------------------------------------- topics

void Store::loadTopics(const QString &groupId)
{
    if (groupId.isEmpty())
        return;
    Api::get()->authorized(
        kGet, chatPath(groupId) + QStringLiteral("/topics"), current([this, groupId](const Reply &r) {
            if (!r.ok())
                return;
            QString const myId = me();
            QList<Chat> list;
            for (QJsonValue const &v : r.data().toArray()) {
                if (entryId(v).isEmpty())
                    continue;
                Chat t = Chat::parse(v.toObject(), myId);
                applyContactNames(t);
                list.append(std::move(t));
            }
            // The general topic (the group's own id) first, the rest by creation.
            std::stable_sort(list.begin(), list.end(), [&groupId](Chat const &a, Chat const &b) {
                bool const ga = a.id == groupId;
                bool const gb = b.id == groupId;
                if (ga != gb)
                    return ga;
                return timeKey(a.createdAt) < timeKey(b.createdAt);
            });
            for (Chat &t : list) {
                if (t.id == groupId)
                    t.name = QStringLiteral("Общее");
            }
            topics.insert(groupId, list);
            emit topicsChanged(groupId);
        }));
}

// ---------------------------------------------------------------- messages

void Store::loadMessages(const QString &key)
{
    if (!usableKey(key))
        return;
    // Loading a list is opening it: the catch-up after a reconnect serves
    // the most recent first.
    m_opened.removeAll(key);
    m_opened.prepend(key);
    QString chatId;
    QString postId;
    if (isComments(key, &chatId, &postId)) {
        noOlder.insert(key); // a thread is always loaded whole
        Api::get()->authorized(kGet,
            chatPath(chatId) + QStringLiteral("/messages/") + Api::seg(postId) + QStringLiteral("/comments"),
            current([this, key, chatId, postId](const Reply &r) { applyThread(key, chatId, postId, r); }));
        return;
    }
    Api::get()->authorized(kGet, chatPath(key) + QStringLiteral("/messages?limit=%1").arg(kPageSize),
        current([this, key](const Reply &r) { applyPage(key, r); }));
}

void Store::applyPage(const QString &key, const Reply &r)
{
    if (!r.ok()) {
        emit problem(r.error());
        return;
    }
    const QJsonArray page = r.data().toArray();
    QList<Message> list = pageOf(page, me());
    appendPending(list, messageLists, key);
    settleCopies(key, list);
    messageLists.insert(key, list);
    // A full page means there may be older messages.
    if (page.size() >= kPageSize)
        noOlder.remove(key);
    else
        noOlder.insert(key);
    emit messagesChanged(key);
}

void Store::applyThread(const QString &key, const QString &chatId, const QString &postId, const Reply &r)
{
    if (!r.ok()) {
        emit problem(r.error());
        return;
    }
    QList<Message> list;
    // The post heads its thread when the channel's messages are loaded.
    for (const Message &m : messages(chatId)) {
        if (m.id == postId) {
            list.append(m);
            list.last().isRoot = true;
        }
    }
    list.append(threadOf(r.data().toArray(), me()));
    appendPending(list, messageLists, key);
    settleCopies(key, list);
    messageLists.insert(key, list);
    emit messagesChanged(key);
}

void Store::loadOlder(const QString &key)
{
    // A comment thread is loaded whole; its key names no chat to page.
    if (isComments(key) || !usableKey(key))
        return;
    const auto list = messageLists.constFind(key);
    if (list == messageLists.cend() || list->isEmpty() || noOlder.contains(key) || loadingOlder.contains(key))
        return;
    loadingOlder.insert(key);
    const QString anchor = list->first().sentAt;
    Api::get()->authorized(kGet,
        chatPath(key) + QStringLiteral("/messages?limit=%1&before=").arg(kPageSize) + Api::seg(anchor),
        current([this, key](const Reply &r) { applyOlder(key, r); }));
}

void Store::applyOlder(const QString &key, const Reply &r)
{
    // Released whatever the outcome. (A reply from before clear() never gets
    // here: clear() released it already, and the key may be in flight again
    // for the next account.)
    loadingOlder.remove(key);
    if (!r.ok())
        return;
    const auto list = messageLists.find(key);
    if (list == messageLists.end())
        return; // the list went away meanwhile: the page has nothing to extend
    const QJsonArray page = r.data().toArray();
    if (page.size() < kPageSize)
        noOlder.insert(key);
    QSet<QString> held;
    held.reserve(list->size());
    for (const Message &m : std::as_const(*list))
        held.insert(m.id);
    QList<Message> merged;
    merged.reserve(page.size() + list->size());
    for (Message &m : pageOf(page, me())) {
        if (!held.contains(m.id))
            merged.append(std::move(m));
    }
    merged.append(*list);
    *list = std::move(merged);
    emit messagesChanged(key);
}

void Store::upsertMessage(const QString &key, const Message &message, bool matchPending)
{
    QList<Message> &list = messageLists[key];
    for (Message &m : list) {
        if (m.id == message.id) {
            m = message; // keeps its place even when its time changed
            emit messagesChanged(key);
            return;
        }
    }
    if (matchPending && message.senderId == me()) {
        for (Message &m : list) {
            if (m.pending && m.content == message.content) {
                m = message;
                emit messagesChanged(key);
                return;
            }
        }
    }
    // Appending and stable-sorting puts the message after every message that
    // does not go after it. On a list already in order that is the upper
    // bound, found without sorting the whole list again.
    if (std::is_sorted(list.cbegin(), list.cend(), messageBefore)) {
        list.insert(std::upper_bound(list.cbegin(), list.cend(), message, messageBefore) - list.cbegin(), message);
    } else {
        list.append(message);
        std::stable_sort(list.begin(), list.end(), messageBefore);
    }
    emit messagesChanged(key);
}
