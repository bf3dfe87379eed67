// Routes that change a whole chat: pin, mute and archive flags, deleting,
// leaving, clearing the history, and creating groups and channels.
//
// The flags are kept on the chat object itself ("isPinned", "pinnedAt",
// "isMuted", "archivedAt"), so the chat list serves them back. A new chat
// gets a fresh id, the caller and the member ids as members, and is served
// with the others from then on.

#include "RouteHelpers.h"
#include "TestService.h"

#include <QDateTime>
#include <QUuid>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

// The first two are keys of the service's data, the third a key inside each chat object.
const QString kChats = QStringLiteral("chats");
const QString kMessages = QStringLiteral("messages");
const QString kMembers = QStringLiteral("members");

using routes::isMember;
using routes::nowIso;

// Index of the chat in the service's list when the caller may see it, else -1.
qsizetype visibleChat(const Call &c)
{
    // A chat that doesn't exist and one the caller isn't in both give -1, so routes answer the
    // same 404 for either. The index holds only until the chat list changes.
    const QJsonArray chats = c.service->data().value(kChats).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        const QJsonObject o = chats.at(i).toObject();
        if (o.value(QStringLiteral("id")).toString() == c.args.at(0))
            return isMember(o, c.userId) ? i : -1;
    }
    return -1;
}

// Changes the chat of the path with `change`; 404 when the caller has no such chat.
Response editChat(const Call &c, const std::function<void(QJsonObject &, const QJsonObject &body)> &change)
{
    // Membership is checked before `change` runs, so a refused call leaves the data as it was.
    const qsizetype i = visibleChat(c);
    if (i < 0)
        return Response::error(404, QStringLiteral("chat not found"));
    // toArray() and toObject() give copies, so the edited chat has to go back into the array and
    // the array back into the data; without either step the change is lost. Replacing at the same
    // index keeps the chat's place in the list.
    QJsonArray chats = c.service->data().value(kChats).toArray();
    QJsonObject chat = chats.at(i).toObject();
    change(chat, c.request.json());
    chats.replace(i, chat);
    c.service->data().insert(kChats, chats);
    return Response::empty();
}

// Rebuilds the message list without this chat's entries, leaving the others in order. It doesn't
// check who is asking, so callers do that first.
void dropMessages(TestService *s, const QString &chatId)
{
    QJsonArray kept;
    for (const QJsonValue &v : s->data().value(kMessages).toArray()) {
        if (v.toObject().value(QStringLiteral("chatId")).toString() != chatId)
            kept.append(v);
    }
    s->data().insert(kMessages, kept);
}

// Builds the chat from the request body, with the caller as owner and first member, and answers
// 201 with the whole object. The member objects are copies of the users as they are now; later
// changes to a user don't reach them.
Response create(const Call &c, const QString &type, const QStringList &memberIds)
{
    const QJsonObject body = c.request.json();
    // Trimming serves only this check: "   " is refused, but " Team " is stored with its spaces.
    if (body.value(QStringLiteral("name")).toString().trimmed().isEmpty())
        return Response::error(400, QStringLiteral("name required"));
    QJsonArray members;
    QJsonObject me = c.service->user(c.userId);
    // A user the service has no object for is still listed, by id alone.
    if (me.isEmpty())
        me.insert(QStringLiteral("id"), c.userId);
    members.append(me);
    for (const QString &id : memberIds) {
        QJsonObject u = c.service->user(id);
        if (u.isEmpty())
            u.insert(QStringLiteral("id"), id);
        // The caller is already first in the list, so their own id among memberIds is skipped.
        if (id != c.userId)
            members.append(u);
    }
    QJsonObject chat{
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("type"), type},
        {QStringLiteral("name"), body.value(QStringLiteral("name"))},
        {QStringLiteral("description"), body.value(QStringLiteral("description")).toString()},
        {QStringLiteral("isPublic"), body.value(QStringLiteral("isPublic")).toBool()},
        {QStringLiteral("myRole"), QStringLiteral("Owner")},
        {QStringLiteral("createdAt"), nowIso()},
        {kMembers, members},
    };
    // Appended at the end, so the new chat comes after the existing ones.
    QJsonArray chats = c.service->data().value(kChats).toArray();
    chats.append(chat);
    c.service->data().insert(kChats, chats);
    return Response::json(chat, 201);
}

} // namespace

// Registers the chat routes. Those that alter a chat in place pass a small change function to
// editChat, which does the lookup and the write-back; deleting works on the list itself, and both
// creating routes go through create.
void addChatActionRoutes(TestService &service)
{
    service.route("PUT", QStringLiteral("/api/chats/{id}/pin"), [](const Call &c) {
        return editChat(c, [](QJsonObject &chat, QJsonObject const &body) {
            // A body without a boolean "pinned" unpins the chat.
            bool const on = body.value(QStringLiteral("pinned")).toBool();
            // "isPinned" is written either way, but "pinnedAt" exists only while the chat is
            // pinned; pinning again renews the time.
            chat.insert(QStringLiteral("isPinned"), on);
            if (on)
                chat.insert(QStringLiteral("pinnedAt"), nowIso());
            else
                chat.remove(QStringLiteral("pinnedAt"));
        });
    });
    service.route("PUT", QStringLiteral("/api/chats/{id}/mute"), [](const Call &c) {
        return editChat(c, [](QJsonObject &chat, QJsonObject const &body) {
            chat.insert(QStringLiteral("isMuted"), body.value(QStringLiteral("muted")).toBool());
        });
    });
    service.route("PUT", QStringLiteral("/api/chats/{id}/archive"), [](const Call &c) {
        return editChat(c, [](QJsonObject &chat, QJsonObject const &body) {
            // There is no separate flag here: the presence of "archivedAt" is what marks a chat as
            // archived.
            if (body.value(QStringLiteral("archived")).toBool())
                chat.insert(QStringLiteral("archivedAt"), nowIso());
            else
                chat.remove(QStringLiteral("archivedAt"));
        });
    });

    service.route("DELETE", QStringLiteral("/api/chats/{id}"), [](const Call &c) {
        // editChat would put the chat back at its index, so the lookup is done here and the entry
        // removed instead.
        qsizetype const i = visibleChat(c);
        if (i < 0)
            return Response::error(404, QStringLiteral("chat not found"));
        QJsonArray chats = c.service->data().value(kChats).toArray();
        chats.removeAt(i);
        c.service->data().insert(kChats, chats);
        // The messages are stored apart from the chat and would otherwise stay behind under its
        // id.
        dropMessages(c.service, c.args.at(0));
        return Response::empty();
    });
    service.route("POST", QStringLiteral("/api/chats/{id}/leave"), [](const Call &c) {
        // editChat calls the function before it returns, so capturing c by reference holds.
        return editChat(c, [&c](QJsonObject &chat, QJsonObject const &) {
            QJsonArray kept;
            for (QJsonValue const &m : chat.value(kMembers).toArray()) {
                if (routes::memberId(m) != c.userId)
                    kept.append(m);
            }
            // The chat itself stays in the list, even when its last member leaves.
            chat.insert(kMembers, kept);
        });
    });
    service.route("DELETE", QStringLiteral("/api/chats/{id}/messages"), [](const Call &c) {
        // The chat object carries its own last message and unread count, so both are reset along
        // with the history.
        Response r = editChat(c, [](QJsonObject &chat, QJsonObject const &) {
            chat.remove(QStringLiteral("lastMessage"));
            chat.insert(QStringLiteral("unreadCount"), 0);
        });
        // After a 404 the messages must stay, since the caller has no such chat.
        if (r.status < 300)
            dropMessages(c.service, c.args.at(0));
        return r;
    });

    service.route("POST", QStringLiteral("/api/chats/group"), [](const Call &c) {
        QStringList ids;
        // Without "memberIds" the loop adds nothing and the group starts with the caller alone.
        for (QJsonValue const &v : c.request.json().value(QStringLiteral("memberIds")).toArray())
            ids.append(v.toString());
        return create(c, QStringLiteral("Group"), ids);
    });
    // A channel also starts with the caller alone; any "memberIds" in the body are not read.
    service.route("POST", QStringLiteral("/api/chats/channel"),
        [](const Call &c) { return create(c, QStringLiteral("Channel"), {}); });
}
