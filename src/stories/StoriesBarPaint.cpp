// Painting the stories bar: rings, avatars, the "+" badge and the labels.

#include "stories/StoriesBar.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

const QColor kGrey(0x9E, 0x9E, 0x9E);
constexpr double kTop = 36; // the bubbles' centre line

// The VIP gradient turning clockwise from twelve o'clock around centre.
QBrush vipBrush(const QString &ring, QPointF centre)
{
    const QList<QColor> colors = paint::ringColors(ring);
    QConicalGradient g(centre, 90);
    const qsizetype last = colors.size() - 1;
    // The stops are spread evenly: three colours sit at 0, 0.5 and 1. A single colour goes to 0,
    // which avoids a division by zero.
    for (qsizetype j = 0; j <= last; ++j)
        g.setColorAt(last > 0 ? double(j) / double(last) : 0, colors.at(j));
    return QBrush(g);
}

} // namespace

void StoriesBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Theme::get()->background);
    for (int i = 0; i < bubbles.size(); ++i) {
        const double left = cellLeft(i);
        // Cells wholly outside the widget are skipped; one cut by either edge is still drawn.
        if (left + kCell < 0 || left > width())
            continue;
        paintBubble(p, i, left);
    }
}

void StoriesBar::paintRing(QPainter &p, const Bubble &b, QPointF centre)
{
    // Radius 29.5 from a top of 6.5 puts the centre on the 36 px line, so kTop cannot move without
    // this rectangle.
    const QRectF ring(centre.x() - 29.5, 6.5, 59, 59);
    p.setBrush(Qt::NoBrush);
    if (!b.hasStories) {
        const QColor neutral = Theme::get()->dark ? QColor(255, 255, 255, 61) : QColor(0, 0, 0, 31);
        p.setPen(QPen(neutral, 2.2));
        p.drawEllipse(ring);
        return;
    }
    const double w = b.vip ? 2.5 : 2.2;
    const QBrush lit = b.vip ? vipBrush(b.ring, centre) : QBrush(Theme::get()->accent);
    const qsizetype n = b.segments.size();
    if (n == 0) {
        p.setPen(QPen(kGrey, w));
        p.drawEllipse(ring);
        return;
    }
    // A lone publication has no neighbour to be parted from, so its ring is closed.
    if (n == 1) {
        p.setPen(QPen(b.segments.first() ? lit : QBrush(kGrey), w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.drawEllipse(ring);
        return;
    }
    // Publications run clockwise from twelve o'clock, 3 px of clear arc
    // between the round caps while they are few enough to tell apart.
    const double step = 360.0 / double(n);
    // The pen's width plus 3 px, turned from arc length into degrees at radius 29.5: for w = 2.2
    // that is 5.2 / 29.5 rad, about 10.1 degrees. The width is included because each round cap
    // reaches half of it into the gap.
    const double gap = n > 9 ? 0 : (w + 3) / 29.5 * 180 / 3.14159;
    for (qsizetype j = 0; j < n; ++j) {
        const QBrush brush = b.segments.at(j) ? lit : QBrush(kGrey);
        p.setPen(QPen(brush, w, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        // drawArc takes sixteenths of a degree, counted counter-clockwise from three o'clock,
        // hence the 90 and the negative span. With three segments at w = 2.2 the first starts at
        // 1359 and spans -1758.
        const int start = int(std::lround((90 - (double(j) * step + gap / 2)) * 16));
        const int span = int(std::lround(-(step - gap) * 16));
        p.drawArc(ring, start, span);
    }
}

void StoriesBar::paintBubble(QPainter &p, int i, double left)
{
    const Theme *theme = Theme::get();
    const Bubble &b = bubbles.at(i);
    const QPointF centre(left + kCell / 2, kTop);
    paintRing(p, b, centre);

    const QRectF avatar(centre.x() - 26, 10, 52, 52);
    // The own bubble's name is the fixed label under it, so the avatar gets the profile's display
    // name instead.
    const QString shownName = i == 0 ? Store::get()->profile.displayName : b.name;
    paint::avatar(p, avatar, b.avatarUrl, shownName, b.userId, QString());
    if (i == hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 24));
        p.drawEllipse(avatar);
    }

    if (i == 0) {
        const QPointF plus = plusCenter(centre);
        p.setPen(Qt::NoPen);
        // The panel-coloured disc lies under the accent one and leaves a 2.5 px rim that parts the
        // badge from the avatar.
        p.setBrush(theme->panel);
        p.drawEllipse(plus, 14.5, 14.5);
        p.setBrush(hovered == 0 && hoverPlus ? theme->accent.lighter(115) : theme->accent);
        p.drawEllipse(plus, 12, 12);
        icons::draw(p, QRectF(plus.x() - 8, plus.y() - 8, 16, 16), QStringLiteral("plus"), Qt::white);
    }

    const QFont font = theme->font(11, 400);
    p.setFont(font);
    p.setPen(theme->secondaryText);
    // Elided first, isolated after, so the closing mark is never cut off.
    const QString label = emoji::isolated(QFontMetricsF(font).elidedText(b.name, Qt::ElideRight, 76));
    p.drawText(QRectF(left + 2, 68, 78, 16), Qt::AlignHCenter | Qt::AlignTop, label);
}
