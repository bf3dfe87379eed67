// The store's life: creation, the clock, the two timers and clearing on an
// account change.

#include "core/Store.h"

#include "core/Hub.h"
#include "core/ReadGate.h"
#include "core/Session.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <utility>

Store *Store::get()
{
    static Store *instance = new Store(); // deliberately leaked: outlives QApplication
    return instance;
}

Store::Store()
{
    sweepTimer.setInterval(kSweepMs);
    connect(&sweepTimer, &QTimer::timeout, this, &Store::sweepTyping);
    sweepTimer.start();

    draftTimer.setSingleShot(true);
    draftTimer.setInterval(kDraftDebounceMs);
    connect(&draftTimer, &QTimer::timeout, this, &Store::draftTick);

    chatsRetry.setSingleShot(true);
    connect(&chatsRetry, &QTimer::timeout, this, &Store::loadChats);

    connect(Hub::get(), &Hub::event, this, &Store::onEvent);
    connect(Hub::get(), &Hub::stateChanged, this, &Store::onHubState);
    // Runs only while sent copies wait for their confirmation.
    sendTimer.setInterval(1000);
    connect(&sendTimer, &QTimer::timeout, this, &Store::expireSends);
    hookQuit();
}

Store::~Store() = default;

QString Store::me() const { return Session::get()->userId; }

void Store::setClock(Clock clock) { m_clock = std::move(clock); }

qint64 Store::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

QString Store::account() const { return m_servedUser.isEmpty() ? Session::get()->userId : m_servedUser; }

void Store::clear()
{
    // Whatever still carries the account's text goes into its drafts now,
    // while its chats are held, so that the flush below sends them.
    emit accountEnding();
    keepFailedCopies();
    // Replies to anything asked for until now belong to the previous account.
    ++m_gen;
    ++m_catchRound;
    chatsRetry.stop();
    m_chatsLoad = ChatsLoad{m_chatsLoad.sent};
    endFirstScreen();
    m_firstScreenOnly = false;
    m_hubWasLive = false;
    m_opened.clear();

    releaseChats(std::exchange(chats, {}));
    folders.clear();
    messageLists.clear();
    noOlder.clear();
    typers.clear();
    profile = Person();
    phone.clear();
    topics.clear();

    // Per-account too: saved names, older pages in flight (their replies are
    // dropped, so nothing would release them), drafts and read marks. Drafts
    // not yet uploaded go out now, with the token of the account they were
    // written under (the session may already hold the next one).
    contactNames.clear();
    loadingOlder.clear();
    draftEditedAt.clear();
    flushDrafts();
    m_servedUser.clear();
    m_servedAccess.clear();
    readMarks.clear();
    forgetLive();

    emit chatsChanged();
    emit foldersChanged();
    setChatsState(ChatsState::Unloaded);
}

void Store::sweepTyping()
{
    const qint64 t = now();
    QStringList changed;
    for (auto it = typers.begin(); it != typers.end(); ++it) {
        // An entry that expires exactly now survives this sweep; an emptied
        // chat keeps its (empty) map.
        if (it->removeIf([t](QHash<QString, qint64>::iterator user) { return user.value() < t; }) > 0)
            changed.append(it.key());
    }
    // Emitted after the walk: a slot may touch typers.
    for (const QString &chatId : changed)
        emit typingChanged(chatId);
}
