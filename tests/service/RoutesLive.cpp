// Hub methods that change messages, answered as the real service answers
// them: stored first, then announced to every open connection as an event.
// Messages live in the service's "messages" data member, so REST pages see
// what the hub stored.

#include "RoutesLive.h"
#include "Ledger.h"
#include "RoutesSend.h"

#include "TestHub.h"
#include "TestService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace {

using Response = TestService::Response;

// Every stored message and comment takes its "sentAt" from here, so the stamps in this file come
// from the same source as the ledger's.
QString nowIso() { return ledger::stamp(); }

// WithoutBraces leaves the plain 36-character form with hyphens, so the id can stand in a URL path
// such as "/api/chats/{id}/messages/{messageId}/read" without escaping.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Applies f to the stored message with that chat and id; false when none.
template <typename F>
bool withMessage(TestService &service, const QString &chatId, const QString &id, F &&f)
{
    // Callers capture locals by reference in f and read them as soon as this returns, so f has to
    // run before the return and must not be kept for later.
    return ledger::withMessage(service, chatId, id, std::forward<F>(f));
}

// Applies f to the stored comment with that id in the thread "<chat>:<post>"; false when none.
template <typename F>
bool withComment(TestService &service, const QString &thread, const QString &id, F &&f)
{
    // QJsonObject and QJsonArray are values: threads, list and c below are copies, and a change to
    // them does not reach the service until it is written back.
    QJsonObject threads = service.data().value(QStringLiteral("comments")).toObject();
    QJsonArray list = threads.value(thread).toArray();
    // The walk ends at the first match, so removing an element inside the loop cannot make it skip
    // or reread a neighbour.
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject c = list.at(i).toObject();
        if (c.value(QStringLiteral("id")).toString() == id) {
            // The return value of f decides the comment's fate: true writes the changed c back in
            // its place, false drops the comment from the thread. Edits and reactions return true,
            // "DeleteComment" returns false.
            const bool keep = f(c);
            if (keep)
                list.replace(i, c);
            else
                list.removeAt(i);
            // The copies go back from the inside out: list into threads, then threads into the
            // data. Leaving out either step would lose the change.
            threads.insert(thread, list);
            service.data().insert(QStringLiteral("comments"), threads);
            return true;
        }
    }
    // Nothing is written when the id is not found, and the callers then announce nothing.
    return false;
}

// A reaction list with user's reaction emoji added or taken away; reactions
// nobody holds any more are left out.
QJsonArray toggled(const QJsonArray &list, const QString &emoji, const QString &user, bool add)
{
    // The list is rebuilt instead of patched, so the order of the emoji stays as it was and
    // entries that end up empty are left out in the same pass.
    QJsonArray out;
    bool placed = false;
    for (const QJsonValue &v : list) {
        QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("emoji")).toString() == emoji) {
            QJsonArray users = r.value(QStringLiteral("userIds")).toArray();
            // The user is taken out first whether adding or removing, so adding twice cannot list
            // them twice. With users [a, b], adding for a gives [b, a], and removing for a gives
            // [b]. Counting down keeps the indexes still to be visited valid after a removal.
            for (qsizetype i = users.size() - 1; i >= 0; --i) {
                if (users.at(i).toString() == user)
                    users.removeAt(i);
            }
            if (add)
                users.append(user);
            r.insert(QStringLiteral("userIds"), users);
            placed = true;
        }
        // If b was the last holder and takes the reaction back, userIds is [] and the whole emoji
        // entry disappears.
        if (!r.value(QStringLiteral("userIds")).toArray().isEmpty())
            out.append(r);
    }
    // Only an emoji that had no entry yet gets a new one, at the end. Removing an emoji that
    // nobody holds adds nothing.
    if (add && !placed)
        out.append(QJsonObject{{QStringLiteral("emoji"), emoji}, {QStringLiteral("userIds"), QJsonArray{user}}});
    return out;
}

// Takes a stored message away and announces it, as the service does for
// "DeleteMessageFor" (which announces even a message it did not hold, with
// always set); the number of messages taken away.
int deleteStored(TestService &service, const QString &chatId, const QString &id, bool always)
{
    QJsonArray all = service.data().value(QStringLiteral("messages")).toArray();
    int removed = 0;
    QJsonObject gone;
    // Runs from the end so that removeAt does not shift entries still to be checked, and does not
    // stop at the first match: should the same id be stored twice in a chat, both go and removed
    // is 2.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const QJsonObject m = all.at(i).toObject();
        if (m.value(QStringLiteral("chatId")).toString() == chatId && m.value(QStringLiteral("id")).toString() == id) {
            gone = m;
            all.removeAt(i);
            ++removed;
        }
    }
    // The shortened list is stored before the ledger and the connections are told, so whatever
    // reads the messages in response no longer finds the deleted one.
    service.data().insert(QStringLiteral("messages"), all);
    // The ledger is given the message as it was before removal, and it is called once even if
    // several copies were removed.
    if (removed > 0)
        ledger::dropped(service, gone);
    // With always false, an unknown id stays silent, which lets the control route answer 404
    // without an event. With always true, the event goes out even when removed is 0.
    if (removed > 0 || always)
        ledger::announce(service, chatId, QStringLiteral("MessageDeleted"),
            {QJsonObject{{QStringLiteral("chatId"), chatId}, {QStringLiteral("messageId"), id}}});
    return removed;
}

} // namespace

std::shared_ptr<LiveControl> addLiveRoutes(TestService &service, TestHub &hub)
{
    // Shared between the caller and the send handlers, which capture the pointer by value:
    // switches set by the test take effect on the next call, and the object lives as long as
    // either side holds it.
    auto control = std::make_shared<LiveControl>();
    // The hub handlers keep this bare pointer, so the service has to outlive any hub call that may
    // still arrive.
    TestService *s = &service;

    hub.handle(QStringLiteral("SendMessage"), [s, control](TestHub::Call &call) {
        // QJsonArray::at gives an undefined value past the end, so a call without arguments reads
        // as an empty object and an empty chat id here.
        QJsonObject const in = call.invocation.arguments.at(0).toObject();
        QString const chatId = in.value(QStringLiteral("chatId")).toString();
        // Checked before anything is built or stored, so a refused send leaves no message, no
        // count and no event behind.
        if (!ledger::place(*s, chatId).found()) {
            call.error = QStringLiteral("chat not found");
            return;
        }
        // The sender's id and name come from the connection's user and the service's own record; a
        // sender named in the client's argument is not read.
        QJsonObject const sender = s->user(call.invocation.userId);
        QJsonObject msg{
            {QStringLiteral("id"), newId()}, // the service's id, never the client's
            {QStringLiteral("chatId"), chatId},
            {QStringLiteral("senderId"), call.invocation.userId},
            {QStringLiteral("senderUsername"), sender.value(QStringLiteral("username"))},
            {QStringLiteral("content"), in.value(QStringLiteral("content"))},
            {QStringLiteral("sentAt"), nowIso()},
        };
        // The key is copied only when the client sent it, so a plain message has no "effect" key
        // at all, rather than one holding null.
        if (in.contains(QStringLiteral("effect")))
            msg.insert(QStringLiteral("effect"), in.value(QStringLiteral("effect")));
        // A forward names its origin. These keys are only what the sender
        // claims: they are kept and echoed as sent, never checked against
        // the source message here, and nothing else trusts them.
        for (const char *key : {"forwardedFrom", "forwardedName", "forwardedChatId"}) {
            const QString k = QLatin1String(key);
            // Only strings are kept: a client that sends null for a field it does not use gets a
            // message without that key.
            if (in.value(k).isString())
                msg.insert(k, in.value(k));
        }
        // Stored before the echo, so a client that reloads its page on "ReceiveMessage" already
        // finds the message there.
        ledger::post(*s, msg);
        // Counts the send before the echo switch is looked at. With echo off, stored goes on
        // rising while echoed stands still, which is how a test sees that a message arrived but
        // went unanswered.
        ++control->stored;
        // The && stops at echo, so nothing is announced while it is false. The counter rises by
        // one for a message whose announce result is above 0, whatever the size of that result.
        if (control->echo && ledger::announce(*s, chatId, QStringLiteral("ReceiveMessage"), {msg}) > 0)
            ++control->echoed;
        // Comes last, so an answer sent from the callback follows the echo of the message it
        // answers. It runs with echo off too. The test is needed because calling an empty
        // std::function throws.
        if (control->afterSend)
            control->afterSend(msg);
    });

    hub.handle(QStringLiteral("SendComment"), [s, control](TestHub::Call &call) {
        QJsonObject const in = call.invocation.arguments.at(0).toObject();
        QJsonObject const sender = s->user(call.invocation.userId);
        QJsonObject const comment{
            {QStringLiteral("id"), newId()},
            {QStringLiteral("chatId"), in.value(QStringLiteral("chatId"))},
            {QStringLiteral("parentMessageId"), in.value(QStringLiteral("parentMessageId"))},
            {QStringLiteral("senderId"), call.invocation.userId},
            {QStringLiteral("senderDisplayName"), sender.value(QStringLiteral("displayName"))},
            {QStringLiteral("senderAvatarUrl"), sender.value(QStringLiteral("avatarUrl"))},
            {QStringLiteral("content"), in.value(QStringLiteral("content"))},
            {QStringLiteral("sentAt"), nowIso()},
        };
        // Threads are keyed by chat and post together: chat "c1" and post "m5" give "c1:m5".
        // withComment is given the same form by the edit, delete and reaction handlers, so the key
        // has to change in all of them at once.
        QString const thread = in.value(QStringLiteral("chatId")).toString() + QLatin1Char(':')
            + in.value(QStringLiteral("parentMessageId")).toString();
        // A first comment needs no special case: a missing table or thread reads as empty, and the
        // inserts below create it.
        QJsonObject threads = s->data().value(QStringLiteral("comments")).toObject();
        QJsonArray list = threads.value(thread).toArray();
        list.append(comment);
        threads.insert(thread, list);
        s->data().insert(QStringLiteral("comments"), threads);
        // The post counts its comments and shows its latest commenters.
        withMessage(*s, in.value(QStringLiteral("chatId")).toString(),
            in.value(QStringLiteral("parentMessageId")).toString(), [&](QJsonObject &post) {
                // A post without a count reads as 0 and becomes 1. If the post is not stored, this
                // callback has nothing to work on, yet the comment itself has been kept.
                post.insert(QStringLiteral("commentCount"), post.value(QStringLiteral("commentCount")).toInt() + 1);
                QJsonArray commenters = post.value(QStringLiteral("commenters")).toArray();
                // Newest first and at most three: [A, B, C] with a comment by D becomes [D, A, B].
                // Names are not merged, so one person commenting twice takes two places.
                commenters.prepend(QJsonObject{{QStringLiteral("name"), sender.value(QStringLiteral("displayName"))},
                    {QStringLiteral("avatarUrl"), sender.value(QStringLiteral("avatarUrl"))}});
                while (commenters.size() > 3)
                    commenters.removeLast();
                post.insert(QStringLiteral("commenters"), commenters);
            });
        // The switch that silences "ReceiveMessage" silences this event too. Comments do not touch
        // the stored and echoed counters.
        if (control->echo)
            ledger::announce(
                *s, in.value(QStringLiteral("chatId")).toString(), QStringLiteral("ReceiveComment"), {comment});
    });

    hub.handle(QStringLiteral("EditMessage"), [s](TestHub::Call &call) {
        // The arguments are positional: chat id, message id, a third value that is not read here,
        // and the new content at index 3.
        QJsonArray const a = call.invocation.arguments;
        QString const chatId = a.at(0).toString();
        QJsonObject edited;
        bool const found = withMessage(*s, chatId, a.at(1).toString(), [&](QJsonObject &m) {
            m.insert(QStringLiteral("content"), a.at(3));
            m.insert(QStringLiteral("isEdited"), true);
            // Copied after both inserts, so the event carries the new content and the edited mark
            // along with the message's other fields.
            edited = m;
        });
        // An edit of an unknown message is dropped silently: no error is set and no event goes
        // out.
        if (found)
            ledger::announce(*s, chatId, QStringLiteral("MessageEdited"), {edited});
    });

    // [chatId, messageId, sentAt, forAll]: for everyone the message goes
    // and every connection hears of it; for the user alone it stays for the
    // others, is hidden from the user's pages and only the user hears.
    hub.handle(QStringLiteral("DeleteMessageFor"), [s](TestHub::Call &call) {
        QJsonArray const a = call.invocation.arguments;
        QString const chatId = a.at(0).toString();
        QString const id = a.at(1).toString();
        // Anything but a true boolean, a missing argument included, falls to the narrower case of
        // hiding the message for the caller alone.
        if (a.at(3).toBool(false)) {
            deleteStored(*s, chatId, id, true);
            return;
        }
        QString const user = call.invocation.userId;
        withMessage(*s, chatId, id, [&](QJsonObject &m) {
            QJsonArray hidden = m.value(QStringLiteral("hiddenFor")).toArray();
            // The check keeps the user listed once when the same deletion is sent again.
            if (!hidden.contains(user))
                hidden.append(user);
            m.insert(QStringLiteral("hiddenFor"), hidden);
        });
        // Pushed to the caller whether or not the message was found, so a client holding a message
        // the service does not know can still remove it.
        call.hub->push(QStringLiteral("MessageDeleted"),
            {QJsonObject{{QStringLiteral("chatId"), chatId}, {QStringLiteral("messageId"), id}}}, user);
    });

    // A factory: called with true or false it returns the handler for adding or removing, so both
    // share one body. The handler copies s and add, since the factory's own argument is gone by
    // the time a call arrives.
    const auto reaction = [s](bool add) {
        return [s, add](TestHub::Call &call) {
            QJsonArray const a = call.invocation.arguments;
            QString const chatId = a.at(0).toString();
            QString const id = a.at(1).toString();
            QString const emoji = a.at(3).toString();
            QString const user = call.invocation.userId;
            QJsonArray reactions;
            bool const found = withMessage(*s, chatId, id, [&](QJsonObject &m) {
                // The event carries the complete list after the change, not the difference, so a
                // client replaces what it shows and repeated events do no harm.
                reactions = toggled(m.value(QStringLiteral("reactions")).toArray(), emoji, user, add);
                m.insert(QStringLiteral("reactions"), reactions);
            });
            if (found)
                ledger::announce(*s, chatId, QStringLiteral("MessageReacted"),
                    {QJsonObject{{QStringLiteral("chatId"), chatId}, {QStringLiteral("messageId"), id},
                        {QStringLiteral("reactions"), reactions}}});
        };
    };
    hub.handle(QStringLiteral("AddReaction"), reaction(true));
    hub.handle(QStringLiteral("RemoveReaction"), reaction(false));

    // Comments: chat id, post id and comment id lead the arguments.
    hub.handle(QStringLiteral("EditComment"), [s](TestHub::Call &call) {
        QJsonArray const a = call.invocation.arguments;
        QJsonObject edited;
        // The thread key is rebuilt from the first two arguments; the comment's id at index 2 is
        // searched for only within that thread.
        bool const found = withComment(
            *s, a.at(0).toString() + QLatin1Char(':') + a.at(1).toString(), a.at(2).toString(), [&](QJsonObject &c) {
                c.insert(QStringLiteral("content"), a.at(3));
                c.insert(QStringLiteral("isEdited"), true);
                edited = c;
                return true;
            });
        if (found)
            ledger::announce(*s, a.at(0).toString(), QStringLiteral("CommentEdited"), {edited});
    });
    hub.handle(QStringLiteral("DeleteComment"), [s](TestHub::Call &call) {
        QJsonArray const a = call.invocation.arguments;
        // Returning false from the callback is what removes the comment; its contents are not
        // looked at.
        bool const found = withComment(*s, a.at(0).toString() + QLatin1Char(':') + a.at(1).toString(),
            a.at(2).toString(), [](QJsonObject &) { return false; });
        if (found)
            withMessage(*s, a.at(0).toString(), a.at(1).toString(), [](QJsonObject &post) {
                // Lowered only after a comment was really removed, and held at 0 for a post whose
                // count was missing or already 0. The "commenters" preview is left as it is.
                post.insert(QStringLiteral("commentCount"),
                    std::max(0, post.value(QStringLiteral("commentCount")).toInt() - 1));
            });
        if (found)
            ledger::announce(*s, a.at(0).toString(), QStringLiteral("CommentDeleted"),
                {QJsonObject{{QStringLiteral("chatId"), a.at(0)}, {QStringLiteral("parentMessageId"), a.at(1)},
                    {QStringLiteral("commentId"), a.at(2)}}});
    });
    const auto commentReaction = [s](bool add) {
        return [s, add](TestHub::Call &call) {
            QJsonArray const a = call.invocation.arguments;
            QJsonArray reactions;
            // Works like the message reactions, but the comment sits under its thread key and the
            // emoji is at index 3. The callback returns true so that the comment stays, even when
            // its last reaction has gone.
            bool const found = withComment(*s, a.at(0).toString() + QLatin1Char(':') + a.at(1).toString(),
                a.at(2).toString(), [&](QJsonObject &c) {
                    reactions = toggled(c.value(QStringLiteral("reactions")).toArray(), a.at(3).toString(),
                        call.invocation.userId, add);
                    c.insert(QStringLiteral("reactions"), reactions);
                    return true;
                });
            if (found)
                ledger::announce(*s, a.at(0).toString(), QStringLiteral("CommentReacted"),
                    {QJsonObject{{QStringLiteral("chatId"), a.at(0)}, {QStringLiteral("parentMessageId"), a.at(1)},
                        {QStringLiteral("commentId"), a.at(2)}, {QStringLiteral("reactions"), reactions}}});
        };
    };
    hub.handle(QStringLiteral("AddCommentReaction"), commentReaction(true));
    hub.handle(QStringLiteral("RemoveCommentReaction"), commentReaction(false));

    // Reads: over the hub ([chatId, messageId, sentAt]) or REST, answered
    // with nothing; the unread counts and read marks follow (Ledger.h).
    hub.handle(QStringLiteral("MarkRead"), [s](TestHub::Call &call) {
        QJsonArray const a = call.invocation.arguments;
        // The reader is the user of the connection, not an argument. The REST route below calls
        // the same function, so both ways leave the same marks.
        ledger::read(*s, a.at(0).toString(), call.invocation.userId, a.at(1).toString());
    });
    service.route("POST", QStringLiteral("/api/chats/{id}/messages/{messageId}/read"), [](const TestService::Call &c) {
        ledger::read(*c.service, c.args.at(0), c.userId, c.args.at(1));
        return Response::empty();
    });
    // Only acknowledged: reading comments changes no stored state.
    service.route("POST", QStringLiteral("/api/chats/{id}/messages/{messageId}/comments/read"),
        [](const TestService::Call &) { return Response::empty(); });
    // Pins: kept in the chat's "pinnedMessages" (the chat list shows them),
    // announced to every open connection.
    const auto withChat = [s](const QString &chatId, const std::function<void(QJsonArray &)> &f) {
        // Finds the chat, lets f change a copy of its pins, and writes the copy back through the
        // chat and the list. False means no such chat; f has not run then.
        QJsonArray chats = s->data().value(QStringLiteral("chats")).toArray();
        for (qsizetype i = 0; i < chats.size(); ++i) {
            QJsonObject c = chats.at(i).toObject();
            if (c.value(QStringLiteral("id")).toString() != chatId)
                continue;
            QJsonArray pins = c.value(QStringLiteral("pinnedMessages")).toArray();
            f(pins);
            c.insert(QStringLiteral("pinnedMessages"), pins);
            chats.replace(i, c);
            s->data().insert(QStringLiteral("chats"), chats);
            return true;
        }
        return false;
    };
    hub.handle(QStringLiteral("PinMessage"), [s, withChat](TestHub::Call &call) {
        QJsonArray const a = call.invocation.arguments;
        QString const chatId = a.at(0).toString();
        QString const id = a.at(1).toString();
        QString content;
        // Used only to read: m is left unchanged and its text copied out, so the pin carries its
        // own content. It stays empty when the message is not stored.
        withMessage(*s, chatId, id, [&](QJsonObject &m) { content = m.value(QStringLiteral("content")).toString(); });
        QJsonObject const pin{{QStringLiteral("messageId"), id}, {QStringLiteral("content"), content},
            {QStringLiteral("sentAt"), a.at(2)}};
        QJsonArray all;
        bool const found = withChat(chatId, [&](QJsonArray &pins) {
            // Removing an earlier pin of the same message makes pinning again a move to the front:
            // [m1, m2] with m2 pinned becomes [m2, m1], without a duplicate.
            for (qsizetype i = pins.size() - 1; i >= 0; --i) {
                if (pins.at(i).toObject().value(QStringLiteral("messageId")).toString() == id)
                    pins.removeAt(i);
            }
            pins.prepend(pin);
            all = pins;
        });
        if (!found) {
            call.error = QStringLiteral("chat not found");
            return;
        }
        // The event is the new pin with the chat's id and the full pin list added, so a client can
        // either insert the one or replace them all.
        QJsonObject event = pin;
        event.insert(QStringLiteral("chatId"), chatId);
        event.insert(QStringLiteral("pins"), all);
        ledger::announce(*s, chatId, QStringLiteral("MessagePinned"), {event});
    });
    hub.handle(QStringLiteral("UnpinOne"), [s, withChat](TestHub::Call &call) {
        QJsonArray const a = call.invocation.arguments;
        QString const chatId = a.at(0).toString();
        QString const id = a.at(1).toString();
        bool const found = withChat(chatId, [&](QJsonArray &pins) {
            for (qsizetype i = pins.size() - 1; i >= 0; --i) {
                if (pins.at(i).toObject().value(QStringLiteral("messageId")).toString() == id)
                    pins.removeAt(i);
            }
        });
        if (!found) {
            call.error = QStringLiteral("chat not found");
            return;
        }
        // Goes out whenever the chat exists, also when the message was not pinned, so unpinning
        // twice sends two events.
        ledger::announce(*s, chatId, QStringLiteral("MessageUnpinned"),
            {QJsonObject{{QStringLiteral("chatId"), chatId}, {QStringLiteral("messageId"), id}}});
    });

    // Someone else deletes a message: played against a running client (the
    // demo) to watch the deletion arrive.
    QPointer<TestHub> h(&hub);
    service.route(
        "POST", QStringLiteral("/control/messages/delete"),
        [h](const TestService::Call &c) {
        const QJsonObject in = c.request.json();
        const QString chatId = in.value(QStringLiteral("chatId")).toString();
        const QString id = in.value(QStringLiteral("messageId")).toString();
        // h is a QPointer, which turns null when the hub is destroyed: a late request is refused
        // here instead of reaching a dead object.
        if (!h || chatId.isEmpty() || id.isEmpty())
            return Response::error(400, QStringLiteral("chatId and messageId are needed"));
        // always is false, so an unknown message gives 0 and the 404 below, and no connection
        // hears of it.
        const int removed = deleteStored(*c.service, chatId, id, false);
        if (removed == 0)
            return Response::error(404, QStringLiteral("no such message"));
        return Response::json(QJsonObject{{QStringLiteral("removed"), removed}});
        },
        TestService::Auth::None);
    // The hub's log for tests that run the service as a program: every
    // invocation received, in order, as {"userId", "target", "arguments"}.
    service.route(
        "GET", QStringLiteral("/control/hub/log"),
        [h](const TestService::Call &) {
        QJsonArray out;
        // With the hub gone the answer is an empty array, not an error.
        if (h) {
            for (const TestHub::Invocation &i : h->invocations())
                out.append(QJsonObject{{QStringLiteral("userId"), i.userId}, {QStringLiteral("target"), i.target},
                    {QStringLiteral("arguments"), i.arguments}});
        }
        return Response::json(out);
        },
        TestService::Auth::None);
    return control;
}
