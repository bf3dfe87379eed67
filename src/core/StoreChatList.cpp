// The chat list's loading: one request at a time, asks meanwhile folded into
// one follow-up, late replies of older requests dropped, a failed load kept
// apart from an empty account and tried again with back-off, and a reload
// (with the catch-up of the loaded message lists) when the hub comes back.

#include "core/Store.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <utility>

namespace {

int retryDelay(int failures)
{
    int const shift = std::clamp(failures - 1, 0, 16);
    return std::min(Store::kChatsRetryMs << shift, Store::kChatsRetryCapMs);
}

} // namespace

void Store::loadChats()
{
    ChatsLoad const &l = m_chatsLoad;
    if (l.inFlight != 0) {
        // Asked in the turn the request went out: nothing has reached the
        // service yet, so its answer covers this ask too.
        if (l.fresh)
            return;
        // A request that hangs must not hold every reload back until the
        // network gives up on it; its late reply is dropped then.
        if (now() - l.sentAt < kChatsStallMs) {
            m_chatsLoad.again = true;
            return;
        }
    }
    sendChats();
}

void Store::sendChats()
{
    chatsRetry.stop();
    ChatsLoad &l = m_chatsLoad;
    l.again = false;
    quint64 const seq = ++l.sent;
    l.inFlight = seq;
    l.sentAt = now();
    l.fresh = true;
    QMetaObject::invokeMethod(this, [this, seq] {
        if (m_chatsLoad.sent == seq)
            m_chatsLoad.fresh = false;
    }, Qt::QueuedConnection);
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/chats"),
                           current([this, seq](Reply const &r) { onChats(seq, r); }));
}

void Store::onChats(quint64 seq, Reply const &r)
{
    ChatsLoad &l = m_chatsLoad;
    bool const latest = seq == l.inFlight;
    if (latest)
        l.inFlight = 0;
    // Only an array is a chat list: a body that is no JSON, or some other
    // JSON, says nothing about the account's chats.
    QJsonValue const data = r.ok() ? r.data() : QJsonValue();
    if (data.isArray()) {
        if (seq > l.applied) {
            l.applied = seq;
            l.failures = 0;
            applyChats(data.toArray());
            setChatsState(ChatsState::Loaded);
        }
        replayHeld(seq);
    } else if (latest) {
        // The list on hand stays; one notice for a run of failures.
        if (l.failures++ == 0)
            emit problem(r.ok() ? QStringLiteral("Сервер прислал непонятный ответ") : r.error());
        setChatsState(ChatsState::Failed);
        chatsRetry.start(retryDelay(l.failures));
        return; // the retry serves any ask made meanwhile
    }
    if (latest && l.again)
        sendChats();
}

void Store::setChatsState(ChatsState state)
{
    if (m_chatsState == state)
        return;
    m_chatsState = state;
    emit chatsStateChanged();
}

void Store::applyChats(QJsonArray const &list)
{
    qint64 const t = now();
    QString const myId = me();
    QList<Chat> fresh;
    fresh.reserve(list.size());
    for (QJsonValue const &v : list) {
        if (entryId(v).isEmpty())
            continue;
        Chat c = Chat::parse(v.toObject(), myId);
        applyContactNames(c);
        // The local draft wins while it is still to be uploaded or was edited
        // moments ago: the service may not have it yet.
        auto const edited = draftEditedAt.constFind(c.id);
        bool const local = pendingDrafts.contains(c.id)
            || (edited != draftEditedAt.cend() && t - *edited < kDraftGuardMs);
        if (local) {
            if (Chat const *old = chat(c.id))
                c.draft = old->draft;
        }
        fresh.append(std::move(c));
    }
    chats = std::move(fresh);
    sortChats();

    QStringList forums;
    for (Chat const &c : std::as_const(chats)) {
        if (c.hasTopics)
            forums.append(c.id);
    }
    emit chatsChanged();
    for (QString const &id : forums)
        loadTopics(id);
}

void Store::reloadForUnknown()
{
    // The message waits for the first request sent after it arrived; one
    // that went out in this very turn counts.
    ChatsLoad const &l = m_chatsLoad;
    bool const riding = l.inFlight != 0 && (l.fresh || now() - l.sentAt < kChatsStallMs);
    if (!riding)
        sendChats();
    m_held.last().cover = l.fresh ? l.sent : l.sent + 1;
}

void Store::replayHeld(quint64 seq)
{
    if (m_held.isEmpty())
        return;
    QList<Held> const held = std::exchange(m_held, {});
    quint64 needed = 0; // the request the messages still waiting need answered
    for (Held const &h : held) {
        if (find(h.chatId)) {
            onReceive(h.chatId, h.payload, true);
        } else if (h.cover > seq) {
            // Arrived after this request went out: a later one may know the chat.
            m_held.append(h);
            needed = std::max(needed, h.cover);
        }
        // Otherwise a list asked for after it came does not have the chat:
        // not a chat of this account.
    }
    ChatsLoad &l = m_chatsLoad;
    if (needed == 0 || l.inFlight >= needed || l.again || chatsRetry.isActive())
        return;
    if (l.inFlight != 0)
        l.again = true;
    else
        sendChats();
}

void Store::onHubState(bool live)
{
    ++m_catchRound; // pages asked for over the previous connection are answered anew
    if (!live)
        return;
    bool const again = std::exchange(m_hubWasLive, true);
    // Whatever changed while the hub was away: the chat list (also one that
    // failed to load), and every loaded message list.
    if (again || m_chatsState == ChatsState::Failed)
        loadChats();
    if (again)
        catchUp();
}
