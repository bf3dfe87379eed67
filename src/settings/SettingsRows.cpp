/*
 * Implements the settings row, a widget that paints its icon, texts, value and end button itself
 * and turns a left-button release into a call of onEnd or onClick. Its look is held in plain
 * fields, so code that changes one after the row is shown has to call update(). Painting and hit
 * testing take the button's place from the same endButton(), which keeps them in agreement. Emoji
 * and stickers go through drawBadge, which draws nothing for a sticker whose picture is not there
 * yet; the signals connected in the constructor repaint the row later.
 */
#include "settings/SettingsKit.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"

namespace settings {

namespace {

// Height of a row with a subtitle; the one below is for a title alone.
constexpr int kTallHeight = 58;
constexpr int kHeight = 48;
const QLatin1String kCustomOpen("![e](");

QFont plainFont(int px) { return Theme::get()->font(px, 400); }

// A five-pointed star, first point up, centred a little low in the box so it
// looks centred inside the ring.
QPainterPath star(const QRectF &box)
{
    // The star keeps a 22% margin on each side: in a 22 px box the outer radius is 22 * 0.56 / 2 =
    // 6.16, and the centre moves down by about 0.37.
    const double r = std::min(box.width(), box.height()) * (1 - 2 * 0.22) / 2;
    const QPointF c = box.center() + QPointF(0, 0.06 * r);
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Ten corners stand 36 degrees apart. Starting at -90 degrees puts the first at the top,
        // since y grows downwards. Even corners lie on the outer radius, odd ones at 0.45 of it.
        const double a = i * M_PI / 5 - M_PI / 2;
        const double ri = i % 2 == 0 ? r : 0.45 * r;
        const QPointF pt = c + QPointF(std::cos(a) * ri, std::sin(a) * ri);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

} // namespace

Row::Row(const QString &iconName, const QString &titleText, const QString &subtitleText, QWidget *parent,
    bool isDanger, bool hasChevron)
    : QFrame(parent)
    , icon(iconName)
    , title(titleText)
    , subtitle(subtitleText)
    , danger(isDanger)
    , chevron(hasChevron)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The height is settled here once; giving the row a subtitle later does not make it taller.
    setFixedHeight(subtitle.isEmpty() ? kHeight : kTallHeight);
    // Only rows that painted a moving ring since the last tick repaint.
    paint::repaintOnRingTicks(this);
    // Pictures and sticker addresses can arrive after the first paint. Either signal repaints the
    // row, which then asks for them again.
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Resolver::get(), &Resolver::resolved, this, qOverload<>(&QWidget::update));
}

void Row::setPassive()
{
    // Clearing the handler is what makes the row inert: mouseReleaseEvent has nothing to call and
    // paintEvent draws no hover fill.
    onClick = nullptr;
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, false);
    update();
}

double Row::endWidth() const
{
    // The 24 leaves 12 px on either side of the centred text, so a 60 px label gives an 84 px
    // button.
    return QFontMetricsF(plainFont(14)).horizontalAdvance(endText) + 24;
}

QRectF Row::endButton() const
{
    // A null rectangle contains no point, so a row without end text can have no button hit.
    if (endText.isEmpty())
        return QRectF();
    const double bw = endWidth();
    // Keeps 8 px from the right edge and is centred vertically: in a 400 px row an 84 px button
    // starts at 308.
    return QRectF(width() - bw - 8, height() / 2.0 - 16, bw, 32);
}

void Row::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the row cancels the click, as with an ordinary button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The button is tested before the row, so one release never runs both actions. With no onEnd
    // set, a release on it counts as a click on the row.
    if (!endText.isEmpty() && onEnd && endButton().contains(event->position())) {
        // Copied first: the action may delete the row with its page.
        const auto end = onEnd;
        end();
        return;
    }
    if (onClick) {
        const auto click = onClick;
        click();
    }
}

void Row::mouseMoveEvent(QMouseEvent *event)
{
    // Remembered for paintEvent, which lights the end button when the pointer is over it. Rows
    // without one need no repaint on each move.
    pointer = event->position();
    QFrame::mouseMoveEvent(event);
    if (!endText.isEmpty())
        update();
}

void Row::paintIcon(QPainter &p, const QRectF &box, double m)
{
    const Theme *t = Theme::get();
    const bool onTile = tile.isValid();
    // The first field that is set wins, in the order avatar, ring, badge, emoji, icon. An emoji on
    // a row with a ring is therefore drawn inside the ring.
    if (avatar) {
        paint::avatar(p, QRectF(14, m - 18, 36, 36), avatarUrl, avatarName, avatarKey, ring);
        return;
    }
    if (!ring.isEmpty()) {
        const QRectF e = onTile ? box.adjusted(6, 6, -6, -6) : QRectF(19, m - 11, 22, 22);
        // The avatar is painted only for its ring; the filled ellipse that follows covers its face
        // and makes room for the emoji or the star.
        paint::avatar(p, e, QString(), QStringLiteral("VIP"), QStringLiteral("vip"), ring);
        p.setPen(Qt::NoPen);
        p.setBrush(t->panelHover);
        p.drawEllipse(e);
        if (!emoji.isEmpty()) {
            // A 16% inset per side: in the 22 px circle that is 3.52 px, leaving just under 15 px
            // for the emoji.
            const double in = 0.16 * e.width();
            drawBadge(p, e.adjusted(in, in, -in, -in), emoji);
        } else {
            p.setBrush(t->accent);
            p.drawPath(star(e));
        }
        return;
    }
    if (!badge.isEmpty()) {
        drawBadge(p, box.adjusted(2, 2, -2, -2), badge);
        return;
    }
    const QRectF glyph = onTile ? box.adjusted(9, 9, -9, -9) : box;
    if (!emoji.isEmpty()) {
        drawBadge(p, glyph, emoji);
        return;
    }
    if (icon.isEmpty())
        return;
    QColor colour = t->secondaryText;
    // Danger goes before the tile's own rule, where only a faint tile, with alpha below 60 of 255,
    // takes the accent colour.
    if (danger)
        colour = t->danger;
    else if (onTile && tile.alpha() < 60)
        colour = t->accent;
    icons::draw(p, glyph, icon, colour);
}

void Row::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = width();
    const double h = height();
    const double m = h / 2;
    // A row that cannot be used now (a setting that depends on a switch)
    // shows faded.
    if (!isEnabled())
        p.setOpacity(0.45);

    // Needs a handler as well as the pointer, so a passive or disabled row does not look
    // clickable.
    if (onClick && isEnabled() && underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawRoundedRect(QRectF(4, 2, w - 8, h - 4), 10, 10);
    }

    QRectF box(18, m - 12, 24, 24);
    double x0 = 60;
    // A tile widens the icon box from 24 to 40 px, and the text start moves from 60 to 68 to keep
    // clear of it.
    if (tile.isValid()) {
        box = QRectF(14, m - 20, 40, 40);
        x0 = 68;
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(box, 12, 12);
    }
    paintIcon(p, box, m);

    const QFont valueFont = plainFont(14);
    const QFontMetricsF valueMetrics(valueFont);
    double textWidth = 0;
    const QRectF end = endButton();
    if (!endText.isEmpty())
        textWidth = w - end.width() - 8 - x0 - 8;
    else
        textWidth = w - x0 - 40;
    // The value takes its width plus a 10 px gap from the title. In a 400 px row without tile or
    // button, 300 px remain for text, and a 50 px value cuts that to 240.
    if (!value.isEmpty())
        textWidth -= valueMetrics.horizontalAdvance(value) + 10;
    // A long value in a narrow row would give a negative width, which the text boxes below cannot
    // use.
    textWidth = std::max(0.0, textWidth);

    // Outside text (names, titles from the service) stays in its own run and
    // its own box.
    const QRectF titleBox = subtitle.isEmpty() ? QRectF(x0, 0, textWidth, h) : QRectF(x0, m - 20, textWidth, 22);
    p.save();
    p.setClipRect(titleBox);
    p.setFont(t->font(15, 400));
    p.setPen(danger ? t->danger : t->text);
    // Cut to the box with an ellipsis, never mid-word at the clip's edge.
    const QString titleShown = QFontMetricsF(p.font()).elidedText(title, Qt::ElideRight, textWidth);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, emoji::isolated(titleShown));
    p.restore();
    if (!subtitle.isEmpty()) {
        const QFont small = plainFont(12);
        p.setFont(small);
        p.setPen(t->muted);
        const QString shown = QFontMetricsF(small).elidedText(emoji::isolated(subtitle), Qt::ElideRight, textWidth);
        p.drawText(QRectF(x0, m + 1, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    if (!endText.isEmpty()) {
        if (underMouse() && end.contains(pointer)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->panelHover);
            p.drawRoundedRect(end, 16, 16);
        }
        p.setFont(valueFont);
        p.setPen(t->danger);
        p.drawText(end, Qt::AlignCenter, endText);
        // The end button takes the whole right side, so the trailing icon, the chevron and the
        // value are not drawn with it.
        return;
    }
    if (!trailIcon.isEmpty()) {
        icons::draw(p, QRectF(w - 38, m - 11, 22, 22), trailIcon, trailColor);
        return;
    }
    // The value ends 16 px from the edge, or 36 px when the chevron needs the space.
    double right = w - 16;
    if (chevron) {
        QPen pen(t->muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF points[] = {{w - 27, m - 5}, {w - 22, m}, {w - 27, m + 5}};
        p.drawPolyline(points, 3);
        right = w - 36;
    }
    if (!value.isEmpty()) {
        p.setFont(valueFont);
        p.setPen(t->accent);
        p.drawText(QRectF(x0, 0, right - x0, h), Qt::AlignRight | Qt::AlignVCenter, emoji::isolated(value));
    }
}

void drawBadge(QPainter &p, const QRectF &rect, const QString &text)
{
    // Callers may pass an unset field or a box shrunk to nothing; both draw nothing.
    if (text.isEmpty() || rect.isEmpty())
        return;
    if (text.startsWith(kCustomOpen) && text.endsWith(QLatin1Char(')'))) {
        // Cuts out what stands between the marker and the closing bracket: "![e](abc)" has 9
        // characters, the marker 5, so 9 - 5 - 1 = 3 are taken, "abc".
        const QString id = text.mid(kCustomOpen.size(), text.size() - kCustomOpen.size() - 1);
        if (id.isEmpty())
            return;
        const QString url = Resolver::get()->sticker(id);
        if (url.isEmpty())
            return;
        const QImage image = Images::get()->image(url);
        if (image.isNull())
            return;
        QSizeF size = image.size();
        // Fits the picture without distortion: 100 by 50 in a 22 px box becomes 22 by 11, then
        // centred.
        size.scale(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
        p.restore();
        return;
    }
    // The built-in picture when the pack has this emoji; the font otherwise.
    const QImage picture = emoji::image(text);
    if (!picture.isNull()) {
        const double side = std::min(rect.width(), rect.height());
        const QRectF target(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture);
        p.restore();
        return;
    }
    // The font follows the box height: 22 px gives 17.16, rounded to 17.
    QFont font = Theme::get()->font(int(std::lround(0.78 * rect.height())), 400);
    QStringList families{Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji")};
    families.removeDuplicates();
    font.setFamilies(families);
    p.save();
    p.setFont(font);
    p.setPen(Theme::get()->text);
    // Intersecting keeps the clip the caller may already have set; replacing it could let the
    // glyph spill out of that area.
    p.setClipRect(rect, Qt::IntersectClip);
    p.drawText(rect, Qt::AlignCenter, emoji::isolated(text));
    p.restore();
}

} // namespace settings
