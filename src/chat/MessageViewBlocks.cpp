// The message view's row layout of the blocks after the media: the poll, the
// card of the first link, the read-aloud bar, the reaction chips and the
// comments line of a channel post. Each starts at the layout cursor y, moves
// it down and widens the content width c; rectangles are in bubble
// coordinates until the layout moves the row's regions.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"
#include "media/Speech.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

constexpr double kPollWidth = 340;
constexpr double kCardWidth = 380;
constexpr double kCardPicture = 200;
// Height held for a card picture that is not loaded yet; layoutCard uses it in place of a height
// scaled from the image.
constexpr double kCardLoading = 120;

double advance(const QFont &font, const QString &text) { return QFontMetricsF(font).horizontalAdvance(text); }

} // namespace

// Derives what a poll row may show and accept from the poll's JSON and the signed-in user's id.
// Take an open poll with hideResults, made by someone else, in which the user has voted: hidden is
// true, so showResults is false, while canRevote holds unless it is a quiz or allowRevote is
// false.
MessageView::PollState MessageView::pollState(const QJsonObject &poll, const QString &me)
{
    PollState s;
    s.voted = !poll.value(QLatin1String("myVotes")).toArray().isEmpty();
    s.closed = poll.value(QLatin1String("isClosed")).toBool(false);
    const QJsonValue creator = poll.value(QLatin1String("createdBy"));
    // Without the check on me, an empty createdBy would equal an empty user id and make the poll
    // the user's own.
    s.mine = creator.isString() && !me.isEmpty() && creator.toString() == me;
    // Hidden results open to everyone once the poll closes; its creator is exempt from hiding, but
    // still sees them only after voting or closing, by the next line.
    s.hidden = poll.value(QLatin1String("hideResults")).toBool(false) && !s.mine && !s.closed;
    s.showResults = !s.hidden && (s.voted || s.closed);
    s.canVote = !s.voted && !s.closed;
    s.canRevote = s.voted && !s.closed && !poll.value(QLatin1String("isQuiz")).toBool(false)
        && poll.value(QLatin1String("allowRevote")).toBool(true);
    s.canClose = s.mine && !s.closed;
    return s;
}

// Lays out the first poll attachment only; a message without one leaves y and c untouched. Until
// the resolver has the poll, the block is a plain 44 high with no hits.
void MessageView::layoutPoll(Item &row, const Message &m, double T, double &y, double &c)
{
    const auto it = std::find_if(m.attachments.cbegin(), m.attachments.cend(),
        [](const Attachment &a) { return a.kind == QLatin1String("poll"); });
    if (it == m.attachments.cend())
        return;
    const Attachment &a = *it;
    const double w = std::min(T, kPollWidth);
    row.pollId = a.url;
    // Votes and closes arrive as resolver results: a poll row is laid out
    // again with each of them.
    layoutWaits = true;
    const QJsonObject poll = Resolver::get()->poll(a.url);
    const double top = y;
    double bottom = top + 44;
    if (!poll.isEmpty()) {
        const QFontMetricsF question(Theme::get()->font(15, 600));
        // The question wraps within w but counts for at most three lines of height.
        const double qh = std::min(question
                                       .boundingRect(QRectF(0, 0, w, 999), Qt::TextWordWrap,
                                           poll.value(QLatin1String("question")).toString())
                                       .height(),
            3 * question.height());
        double t = top + qh + 22;
        const PollState state = pollState(poll, Store::get()->me());
        const QJsonArray options = poll.value(QLatin1String("options")).toArray();
        for (qsizetype k = 0; k < options.size(); ++k) {
            // A vote hit carries the option's own index, and its place in the list only when the
            // JSON gives none.
            const int index = options.at(k).toObject().value(QLatin1String("index")).toInt(int(k));
            // Options take 40 each whether or not they accept votes, so voting removes the hits
            // without moving the rows.
            if (state.canVote)
                row.hits.append(Hit{QRectF(12, t, w, 38), 10, QString::number(index), a});
            t += 40;
        }
        if (state.canVote && poll.value(QLatin1String("isMultiple")).toBool(false)) {
            row.hits.append(Hit{QRectF(12, t + 4, w, 34), 11, a.url, a});
            t += 42;
        }
        // The action line, right-aligned: "Завершить" at the end, the
        // change-vote button before it.
        const QFont font = Theme::get()->font(12, 600);
        // Content starts 12 inside the bubble, so its right edge is w + 12. The buttons are placed
        // from there leftwards, and a revote button alone takes the end position.
        double right = w + 12;
        if (state.canClose) {
            const double bw = advance(font, QStringLiteral("Завершить")) + 4;
            row.hits.append(Hit{QRectF(right - bw, t, bw, 18), 13, a.url, a});
            right -= bw + 14;
        }
        if (state.canRevote) {
            const double bw = advance(font, QStringLiteral("Изменить голос")) + 4;
            row.hits.append(Hit{QRectF(right - bw, t, bw, 18), 12, a.url, a});
        }
        // The action line's 20 is kept even without a button. With a question 18 high and three
        // options in a voted poll, t ends at top + 160 and bottom at top + 180, or top + 198 when
        // the results are hidden.
        bottom = t + 20 + (state.hidden && state.voted ? 18 : 0);
    }
    row.pollRect = QRectF(12, top, w, bottom - top);
    c = std::max(c, w);
    y = bottom;
}

void MessageView::layoutCard(Item &row, const QString &url, double T, double &y, double &c)
{
    Resolver *resolver = Resolver::get();
    const LinkCard card = resolver->link(url);
    // Tested before the return below, so a row whose link is still unresolved is marked as waiting
    // even though it gets no card.
    if (!resolver->links.contains(url))
        layoutWaits = true;
    // A site name alone makes no card.
    if (card.title.isEmpty() && card.description.isEmpty() && card.imageUrl.isEmpty())
        return;
    const double cw = std::min(T, kCardWidth);
    // Height of the text part: title and site name give 46, and a description brings it to 82.
    double head = 8;
    if (!card.title.isEmpty())
        head = card.siteName.isEmpty() ? 28 : 46;
    else if (!card.siteName.isEmpty())
        head = 26;
    if (!card.description.isEmpty())
        head += 36;

    double picture = 0;
    double taken = 4;
    if (!card.imageUrl.isEmpty()) {
        const QImage image = Images::get()->image(card.imageUrl);
        if (image.isNull()) {
            picture = kCardLoading;
            taken = kCardLoading + 10;
            layoutImages.append(Images::full(card.imageUrl));
        } else {
            // Scaled to the card's inner width. At cw 380 an 800 by 400 image gets 184 and takes
            // 194; an 800 by 600 one would get 276, so it is cut to 200 and takes 210.
            picture = image.height() * (cw - 12) / std::max(1, image.width());
            if (picture >= kCardPicture) {
                picture = kCardPicture;
                taken = kCardPicture + 10;
            } else {
                taken = picture > 0 ? picture + 10 : picture + 4;
            }
        }
    }
    row.cardImageHeight = picture;
    row.cardRect = QRectF(12, y + 6, cw, taken + head);
    row.cardUrl = url;
    row.hits.append(Hit{row.cardRect, 8, url, Attachment()});
    c = std::max(c, cw);
    row.metaInline = false;
    y += taken + head + 8;
}

void MessageView::layoutReadAloud(Item &row, const Message &m, double &y, double &c)
{
    // An empty id must not match an empty speaking value.
    if (m.id.isEmpty() || Speech::get()->speaking != m.id)
        return;
    // The bar takes the place of the time line's own line under the text.
    if (!row.metaInline && (!row.bigEmoji || m.reactions.isEmpty()))
        y -= 18;
    const double top = y + 4;
    const double bw = std::max(c, 240.0);
    row.ttsY = top;
    // Cleared only after the test above, which needs the value left by the earlier blocks.
    row.metaInline = false;
    row.hits.append(Hit{QRectF(12, top, 30, 30), 18, m.id, Attachment()});
    row.hits.append(Hit{QRectF(52, top + 6, bw - 70, 18), 19, m.id, Attachment()});
    row.hits.append(Hit{QRectF(bw - 12, top + 3, 24, 24), 20, m.id, Attachment()});
    c = std::max(c, bw);
    // Without reactions, 18 more is left under the bar for the time line.
    y = top + (m.reactions.isEmpty() ? 52 : 34);
}

void MessageView::layoutReactions(
    Item &row, const Message &m, double T, double M, bool timeHere, double &y, double &c)
{
    if (m.reactions.isEmpty())
        return;
    const QFont font = Theme::get()->font(13, 400);
    double top = y + 6;
    double x = 12;
    for (const Reaction &r : m.reactions) {
        const qsizetype n = r.userIds.size();
        // One to three known reactors get 10 each plus 8, so two make a chip 68 wide; otherwise
        // the printed count sets the width.
        const double inner = n >= 1 && n <= 3 ? 10.0 * n + 8 : advance(font, QString::number(r.count));
        const double w = inner + 40;
        // A chip alone on its row stays there however wide it is.
        if (x > 12 && x + w > T + 12) {
            top += 30;
            x = 12;
        }
        row.hits.append(Hit{QRectF(x, top, w, 26), 4, r.emoji, Attachment()});
        x += w + 6;
        c = std::max(c, x - 12);
    }
    if (timeHere) {
        // Album cells wider than the text width let the time sit further right.
        double limit = T + 12;
        for (const QRectF &cell : std::as_const(row.cells))
            limit = std::max(limit, cell.right() - 12);
        // With a limit of 312 and M of 60, the time joins the last chip row while x is at most
        // 246; past that it gets a row of its own.
        if (x + 6 + M <= limit) {
            c = std::max(c, x - 12 + M + 8);
        } else {
            top += 30;
            c = std::max(c, M + 8);
        }
        row.reactionsMetaY = top;
    }
    y = top + 30;
}

void MessageView::layoutComments(Item &row, const Message &m, double &b, double &c)
{
    const Chat *chat = currentChat();
    if (!isChannel || !chat || !chat->allowComments || m.pending)
        return;
    row.commentsY = b;
    // The bubble's final width is not settled here, so the hit is made wider than any bubble.
    row.hits.append(Hit{QRectF(0, b, 10000, 42), 15, m.id, Attachment()});
    c = std::max(c, 200.0);
    b += 42;
}
