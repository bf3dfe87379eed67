// The message view: construction, the services it listens to, binding and the
// public operations of the conversation pane.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Paint.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Player.h"
#include "media/Posters.h"
#include "media/Resolver.h"
#include "media/Speech.h"
#include "stickers/ReactionEffects.h"

#include <QScrollBar>

MessageView::MessageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Only the rings of the senders' avatars turn: a tick repaints them.
    paint::repaintRingBoxesOnTicks(viewport());

    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    ScrollThumb::attach(this);

    // Services: a store change for the bound key, and every lookup, picture,
    // poster, speech or theme change, build the rows again within this turn.
    // Lookups only concern rows with a poll or a lookup still missing, and
    // speech only rows with a transcript or the message read aloud, so the
    // generations tell the kept layouts which of them to lay out again; a
    // picture or poster only the rows that showed a placeholder for it, and
    // one that no row waits for (an avatar, a custom emoji) only repaints.
    Store *store = Store::get();
    connect(store, &Store::messagesChanged, this, [this, store](const QString &key) {
        if (key != chatKey)
            return;
        // The jump button counts every store change that brings a new last
        // message from someone else, even when the builds merge.
        QList<Message> const &list = store->messages(chatKey);
        if (!unreadPending && !list.isEmpty() && list.last().id != lastSeenId) {
            double const d = verticalScrollBar()->maximum() - verticalScrollBar()->value();
            if (!lastSeenId.isEmpty() && d >= 40 && list.last().senderId != store->me())
                ++newBelow;
            lastSeenId = list.last().id;
        }
        rebuildSoon();
    });
    auto lookupArrived = [this] {
        ++lookupGen;
        rebuildSoon();
    };
    connect(Speech::get(), &Speech::changed, this, [this] {
        ++speechGen;
        rebuildSoon();
    });
    connect(Speech::get(), &Speech::progress, viewport(), qOverload<>(&QWidget::update));
    static bool relayed = false;
    if (!relayed) {
        relayed = true;
        connect(Speech::get(), &Speech::problem, store, &Store::problem);
    }
    connect(Images::get(), &Images::ready, this, [this](const QString &url) {
        const QString key = Images::full(url);
        if (!waitedImages.contains(key)) {
            viewport()->update();
            return;
        }
        arrivedImages.insert(key);
        rebuildSoon();
    });
    connect(Images::get(), &Images::frameChanged, viewport(), qOverload<>(&QWidget::update));
    connect(Resolver::get(), &Resolver::resolved, this, lookupArrived);
    connect(Player::get(), &Player::changed, viewport(), qOverload<>(&QWidget::update));
    connect(Posters::get(), &Posters::ready, this, [this] {
        if (waitedPosters.isEmpty()) {
            viewport()->update();
            return;
        }
        ++posterGen;
        rebuildSoon();
    });
    // The transcribe button comes with the own profile's VIP.
    connect(store, &Store::meChanged, this, &MessageView::rebuildSoon);
    connect(Theme::get(), &Theme::changed, this, [this] {
        ++styleGen;
        rebuildSoon();
    });

    effects = new ReactionEffects(viewport());
    animClock.start();
    animTimer.setInterval(16);
    scrollClock.start();

    buildTimer.setSingleShot(true);
    buildTimer.setInterval(0);
    connect(&buildTimer, &QTimer::timeout, this, [this] { rebuild(true); });
    highlightTimer.setSingleShot(true);
    highlightTimer.setInterval(kHighlightMs);
    connect(&highlightTimer, &QTimer::timeout, this, [this] {
        highlightId.clear();
        viewport()->update();
    });

    connect(&animTimer, &QTimer::timeout, this, &MessageView::tickAnimations);
    unreadTimer.setSingleShot(true);
    unreadTimer.setInterval(kUnreadWaitMs);
    connect(&unreadTimer, &QTimer::timeout, this, [this] {
        // Binding again stops the timer, so the marker is still this chat's.
        if (unreadFirstId.isEmpty())
            return;
        unreadFadeStart = now();
        animTimer.start();
    });

    // What is drawn differently while the list moves is drawn settled once
    // it stops: one timer restarted by every step, not one per step.
    settleTimer.setSingleShot(true);
    settleTimer.setInterval(kSettleMs);
    connect(&settleTimer, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        scrollClock.restart();
        m_scrolledAt = now();
        settleTimer.start();
    });
}

MessageView::~MessageView() { delete effects; }

void MessageView::rebuildSoon()
{
    if (!buildTimer.isActive())
        buildTimer.start();
}

void MessageView::setChat(const QString &key)
{
    chatKey = key;
    textSelId.clear();
    textSelAnchor = -1;
    textSelCursor = -1;
    textSelDragging = false;
    focusTarget.clear();
    highlightId.clear();
    highlightTimer.stop();
    if (!selectedIds.isEmpty()) {
        selectedIds.clear();
        emit selectionChanged(0);
    }
    unreadFirstId.clear();
    unreadArmed = false;
    unreadFadeStart = -1;
    unreadTimer.stop();
    animTimer.stop();
    dusts.clear();
    ghosts.clear();
    shown.clear();
    burstKeys.clear();
    lastSeenId.clear();
    newBelow = 0;

    Store *store = Store::get();
    const Chat *chat = store->chat(key);
    unreadAtBind = chat ? chat->unreadCount : 0;
    unreadPending = true;
    threadChatId.clear();
    isComments = Store::isComments(key, &threadChatId);
    if (chat) {
        isChannel = chat->type == QLatin1String("Channel");
        multiAuthor = isComments || (chat->type != QLatin1String("Channel") && chat->type != QLatin1String("Direct"));
    } else {
        isChannel = false;
        multiAuthor = isComments;
    }

    // Nothing laid out for the previous binding is kept.
    items.clear();
    tops.clear();
    rowOf.clear();
    movingRows.clear();
    buildTimer.stop();
    bottomOnBuild = true;
    rebuild(false);
}

void MessageView::focusMessage(const QString &id)
{
    focusTarget = id;
    focusRounds = 0;
    rebuild(false);
}

void MessageView::setBottomInset(int px)
{
    if (px == bottomInset)
        return;
    bottomInset = px;
    rebuild(true);
}

const Chat *MessageView::currentChat() const { return Store::get()->chat(isComments ? threadChatId : chatKey); }

qint64 MessageView::now() const
{
    if (m_clock)
        return m_clock();
    return animClock.isValid() ? animClock.elapsed() : 0;
}

qint64 MessageView::sinceScroll() const
{
    if (m_clock)
        return m_clock() - m_scrolledAt;
    return scrollClock.elapsed();
}

void MessageView::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_scrolledAt = now();
}
