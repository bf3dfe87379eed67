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

const QString kPut = QStringLiteral("PUT");
const QString kPost = QStringLiteral("POST");
const QString kDelete = QStringLiteral("DELETE");

QString chatPath(const QString &chatId) { return QStringLiteral("/chats/") + Api::seg(chatId); }

} // namespace

// ---------------------------------------------------------------- optimistic flags

void Store::putChatFlag(const QString &chatId, const QString &action, const QString &field, bool on)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(
        kPut, chatPath(chatId) + QLatin1Char('/') + action, QJsonObject{{field, on}}, current([this](const Reply &r) {
            if (r.ok())
                return;
            emit problem(r.error());
            loadChats();
        }));
}

void Store::setPinned(const QString &chatId, bool pinned)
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

void Store::setMuted(const QString &chatId, bool muted)
{
    if (Chat *c = find(chatId)) {
        c->isMuted = muted;
        emit chatsChanged();
    }
    putChatFlag(chatId, QStringLiteral("mute"), QStringLiteral("muted"), muted);
}

void Store::setArchived(const QString &chatId, bool archived)
{
    if (Chat *c = find(chatId)) {
        c->archivedAt = archived ? QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC) : QDateTime();
        emit chatsChanged();
    }
    putChatFlag(chatId, QStringLiteral("archive"), QStringLiteral("archived"), archived);
}

// ---------------------------------------------------------------- confirmed removals

Api::Callback Store::dropWhenConfirmed(const QString &chatId)
{
    return current([this, chatId](const Reply &r) {
        if (!r.ok()) {
            emit problem(r.error());
            return;
        }
        chats.removeIf([&chatId](Chat const &c) { return c.id == chatId; });
        messageLists.remove(chatId);
        emit chatsChanged();
    });
}

void Store::deleteChat(const QString &chatId)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(kDelete, chatPath(chatId), dropWhenConfirmed(chatId));
}

void Store::leave(const QString &chatId)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(
        kPost, chatPath(chatId) + QStringLiteral("/leave"), QJsonObject(), dropWhenConfirmed(chatId));
}

void Store::clearHistory(const QString &chatId)
{
    if (chatId.isEmpty())
        return;
    Api::get()->authorized(
        kDelete, chatPath(chatId) + QStringLiteral("/messages"), current([this, chatId](const Reply &r) {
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
Api::Callback created(Store *store, quint64 generation, std::function<void(const QString &)> done)
{
    return [store, generation, done = std::move(done)](const Reply &r) {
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

void Store::createGroup(const QString &name, const QStringList &memberIds, std::function<void(const QString &)> done)
{
    const QJsonObject body{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("memberIds"), QJsonArray::fromStringList(memberIds)},
        {QStringLiteral("isPublic"), false},
    };
    Api::get()->authorized(kPost, QStringLiteral("/chats/group"), body, created(this, m_gen, std::move(done)));
}

void Store::createChannel(const QString &name, const QString &description, std::function<void(const QString &)> done)
{
    const QJsonObject body{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
    };
    Api::get()->authorized(kPost, QStringLiteral("/chats/channel"), body, created(this, m_gen, std::move(done)));
}
