// Actions on a whole chat: pin, mute and archive (changed at once, undone by a
// reload from the service when the request fails), delete, leave and clear
// (applied only once the service confirmed), and creating groups and
// channels.

#include "core/Store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <utility>

namespace {

QString const kPut = QStringLiteral("PUT");
QString const kPost = QStringLiteral("POST");
QString const kDelete = QStringLiteral("DELETE");

QString chatPath(QString const &chatId)
{
    return QStringLiteral("/chats/") + Api::seg(chatId);
}

} // namespace

// ---------------------------------------------------------------- optimistic flags

void Store::putChatFlag(QString const &chatId, QString const &action, QString const &field, bool on)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(kPut, chatPath(chatId) + QLatin1Char('/') + action, QJsonObject{{field, on}},
                           current([this](Reply const &r) {
                               if (r.ok())
                                   return;
                               emit problem(r.error());
                               loadChats();
                           }));
}

void Store::setPinned(QString const &chatId, bool pinned)
{
    if (Chat *c = find(chatId)) {
        c->isPinned = pinned;
        // Unpinning stamps the time too: the chat then sorts by its messages,
        // and a later pin moves it to the top of the pinned block.
        c->pinnedAt = QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC);
        sortChats();
        emit chatsChanged();
    }
    putChatFlag(chatId, QStringLiteral("pin"), QStringLiteral("pinned"), pinned);
}

void Store::setMuted(QString const &chatId, bool muted)
{
    if (Chat *c = find(chatId)) {
        c->isMuted = muted;
        emit chatsChanged();
    }
    putChatFlag(chatId, QStringLiteral("mute"), QStringLiteral("muted"), muted);
}

void Store::setArchived(QString const &chatId, bool archived)
{
    if (Chat *c = find(chatId)) {
        c->archivedAt = archived ? QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC) : QDateTime();
        emit chatsChanged();
    }
    putChatFlag(chatId, QStringLiteral("archive"), QStringLiteral("archived"), archived);
}

// ---------------------------------------------------------------- confirmed removals

Api::Callback Store::dropWhenConfirmed(QString const &chatId)
{
    return current([this, chatId](Reply const &r) {
        if (!r.ok()) {
            emit problem(r.error());
            return;
        }
        chats.removeIf([&chatId](Chat const &c) { return c.id == chatId; });
        messageLists.remove(chatId);
        emit chatsChanged();
    });
}

void Store::deleteChat(QString const &chatId)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(kDelete, chatPath(chatId), dropWhenConfirmed(chatId));
}

void Store::leave(QString const &chatId)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(kPost, chatPath(chatId) + QStringLiteral("/leave"), QJsonObject(),
                           dropWhenConfirmed(chatId));
}

void Store::clearHistory(QString const &chatId)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(kDelete, chatPath(chatId) + QStringLiteral("/messages"),
                           current([this, chatId](Reply const &r) {
                               if (!r.ok()) {
                                   emit problem(r.error());
                                   return;
                               }
                               // The emptied list first, then the chat's new last message.
                               loadMessages(chatId);
                               loadChats();
                           }));
}

// ---------------------------------------------------------------- creation

namespace {

// The reply handler shared by both kinds: the new chat's id to the caller,
// a notice when there is none, and the chat list as the service now has it.
Api::Callback created(Store *store, quint64 generation, std::function<void(QString const &)> done)
{
    return [store, generation, done = std::move(done)](Reply const &r) {
        if (generation != store->generation()) {
            // Asked for by the previous account: nothing of it belongs in the
            // store now, but the caller still gets its answer.
            if (done)
                done(QString());
            return;
        }
        QString const id = str(r.data().toObject(), "id");
        if (id.isEmpty())
            emit store->problem(r.error());
        store->loadChats();
        if (done)
            done(id);
    };
}

} // namespace

void Store::createGroup(QString const &name, QStringList const &memberIds, std::function<void(QString const &)> done)
{
    QJsonObject const body{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("memberIds"), QJsonArray::fromStringList(memberIds)},
        {QStringLiteral("isPublic"), false},
    };
    Api::get()->authorized(kPost, QStringLiteral("/chats/group"), body, created(this, m_gen, std::move(done)));
}

void Store::createChannel(QString const &name, QString const &description,
                          std::function<void(QString const &)> done)
{
    QJsonObject const body{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
    };
    Api::get()->authorized(kPost, QStringLiteral("/chats/channel"), body, created(this, m_gen, std::move(done)));
}
