// Reaction bursts: a reaction marked VIP, or held by a VIP user, plays its
// burst the first time its chip stands wholly on screen with the list still,
// once per message and value on this installation. The decision is taken
// while painting, so everything that is not drawing (writing the settings,
// spraying over the window) is left to the next turn of the event loop.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Prefs.h"
#include "media/Images.h"
#include "stickers/ReactionEffects.h"
#include "stickers/SendEffects.h"

#include <QCoreApplication>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

const QString kSeenKey = QStringLiteral("reactionSeen");
constexpr qsizetype kSeenKept = 600;
constexpr qint64 kStillMs = 300;   // the list stands still this long before a burst
constexpr double kSprayTop = 70;   // the spray starts no higher in the viewport
constexpr double kSprayAbove = 96; // and else this far above the chip

// The keys of the bursts played on this installation, oldest first: one list
// for the process, read once, written back whole after additions.
struct Seen {
    bool loaded = false;
    bool writeQueued = false;
    int writes = 0;
    QStringList order;
    QSet<QString> keys;
};

Seen &seen()
{
    static Seen s;
    return s;
}

void trim(Seen &s)
{
    while (s.order.size() > kSeenKept)
        s.keys.remove(s.order.takeFirst());
}

// Records the key; false when it was there already.
bool record(const QString &key)
{
    Seen &s = seen();
    if (!s.loaded) {
        s.loaded = true;
        s.order.clear();
        s.keys.clear();
        for (const QString &k : QSettings().value(kSeenKey).toStringList()) {
            if (!s.keys.contains(k)) {
                s.keys.insert(k);
                s.order << k;
            }
        }
        trim(s);
    }
    if (s.keys.contains(key))
        return false;
    s.keys.insert(key);
    s.order << key;
    trim(s);
    // A pass that starts twenty bursts writes the file once, after it.
    if (!s.writeQueued) {
        s.writeQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
            Seen &now = seen();
            now.writeQueued = false;
            ++now.writes;
            QSettings().setValue(kSeenKey, now.order);
            },
            Qt::QueuedConnection);
    }
    return true;
}

// Whether the user is a VIP: the signed-in user by the own profile, anyone
// else as a member of the chat.
bool vipUser(const QString &id, const Chat *chat, const Store *store)
{
    if (id == store->me())
        return !store->profile.vipRingColors.isEmpty();
    if (!chat)
        return false;
    const auto it = chat->members.constFind(id);
    return it != chat->members.cend() && !it->vipRingColors.isEmpty();
}

} // namespace

void MessageView::forgetSeenBursts()
{
    Seen &s = seen();
    s.loaded = false;
    s.order.clear();
    s.keys.clear();
}

int MessageView::seenBurstWrites() { return seen().writes; }

std::optional<double> MessageView::burstFor(const Message &m, const Reaction &r, const QRectF &chip)
{
    if (!effects)
        return std::nullopt;
    bool vip = r.vip;
    if (!vip && !r.userIds.isEmpty()) {
        // In a comment thread the members are those of the thread's chat.
        const Chat *chat = currentChat();
        const Store *store = Store::get();
        vip = std::any_of(
            r.userIds.cbegin(), r.userIds.cend(), [&](const QString &id) { return vipUser(id, chat, store); });
    }
    if (!vip)
        return std::nullopt;

    const QString key = m.id + QChar(1) + r.emoji;
    if (effects->running(key)) {
        // The chip may have scrolled since the burst started.
        effects->move(key, chip);
        return effects->chipScale(key);
    }
    if (burstKeys.contains(key))
        return std::nullopt;
    // Not while the list moves, nor for a chip cut by the viewport's edge:
    // nothing is recorded, so a later pass tries again.
    if (sinceScroll() < kStillMs)
        return std::nullopt;
    if (chip.top() < 0 || chip.bottom() > viewport()->height())
        return std::nullopt;
    burstKeys.insert(key);
    if (!record(key))
        return std::nullopt;
    if (!prefs::cachedFlag("animations", true))
        return std::nullopt;

    const QString imageUrl = reactionImage(r.emoji);
    effects->start(key, imageUrl.isEmpty() ? r.emoji : QString(), imageUrl, true, r.paid, chip.center());
    effects->move(key, chip);
    const QPoint spray(
        int(std::lround(chip.center().x())), int(std::lround(std::max(kSprayTop, chip.top() - kSprayAbove))));
    const QPoint global = viewport()->mapToGlobal(spray);
    QMetaObject::invokeMethod(
        this,
        [this, value = r.emoji, imageUrl, global] {
        const QImage image = imageUrl.isEmpty() ? QImage() : Images::get()->image(imageUrl);
        sendfx::scatter(viewport(), value, image, global);
        },
        Qt::QueuedConnection);
    return effects->chipScale(key);
}
