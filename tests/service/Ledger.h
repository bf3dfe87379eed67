#pragma once
// What the service keeps consistent around its messages, as the real one
// does: a chat's (or forum topic's) last message, each member's unread
// count and the read marks, and the events that tell the members'
// connections of a change.
//
// Data: messages are the "messages" member (each with "chatId": a chat's or
// a topic's id); topics the "topics" member ({groupId: [topic, ...]}), whose
// members are the group's; unread counts "unread" ({userId: {chatId: n}}),
// where a user without an entry has the count the chat object carries; how
// far each has read "readUpTo" ({userId: {chatId: sentAt}}); what a forum
// group's general topic counts of the group's count "unreadGeneral"
// ({userId: {groupId: n}}; without an entry, the topic object's count).

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class TestService;

namespace ledger {

// A chat or a forum topic, found by id.
struct Place {
    QJsonObject chat;    // the chat object, or the topic object for a topic
    QJsonObject members; // the chat whose members count (the group for a topic)
    QString groupId;     // the topic's group; empty for a chat
    bool found() const { return !chat.isEmpty(); }
};
Place place(const TestService &s, const QString &id);
// Whether the user may read and write there.
bool visible(const TestService &s, const QString &id, const QString &userId);
// The member ids; empty for a chat that lists none (visible to everyone).
QStringList memberIds(const TestService &s, const QString &id);

// Send times that never repeat, with milliseconds: pages are cut at a send
// time, and two messages of one millisecond would be cut apart.
QString stamp();

// Sends the event to the connections of every member but `except` (to
// every connection for a chat without members); how many got it.
int announce(TestService &s, const QString &chatId, const QString &target, const QJsonArray &args,
    const QString &except = QString());

// Stores a new message and makes it the last one of its chat (and of a
// topic's group), counting it unread for every member but its sender.
// Announces nothing. Answers the message as stored.
QJsonObject post(TestService &s, const QJsonObject &message);
// The stored message changed: the chat's copy of its last message follows.
void touched(TestService &s, const QJsonObject &message);
// The message is gone: a chat whose last message it was takes the newest one
// left (or none), and a member who had not read it counts it no more.
void dropped(TestService &s, const QJsonObject &message);
// Applies f to the stored message; false when there is none. The chat's
// copy of its last message follows.
bool withMessage(TestService &s, const QString &chatId, const QString &id, const std::function<void(QJsonObject &)> &f);

// The user has read the chat up to that message: their unread count is what
// came after it from others, the others' messages up to it are marked read,
// their senders hear "MessageRead" and the reader's own connections
// "ChatRead". A forum group's general topic (the group's own id) counts
// only its own share of the group's count ("unreadGeneral"): reading it
// leaves the other topics' shares, and while they count the reader hears
// "TopicUpdated" instead.
void read(TestService &s, const QString &chatId, const QString &userId, const QString &messageId);

// The chat (or topic) object as the user sees it: with their unread count.
// A forum group's general topic shows its own share, not the group's count.
QJsonObject view(const TestService &s, QJsonObject chat, const QString &userId);

} // namespace ledger
