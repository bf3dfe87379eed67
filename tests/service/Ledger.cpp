// The chats' derived state kept with their messages. See Ledger.h.

#include "Ledger.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QDateTime>

#include <algorithm>

namespace {

const QString kChats = QStringLiteral("chats");
const QString kTopics = QStringLiteral("topics");
const QString kMessages = QStringLiteral("messages");
const QString kUnread = QStringLiteral("unread");
const QString kId = QStringLiteral("id");
const QString kChatId = QStringLiteral("chatId");
const QString kSentAt = QStringLiteral("sentAt");
const QString kSenderId = QStringLiteral("senderId");
const QString kLast = QStringLiteral("lastMessage");
const QString kUnreadCount = QStringLiteral("unreadCount");
const QString kReadUpTo = QStringLiteral("readUpTo");

QString idOf(const QJsonValue &v) { return v.toObject().value(kId).toString(); }

// Applies f to the chat or topic object with that id where it is stored;
// false when there is none.
bool editPlace(TestService &s, const QString &id, const std::function<void(QJsonObject &)> &f)
{
    QJsonArray chats = s.data().value(kChats).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        if (idOf(chats.at(i)) != id)
            continue;
        QJsonObject c = chats.at(i).toObject();
        f(c);
        chats.replace(i, c);
        s.data().insert(kChats, chats);
        return true;
    }
    QJsonObject groups = s.data().value(kTopics).toObject();
    for (auto g = groups.begin(); g != groups.end(); ++g) {
        QJsonArray list = g.value().toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // The general topic carries the group's own id: the group is the place.
            if (idOf(list.at(i)) != id || id == g.key())
                continue;
            QJsonObject t = list.at(i).toObject();
            f(t);
            list.replace(i, t);
            g.value() = list;
            s.data().insert(kTopics, groups);
            return true;
        }
    }
    return false;
}

int unreadOf(const TestService &s, const QString &userId, const QJsonObject &chat)
{
    const QJsonValue mine
        = s.data().value(kUnread).toObject().value(userId).toObject().value(chat.value(kId).toString());
    return mine.isDouble() ? mine.toInt() : chat.value(kUnreadCount).toInt();
}

// Stores a count (never below 0) in the member's {userId: {chatId: n}}.
void setCount(TestService &s, const QString &member, const QString &userId, const QString &chatId, int n)
{
    QJsonObject all = s.data().value(member).toObject();
    QJsonObject mine = all.value(userId).toObject();
    mine.insert(chatId, std::max(0, n));
    all.insert(userId, mine);
    s.data().insert(member, all);
}

void setUnread(TestService &s, const QString &userId, const QString &chatId, int n)
{
    setCount(s, kUnread, userId, chatId, n);
}

// A forum group's general topic shares the group's id, and so the group's
// entry of "unread": what the general topic itself counts for a user is kept
// apart, in "unreadGeneral" ({userId: {groupId: n}}). Absent, it is what the
// general topic's object carries. A chat without topics has none (-1).
const QString kUnreadGeneral = QStringLiteral("unreadGeneral");

int generalUnread(const TestService &s, const QString &userId, const QString &groupId)
{
    for (const QJsonValue &t : s.data().value(kTopics).toObject().value(groupId).toArray()) {
        if (idOf(t) != groupId)
            continue;
        const QJsonValue mine = s.data().value(kUnreadGeneral).toObject().value(userId).toObject().value(groupId);
        return mine.isDouble() ? mine.toInt() : t.toObject().value(kUnreadCount).toInt();
    }
    return -1;
}

void setGeneralUnread(TestService &s, const QString &userId, const QString &groupId, int n)
{
    setCount(s, kUnreadGeneral, userId, groupId, n);
}

// The newest stored message of the chat (or topic); empty when none.
QJsonObject newest(const TestService &s, const QString &chatId)
{
    QJsonObject best;
    for (const QJsonValue &v : s.data().value(kMessages).toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value(kChatId).toString() == chatId
            && (best.isEmpty() || m.value(kSentAt).toString() >= best.value(kSentAt).toString()))
            best = m;
    }
    return best;
}

} // namespace

namespace ledger {

Place place(const TestService &s, const QString &id)
{
    Place p;
    if (id.isEmpty())
        return p;
    for (const QJsonValue &v : s.data().value(kChats).toArray()) {
        if (idOf(v) == id) {
            p.chat = v.toObject();
            p.members = p.chat;
            return p;
        }
    }
    const QJsonObject groups = s.data().value(kTopics).toObject();
    for (auto g = groups.begin(); g != groups.end(); ++g) {
        for (const QJsonValue &t : g.value().toArray()) {
            if (idOf(t) != id)
                continue;
            p.chat = t.toObject();
            p.groupId = g.key();
            p.members = s.chat(g.key());
            if (p.members.isEmpty())
                p.members = p.chat;
            return p;
        }
    }
    return p;
}

bool visible(const TestService &s, const QString &id, const QString &userId)
{
    const Place p = place(s, id);
    return p.found() && routes::isMember(p.members, userId);
}

QStringList memberIds(const TestService &s, const QString &id)
{
    QStringList out;
    for (const QJsonValue &m : place(s, id).members.value(QStringLiteral("members")).toArray()) {
        const QString user = routes::memberId(m);
        if (!user.isEmpty() && !out.contains(user))
            out.append(user);
    }
    return out;
}

QString stamp()
{
    static qint64 last = 0;
    last = std::max(last + 1, QDateTime::currentMSecsSinceEpoch());
    return QDateTime::fromMSecsSinceEpoch(last, Qt::UTC).toString(Qt::ISODateWithMs);
}

int announce(
    TestService &s, const QString &chatId, const QString &target, const QJsonArray &args, const QString &except)
{
    const Place p = place(s, chatId);
    if (!p.members.value(QStringLiteral("members")).isArray())
        return s.pushEvent(target, args);
    int n = 0;
    for (const QString &user : memberIds(s, chatId)) {
        if (user != except)
            n += s.pushEvent(target, args, user);
    }
    return n;
}

QJsonObject post(TestService &s, const QJsonObject &message)
{
    QJsonArray all = s.data().value(kMessages).toArray();
    all.append(message);
    s.data().insert(kMessages, all);

    const QString chatId = message.value(kChatId).toString();
    const QString sender = message.value(kSenderId).toString();
    const Place p = place(s, chatId);
    if (!p.found())
        return message;
    const bool counted = p.members.value(QStringLiteral("members")).isArray();
    for (const QString &user : counted ? memberIds(s, chatId) : QStringList()) {
        if (user == sender)
            continue;
        setUnread(s, user, chatId, unreadOf(s, user, p.chat) + 1);
        if (!p.groupId.isEmpty())
            setUnread(s, user, p.groupId, unreadOf(s, user, p.members) + 1);
        else if (const int general = generalUnread(s, user, chatId); general >= 0)
            setGeneralUnread(s, user, chatId, general + 1);
    }
    editPlace(s, chatId, [&](QJsonObject &c) { c.insert(kLast, message); });
    if (!p.groupId.isEmpty())
        editPlace(s, p.groupId, [&](QJsonObject &c) { c.insert(kLast, message); });
    return message;
}

void touched(TestService &s, const QJsonObject &message)
{
    const QString chatId = message.value(kChatId).toString();
    const QString id = message.value(kId).toString();
    const auto follow = [&](QJsonObject &c) {
        if (c.value(kLast).toObject().value(kId).toString() == id)
            c.insert(kLast, message);
    };
    editPlace(s, chatId, follow);
    const Place p = place(s, chatId);
    if (!p.groupId.isEmpty())
        editPlace(s, p.groupId, follow);
}

void dropped(TestService &s, const QJsonObject &message)
{
    const QString chatId = message.value(kChatId).toString();
    const QString messageId = message.value(kId).toString();
    const Place p = place(s, chatId);
    const QString sentAt = message.value(kSentAt).toString();
    const QJsonObject upTo = s.data().value(kReadUpTo).toObject();
    const bool counted = p.members.value(QStringLiteral("members")).isArray();
    for (const QString &user : counted ? memberIds(s, chatId) : QStringList()) {
        const QString read = upTo.value(user).toObject().value(chatId).toString();
        const int unread = unreadOf(s, user, p.chat);
        // Unread for them: from someone else, newer than their read, while they count any.
        if (user == message.value(kSenderId).toString() || unread <= 0 || (!read.isEmpty() && sentAt <= read))
            continue;
        setUnread(s, user, chatId, unread - 1);
        if (!p.groupId.isEmpty())
            setUnread(s, user, p.groupId, unreadOf(s, user, p.members) - 1);
        else if (const int general = generalUnread(s, user, chatId); general > 0)
            setGeneralUnread(s, user, chatId, general - 1);
    }
    const QJsonObject left = newest(s, chatId);
    const auto follow = [&](QJsonObject &c) {
        if (c.value(kLast).toObject().value(kId).toString() != messageId)
            return;
        if (left.isEmpty())
            c.remove(kLast);
        else
            c.insert(kLast, left);
    };
    editPlace(s, chatId, follow);
    if (!p.groupId.isEmpty())
        editPlace(s, p.groupId, follow);
}

bool withMessage(TestService &s, const QString &chatId, const QString &id, const std::function<void(QJsonObject &)> &f)
{
    QJsonArray all = s.data().value(kMessages).toArray();
    for (qsizetype i = 0; i < all.size(); ++i) {
        QJsonObject m = all.at(i).toObject();
        if (m.value(kChatId).toString() != chatId || m.value(kId).toString() != id)
            continue;
        f(m);
        all.replace(i, m);
        s.data().insert(kMessages, all);
        touched(s, m);
        return true;
    }
    return false;
}

void read(TestService &s, const QString &chatId, const QString &userId, const QString &messageId)
{
    const Place p = place(s, chatId);
    if (!p.found())
        return;
    QJsonArray all = s.data().value(kMessages).toArray();
    QString upTo;
    for (const QJsonValue &v : std::as_const(all)) {
        if (v.toObject().value(kChatId).toString() == chatId && idOf(v) == messageId)
            upTo = v.toObject().value(kSentAt).toString();
    }
    if (upTo.isEmpty())
        return; // names no message of the chat: nothing is known to be read
    int after = 0;
    QStringList senders;
    bool changed = false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        QJsonObject m = all.at(i).toObject();
        const QString sender = m.value(kSenderId).toString();
        if (m.value(kChatId).toString() != chatId || sender == userId)
            continue;
        if (m.value(kSentAt).toString() > upTo) {
            ++after;
            continue;
        }
        if (!senders.contains(sender))
            senders.append(sender);
        if (!m.value(QStringLiteral("isRead")).toBool()) {
            m.insert(QStringLiteral("isRead"), true);
            all.replace(i, m);
            changed = true;
            touched(s, m);
            // touched() may store the chats; the messages are written below.
        }
    }
    if (changed)
        s.data().insert(kMessages, all);
    // Reading a forum group's general topic reads only its share of the
    // group's count; the other topics keep theirs.
    const int general = p.groupId.isEmpty() ? generalUnread(s, userId, chatId) : -1;
    const int before = general >= 0 ? general : unreadOf(s, userId, p.chat);
    if (general >= 0) {
        setGeneralUnread(s, userId, chatId, after);
        setUnread(s, userId, chatId, unreadOf(s, userId, p.chat) - (before - after));
    } else {
        setUnread(s, userId, chatId, after);
    }
    QJsonObject readUpTo = s.data().value(kReadUpTo).toObject();
    QJsonObject mine = readUpTo.value(userId).toObject();
    if (mine.value(chatId).toString() < upTo)
        mine.insert(chatId, upTo);
    readUpTo.insert(userId, mine);
    s.data().insert(kReadUpTo, readUpTo);
    if (!p.groupId.isEmpty())
        setUnread(s, userId, p.groupId, unreadOf(s, userId, p.members) - (before - after));

    const QJsonObject event{{kChatId, chatId}, {QStringLiteral("messageId"), messageId}, {kSentAt, upTo},
        {QStringLiteral("userId"), userId}};
    for (const QString &sender : std::as_const(senders)) {
        if (sender != userId)
            s.pushEvent(QStringLiteral("MessageRead"), {event}, sender);
    }
    // "ChatRead" clears the chat's whole count on the reader's devices: while
    // other topics of the group still count, they reload its topics instead.
    if (general >= 0 && unreadOf(s, userId, p.chat) > 0)
        s.pushEvent(QStringLiteral("TopicUpdated"),
            {QJsonObject{{kId, chatId}, {QStringLiteral("parentChatId"), chatId}}}, userId);
    else
        s.pushEvent(QStringLiteral("ChatRead"), {QJsonObject{{kChatId, chatId}}}, userId);
}

QJsonObject view(const TestService &s, QJsonObject chat, const QString &userId)
{
    const QString id = chat.value(kId).toString();
    // A forum group's general topic shares the group's id, not its count.
    if (chat.value(QStringLiteral("parentChatId")).toString() == id) {
        if (const int general = generalUnread(s, userId, id); general >= 0)
            chat.insert(kUnreadCount, general);
        return chat;
    }
    const QJsonValue mine = s.data().value(kUnread).toObject().value(userId).toObject().value(id);
    if (mine.isDouble())
        chat.insert(kUnreadCount, mine.toInt());
    return chat;
}

} // namespace ledger
