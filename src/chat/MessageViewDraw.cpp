// The message view's row painter: label rows and the unread marker, and a
// message row's steps in their fixed order (bands, selection circle, avatar,
// bubble, header lines, text, time line, bubble edge). Everything drawn here
// comes from the row record and the services' caches; nothing is laid out
// and nothing waits.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr double kTickRoom = 20;

// The thin outline of a bubble.
QPen edgePen() { return QPen(Theme::get()->dark ? QColor(255, 255, 255, 16) : QColor(0, 0, 0, 18), 1); }

// The bubble colour with its hue and lightness moved (HSL), for the own
// bubbles' shading down the window.
QColor shifted(const QColor &c, int hueBy, int lightBy)
{
    const QColor hsl = c.toHsl();
    const int hue = hsl.hslHue() < 0 ? 0 : (hsl.hslHue() + hueBy + 360) % 360;
    return QColor::fromHsl(hue, hsl.hslSaturation(), std::clamp(hsl.lightness() + lightBy, 0, 255), hsl.alpha());
}

// The sender as a member of the chat; an empty person without one.
Person memberOf(const Chat *chat, const QString &userId)
{
    if (!chat)
        return Person();
    return chat->members.value(userId);
}

} // namespace

bool MessageView::whiteInk(bool own)
{
    // A colour set that writes light text on its outgoing bubble gets light
    // times, links and quote marks there too: the default blue bubble is
    // lighter than 149 yet carries white text, and its accent-coloured quote
    // bar, author and links would vanish into it.
    const Theme *theme = Theme::get();
    return own && (theme->bubbleOut.lightness() < 150 || theme->bubbleOutText.lightness() >= 128);
}

QString MessageView::clock(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("0:00");
    return QStringLiteral("%1:%2").arg(ms / 60000).arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'));
}

QString MessageView::reactionImage(const QString &value)
{
    if (!value.startsWith(QLatin1String("![e](")) || !value.endsWith(QLatin1Char(')')) || value.size() < 6)
        return QString();
    return Resolver::get()->sticker(value.mid(5, value.size() - 6));
}

QString MessageView::tickIcon(const Message &m, bool own, bool ticks)
{
    if (!own || !ticks)
        return QString();
    // A copy that did not go keeps its text to be sent again; a clock for
    // ever would tell the user it is still on its way.
    if (m.failed)
        return QStringLiteral("info");
    if (m.pending)
        return QStringLiteral("clock");
    return m.isRead ? QStringLiteral("checks") : QStringLiteral("check");
}

QRectF MessageView::labelPill(const QString &label, double w, double y, QString *shown)
{
    const QFontMetricsF fm(Theme::get()->font(13, 600));
    const QString text = fm.elidedText(label, Qt::ElideRight, 0.8 * w);
    if (shown)
        *shown = text;
    const double pw = fm.horizontalAdvance(text) + 24;
    return QRectF((w - pw) / 2, y + 8, pw, 24);
}

MessageView::Inks MessageView::inksOf(bool own) const
{
    const Theme *theme = Theme::get();
    Inks ink;
    ink.white = whiteInk(own);
    ink.text = own ? theme->bubbleOutText : theme->text;
    ink.fill = own ? theme->bubbleOut : theme->bubbleIn;
    ink.meta = ink.white ? QColor(255, 255, 255, 185) : theme->muted;
    ink.accent = ink.white ? QColor(Qt::white) : theme->accent;
    return ink;
}

void MessageView::drawLabel(QPainter &p, const Item &row, double y) const
{
    const Theme *theme = Theme::get();
    const double W = viewport()->width();
    p.setFont(theme->font(13, 600));
    if (row.unread) {
        const double o = markerOpacity();
        if (o <= 0)
            return;
        p.save();
        p.setOpacity(o);
        const QRectF band(0, y + 6, W, 24);
        p.fillRect(band, theme->panel);
        p.setPen(theme->accent);
        p.drawText(band, Qt::AlignCenter, row.label);
        p.restore();
        return;
    }
    QString text;
    const QRectF pill = labelPill(row.label, W, y, &text);
    p.setPen(Qt::NoPen);
    p.setBrush(theme->panelHover);
    p.drawRoundedRect(pill, 12, 12);
    p.setPen(theme->secondaryText);
    p.drawText(pill, Qt::AlignCenter, text);
}

void MessageView::drawItem(QPainter &p, const Item &row, double y)
{
    if (row.unread || row.separator) {
        drawLabel(p, row, y);
        return;
    }
    if (row.message < 0 || row.message >= shown.size())
        return;
    const Message &m = shown.at(row.message);
    const Theme *theme = Theme::get();
    const double W = viewport()->width();
    const QRectF B = row.bubble.translated(0, y);

    // 1. Bot keys under the bubble.
    if (!m.inlineKeyboard.isEmpty())
        drawKeys(p, row, m, y);

    // 2. The band of a message just jumped to.
    if (!highlightId.isEmpty() && highlightId == m.id)
        p.fillRect(QRectF(0, B.top() - 3, W, B.height() + 6), theme->selection);

    // 3. Selection mode: a band under a selected row, and its circle.
    const bool selecting = !selectedIds.isEmpty();
    if (selecting) {
        const bool selected = selectedIds.contains(m.id);
        if (selected)
            p.fillRect(QRectF(0, B.top() - 3, W, B.height() + 6), theme->selection);
        const double cy = B.top() + B.height() / 2;
        p.setPen(QPen(selected ? theme->accent : theme->muted, 1.6));
        p.setBrush(selected ? QBrush(theme->accent) : QBrush(Qt::NoBrush));
        p.drawEllipse(QRectF(12, cy - 10, 20, 20));
        if (selected)
            icons::draw(p, QRectF(15, cy - 7, 14, 14), QStringLiteral("check"), Qt::white);
    }

    // 4. Inks.
    const Inks ink = inksOf(row.own);

    // 5. Avatar at the end of a run.
    if (row.showAvatar) {
        const Person member = memberOf(currentChat(), m.senderId);
        const QString url = member.avatarUrl.isEmpty() ? m.senderAvatarUrl : member.avatarUrl;
        const QString name = member.displayName.isEmpty() ? m.senderUsername : member.displayName;
        paint::avatar(p, QRectF(selecting ? 48 : 10, B.bottom() - 34, 34, 34), url, name, m.senderId,
            member.vipRingColors);
    }

    // 6. Bubble.
    if (!row.bare)
        drawBubble(p, row, m, y, ink);

    // 7. Sticker, gift or round video.
    if (!row.stickerRect.isEmpty()) {
        if (!row.circleUrl.isEmpty())
            drawCircle(p, row, y);
        else
            drawSticker(p, row, y, ink);
    }

    // 8. Poll.
    if (!row.pollId.isEmpty())
        drawPoll(p, row, y, ink);

    // 9 to 12. Transcribe buttons, the read-aloud bar, the transcript, voice rows.
    drawVoice(p, row, y, ink);
    if (row.ttsY >= 0)
        drawReadAloud(p, row, y, ink);

    // 13. Author, forward line, quote.
    drawHeader(p, row, m, y, ink);

    // 14. Album cells.
    if (!row.cells.isEmpty())
        drawCells(p, row, m, y);

    // 15. File rows.
    drawFiles(p, row, y, ink);

    // 16. Text.
    if (row.layout)
        drawText(p, row, m, y, ink);

    // 17 to 19. Link card, reaction chips, comments line.
    if (!row.cardRect.isNull())
        drawCard(p, row, y, ink);
    drawReactions(p, row, m, y, ink);
    if (row.commentsY >= 0)
        drawComments(p, row, m, y, ink);

    // 20. Time line.
    drawTime(p, row, m, y, ink);

    // 21. The outline again over media reaching the bubble's edge.
    if (!row.bare && !row.cells.isEmpty())
        drawEdge(p, row, y);
}

void MessageView::drawBubble(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    const QRectF B = row.bubble.translated(0, y);
    const double r = theme->bubbleRadius;
    if (row.own) {
        // Own bubbles shade by where they stand in the window.
        QLinearGradient shade(0, 0, 0, viewport()->height());
        shade.setColorAt(0, shifted(ink.fill, 354, 18));
        shade.setColorAt(1, shifted(ink.fill, 8, -10));
        p.setBrush(shade);
    } else {
        p.setBrush(ink.fill);
    }
    p.setPen(edgePen());
    p.drawRoundedRect(B.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    if (m.pending) {
        // A local copy stays dimmed until the service confirms it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 30));
        p.drawRoundedRect(B, r, r);
    }
}

void MessageView::drawHeader(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    const double x = row.bubble.x() + 12;
    const double w = row.bubble.width() - 24;
    double t = y + 8;
    const Chat *chat = currentChat();

    if (row.showName) {
        QString name;
        QColor color;
        if (m.isRoot) {
            name = chat ? chat->title(Store::get()->me()) : QString();
            color = theme->accent;
        } else {
            name = memberOf(chat, m.senderId).displayName;
            color = paint::avatarColor(m.senderId);
        }
        if (name.isEmpty() || !chat)
            name = m.senderUsername;
        const QFont font = theme->font(13, 600);
        p.setFont(font);
        p.setPen(color);
        const QRectF line(x, t, w, 18);
        emoji::drawOutsideLine(p, line, name, Qt::AlignLeft | Qt::AlignVCenter);
        if (!m.isRoot) {
            Person person = memberOf(chat, m.senderId);
            if (person.statusEmoji.isEmpty() && person.staffBadge.isEmpty() && !person.isComposer && !person.isVip) {
                person.statusEmoji = m.senderStatusEmoji;
                person.staffBadge = m.senderStaffBadge;
                person.isComposer = m.senderIsComposer;
                person.isVip = m.senderIsVip;
            }
            const double used = std::min(w, emoji::outsideLineWidth(font, name));
            paint::badges(p, x + used, QRectF(x, t, 0, 18), person);
        }
        t += 20;
    }

    if (!m.forwardedName.isEmpty()) {
        p.setFont(theme->font(12, 400));
        p.setPen(ink.meta);
        const QString from = QStringLiteral("Переслано от ") + emoji::isolated(m.forwardedName);
        emoji::drawLine(p, QRectF(x, t, w, 18), from, Qt::AlignLeft | Qt::AlignVCenter);
        t += 20;
    }

    if (!m.quoteText.isEmpty() || !m.quoteAuthor.isEmpty()) {
        p.setPen(Qt::NoPen);
        QColor plate = ink.white ? QColor(255, 255, 255, 40) : theme->accent;
        if (!ink.white)
            plate.setAlpha(30);
        p.setBrush(plate);
        p.drawRoundedRect(QRectF(x, t, w, 40), 6, 6);
        p.setBrush(ink.accent);
        p.drawRoundedRect(QRectF(x, t, 3, 40), 1.5, 1.5);

        // A saved contact name for the quoted author, when the quoted message
        // is loaded and so its sender known.
        QString author = QStringLiteral("Ответ");
        if (!m.quoteAuthor.isEmpty()) {
            QString senderId;
            const auto quoted = rowOf.constFind(m.quoteId);
            if (!m.quoteId.isEmpty() && quoted != rowOf.cend()) {
                const int k = items.at(*quoted).message;
                if (k >= 0 && k < shown.size())
                    senderId = shown.at(k).senderId;
            }
            author = Store::get()->shownName(senderId, m.quoteAuthor);
        }
        p.setFont(theme->font(13, 600));
        p.setPen(ink.accent);
        emoji::drawOutsideLine(p, QRectF(x + 10, t + 3, w - 14, 17), author, Qt::AlignLeft | Qt::AlignVCenter);
        p.setFont(theme->font(13, 400));
        p.setPen(ink.text);
        emoji::drawOutsideLine(p, QRectF(x + 10, t + 20, w - 14, 17), m.quoteText, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void MessageView::drawText(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const
{
    p.setPen(ink.text);
    const QPointF origin(row.bubble.x() + row.textPos.x(), y + row.textPos.y());
    QList<QTextLayout::FormatRange> ranges;
    if (!textSelId.isEmpty() && textSelAnchor != textSelCursor && textSelId == m.id) {
        QTextLayout::FormatRange range;
        range.start = std::min(textSelAnchor, textSelCursor);
        range.length = std::abs(textSelAnchor - textSelCursor);
        QColor back = ink.white ? QColor(255, 255, 255, 90) : Theme::get()->accent;
        if (!ink.white)
            back.setAlpha(90);
        range.format.setBackground(back);
        ranges.append(range);
    }
    row.layout->draw(&p, origin, ranges);
    emoji::drawSpots(p, *row.layout, origin, row.spots, row.emojiSide);

    const double s = row.emojiSide;
    for (const auto &[pos, id] : row.customEmoji) {
        for (int i = 0; i < row.layout->lineCount(); ++i) {
            const QTextLine line = row.layout->lineAt(i);
            if (pos < line.textStart() || pos >= line.textStart() + line.textLength())
                continue;
            const QImage image = Images::get()->frame(Resolver::get()->sticker(id), Images::pixels(p, QSizeF(s, s)));
            if (!image.isNull()) {
                const double a = line.cursorToX(pos);
                const double b = line.cursorToX(pos + 1);
                p.drawImage(QRectF(origin.x() + a + ((b - a) - s) / 2, origin.y() + line.y() + (line.height() - s) / 2,
                                s, s),
                    image);
            }
            break;
        }
    }
}

void MessageView::drawTime(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    const QFont font = theme->font(12, 400);
    p.setFont(font);
    const QString tick = tickIcon(m, row.own, readTicks);
    const double room = row.own && readTicks ? kTickRoom : 0;
    const double w = QFontMetricsF(font).horizontalAdvance(row.meta) + room;
    const double top = y + row.bubble.top();
    const double bottom = row.commentsY >= 0 ? y + row.commentsY : top + row.bubble.height();
    const double x = row.bubble.x() + row.bubble.width() - 12 - w;
    const double ty = row.reactionsMetaY >= 0 ? y + row.reactionsMetaY + 5
        : row.metaY >= 0                      ? y + row.metaY
                                              : bottom - 24;
    QRectF r(x, ty, w, 16);

    QColor k = ink.meta;
    const bool overMedia = m.reactions.isEmpty()
        && ((!row.bare && !row.cells.isEmpty() && !row.layout)
            || (row.bare && row.reactionsMetaY < 0 && (!row.layout || row.bigEmoji)));
    if (overMedia) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(QRectF(x - 10, ty - 6, w + 12, 20), 9, 9);
        k = Qt::white;
        r.translate(-4, -4);
    } else if (row.bare && row.reactionsMetaY >= 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(QRectF(x - 7, ty - 3, w + 14, 22), 10, 10);
        k = Qt::white;
    }

    p.setPen(k);
    p.drawText(QRectF(r.x(), r.y(), w - room, 16), Qt::AlignRight | Qt::AlignVCenter, row.meta);
    if (!tick.isEmpty())
        icons::draw(p, QRectF(r.x() + w - 16, r.y(), 16, 16), tick, m.failed ? theme->danger : k);
    if (row.views > 0) {
        // The eye sits in the em space the time line starts with.
        p.save();
        p.setPen(QPen(k, 1.3));
        p.setBrush(Qt::NoBrush);
        const double cy = r.y() + 8;
        QPainterPath eye(QPointF(r.x(), cy));
        eye.quadTo(QPointF(r.x() + 6, cy - 5.5), QPointF(r.x() + 12, cy));
        eye.quadTo(QPointF(r.x() + 6, cy + 5.5), QPointF(r.x(), cy));
        eye.closeSubpath();
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(k);
        p.drawEllipse(QPointF(r.x() + 6, cy), 1.8, 1.8);
        p.restore();
    }
}

void MessageView::drawEdge(QPainter &p, const Item &row, double y) const
{
    // Album media reaching the bubble's edge covered its outline.
    const double r = Theme::get()->bubbleRadius;
    p.setPen(edgePen());
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(row.bubble.translated(0, y).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}
