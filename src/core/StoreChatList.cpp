// The chat list's loading: one request at a time, asks meanwhile folded into
// one follow-up, late replies of older requests dropped, a failed load kept
// apart from an empty account and tried again with back-off, and a reload
// (with the catch-up of the loaded message lists) when the hub comes back.

#include "core/Store.h"

#include "core/ChatsStream.h"
#include "core/ReadGate.h"
#include "core/Session.h"
#include "core/WorkPools.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

int retryDelay(int failures)
{
    const int shift = std::clamp(failures - 1, 0, 16);
    return std::min(Store::kChatsRetryMs << shift, Store::kChatsRetryCapMs);
}

// From this many chats on, a replaced list is freed on the pool, and a
// reload keeps the chats it did not change.
constexpr qsizetype kReleaseOnPoolFrom = 500;

// A long list is read in this many parts at once.
int chatsParts() { return std::min(4, QThread::idealThreadCount()); }

} // namespace

void Store::loadChats()
{
    // The first ask after clear() names the account the store now serves.
    const Session *session = Session::get();
    if (m_servedUser.isEmpty())
        m_servedUser = session->userId;
    if (m_servedUser == session->userId)
        m_servedAccess = session->access;
    const ChatsLoad &l = m_chatsLoad;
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

void Store::ensureChats()
{
    if (m_chatsLoad.inFlight == 0)
        loadChats();
}

void Store::sendChats()
{
    chatsRetry.stop();
    ChatsLoad &l = m_chatsLoad;
    l.again = false;
    const quint64 seq = ++l.sent;
    l.inFlight = seq;
    l.sentAt = now();
    l.fresh = true;
    QMetaObject::invokeMethod(
        this,
        [this, seq] {
        if (m_chatsLoad.sent == seq)
            m_chatsLoad.fresh = false;
        },
        Qt::QueuedConnection);
    // The list is read where it arrives, off the GUI thread, which may be
    // building the window or painting meanwhile; a long one in parts on the
    // pool, while its bytes come in. Its result counts only for the account
    // it was asked for, and in the order of the requests (takeChats). With
    // no list on hand, a long one shows its first screen ahead of the rest.
    const QString myId = me();
    std::function<void(QList<Chat>)> show;
    std::shared_ptr<ReadGate> rest;
    if (chats.isEmpty()) {
        endFirstScreen();
        rest = m_restOfList = std::make_shared<ReadGate>();
        show = [this, seq, gen = m_gen](QList<Chat> first) {
            QMetaObject::invokeMethod(
                this,
                [this, seq, gen, first = std::move(first)]() mutable { showFirstScreen(seq, gen, std::move(first)); },
                Qt::QueuedConnection);
        };
    }
    Api::get()->authorizedStream<ChatsStream>(
        QStringLiteral("/chats"),
        [myId, show, rest] {
        auto stream = std::make_shared<ChatsStream>(myId, chatsParts());
        if (show)
            stream->showFirst(kFirstScreenChats, show, rest, kFirstScreenHoldMs);
        return stream;
        },
        [this, seq, gen = m_gen](const Reply &r, chatsparse::Parsed parsed) {
        if (gen != m_gen)
            return;
        takeChats(seq, r, std::move(parsed));
        // After this turn, and on the pool: the list shows meanwhile.
        if (r.body.size() >= chatsparse::kParallelBytes)
            QTimer::singleShot(0, [] { (void)QtConcurrent::run(workpools::errands(), &chatsparse::releaseFreed); });
    });
}

void Store::showFirstScreen(quint64 seq, quint64 gen, QList<Chat> first)
{
    // Only while this request is the one to wait for and nothing is shown;
    // and only leading chats in the chat order, which are then the top of
    // the whole list, not a few chats that the rest would push away.
    if (gen != m_gen || seq != m_chatsLoad.inFlight || m_chatsLoad.applied >= seq || !chats.isEmpty() || first.isEmpty()
        || !inChatOrder(first)) {
        endFirstScreen();
        return;
    }
    for (Chat &c : first)
        applyContactNames(c);
    chats = std::move(first);
    m_firstScreenOnly = true;
    emit chatsChanged();
}

void Store::firstScreenShown()
{
    if (m_firstScreenOnly)
        endFirstScreen();
}

void Store::endFirstScreen()
{
    if (m_restOfList)
        std::exchange(m_restOfList, {})->open();
}

void Store::takeChats(quint64 seq, const Reply &r, chatsparse::Parsed parsed)
{
    ChatsLoad &l = m_chatsLoad;
    const bool latest = seq == l.inFlight;
    if (latest)
        l.inFlight = 0;
    if (latest || parsed.ok)
        endFirstScreen();
    if (parsed.ok) {
        if (seq > l.applied) {
            l.applied = seq;
            l.failures = 0;
            applyChats(std::move(parsed.chats));
            setChatsState(ChatsState::Loaded);
        }
        replayHeld(seq);
    } else if (latest) {
        // A first screen is no list to keep: the failure shows instead.
        if (std::exchange(m_firstScreenOnly, false)) {
            chats.clear();
            emit chatsChanged();
        }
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

void Store::applyChats(ChatVector fresh)
{
    const qint64 t = now();
    for (Chat &c : fresh) {
        applyContactNames(c);
        // The local draft wins while it is still to be uploaded or was edited
        // moments ago: the service may not have it yet.
        const auto edited = draftEditedAt.constFind(c.id);
        const bool local
            = pendingDrafts.contains(c.id) || (edited != draftEditedAt.cend() && t - *edited < kDraftGuardMs);
        if (local) {
            if (const Chat *old = chat(c.id))
                c.draft = old->draft;
        }
    }
    ChatVector old = std::exchange(chats, std::move(fresh));
    m_firstScreenOnly = false;
    sortChats();

    QStringList forums;
    for (const Chat &c : std::as_const(chats)) {
        if (c.hasTopics)
            forums.append(c.id);
    }
    emit chatsChanged();
    keepUnchanged(std::move(old));
    for (const QString &id : forums)
        loadTopics(id);
}

void Store::keepUnchanged(ChatVector old)
{
    // A reload brings back mostly chats the store held already, exactly as
    // they were. Read while the held list was still in use, the fresh chats
    // lie scattered between the held ones and the garbage of their reading:
    // once the held list was freed, the memory of both stayed with the
    // process, megabytes more than one list. So a held chat equal to its
    // fresh counterpart takes that one's place, and the fresh copy goes with
    // the replaced list, whole, its pages back to the system. Only equal
    // chats are exchanged: what the list holds stays exactly what was read,
    // only where in memory it lies changes.
    //
    // Comparing 5,000 chats takes several milliseconds, so it is done a
    // slice at a time, one slice a turn of the event loop. Not on a pool:
    // the comparing would need a copy of the list, which would make every
    // pass over it through non-const access copy each chat meanwhile.
    // While one is kept, its next slice is on the way and serves the next.
    const bool sliceDue = m_keeping != nullptr;
    if (sliceDue) // a reload overtook it: what it had not put back goes
        releaseChats(std::move(std::exchange(m_keeping, {})->held));
    if (old.size() < kReleaseOnPoolFrom || chats.size() < kReleaseOnPoolFrom) {
        releaseChats(std::move(old));
        return;
    }
    m_keeping = std::make_unique<Keeping>();
    m_keeping->taken.assign(size_t(old.size()), 0);
    m_keeping->held = std::move(old);
    if (!sliceDue)
        QMetaObject::invokeMethod(this, &Store::keepSlice, Qt::QueuedConnection);
}

void Store::keepSlice()
{
    if (!m_keeping)
        return;
    Keeping &k = *m_keeping;
    const ChatVector &held = k.held;
    // A quarter of a millisecond of comparing, about.
    constexpr qsizetype kSlice = 128;
    const qsizetype end = std::min(chats.size(), k.next + kSlice);
    for (qsizetype i = k.next; i < end; ++i) {
        const Chat &shown = std::as_const(chats).at(i);
        // A list that came back unchanged is in the same order.
        qsizetype at = i < held.size() && held.at(i).id == shown.id ? i : -1;
        if (at < 0) {
            if (k.heldAt.isEmpty()) {
                k.heldAt.reserve(held.size());
                for (qsizetype j = held.size() - 1; j >= 0; --j)
                    k.heldAt.insert(held.at(j).id, j);
            }
            at = k.heldAt.value(shown.id, -1);
        }
        if (at >= 0 && !k.taken[size_t(at)] && held.at(at) == shown) {
            k.taken[size_t(at)] = 1;
            chats.swapWith(i, k.held, at);
        }
    }
    k.next = end;
    if (end < chats.size()) {
        QMetaObject::invokeMethod(this, &Store::keepSlice, Qt::QueuedConnection);
        return;
    }
    releaseChats(std::move(std::exchange(m_keeping, {})->held));
}

void Store::releaseChats(ChatVector old)
{
    // Freeing 5,000 chats takes the GUI thread 5 ms or more, at each reload
    // of a long list. Nothing refers to the chats of a replaced list any
    // more, and what they share with others is counted atomically, so the
    // pool may free them. The memory goes back to the system after that:
    // a trim that ran first would leave it with the process.
    if (old.size() < kReleaseOnPoolFrom || !old.isDetached())
        return;
    workpools::errands()->start([old = std::move(old)]() mutable {
        old = {};
        chatsparse::releaseFreed();
    });
}

void Store::reloadForUnknown()
{
    // The message waits for the first request sent after it arrived; one
    // that went out in this very turn counts.
    const ChatsLoad &l = m_chatsLoad;
    const bool riding = l.inFlight != 0 && (l.fresh || now() - l.sentAt < kChatsStallMs);
    if (!riding)
        sendChats();
    m_held.last().cover = l.fresh ? l.sent : l.sent + 1;
}

void Store::replayHeld(quint64 seq)
{
    if (m_held.isEmpty())
        return;
    const QList<Held> held = std::exchange(m_held, {});
    quint64 needed = 0; // the request the messages still waiting need answered
    for (const Held &h : held) {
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
    const bool again = std::exchange(m_hubWasLive, true);
    // Whatever changed while the hub was away: the chat list (also one that
    // failed to load), and every loaded message list.
    if (again || m_chatsState == ChatsState::Failed)
        loadChats();
    if (again)
        catchUp();
}
