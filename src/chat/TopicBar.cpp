/*
 * Draws a horizontal strip of topic chips and turns mouse input into scrolling and topic picks.
 * refresh() copies the group's topics from the Store, and the chip rectangles are worked out
 * afresh from that copy and the scroll offset whenever scrolling, hit testing or painting needs
 * them. Index i therefore means the same topic in both lists. A press only emits picked(); the
 * highlight moves when setCurrent() is called.
 */
#include "chat/TopicBar.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr double kEdge = 12;   // room kept at both ends of the row
constexpr double kSpacing = 6; // between chips
constexpr double kChipTop = 7;
constexpr double kChipHeight = 32;
constexpr double kNameLeft = 38;

QFont nameFont() { return Theme::get()->font(13, 600); }
QFont countFont() { return Theme::get()->font(11, 600); }

// A topic counts as general when it has no parent chat or is its own parent.
bool isGeneral(const Chat &topic) { return topic.parentChatId.isEmpty() || topic.parentChatId == topic.id; }

} // namespace

TopicBar::TopicBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(46);
    // Without tracking, move events come only while a button is held, and hovering would highlight
    // nothing.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    connect(Store::get(), &Store::topicsChanged, this, [this](const QString &groupId) {
        if (groupId == group)
            refresh();
    });
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    hide();
}

void TopicBar::setGroup(const QString &groupId)
{
    group = groupId;
    // Cleared before refresh(), so the old group's topic is not looked up in the new list and
    // reported as vanished.
    current.clear();
    offset = 0;
    refresh();
}

void TopicBar::refresh()
{
    // Replaced before picked() can be emitted, so a slot that calls setCurrent() at once works on
    // the new list.
    topics = group.isEmpty() ? QList<Chat>() : Store::get()->topics.value(group);
    setVisible(!topics.isEmpty());
    if (!topics.isEmpty() && !current.isEmpty()) {
        const bool found
            = std::any_of(topics.cbegin(), topics.cend(), [this](const Chat &t) { return t.id == current; });
        if (!found)
            emit picked(group); // the group's id is also its general topic's
    }
    update();
}

double TopicBar::badgeWidth(int count)
{
    if (count <= 0)
        return 0;
    // The minimum of 18 equals the badge's painted height, so a short count gives a circle.
    return std::max(18.0, QFontMetricsF(countFont()).horizontalAdvance(QString::number(count)) + 10);
}

QList<QRectF> TopicBar::chips() const
{
    const QFontMetricsF names(nameFont());
    QList<QRectF> out;
    out.reserve(topics.size());
    double x = kEdge - offset;
    for (const Chat &topic : topics) {
        // The 50 is kNameLeft (38) before the name plus 12 after it. A 60 px name without unread
        // messages gives a 110 px chip; at offset 0 the first spans 12 to 122 and the next starts
        // at 128.
        double w = names.horizontalAdvance(topic.name) + 50;
        if (topic.unreadCount > 0)
            w += badgeWidth(topic.unreadCount) + 6;
        out.append(QRectF(x, kChipTop, w, kChipHeight));
        x += w + kSpacing;
    }
    return out;
}

double TopicBar::maxOffset() const
{
    const QList<QRectF> r = chips();
    if (r.isEmpty())
        return 0;
    // The rectangles are already shifted left by offset, so it is added back to get the unscrolled
    // end. If that end is 600 in a 400 px bar, the row can scroll 600 + 12 - 400 = 212.
    return std::max(0.0, r.last().right() + offset + kEdge - width());
}

void TopicBar::setCurrent(const QString &topicId)
{
    current = topicId;
    const QList<QRectF> r = chips();
    for (int i = 0; i < topics.size(); ++i) {
        if (topics.at(i).id != topicId)
            continue;
        const QRectF chip = r.at(i);
        // In a 400 px bar the right limit is 388, so a chip ending at 450 adds 62 to the offset.
        if (chip.right() > width() - kEdge)
            offset += chip.right() - (width() - kEdge);
        else if (chip.left() < kEdge)
            offset -= kEdge - chip.left();
        break;
    }
    update();
}

void TopicBar::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    const QList<QRectF> r = chips();
    for (int i = 0; i < r.size(); ++i) {
        if (!r.at(i).contains(at))
            continue;
        const QString id = topics.at(i).id;
        // Pressing the open topic emits nothing, and neither does a press in a gap between chips.
        if (id != current)
            emit picked(id);
        return;
    }
}

void TopicBar::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void TopicBar::leaveEvent(QEvent *)
{
    // Chips start at y = 7, so this point lies outside them however far the row is scrolled.
    hover = QPointF(-1, -1);
    update();
}

void TopicBar::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const int step = delta.y() != 0 ? delta.y() : delta.x();
    // A usual wheel notch of 120 moves the row 60 px. maxOffset() is never negative, which keeps
    // the clamp's bounds in order.
    offset = std::clamp(offset - 0.5 * step, 0.0, maxOffset());
    update();
    event->accept();
}

void TopicBar::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t->panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t->border);

    const QFont names = nameFont();
    const QFont counts = countFont();
    const QFontMetricsF nameMetrics(names);
    QFont emojiFont = t->font(14, 400);
    emojiFont.setFamilies({Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji")});
    const QList<QRectF> r = chips();
    for (int i = 0; i < r.size(); ++i) {
        const QRectF chip = r.at(i);
        if (chip.right() < 0 || chip.left() > width())
            continue;
        const Chat &topic = topics.at(i);
        const bool on = topic.id == current;
        p.setPen(Qt::NoPen);
        if (on || chip.contains(hover)) {
            p.setBrush(on ? t->selection : t->hover);
            p.drawRoundedRect(chip, 16, 16);
        }

        const double mid = chip.center().y();
        const QRectF icon(chip.left() + 12, mid - 10, 20, 20);
        if (isGeneral(topic)) {
            icons::draw(p, QRectF(icon.left() + 1, icon.top() + 1, 18, 18), QStringLiteral("group"),
                on ? t->accent : t->secondaryText);
        } else if (!topic.topicIcon.isEmpty()) {
            p.setFont(emojiFont);
            p.setPen(t->text);
            p.drawText(icon, Qt::AlignCenter, topic.topicIcon);
        } else {
            // A topicColor of 0 means none is set, and the accent colour is used.
            QColor dot = topic.topicColor ? QColor::fromRgb(QRgb(topic.topicColor)) : t->accent;
            dot.setAlpha(255);
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QRectF(icon.left() + 3, icon.top() + 3, 14, 14));
        }

        const double nameWidth = nameMetrics.horizontalAdvance(topic.name);
        p.setFont(names);
        p.setPen(on ? t->accent : t->text);
        emoji::drawOutsideLine(p, QRectF(chip.left() + kNameLeft, chip.top(), nameWidth + 2, kChipHeight), topic.name,
            Qt::AlignLeft | Qt::AlignVCenter);

        if (topic.unreadCount > 0) {
            // Must agree with the width chips() reserves: 38 + name + 6 + badge leaves 12 px free
            // at the chip's right end.
            const QRectF badge(chip.left() + kNameLeft + nameWidth + 6, mid - 9, badgeWidth(topic.unreadCount), 18);
            p.setPen(Qt::NoPen);
            p.setBrush(topic.isMuted ? t->badgeMuted : t->badge);
            p.drawRoundedRect(badge, 9, 9);
            p.setFont(counts);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, QString::number(topic.unreadCount));
        }
    }
}
