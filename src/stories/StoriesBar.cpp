/*
 * Keeps the strip's bubbles in step with the stories feed, the own profile and the chats, and
 * turns mouse and wheel input into hover state, scrolling and the two signals. A chat change is
 * only noted at first; chatsChanged() then does nothing, lays out again with the cached rings, or
 * rebuilds everything. Both working paths end in layOut(), which alone replaces `bubbles` here.
 * The badge's hit test uses the same plusCenter() as its painting, so the two must change
 * together.
 */
#include "stories/StoriesBar.h"

#include "core/Store.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "stories/Stories.h"

#include <QHash>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kPlusReach = 19;  // how far from the badge's centre a click still hits it
constexpr double kWheelRate = 0.5; // pixels per eighth of a degree: one notch moves 60 px

} // namespace

StoriesBar::StoriesBar(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and hovering would not show.
    setMouseTracking(true);
    setFixedHeight(kHeight);
    connect(story::Feed::get(), &story::Feed::changed, this, &StoriesBar::rebuild);
    connect(Store::get(), &Store::meChanged, this, &StoriesBar::rebuild);
    connect(Store::get(), &Store::chatChanged, this, [this](const QString &id) {
        if (Store::get()->onlyDraftChanged())
            m_draftsChanged = true; // no bubble shows a draft
        else
            m_changedChats.insert(id);
    });
    connect(Store::get(), &Store::chatsChanged, this, &StoriesBar::chatsChanged);
    paint::repaintOnOwnPictures(this);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    rebuild();
}

StoriesBar::~StoriesBar() = default;

QSize StoriesBar::sizeHint() const { return QSize(320, kHeight); }

void StoriesBar::rebuild()
{
    const Store *store = Store::get();
    // One pass over every member of every chat; a later chat wins.
    m_rings.clear();
    for (const Chat &chat : store->chats) {
        for (auto m = chat.members.cbegin(); m != chat.members.cend(); ++m) {
            if (!m->vipRingColors.isEmpty())
                m_rings.insert(m.key(), m->vipRingColors);
        }
    }
    m_ringsRead = true;
    // Kept with the rings so that ringsStand() refuses them once the store reports another
    // generation.
    m_ringsGeneration = store->generation();
    m_changedChats.clear();
    layOut();
}

void StoriesBar::chatsChanged()
{
    // Both notes are taken and reset before any return, so neither carries over into the next
    // round.
    const QSet<QString> changed = std::exchange(m_changedChats, {});
    const bool drafts = std::exchange(m_draftsChanged, false);
    if (changed.isEmpty() && drafts)
        return;
    // No named chat and no draft note gives no hint of what changed, so everything is read again.
    if (changed.isEmpty() || !ringsStand(changed)) {
        rebuild();
        return;
    }
    layOut();
}

bool StoriesBar::ringsStand(const QSet<QString> &changed) const
{
    const Store *store = Store::get();
    if (!m_ringsRead || store->generation() != m_ringsGeneration)
        return false;
    for (const QString &id : changed) {
        const Chat *chat = store->chat(id);
        if (!chat)
            return false; // gone: its members may have been the only ones with a ring
        // Empty rings are compared too: value() gives an empty string for a user without an entry,
        // so members without a ring pass. A ring gained, lost or recoloured forces the full pass,
        // and so does a user whose rings differ between chats, as m_rings holds only one of them.
        for (auto m = chat->members.cbegin(); m != chat->members.cend(); ++m) {
            if (m->vipRingColors != m_rings.value(m.key()))
                return false;
        }
    }
    return true;
}

void StoriesBar::layOut()
{
    const Store *store = Store::get();
    story::Feed *feed = story::Feed::get();
    const QString me = store->me();
    QList<Bubble> next;
    next.reserve(feed->users.size() + 1);
    Bubble own;
    own.userId = me;
    own.name = QStringLiteral("Моя история");
    own.avatarUrl = store->profile.avatarUrl;
    own.ring = store->profile.vipRingColors;
    own.vip = !own.ring.isEmpty();
    if (const story::StoryUser *mine = me.isEmpty() ? nullptr : feed->user(me)) {
        own.hasStories = true;
        own.segments = story::segments(*mine);
    }
    next.append(own);

    for (const story::StoryUser &user : feed->users) {
        if (user.userId == me)
            continue;
        Bubble b;
        b.userId = user.userId;
        b.name = user.name;
        b.avatarUrl = user.avatarUrl;
        b.ring = m_rings.value(user.userId);
        b.hasStories = true;
        b.vip = user.isVip;
        b.segments = story::segments(user);
        next.append(b);
    }
    const bool same = next == bubbles;
    if (!same)
        bubbles = std::move(next);
    // Fewer bubbles can leave the old scroll beyond the new end, so it is clamped even before
    // deciding whether to repaint.
    const double clamped = std::min(std::max(scroll, 0.0), maxScroll());
    if (same && clamped == scroll)
        return;
    scroll = clamped;
    update();
}

// Ten bubbles in a 320 px wide bar give 820 + 16 - 320 = 516; a strip that fits gives 0.
double StoriesBar::maxScroll() const { return std::max(0.0, bubbles.size() * kCell + 2 * kMargin - width()); }

// 18.72 on both axes is about 26.5 px along the diagonal, just past the avatar's radius of 26.
QPointF StoriesBar::plusCenter(QPointF c) { return c + QPointF(18.72, 18.72); }

bool StoriesBar::onPlus(QPointF pos, int index) const
{
    const QPointF d = pos - plusCenter(QPointF(cellLeft(index) + kCell / 2, 36));
    return QPointF::dotProduct(d, d) <= kPlusReach * kPlusReach;
}

int StoriesBar::bubbleAt(QPointF pos) const
{
    // Truncation toward zero gives the margin left of the first cell to it.
    const double at = std::trunc((pos.x() + scroll - kMargin) / kCell);
    // Unscrolled, x = 95 gives 87 / 82 = 1.06, so bubble 1. The range is checked before the cast,
    // so the empty space after the last cell gives -1.
    return at >= 0 && at < bubbles.size() ? int(at) : -1;
}

void StoriesBar::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const int index = bubbleAt(pos);
    if (index < 0) {
        setCursor(Qt::ArrowCursor);
        if (hovered != -1 || hoverPlus) {
            hovered = -1;
            hoverPlus = false;
            update();
        }
        return;
    }
    setCursor(Qt::PointingHandCursor);
    const bool plus = index == 0 && onPlus(pos, 0);
    if (hovered != index || hoverPlus != plus) {
        hovered = index;
        hoverPlus = plus;
        update();
    }
}

void StoriesBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    hovered = -1;
    hoverPlus = false;
    update();
}

void StoriesBar::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    // Sideways movement counts only when the event has no vertical part.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    scroll = std::clamp(scroll - delta * kWheelRate, 0.0, maxScroll());
    update();
    event->accept();
}

void StoriesBar::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const int index = bubbleAt(pos);
    if (index < 0)
        return;
    // Copies: a receiver may rebuild the bar before the signal returns.
    const QString userId = bubbles.at(index).userId;
    // The own bubble composes from its badge, or from anywhere in its cell while it has no stories
    // to open.
    if (index == 0 && (!bubbles.at(0).hasStories || onPlus(pos, 0)))
        emit compose();
    else
        emit openUser(userId);
}
