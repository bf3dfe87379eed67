#pragma once
// The client-side cache of everything the signed-in account sees: its own
// profile, the chat list, forum topics, loaded message lists of chats and
// comment threads, folders, saved contact names, who is typing and the draft
// bookkeeping. Views read the public state directly and repaint on the
// signals; they change it only through the store's operations. Nothing of it
// is written to disk.

#include "core/Api.h"
#include "core/ChatsParse.h"
#include "model/ChatVector.h"
#include "model/Models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class ReadGate;

class Store : public QObject {
    Q_OBJECT
public:
    static Store *get();

    static constexpr int kPageSize = 50;          // messages asked for per page
    static constexpr int kSweepMs = 2000;         // typing sweep period
    static constexpr int kDraftDebounceMs = 1000; // draft upload delay after the last edit
    static constexpr int kDraftGuardMs = 5000;    // a local draft edit this recent wins over the service's
    static constexpr int kChatsRetryMs = 1000;    // first retry of a failed chat list, doubled up to the cap
    static constexpr int kChatsRetryCapMs = 60000;
    static constexpr int kChatsStallMs = 10000;    // a chat list request out this long no longer holds reloads back
    static constexpr int kFirstScreenChats = 50;   // leading chats of a long first list shown before the rest is read
    static constexpr int kFirstScreenHoldMs = 200; // the rest waits this long at most for them to be drawn
    static constexpr int kCatchUpPages = 4;        // pages of missed messages fetched before starting afresh

    // ---- state: read by the views, changed only by the store
    Person profile;
    QString phone;
    ChatVector chats;                     // in chat order; forum groups here, their topics not
    QHash<QString, QString> contactNames; // user id -> the name the user saved for them
    QList<Folder> folders;
    QHash<QString, QList<Chat>> topics; // forum group id -> its topics, general topic first
    // Message-list key (a chat id, or commentsKey()) -> the loaded messages,
    // confirmed before pending, each by time. A key without a list was never
    // loaded; an empty list was loaded and is empty.
    QHash<QString, QList<Message>> messageLists;
    QSet<QString> noOlder;                         // keys whose oldest message is loaded
    QSet<QString> loadingOlder;                    // keys with an older page in flight
    QHash<QString, QHash<QString, qint64>> typers; // chat id -> user id -> typing expiry (ms since epoch)
    QTimer sweepTimer;
    QHash<QString, qint64> draftEditedAt;  // chat id -> last local draft edit (ms since epoch)
    QHash<QString, QString> pendingDrafts; // chat id -> draft text not yet uploaded
    QTimer draftTimer;
    QHash<QString, QString> readMarks; // chat id -> last message id reported read

    // ---- lookups; pointers and references are valid until the store next changes
    // The signed-in user's id as the session holds it.
    QString me() const;
    // The chat of the list with this id, else a topic with it (never a topic
    // entry that carries its group's own id); null when none.
    const Chat *chat(const QString &id) const;
    Chat *find(const QString &id);
    QString draft(const QString &chatId) const;
    // The key's list, or one shared empty list for every key without one.
    const QList<Message> &messages(const QString &key) const;
    // The name to show for a user: the name the signed-in user saved for
    // that user id, else `name` unchanged. Looked up by id only, so two
    // people who share a display name never share a saved name.
    QString shownName(const QString &userId, const QString &name) const;
    // "c:<chat id>:<post id>": the comment thread under a channel post.
    static bool isComments(const QString &key, QString *chatId = nullptr, QString *messageId = nullptr);
    static QString commentsKey(const QString &chatId, const QString &messageId);

    // Pinned chats first by latest pin, then the rest by their last message
    // (else creation) time, latest first; stable. Emits nothing. Leaves the
    // lookup index whole.
    void sortChats();
    // Whether a list is in that order already.
    static bool inChatOrder(const QList<Chat> &list);
    static bool inChatOrder(const ChatVector &list);
    // A forum group's unread count becomes the sum over its topics. Emits nothing.
    void rollUp(const QString &groupId);
    // Forgets everything of the account (on every change of the active
    // account); replies to requests made before are dropped when they arrive.
    // accountEnding goes out first, while the account's chats are still held.
    void clear();
    // The user id of the account whose data the store holds: the session's
    // at the first chat-list load since clear(), else the session's own. An
    // account change switches the session before it clears the store, so in
    // between the two differ.
    QString account() const;

    // ---- loading
    void loadMe();
    // One chat-list request at a time: asks while one is out are folded into
    // one follow-up (asks in the very turn it went out ride on it), and a
    // reply older than the newest applied one is dropped. A failed load keeps
    // the list on hand and is tried again with back-off.
    void loadChats();
    // The session's first load of the chat list: a request already on its
    // way (one sent moments before, as the program starts) serves it.
    void ensureChats();
    // The chat list has drawn its rows. A first load of a long list shows
    // its leading chats while the rest is still to be read, and reads the
    // rest only once they are on screen (or after a short while): the rest
    // takes the processor then, not before the window is drawn.
    void firstScreenShown();
    // The chats held are only the leading ones of a list still being read.
    bool firstScreenOnly() const { return m_firstScreenOnly; }
    // Where the chat list stands: nothing loaded yet for this account, the
    // service's list, or the last load failed (the list on hand, possibly
    // none, is older than the service's; a retry is scheduled). An empty
    // list means an empty account only when Loaded.
    enum class ChatsState { Unloaded, Loaded, Failed };
    ChatsState chatsState() const { return m_chatsState; }
    QTimer chatsRetry; // the next attempt after a failed chat list
    void loadTopics(const QString &groupId);
    void loadMessages(const QString &key);
    void loadOlder(const QString &key);
    // After the hub was away: every loaded message list (the most recently
    // opened first) fetches the service's messages from the newest back to
    // the oldest it holds and merges them, its extent kept. Run by the store
    // itself when the hub comes back; callable directly.
    void catchUp();
    // The one way a single message enters a list: replaces the message with
    // its id, else (matchPending, own message) the first pending copy with
    // the same content, else inserts it in order.
    void upsertMessage(const QString &key, const Message &message, bool matchPending);
    // A comment as the comment routes and events send it: the sender's
    // display name stands in the user-name field, with the sender's avatar.
    static Message commentOf(const QJsonObject &object, const QString &myId);

    // ---- contact names
    void loadContactNames();
    // Puts the saved names on the chat's members (by user id).
    void applyContactNames(Chat &chat) const;

    // ---- hub events: every server push that concerns the store's data
    static constexpr int kTypingMs = 6000;       // a typing indication lasts this long after its event
    static constexpr int kSendTimeoutMs = 20000; // a sent copy without confirmation this long is failed
    static constexpr int kHeldLimit = 500;       // messages kept for chats not yet known
    static constexpr int kResendPages = 10;      // pages looked through before sending a failed copy again
    void onEvent(const QString &target, const QJsonArray &arguments);

    // ---- sending and message actions (key: a chat id or a comment thread key)
    void send(const QString &key, const QString &text, bool silent = false, const QString &effect = QString());
    // Sends a failed local copy again under the same id; nothing for any other
    // message. The service's recent pages are looked through first: a copy
    // whose message the service did store (only its confirmation was lost)
    // is confirmed from there instead of being sent twice.
    void resend(const QString &key, const QString &localId);
    // Replaces the message's text (its quote line kept); false when nothing
    // went out: blank text, a message not held, or no hub connection (said
    // as a problem), so the caller can keep what the user wrote.
    bool edit(const QString &key, const QString &messageId, const QString &text);
    void remove(const QString &key, const QString &messageId, bool forAll);
    void dropLocal(const QString &key, const QString &messageId);
    void react(const QString &key, const QString &messageId, const QString &emoji);
    void markRead(const QString &key);
    void readAll(const QString &chatId);
    // Marks failed every sent copy whose confirmation is overdue (run by sendTimer).
    void expireSends();
    QTimer sendTimer;

    // ---- chat actions. Pin, mute and archive change the chat at once and,
    // when the request fails, report it and reload the list from the service.
    // Delete, leave and clear change nothing until the service confirmed.
    // Creating calls `done` with the new chat's id, empty on failure.
    void setPinned(const QString &chatId, bool pinned);
    void setMuted(const QString &chatId, bool muted);
    void setArchived(const QString &chatId, bool archived);
    void deleteChat(const QString &chatId);
    void leave(const QString &chatId);
    void clearHistory(const QString &chatId);
    void createGroup(const QString &name, const QStringList &memberIds, std::function<void(const QString &)> done);
    void createChannel(const QString &name, const QString &description, std::function<void(const QString &)> done);

    // ---- folders, drafts and typing
    void loadFolders();
    // A folder without an id gets a new one; saving changes `folders` at once.
    void saveFolder(Folder folder);
    // The composer's text of a chat: kept on the chat at once, uploaded
    // kDraftDebounceMs after the last change to any draft (a cleared draft
    // on the next pass of the event loop).
    void setDraft(const QString &chatId, const QString &text);
    // True while the chatChanged of a setDraft is being emitted: the chat's
    // draft changed and nothing else of it. A view that shows no draft (the
    // stories bar, the chat list's highlighted row) has nothing to do for
    // it. Read in a direct connection only.
    bool onlyDraftChanged() const { return m_onlyDraft; }
    // First names of the users typing in the chat, "кто-то" for anyone who
    // is not a known member.
    QStringList typing(const QString &chatId) const;

    // ---- timers' work (run by sweepTimer and draftTimer; callable directly)
    void sweepTyping();
    // Uploads every pending draft now, each with the token of the account it
    // was written under, so a draft is never sent as another account's. An
    // account change may call it before switching the session; clear()
    // calls it anyway before forgetting the account, and so does quitting.
    void flushDrafts();
    // The draft timer's work: uploads once the pause after the last edit is
    // over by the store's clock, else waits for the rest of it.
    void draftTick();
    // What the user had typed with the text of a send taken back after it,
    // on a line of its own; the quote line the send put in front is not the
    // user's and stays out. typed unchanged when nothing comes back.
    static QString withTakenBack(const QString &typed, const QString &sent);

    // ---- time: milliseconds since the epoch; tests pin it
    using Clock = std::function<qint64()>;
    void setClock(Clock clock); // empty: the system clock
    qint64 now() const;
    // Bumped by clear(); a reply is applied only in the generation it was asked in.
    quint64 generation() const { return m_gen; }
    // A time as a sortable number: an invalid time is earlier than every
    // valid one and equal to every other invalid one.
    static qint64 timeKey(const QDateTime &time)
    {
        return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    }

signals:
    void chatsChanged();
    // Only this chat of the list changed (its last message, counters, draft,
    // pins or people) and it may have moved in the order; the chatsChanged
    // for the same change follows at once, and a view that has handled
    // every chatChanged before it need not reread the whole list.
    void chatChanged(const QString &id);
    void topicsChanged(const QString &groupId);
    void foldersChanged();
    void meChanged();
    // The argument is a message-list key: a chat id or a comment thread key.
    void messagesChanged(const QString &chatId);
    void typingChanged(const QString &chatId);
    void remoteDraft(const QString &chatId, const QString &text);
    void incoming(const Chat &chat, const Message &message);
    void effectArrived(const QString &chatId, const QString &messageId, const QString &effect, bool mine);
    void problem(const QString &text);
    // chatsState() changed.
    void chatsStateChanged();
    // The account's data are about to go (clear(), or the program quits):
    // the last moment to put what the user wrote back into drafts, which are
    // then uploaded with that account's token.
    void accountEnding();

private:
    Store();
    ~Store() override;

    // Wraps a reply handler so that it runs only while no clear() happened
    // since the request was made.
    template <typename F>
    Api::Callback current(F &&f)
    {
        return [this, gen = m_gen, fn = std::forward<F>(f)](const Reply &r) {
            if (gen == m_gen)
                fn(r);
        };
    }

    // Index of the message with that id in the list, or -1.
    static qsizetype indexOf(const QList<Message> &list, const QString &id)
    {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).id == id)
                return i;
        }
        return -1;
    }

    // Sends one chat flag already changed here (StoreChatActions.cpp); a
    // refusal is shown and the chat list reloaded, which undoes the change.
    void putChatFlag(const QString &chatId, const QString &action, const QString &field, bool on);
    // The reply handler of a removal that waits for the service: once it
    // agrees, the chat and its messages go; a refusal is shown.
    Api::Callback dropWhenConfirmed(const QString &chatId);

    void sendChats();
    // The reply read (parsed.ok when it held a chat list): the list applied,
    // or the failure noted and retried.
    void takeChats(quint64 seq, const Reply &reply, chatsparse::Parsed parsed);
    void applyChats(ChatVector fresh);
    // Frees a list that was replaced; a long one on the pool.
    static void releaseChats(ChatVector old);
    // Frees the list `chats` replaced; first, a slice at a time, each of
    // its chats that equals its counterpart (by id) in a long `chats` takes
    // that one's place (StoreChatList.cpp).
    void keepUnchanged(ChatVector old);
    void keepSlice();
    struct Keeping {
        ChatVector held;                  // the replaced list
        std::vector<char> taken;          // per chat of `held`: already put back
        QHash<QString, qsizetype> heldAt; // made only when the orders differ
        qsizetype next = 0;               // the position in `chats` to look at next
    };
    std::unique_ptr<Keeping> m_keeping;
    void setChatsState(ChatsState state);
    void onHubState(bool live);
    // Chat-list request bookkeeping (StoreChatList.cpp).
    struct ChatsLoad {
        quint64 sent = 0;     // number of the newest request sent (never reset)
        quint64 inFlight = 0; // that number while its reply is out, else 0
        quint64 applied = 0;  // number of the newest request whose list was applied
        qint64 sentAt = 0;    // clock ms when the request in flight went out
        bool fresh = false;   // the request in flight went out in this turn of the event loop
        bool again = false;   // asked for again while one was out
        int failures = 0;     // failed loads in a row
    };
    ChatsLoad m_chatsLoad;
    // The leading chats of a first load, read ahead of the rest: shown when
    // they are still the request to wait for and come in the chat order.
    void showFirstScreen(quint64 seq, quint64 gen, QList<Chat> first);
    void endFirstScreen();
    std::shared_ptr<ReadGate> m_restOfList; // opened once the first screen is drawn
    bool m_firstScreenOnly = false;
    ChatsState m_chatsState = ChatsState::Unloaded;
    bool m_hubWasLive = false; // the hub was live for this account: coming back is a reconnect
    // Message lists as the service sends them, entries without an id left
    // out: a page (newest first) oldest first; a thread's comments by time.
    static QList<Message> pageOf(const QJsonArray &page, const QString &myId);
    static QList<Message> threadOf(const QJsonArray &comments, const QString &myId);
    // A key that names a chat (or a thread: chat and post): never an empty
    // id in a path.
    static bool usableKey(const QString &key);
    void applyPage(const QString &key, const Reply &reply);
    void applyThread(const QString &key, const QString &chatId, const QString &postId, const Reply &reply);
    void applyOlder(const QString &key, const Reply &reply);

    // Appends one line (a newline is added when missing) to the file named by
    // TARV_TRACE_DRAFT when that can be opened for appending; otherwise
    // nothing. Callers put only lengths and hashes of drafts in it.
    void traceDraft(const QString &line);

    // Live-store bookkeeping (StoreEvents.cpp, StoreSend.cpp).
    struct Outgoing {
        QString key;
        QString content;
        bool silent = false;
        QString effect;
        qint64 deadline = 0; // clock ms after which the copy counts as failed
    };
    void onReceive(const QString &chatId, const QJsonObject &payload, bool replay);
    void reloadForUnknown();
    void replayHeld(quint64 seq);
    void dispatch(const QString &localId);
    void failCopy(const QString &key, const QString &localId, const QString &notice);
    // Drops from a freshly loaded list the pending copies whose own message
    // the load brought (an echo that never arrived), so no copy outlives its
    // confirmation.
    void settleCopies(const QString &key, QList<Message> &fresh) const;
    // Drops the live bookkeeping on clear().
    void forgetLive();
    QHash<QString, Outgoing> m_outbox; // local id -> what was sent, until confirmed or dropped
    // A message for a chat not yet known, kept until the chat list request
    // `cover` (the first one sent after it arrived) has been answered.
    struct Held {
        QString chatId;
        QJsonObject payload;
        quint64 cover = 0;
    };
    QList<Held> m_held;
    QHash<QString, QStringList> m_resending; // key -> failed copies waiting for the check before resending
    // Pages back from the newest message (or `before`) collecting the own
    // messages the service holds, then resends what they do not confirm.
    void checkResends(const QString &key, const QString &before, QList<Message> found, int pagesLeft);

    // Drafts: sends every pending one and calls `done` when all replies are in.
    void sendDrafts(std::function<void()> done);
    void flushOnQuit();
    // The failed copies of the account's chats leave their lists for the
    // chats' drafts: nothing else keeps their text once the account ends.
    void keepFailedCopies();
    // Connects flushOnQuit to the application's quit, once.
    void hookQuit();
    QString m_draftAccess;    // the account pending drafts belong to: its token
    QString m_draftUser;      // and its user id (a refreshed token keeps the user)
    qint64 m_draftDue = 0;    // clock ms at which pending drafts go out
    bool m_onlyDraft = false; // see onlyDraftChanged()
    QString m_servedUser;     // account(), once a chat list was asked for it
    QString m_servedAccess;   // its token as of the latest chat-list ask

    // Catch-up (StoreCatchUp.cpp).
    // What a catch-up fetched of a list: the service's messages from floor
    // on, oldest first.
    struct CaughtUp {
        QList<Message> fresh;
        qint64 floor = std::numeric_limits<qint64>::min(); // held messages older than this lie outside the range
        // The oldest time of each full page: a message of such a time beyond
        // its page may have been cut off by it, so it is not taken for gone.
        QSet<qint64> cuts;
        bool complete = false; // the range starts at the chat's first message
        bool restart = false;  // the range is the list from now on: held messages older than it go
    };
    void catchUpKey(const QString &key, quint64 round);
    void fetchCatchUp(const QString &key, quint64 round, const QList<Message> &before, CaughtUp got, int pagesLeft);
    void mergeCaughtUp(const QString &key, const QList<Message> &before, const CaughtUp &got);
    quint64 m_catchRound = 0; // bumped by every catch-up and whenever the hub goes away
    QStringList m_opened;     // keys by their last loadMessages, most recent first
    // Where each chat id stood in `chats` when last looked up, as of how many
    // of the moves logged since, and how many entries were found wrong since
    // the index was last made whole. A move of one chat (moveChat) shifts
    // every chat it passes by one place: rather than rewrite their entries,
    // it is logged, and a lookup replays the moves logged after its entry.
    static constexpr int kIndexMisses = 8;
    static constexpr int kLoggedMoves = 1024; // then the index is made anew
    struct Spot {
        qsizetype at = -1;
        qsizetype moves = 0; // m_chatMoves.size() when `at` was right
    };
    struct Move {
        qsizetype from;
        qsizetype to;
    };
    mutable QHash<QString, Spot> m_chatIndex;
    mutable std::vector<Move> m_chatMoves;
    mutable int m_chatIndexMisses = kIndexMisses + 1; // the first lookup makes it
    // The position of the chat id in `chats`, -1 when none.
    qsizetype chatPosition(const QString &id) const;
    // Moves the chat at `from` to `to`, the chats between one place toward
    // `from`, and keeps the index right across it.
    void moveChat(qsizetype from, qsizetype to);
    // `chats` was rewritten or reordered as a whole: the index starts anew.
    void forgetChatIndex() const;
    // Makes the index whole from `chats`.
    void indexChats() const;

    Clock m_clock;
    quint64 m_gen = 0;
};
