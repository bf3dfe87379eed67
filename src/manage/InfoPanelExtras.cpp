// What the panel fetches for the page it shows, and opening the direct chat
// with a person.
#include "manage/InfoPanel.h"

#include <QPointer>

#include <memory>

#include "core/Api.h"
#include "core/Store.h"

// Issues a GET and hands the reply to apply only if it succeeded and still belongs to the page on
// show. Callers can therefore store the data without checks of their own; after a failure the
// field keeps its value and nothing is reported.
void InfoPanel::fetchExtra(const QString &path, std::function<void(const Reply &)> apply)
{
    // A reply belongs to one show() of one account. Matching on the chat id
    // alone is not enough: two people without a direct chat share the empty
    // id, and the first one's late replies would fill the second one's page.
    const quint64 serial = m_serial;
    const quint64 generation = Store::get()->generation();
    Api::get()->authorized(QStringLiteral("GET"), path,
        guarded(this, [this, serial, generation, apply = std::move(apply)](const Reply &r) {
            if (serial != m_serial || generation != Store::get()->generation() || !r.ok())
                return;
            apply(r);
        }));
}

// Each reply fills its own field and asks for a rebuild by itself, so replies may come in any
// order and the page fills in step by step. The direct branch returns before the invite request,
// which is for groups and channels.
void InfoPanel::loadExtras()
{
    const Chat c = current();
    if (c.peerId.isEmpty() && c.id.isEmpty())
        return;
    if (c.isDirect()) {
        if (c.peerId.isEmpty() || c.peerId == Store::get()->me())
            return;
        const QString user = Api::seg(c.peerId);
        fetchExtra(QStringLiteral("/users/") + user, [this](const Reply &r) {
            userJson = r.data().toObject();
            scheduleRebuild();
        });
        // Cleared before the request, so that the previous person's status and hours are not shown
        // while this one's are on the way.
        away = away::Public();
        const quint64 serial = m_serial;
        away::fetch(this, c.peerId, [this, serial](const away::Public &record) {
            // This request does not go through fetchExtra(), so it has to compare the serial
            // itself.
            if (serial != m_serial)
                return;
            away = record;
            if (record.hasBusiness || !record.kind.isEmpty())
                scheduleRebuild();
        });
        fetchExtra(QStringLiteral("/gifts/user/") + user, [this](const Reply &r) {
            gifts = r.data().toArray();
            if (!gifts.isEmpty())
                scheduleRebuild();
        });
        fetchExtra(QStringLiteral("/users/%1/block").arg(user), [this](const Reply &r) {
            blocked = r.data().toBool(false);
            scheduleRebuild();
        });
        // Asks for no rebuild: this flag is not among inputs(), so the check would find nothing
        // changed.
        fetchExtra(QStringLiteral("/stories/push/mute/%1").arg(user),
            [this](const Reply &r) { storiesMuted = r.data().toObject().value(u"muted").toBool(false); });
        return;
    }
    if (c.can(16)) {
        fetchExtra(QStringLiteral("/chats/%1/invite").arg(Api::seg(chatId)), [this](const Reply &r) {
            inviteLink = str(r.data().toObject(), "url");
            scheduleRebuild();
        });
    }
}

// Opens a direct chat already in the store at once. Otherwise it asks the service for one and
// emits openChat only when the reloaded chat list contains it.
void InfoPanel::openDirect(const QString &user)
{
    Store *store = Store::get();
    if (user.isEmpty() || user == store->me())
        return;
    for (const Chat &c : store->chats) {
        if (c.type == QLatin1String("Direct") && c.peerId == user) {
            emit openChat(c.id);
            return;
        }
    }
    const quint64 generation = store->generation();
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/direct"),
        QJsonObject{{QStringLiteral("targetUserId"), user}},
        guarded(this, [this, generation](const Reply &r) {
            Store *store = Store::get();
            if (generation != store->generation())
                return;
            if (!r.ok()) {
                emit store->problem(r.error());
                return;
            }
            const QString id = str(r.data().toObject(), "id");
            store->loadChats();
            // Without an id there is nothing to wait for.
            if (id.isEmpty())
                return;
            // The slot must disconnect itself, but its handle exists only once connect() has
            // returned. The shared pointer is captured first and filled afterwards.
            auto link = std::make_shared<QMetaObject::Connection>();
            *link = connect(store, &Store::chatsChanged, this, [this, id, link] {
                // The list can change for other reasons before the new chat is in it, so the slot
                // stays connected until the id is found. It then disconnects before emitting, so
                // that the chat is opened once.
                if (!Store::get()->chat(id))
                    return;
                disconnect(*link);
                emit openChat(id);
            });
        }));
}
