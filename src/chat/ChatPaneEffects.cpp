#include "chat/ChatPane.h"

#include "chat/MessageView.h"
#include "core/Store.h"
#include "stickers/SendEffects.h"

#include <QDateTime>
#include <QSettings>
#include <QTimer>

namespace {

// How many shown effects an account remembers; the oldest go first.
constexpr qsizetype kSeenLimit = 300;
// An effect still plays when its chat is opened this long after it was sent.
constexpr qint64 kFreshSeconds = 86400;
// Time for the message's bubble to be laid out before the effect leaves it.
constexpr int kPlayDelayMs = 350;

// Records a received effect as shown for the signed-in account; false when it
// was recorded already (or there is no account to record it for). The list
// lives only in the settings file, read and written on each call.
bool markEffectSeen(const QString &messageId)
{
    const QString me = Store::get()->me();
    if (me.isEmpty() || messageId.isEmpty())
        return false;
    const QString key = QStringLiteral("effectSeen/") + me;
    QSettings settings;
    QStringList seen = settings.value(key).toStringList();
    if (seen.contains(messageId))
        return false;
    seen.append(messageId);
    while (seen.size() > kSeenLimit)
        seen.removeFirst();
    settings.setValue(key, seen);
    return true;
}

} // namespace

void ChatPane::playEffect(const QString &messageId, const QString &effect)
{
    // A timer the pane owns: it goes with the pane, and it is a named child
    // so that one can tell whether a play is still to come.
    auto *delay = new QTimer(this);
    delay->setObjectName(QStringLiteral("effectDelay"));
    delay->setSingleShot(true);
    connect(delay, &QTimer::timeout, this, [this, delay, messageId, effect] {
        delay->deleteLater();
        if (!isVisible())
            return;
        sendfx::play(this, effect, view->bubbleCenterGlobal(messageId));
    });
    delay->start(kPlayDelayMs);
}

void ChatPane::playUnseenEffect()
{
    if (openChatId.isEmpty() || effectCheckedChat == openChatId)
        return;
    const QList<Message> &messages = Store::get()->messages(openChatId);
    if (messages.isEmpty())
        return; // looked for again once the first messages are in
    effectCheckedChat = openChatId;
    const QString me = Store::get()->me();
    for (auto m = messages.crbegin(); m != messages.crend(); ++m) {
        if (m->senderId == me || m->effect.isEmpty() || !sendfx::of(m->effect))
            continue;
        // The newest effect from someone else decides alone: an older one
        // never plays in its place.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (!m->time.isValid() || m->time.secsTo(now) > kFreshSeconds)
            return;
        if (markEffectSeen(m->id))
            playEffect(m->id, m->effect);
        return;
    }
}

void ChatPane::effectArrived(const QString &chatId, const QString &messageId, const QString &effect, bool mine)
{
    if (chatId.isEmpty() || chatId != openChatId || !sendfx::of(effect))
        return;
    // The user's own sends are never remembered: only received effects are
    // kept from playing twice.
    if (!mine)
        markEffectSeen(messageId);
    playEffect(messageId, effect);
}
