// The message row painter's blocks after the media: the bot keys under the
// bubble, the poll, the read-aloud bar, the link card, the reaction chips and
// the comments line. Positions come from the row record; the poll, card and
// speech state are cache reads of their services.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"
#include "media/Speech.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The colour comes in by value, so a theme colour passed here stays as it was. The alpha (0 to
// 255) replaces the colour's own and is not multiplied with it.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// An entry that is not a whole number reads as -1 and so matches no option index from zero up; an
// empty list holds nothing.
bool holds(const QJsonArray &list, int value)
{
    return std::any_of(list.cbegin(), list.cend(), [value](const QJsonValue &v) { return v.toInt(-1) == value; });
}

// Someone else's text in a box of several lines, cut at the box's bottom.
void drawWrapped(QPainter &p, const QRectF &box, const QString &text, Qt::Alignment alignment)
{
    p.save();
    // Intersecting keeps any clip the caller has already set; replacing it would let the text
    // paint over what that clip protects.
    p.setClipRect(box, Qt::IntersectClip);
    p.drawText(box, int(alignment) | Qt::TextWordWrap, emoji::isolated(text));
    p.restore();
}

// A ring round an avatar so that overlapping ones stay apart.
void avatarRing(QPainter &p, const QRectF &a, const QColor &colour)
{
    // The 1.5 wide pen runs along an outline half a pixel outside the avatar, so it covers its rim
    // by a quarter pixel and reaches 1.25 pixels beyond. The pen and brush stay changed
    // afterwards, so callers set their own before drawing on.
    p.setPen(QPen(colour, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(a.adjusted(-0.5, -0.5, 0.5, 0.5));
}

} // namespace

// A key's hit (kind 16) carries its place in the keyboard as "row:key", counted from zero: "1:2"
// is the third key of the second row. The label and link come from the message through that place,
// the rectangle from the hit. Hit rectangles are already placed across the view, so only y is
// added.
void MessageView::drawKeys(QPainter &p, const Item &row, const Message &m, double y) const
{
    const Theme *theme = Theme::get();
    const QFont font = theme->font(14, 600);
    for (const Hit &h : row.hits) {
        if (h.kind != 16)
            continue;
        const int colon = int(h.data.indexOf(QLatin1Char(':')));
        // Without a colon the position is -1, and left(-1) returns the whole string: "1" then
        // means row 1, key 0.
        const int r = h.data.left(colon).toInt();
        const int k = colon < 0 ? 0 : h.data.mid(colon + 1).toInt();
        // The place is checked against the keyboard of the message in hand before at() is called,
        // because at() must not be given an index outside the list.
        if (r < 0 || r >= m.inlineKeyboard.size() || k < 0 || k >= m.inlineKeyboard.at(r).size())
            continue;
        const BotButton &b = m.inlineKeyboard.at(r).at(k);
        const QRectF K = h.rect.translated(0, y);
        // The message id is part of the key because places such as "0:0" recur in every message
        // that has a keyboard; without it, keys of several messages would light up together.
        const bool hovered = hoverKey == m.id + QLatin1Char('|') + h.data;
        QColor fill = theme->dark ? theme->bubbleIn.lighter(hovered ? 175 : 145)
                                  : theme->bubbleIn.darker(hovered ? 112 : 104);
        fill.setAlpha(hovered ? 240 : 205);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(K, 8, 8);

        const bool link = !b.url.isEmpty() || !b.webApp.isEmpty();
        // A key that opens something gives up 8 more pixels on the right. Its text box ends 20
        // pixels before the edge and the corner icon starts at 15, so the two stay apart.
        const double w = K.width() - (link ? 32 : 24);
        p.setFont(font);
        p.setPen(theme->text);
        emoji::drawOutsideLine(p, QRectF(K.x() + 12, K.y(), w, K.height()), b.text, Qt::AlignCenter);
        if (link)
            icons::draw(p, QRectF(K.right() - 15, K.y() + 4, 11, 11), QStringLiteral("open"), theme->secondaryText);
    }
}

// The blocks are stacked by yy, which each one moves on by its own height, while the buttons of
// step 8 stand where the row's hits put them. A height changed here therefore has to agree with
// the code that fills pollRect and the hits.
void MessageView::drawPoll(QPainter &p, const Item &row, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    // pollRect is measured from the bubble's left edge, unlike the hit rectangles, so the bubble's
    // x is added here and not in step 8.
    const QRectF P = row.pollRect.translated(row.bubble.x(), y);
    const double x = P.x();
    const double w = P.width();
    const QJsonObject poll = Resolver::get()->poll(row.pollId);
    // An empty object means there is no poll to show yet. Returning here also leaves out the
    // buttons, even if the row has hits for them.
    if (poll.isEmpty()) {
        p.setFont(theme->font(14, 400));
        p.setPen(ink.meta);
        emoji::drawLine(p, P, QStringLiteral("📊 Опрос загружается…"), Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    const PollState state = pollState(poll, Store::get()->me());
    const bool quiz = poll.value(QLatin1String("isQuiz")).toBool(false);
    const bool multiple = poll.value(QLatin1String("isMultiple")).toBool(false);
    const QJsonArray myVotes = poll.value(QLatin1String("myVotes")).toArray();
    const QJsonArray options = poll.value(QLatin1String("options")).toArray();

    // 1. Question, at most three lines.
    const QFont questionFont = theme->font(15, 600);
    const QFontMetricsF qm(questionFont);
    const QString question = poll.value(QLatin1String("question")).toString();
    // The wrapped height is measured in a box too tall to matter and then capped: with lines of 20
    // pixels, a question of five lines measures 100 and gets 60. drawWrapped clips the rest.
    const double qh = std::min(qm.boundingRect(QRectF(0, 0, w, 999), Qt::TextWordWrap, question).height(), 3 * qm.height());
    p.setFont(questionFont);
    p.setPen(ink.text);
    drawWrapped(p, QRectF(x, P.y(), w, qh), question, Qt::AlignLeft | Qt::AlignTop);
    double yy = P.y() + qh + 2;

    // 2. Kind and state.
    QString kind = quiz ? QStringLiteral("Викторина")
        : poll.value(QLatin1String("isAnonymous")).toBool(true) ? QStringLiteral("Анонимный опрос")
                                                                : QStringLiteral("Опрос");
    // Closed wins over hidden results, so a poll with both flags says only that it has ended. In
    // the same way a quiz is named a quiz whether or not it is anonymous, and a missing
    // isAnonymous counts as anonymous.
    if (poll.value(QLatin1String("isClosed")).toBool(false))
        kind += QStringLiteral(" · завершён");
    else if (poll.value(QLatin1String("hideResults")).toBool(false))
        kind += QStringLiteral(" · итоги после завершения");
    const QFont small = theme->font(12, 400);
    p.setFont(small);
    p.setPen(ink.meta);
    p.drawText(QRectF(x, yy, w, 18), Qt::AlignLeft | Qt::AlignVCenter, kind);
    yy += 20;

    // 3 to 5. Options to choose from, or the results.
    const QSet<int> picks = pollPicks.value(row.pollId);
    const QFont optionFont = theme->font(14, 400);
    // -1 stands for no known answer, so no option numbered from zero gets the mark.
    const int correct = poll.value(QLatin1String("correctOption")).toInt(-1);
    for (qsizetype k = 0; k < options.size(); ++k) {
        const QJsonObject o = options.at(k).toObject();
        // Votes, picks and the correct answer are all compared with the option's own index; its
        // position in the array is used only when that field is absent. An option with index 3 in
        // first place is ticked by a vote for 3, not for 0.
        const int i = o.value(QLatin1String("index")).toInt(int(k));
        const QString text = o.value(QLatin1String("text")).toString();
        if (!state.showResults) {
            // A vote already cast is ticked as well as a fresh pick, so the user's choice stays
            // visible while the results are not shown.
            const bool ticked = picks.contains(i) || holds(myVotes, i);
            const QRectF mark(x, yy + 9, 20, 20);
            p.setPen(QPen(ink.white ? QColor(255, 255, 255, 200) : theme->muted, 1.6));
            p.setBrush(ticked ? QBrush(row.own ? QColor(Qt::white) : theme->accent) : QBrush(Qt::NoBrush));
            if (multiple)
                p.drawRoundedRect(mark, 5, 5);
            else
                p.drawEllipse(mark);
            p.setFont(optionFont);
            p.setPen(ink.text);
            emoji::drawOutsideLine(p, QRectF(x + 30, yy, w - 30, 38), text, Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            // The service's share is drawn, not trusted: out of range it
            // would run the bar across the whole view.
            const double pct = std::clamp(o.value(QLatin1String("percentage")).toDouble(0), 0.0, 100.0);
            p.setFont(theme->font(13, 600));
            p.setPen(ink.text);
            // Only the label is rounded; the bar below uses the exact share. 33.4 reads as 33% but
            // fills 33.4 hundredths of the track.
            p.drawText(QRectF(x, yy, 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
                QString::number(std::lround(pct)) + QLatin1Char('%'));
            QString label = text;
            if (holds(myVotes, i))
                label += QStringLiteral("  ✓");
            if (quiz && i == correct)
                label += QStringLiteral("  ✅");
            p.setFont(optionFont);
            emoji::drawOutsideLine(p, QRectF(x + 44, yy, w - 44, 22), label, Qt::AlignLeft | Qt::AlignVCenter);
            p.setPen(Qt::NoPen);
            p.setBrush(ink.white ? QColor(255, 255, 255, 60) : withAlpha(theme->accent, 40));
            p.drawRoundedRect(QRectF(x + 44, yy + 26, w - 44, 5), 2.5, 2.5);
            p.setBrush(row.own ? QColor(Qt::white) : theme->accent);
            // The filled part is at least 5 pixels, as wide as it is high, so that its rounded
            // ends still form a dot. On a track of 200 pixels, 1% would be 2 and is drawn as 5; 0%
            // shows the dot too.
            p.drawRoundedRect(QRectF(x + 44, yy + 26, std::max((w - 44) * pct / 100, 5.0), 5), 2.5, 2.5);
        }
        // Both forms of an option take the same 40 pixels, so the options keep their places when
        // the results open.
        yy += 40;
    }

    // 6. The vote button of a multiple-choice poll.
    if (state.canVote && multiple) {
        // With nothing picked the button is still drawn, only greyed, so the first pick does not
        // shift the lines below it.
        const bool any = !picks.isEmpty();
        p.setPen(Qt::NoPen);
        p.setBrush(!any ? QColor(0, 0, 0, 20) : ink.white ? QColor(255, 255, 255, 60) : theme->accent);
        const QRectF button(x, yy + 4, w, 34);
        p.drawRoundedRect(button, 10, 10);
        p.setFont(theme->font(14, 600));
        p.setPen(!any ? ink.meta : row.own ? QColor(Qt::white) : theme->onAccent);
        p.drawText(button, Qt::AlignCenter, QStringLiteral("Проголосовать"));
        // 4 pixels above the button, its 34, and 4 below.
        yy += 42;
    }

    // 7. Vote count.
    const qint64 n = poll.value(QLatin1String("totalVotes")).toInteger(0);
    p.setFont(small);
    p.setPen(ink.meta);
    p.drawText(QRectF(x, yy, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
        QString::number(n) + QLatin1Char(' ') + paint::plural(n, QStringLiteral("голос"), QStringLiteral("голоса"),
                                                  QStringLiteral("голосов")));

    // 8. The buttons on the count's line.
    p.setFont(theme->font(12, 600));
    p.setPen(ink.accent);
    // The labels appear only for hits the row holds, so what is written and what can be clicked do
    // not drift apart. They are right-aligned on the line whose left side has the count.
    for (const Hit &h : row.hits) {
        if (h.kind == 12 || h.kind == 13)
            p.drawText(h.rect.translated(0, y), Qt::AlignRight | Qt::AlignVCenter,
                h.kind == 12 ? QStringLiteral("Изменить голос") : QStringLiteral("Завершить"));
    }

    // 9. Results held back.
    if (state.hidden && state.voted) {
        p.setFont(small);
        p.setPen(ink.meta);
        p.drawText(QRectF(x, yy + 18, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Итоги откроются, когда автор завершит опрос"));
    }
}

// The bar is three hits of the row: 18 is the round button, 19 the progress with its times, 20 the
// closing cross. All of them are drawn from the one Speech object's state at the time of painting,
// and a row without these hits draws nothing.
void MessageView::drawReadAloud(QPainter &p, const Item &row, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    const Speech *speech = Speech::get();
    const QColor t = ink.white ? QColor(Qt::white) : theme->accent;
    for (const Hit &h : row.hits) {
        if (h.kind < 18 || h.kind > 20)
            continue;
        const QRectF H = h.rect.translated(0, y);
        const QPointF c = H.center();
        if (h.kind == 18) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink.white ? QColor(255, 255, 255, 60) : theme->accent);
            p.drawEllipse(H);
            p.setBrush(Qt::white);
            // Loading is tested before playing, so the dots win for as long as the sound is being
            // fetched.
            if (speech->loading) {
                for (const double dx : {-6.0, 0.0, 6.0})
                    p.drawEllipse(QPointF(c.x() + dx, c.y()), 2, 2);
            } else if (speech->playing()) {
                p.drawRect(QRectF(c.x() - 5, c.y() - 6, 3.5, 12));
                p.drawRect(QRectF(c.x() + 1.5, c.y() - 6, 3.5, 12));
            } else {
                const QPointF tri[] = {{c.x() - 3.5, c.y() - 6.5}, {c.x() - 3.5, c.y() + 6.5}, {c.x() + 6.5, c.y()}};
                p.drawPolygon(tri, 3);
            }
        } else if (h.kind == 19) {
            const QFont font = theme->font(12, 400);
            p.setFont(font);
            p.setPen(ink.meta);
            if (speech->loading) {
                p.drawText(H, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Озвучиваю…"));
                continue;
            }
            const qint64 duration = speech->duration();
            // A length of zero, as before it is known, gives an empty bar and avoids the division.
            // The clamp keeps a position past the end from running the bar into the times: 30 s of
            // 120 s gives 0.25.
            const double f = duration > 0 ? std::clamp(double(speech->position()) / duration, 0.0, 1.0) : 0.0;
            const QString label = clock(speech->position()) + QStringLiteral(" / ") + clock(duration);
            // The times are measured first and the track takes what is left, down to 20 pixels. In
            // a hit 200 wide with a label of 60, a is 70, the track is 130 and the label runs from
            // 138 to 198.
            const double a = QFontMetricsF(font).horizontalAdvance(label) + 10;
            const double bw = std::max(H.width() - a, 20.0);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(t, 70));
            p.drawRoundedRect(QRectF(H.x(), c.y() - 1.5, bw, 3), 1.5, 1.5);
            p.setBrush(t);
            p.drawRoundedRect(QRectF(H.x(), c.y() - 1.5, f * bw, 3), 1.5, 1.5);
            p.setPen(ink.meta);
            p.drawText(QRectF(H.x() + bw + 8, H.y(), a, H.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        } else {
            icons::draw(p, H.adjusted(5, 5, -5, -5), QStringLiteral("close"), ink.meta);
        }
    }
}

// The parts are stacked by ty, which moves on only for those the card has, so a card without a
// site name starts with its title. The frame's size and the picture's height come from the row,
// not from the card read here.
void MessageView::drawCard(QPainter &p, const Item &row, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    const QRectF L = row.cardRect.translated(row.bubble.x(), y);
    const LinkCard card = Resolver::get()->link(row.cardUrl);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.white ? QColor(255, 255, 255, 36) : withAlpha(theme->accent, 26));
    p.drawRoundedRect(L, 8, 8);
    p.setBrush(ink.accent);
    p.drawRoundedRect(QRectF(L.x(), L.y(), 3, L.height()), 1.5, 1.5);

    const double x = L.x() + 12;
    // 12 pixels are kept free on the left, clear of the 3 pixel stripe, and 6 on the right.
    const double cw = L.width() - 18;
    double ty = L.y() + 6;
    // ty is captured by reference, so every call moves the next part down. An empty text returns
    // early and takes no height.
    auto line = [&](const QString &text, const QFont &font, const QColor &colour, double height) {
        if (text.isEmpty())
            return;
        p.setFont(font);
        p.setPen(colour);
        emoji::drawOutsideLine(p, QRectF(x, ty, cw, height), text, Qt::AlignLeft | Qt::AlignVCenter);
        ty += height;
    };
    line(card.siteName, theme->font(13, 600), ink.accent, 18);
    line(card.title, theme->font(14, 600), ink.text, 20);
    if (!card.description.isEmpty()) {
        const QFont font = theme->font(13, 400);
        p.setFont(font);
        p.setPen(ink.text);
        // About two lines' worth.
        const QString text = QFontMetricsF(font).elidedText(card.description, Qt::ElideRight, 2 * cw - 20);
        drawWrapped(p, QRectF(x, ty, cw, 36), text, Qt::AlignLeft | Qt::AlignTop);
        ty += 36;
    }
    // The frame is drawn as soon as the row has reserved a height for it, in plain grey until the
    // picture is there, so its arrival does not move the rows.
    if (row.cardImageHeight > 0) {
        const QRectF I(x, ty + 4, cw, row.cardImageHeight);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(I, 6, 6);
        p.setClipPath(clip, Qt::IntersectClip);
        const QImage picture = Images::get()->image(card.imageUrl);
        if (!picture.isNull()) {
            // Cropped about the picture's centre to fill the frame.
            const double s = std::max(I.height() / picture.height(), I.width() / picture.width());
            const QRectF source((picture.width() - I.width() / s) / 2, (picture.height() - I.height() / s) / 2,
                I.width() / s, I.height() / s);
            const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            // The copy is sized in device pixels, to stay sharp on a scaled screen. At least 1
            // each way matters because scaledPicture takes a negative width as a request for its
            // blurred backdrop and needs a real size otherwise.
            const QSize pixels(std::max(1, int(std::lround(I.width() * ratio))),
                std::max(1, int(std::lround(I.height() * ratio))));
            paint::drawScaledInBands(p, I, scaledPicture(picture, source, pixels, I));
        } else {
            p.fillRect(I, QColor(0, 0, 0, 30));
        }
        p.restore();
    }
}

void MessageView::drawReactions(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink)
{
    const Theme *theme = Theme::get();
    const Chat *chat = currentChat();
    Store *store = Store::get();
    for (const Hit &h : row.hits) {
        if (h.kind != 4)
            continue;
        const QRectF K = h.rect.translated(0, y);
        // The chip's hit names only the emoji; the count and users are looked up in the message.
        // Without a match the default Reaction is drawn, and of several matches the last is taken.
        Reaction r;
        for (const Reaction &each : m.reactions) {
            if (each.emoji == h.data)
                r = each;
        }
        p.save();
        if (const std::optional<double> s = burstFor(m, r, K); s && *s != 1) {
            // Moving the centre to the origin, scaling and moving back makes the chip grow in
            // place; scaling alone would also shift it away from the view's origin. The save and
            // restore round each chip keep this from the next one.
            p.translate(K.center());
            p.scale(*s, *s);
            p.translate(-K.center());
        }

        QColor F;
        QColor E;
        if (ink.white) {
            F = QColor(255, 255, 255, r.mine ? 90 : 38);
            E = r.mine ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 0);
        } else if (r.mine) {
            F = withAlpha(theme->accent, 56);
            E = theme->accent;
        } else {
            F = theme->dark ? QColor(0x26, 0x33, 0x40) : QColor(Qt::white);
            E = theme->dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 22);
        }
        // An edge of alpha 0 means no outline, as for someone else's reaction on a bubble with
        // white ink.
        p.setPen(E.alpha() > 0 ? QPen(E, 1) : QPen(Qt::NoPen));
        p.setBrush(F);
        // Half a pixel inwards, the one pixel outline fills whole pixels and stays inside the hit.
        p.drawRoundedRect(K.adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);

        const QRectF Q(K.x() + 8, K.y() + K.height() / 2 - 9, 18, 18);
        if (h.data.startsWith(QLatin1String("![e]("))) {
            // A custom emoji whose frame is not there yet leaves its place empty; its markup is
            // never drawn as text.
            const QImage frame = Images::get()->frame(reactionImage(h.data), Images::pixels(p, Q.size()));
            if (!frame.isNull())
                p.drawImage(Q, frame);
        } else if (const QImage image = emoji::image(h.data); !image.isNull()) {
            p.drawImage(Q, image);
        } else {
            QFont font = theme->font(15, 400);
            // Replacing the families puts the emoji font first, so the sign is not taken from the
            // text font. The box grows by 3 pixels each way because a glyph can be larger than the
            // 18 pixel picture it stands in for.
            font.setFamilies({Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji")});
            p.setFont(font);
            p.setPen(ink.text);
            p.drawText(Q.adjusted(-3, -3, 3, 3), Qt::AlignCenter, h.data);
        }

        const double x = Q.x() + 18 + 5;
        const qsizetype n = r.userIds.size();
        // One to three known users are shown as faces, anything else as the number. An empty user
        // list with a count of 7 shows 7. Faces are 18 wide and 10 apart, so three of them take 38
        // pixels.
        if (n >= 1 && n <= 3) {
            // The first reacting user lies on top.
            for (qsizetype i = n - 1; i >= 0; --i) {
                const QString &id = r.userIds.at(i);
                const QRectF A(x + 10 * i, K.y() + K.height() / 2 - 9, 18, 18);
                // The user's own face comes from the store's profile, others from the open chat's
                // members. With no chat, or an unknown id, the person is empty and the avatar is
                // drawn from the id alone.
                const Person person = id == store->me() ? store->profile : chat ? chat->members.value(id) : Person();
                paint::avatar(p, A, person.avatarUrl, person.displayName, id, QString());
                // The ring has to match what lies behind the face. A nearly opaque chip gives its
                // own fill; a see-through one, such as the accent at alpha 56, mostly shows the
                // bubble, so the bubble's colour is used.
                avatarRing(p, A, F.alpha() >= 201 ? F : ink.fill);
            }
        } else {
            p.setFont(theme->font(13, 600));
            p.setPen(r.mine && !ink.white ? theme->accent : ink.text);
            p.drawText(QRectF(x, K.y(), K.right() - x - 6, K.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QString::number(r.count));
        }
        p.restore();
    }
}

void MessageView::drawComments(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    const QRectF B = row.bubble.translated(0, y);
    const double ct = y + row.commentsY;
    // The comments line is 42 pixels high, the height of the text box below; 21 is its middle, on
    // which the icon, faces and arrow are centred.
    const double my = ct + 21;
    const QColor k = ink.accent;
    const double lx = B.x() + 12;
    p.fillRect(QRectF(B.x(), ct, B.width(), 1), ink.white ? QColor(255, 255, 255, 50) : theme->border);

    double tx = lx + 26;
    const qsizetype n = std::min<qsizetype>(m.commenters.size(), 3);
    if (n == 0) {
        p.setPen(QPen(k, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(lx, my - 8, 18, 14), 5, 5);
    } else {
        // Drawn from last to first, so the first commenter lies on top where the faces overlap by
        // 8 pixels.
        for (qsizetype i = n - 1; i >= 0; --i) {
            const auto &[name, avatarUrl] = m.commenters.at(i);
            const QRectF A(lx + 14 * i, my - 11, 22, 22);
            // A commenter is only a name and a picture address, so the name also serves as the id.
            paint::avatar(p, A, avatarUrl, name, name, QString());
            avatarRing(p, A, ink.fill);
        }
        // The last face starts at 14 * (n - 1) and is 22 wide, with a gap of 8 after it: three
        // faces put the text at lx + 58. Without faces, the 18 pixel icon and the same gap give
        // the 26 set above.
        tx = lx + 14 * (n - 1) + 30;
    }

    const int count = m.commentCount;
    // The count decides the text independently of the faces: below one it is an invitation to
    // comment, even if commenters are listed.
    const QString text = count < 1 ? QStringLiteral("Комментировать")
                                   : QStringLiteral("%1 %2").arg(count).arg(paint::plural(count,
                                         QStringLiteral("комментарий"), QStringLiteral("комментария"),
                                         QStringLiteral("комментариев")));
    p.setPen(k);
    p.setFont(theme->font(13, 600));
    // The 30 pixels kept free on the right hold the arrow, which spans 19 to 14 pixels from the
    // bubble's edge.
    p.drawText(QRectF(tx, ct, B.right() - tx - 30, 42), Qt::AlignLeft | Qt::AlignVCenter, text);

    const double ax = B.right() - 14;
    QPen chevron(k, 1.8);
    // The arrow is two separate lines, so it is the round caps that close its tip; a join applies
    // only within one path.
    chevron.setCapStyle(Qt::RoundCap);
    chevron.setJoinStyle(Qt::RoundJoin);
    p.setPen(chevron);
    p.drawLine(QPointF(ax - 5, my - 5), QPointF(ax, my));
    p.drawLine(QPointF(ax, my), QPointF(ax - 5, my + 5));
}
