// The message view's row layout: the bubble's limits, the header (name,
// forward line, reply quote), the text with its emoji and links, the time
// line, the bubble frame and place, the author regions and the bot keyboard.
// Media, files, voice and stickers, and the poll, link card, read-aloud bar,
// reactions and comments line, have their blocks in files of their own.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/EmojiPack.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr char16_t kFirstCustom = 0xE000;
constexpr char16_t kEmSpace = 0x2003;

double advance(const QFont &font, const QString &text) { return QFontMetricsF(font).horizontalAdvance(text); }

// Links start with http:// or https:// and end before white space (any
// Unicode space, the no-break one included), angle brackets and quotes, never
// on trailing punctuation or a closing bracket.
const QRegularExpression &linkRe()
{
    static const QRegularExpression re(
        QStringLiteral("(https?://[^\\s<>\"']+[^\\s<>\"'.,;:!?)\\]])"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool emojiStart(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF)
        || (c >= 0x2B00 && c <= 0x2BFF) || c == 0xA9 || c == 0xAE || c == 0x203C || c == 0x2049 || c == 0x2122
        || c == 0x2139 || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299 || (c >= 0xE000 && c <= 0xF8FE);
}

// The laid-out text of a row and what shaping it found.
struct Shaped {
    std::shared_ptr<QTextLayout> layout;
    QList<QPair<int, QString>> custom;
    QList<emoji::Spot> spots;
    QList<QPair<int, int>> links;
    double widest = 0;
    double last = 0;
    double height = 0;
};

// Shapes the shown text in lines of width T: custom emoji and emoji become
// placeholders with room for their images, links are coloured and underlined.
Shaped shape(const QString &text, const QStringList &emojiIds, const QFont &font, double T, const QColor &linkColor)
{
    Shaped s;
    QString body = text;
    body.replace(QLatin1Char('\n'), QChar(0x2028));
    for (qsizetype i = 0; i < body.size(); ++i) {
        const int index = int(body.at(i).unicode()) - kFirstCustom;
        if (index >= 0 && index < emojiIds.size()) {
            body[i] = QChar(kEmSpace);
            s.custom.append({int(i), emojiIds.at(index)});
        }
    }
    s.spots = emoji::substitute(body);
    s.layout = std::make_shared<QTextLayout>(body, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    s.layout->setTextOption(option);

    QList<QTextLayout::FormatRange> formats;
    s.links = MessageView::links(text);
    for (const auto &link : std::as_const(s.links)) {
        QTextLayout::FormatRange r;
        r.start = link.first;
        r.length = link.second;
        r.format.setForeground(linkColor);
        r.format.setFontUnderline(true);
        formats.append(r);
    }
    formats.append(emoji::room(s.spots, font));
    QList<emoji::Spot> customSpots;
    customSpots.reserve(s.custom.size());
    for (const auto &c : std::as_const(s.custom))
        customSpots.append(emoji::Spot{c.first, c.second});
    formats.append(emoji::room(customSpots, font));
    s.layout->setFormats(formats);

    // Both kinds of emoji stand as the same placeholder, which takes its own
    // place in the lines and counts in their widths.
    const QList<double> widths = emoji::wrap(*s.layout, T, s.spots + customSpots);
    for (const double w : widths)
        s.widest = std::max(s.widest, w);
    s.last = widths.isEmpty() ? 0 : widths.last();
    if (const int n = s.layout->lineCount(); n > 0)
        s.height = s.layout->lineAt(n - 1).y() + s.layout->lineAt(n - 1).height();
    return s;
}

} // namespace

bool MessageView::emojiOnly(const QString &text)
{
    const QString t = text.trimmed();
    int counted = 0;
    qsizetype start = 0;
    for (const qsizetype end : emoji::detail::clusterEnds(t)) {
        const QStringView cluster = QStringView(t).mid(start, end - start);
        start = end;
        if (cluster.trimmed().isEmpty())
            continue;
        const char32_t first = cluster.toUcs4().value(0);
        if (!emojiStart(first) || ++counted > 3)
            return false;
    }
    return counted > 0;
}

QString MessageView::viewsText(int count)
{
    if (count < 1000)
        return QString::number(count);
    return QString::number(count / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char('K');
}

QString MessageView::metaText(const Message &m, bool withViews)
{
    QString line = m.time.isValid() ? m.time.toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
    if (m.isEdited)
        line = QStringLiteral("изм. ") + line;
    if (m.autoReply)
        line = QStringLiteral("автоответ ") + line;
    if (withViews && m.viewCount > 0)
        line = QChar(kEmSpace) + viewsText(m.viewCount) + QStringLiteral("  ") + line;
    return line;
}

QList<QPair<int, int>> MessageView::links(const QString &text)
{
    QList<QPair<int, int>> out;
    if (!text.contains(QLatin1String("http")))
        return out;
    QRegularExpressionMatchIterator it = linkRe().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out.append({int(match.capturedStart()), int(match.capturedLength())});
    }
    return out;
}

namespace {

// The bubble limit B of a row: channel posts and thread roots are wider.
double bubbleLimit(bool wide, bool multiAuthor, double width)
{
    if (wide)
        return std::min((width - 32) * 0.86, 620.0);
    const double l = multiAuthor ? 56 : 16;
    return std::min((width - l - 16) * 0.78, 560.0);
}

QFont textFont(bool big)
{
    const Theme *theme = Theme::get();
    return theme->font(big ? int(std::lround(theme->textPx * 2.6)) : theme->textPx, 400);
}

QColor linkColor(bool own) { return MessageView::whiteInk(own) ? QColor(Qt::white) : Theme::get()->accent; }

} // namespace

void MessageView::reshape(Item &item)
{
    if (item.text.isEmpty() || item.layout || item.message < 0 || item.message >= shown.size())
        return;
    const Message &m = shown.at(item.message);
    const double T = bubbleLimit(isChannel || m.isRoot, multiAuthor, builtWidth) - 24;
    item.layout = shape(item.text, m.emojiIds, textFont(item.bigEmoji), T, linkColor(item.own)).layout;
    ++reshapes;
}

void MessageView::layoutItem(Item &row, const Message &m, double width)
{
    const Theme *theme = Theme::get();
    const QFont small = theme->font(12, 400);

    // 1. Limits.
    const bool wide = isChannel || m.isRoot;
    const double B = bubbleLimit(wide, multiAuthor, width);
    const double T = B - 24;
    const bool selecting = !selectedIds.isEmpty();

    // 2. One to three emoji and nothing else.
    row.bigEmoji = m.attachments.isEmpty() && m.quoteText.isEmpty() && m.forwardedName.isEmpty() && emojiOnly(m.text);

    // 3. Header: name, forward line, reply quote.
    double nameWidth = 0;
    double y = 8;
    double C = 0;
    if (row.showName) {
        nameWidth = std::max(0.0, advance(theme->font(13, 600), authorName(m)));
        y = 28;
    }
    if (!m.forwardedName.isEmpty()) {
        nameWidth = std::max(nameWidth, advance(small, QStringLiteral("Переслано от ") + m.forwardedName));
        y += 20;
    }
    if (!m.quoteText.isEmpty() || !m.quoteAuthor.isEmpty()) {
        C = std::max(std::min(T, 220.0), nameWidth);
        if (!m.quoteId.isEmpty())
            row.hits.append(Hit{QRectF(12, y, T, 40), 9, m.quoteId, Attachment()});
        y += 46;
    } else {
        C = nameWidth;
    }

    // 4 to 8. Media, file rows, poll, voice, sticker, gift or round video.
    layoutMedia(row, m, B, y, C);
    const double afterMedia = y;
    layoutFiles(row, m, T, y, C);
    layoutPoll(row, m, T, y, C);
    layoutVoice(row, m, T, y, C);
    layoutSticker(row, m, y, C);
    // Blocks under the media keep the bubble round them: only media that
    // end the bubble's content may make it a bare frame.
    const bool mediaLast = !row.cells.isEmpty() && y == afterMedia;

    // 9. Bubble flags.
    const QString other = otherAttachments(m);
    const Chat *chat = currentChat();
    const bool commentsAllowed = isChannel && chat && chat->allowComments;
    row.mediaOnly = mediaLast && m.text.isEmpty() && other.isEmpty() && row.mediaTop && m.reactions.isEmpty()
        && !commentsAllowed;
    const bool stickerAlone = !row.stickerRect.isEmpty() && m.text.isEmpty() && row.giftName.isEmpty()
        && m.quoteText.isEmpty() && m.forwardedName.isEmpty();
    row.bare = !row.showName && (row.bigEmoji || stickerAlone) ? true : row.mediaOnly;

    // 10. Shown text and time line.
    QString shownText = m.text;
    if (!other.isEmpty())
        shownText = m.text.isEmpty() ? other : other + QLatin1Char('\n') + m.text;
    const bool withViews = wide && m.viewCount > 0;
    row.views = withViews ? m.viewCount : 0;
    row.meta = metaText(m, withViews);
    const double M = advance(small, row.meta) + 10 + (row.own && readTicks ? 20 : 0);

    // 11. Text.
    const bool hasCells = !row.cells.isEmpty();
    if (shownText.isEmpty()) {
        C = std::max(C, M);
        if (m.reactions.isEmpty())
            y += hasCells ? 14 : 18;
        row.metaInline = false;
    } else {
        Shaped s = shape(shownText, m.emojiIds, textFont(row.bigEmoji), T, linkColor(row.own));
        row.customEmoji = std::move(s.custom);
        row.spots = std::move(s.spots);
        row.emojiSide = emoji::side(textFont(row.bigEmoji));
        row.layout = s.layout;
        row.textPos = QPointF(12, y);
        row.text = shownText;
        row.metaInline = !row.bigEmoji && s.last + M <= T;
        C = std::max({C, s.widest, row.metaInline ? s.last + M : M});
        for (const auto &link : std::as_const(s.links)) {
            const int from = link.first;
            const int to = link.first + link.second;
            const QString data = shownText.mid(from, link.second);
            for (int i = 0; i < s.layout->lineCount(); ++i) {
                const QTextLine line = s.layout->lineAt(i);
                const int a = std::max(from, line.textStart());
                const int b = std::min(to, line.textStart() + line.textLength());
                if (a >= b)
                    continue;
                const double x1 = line.cursorToX(a);
                const double x2 = line.cursorToX(b);
                row.hits.append(Hit{QRectF(x1 + 12, y + line.y(), x2 - x1, line.height()), 0, data, Attachment()});
            }
        }
        y += s.height;
        if (!s.links.isEmpty() && m.attachments.isEmpty()) {
            const auto &first = s.links.first();
            layoutCard(row, shownText.mid(first.first, first.second), T, y, C);
        }
        if (!row.metaInline && (!row.bigEmoji || m.reactions.isEmpty()))
            y += 18;
    }

    // 12. Read-aloud bar and reactions. The time line of a text keeps the
    // place its layout gave it (the end of the last line, or its own line
    // under the text or card) when reactions follow; painted at the bubble's
    // bottom it would lie over the last row of chips.
    const double metaTop = y - 16;
    if (row.layout)
        layoutReadAloud(row, m, y, C);
    const bool timeInReactions = shownText.isEmpty() || row.bigEmoji || row.ttsY >= 0;
    if (!m.reactions.isEmpty() && !timeInReactions)
        row.metaY = metaTop;
    layoutReactions(row, m, T, M, timeInReactions, y, C);

    // 13. Bottom: media without text, reactions or other blocks below them
    // end the bubble.
    double b = y + 8;
    if (mediaLast && shownText.isEmpty() && m.reactions.isEmpty()) {
        b = 0;
        for (const QRectF &cell : std::as_const(row.cells))
            b = std::max(b, cell.bottom());
    }
    layoutComments(row, m, b, C);

    // 14. Bubble width; media narrower than the bubble widen to it.
    double bw = 0;
    if (row.cells.isEmpty()) {
        bw = std::ceil(std::min(std::max(C + 24, 64.0), B));
    } else {
        double right = 0;
        for (const QRectF &cell : std::as_const(row.cells))
            right = std::max(right, cell.right());
        bw = std::ceil(std::max(right, std::min(C + 24, B)));
        b += widenMedia(row, bw);
    }

    // 15. Placement; the regions so far move from bubble to row coordinates.
    double x = 0;
    if (row.own)
        x = std::round(width - 14 - bw);
    else if (multiAuthor)
        x = selecting ? 90 : 52;
    else
        x = selecting ? 52 : 14;
    row.bubble = QRectF(x, 0, bw, b);
    for (Hit &h : row.hits) {
        if (h.kind == 15)
            h.rect.setWidth(bw);
        // The quote plate is as wide as the bubble lets it be; a press beside
        // a narrow bubble (or past the window's edge) is not on the quote.
        if (h.kind == 9)
            h.rect.setWidth(std::min(h.rect.width(), bw - 24));
        h.rect.translate(x, 0);
    }
    row.transcriptRect.translate(x, 0);

    // 16. Author regions.
    if (multiAuthor && !row.own && !m.senderId.isEmpty()) {
        if (row.showName)
            row.hits.append(Hit{QRectF(x + 12, 8, std::min(220.0, bw - 24), 18), 14, m.senderId, Attachment()});
        if (row.showAvatar)
            row.hits.append(Hit{QRectF(selecting ? 48 : 10, b - 34, 34, 34), 14, m.senderId, Attachment()});
    }

    // 17. Bot keyboard under the bubble.
    if (!m.inlineKeyboard.isEmpty()) {
        const double kw = std::max(std::min(width - x - 14, 340.0), bw);
        const double left = row.own ? x + bw - kw : x;
        double top = b + 6;
        for (int r = 0; r < m.inlineKeyboard.size(); ++r) {
            const int n = int(m.inlineKeyboard.at(r).size());
            const double key = n > 0 ? (kw - 6 * (n - 1)) / n : 0;
            for (int k = 0; k < n; ++k)
                row.hits.append(Hit{QRectF(left + k * (key + 6), top, key, 38), 16,
                    QStringLiteral("%1:%2").arg(r).arg(k), Attachment()});
            top += 44;
        }
        b = top - 6;
    }

    // 18. Height with the space after the row.
    row.height = b + (row.runEnd ? 10 : 3);
}

double MessageView::estimate(const Row &row, const Message &m, double width) const
{
    // Close enough that the scroll bar and a jump far back land about right;
    // the row is measured exactly once it comes near the viewport.
    const double B = bubbleLimit(isChannel || m.isRoot, multiAuthor, width);
    const double T = std::max(40.0, B - 24);
    double y = row.showName ? 28 : 8;
    if (!m.forwardedName.isEmpty())
        y += 20;
    if (!m.quoteText.isEmpty() || !m.quoteAuthor.isEmpty())
        y += 46;
    int media = 0;
    for (const Attachment &a : m.attachments) {
        if (a.kind == QLatin1String("image") || isVideo(a))
            ++media;
        else if (a.kind == QLatin1String("sticker") || a.kind == QLatin1String("gift")
            || a.kind == QLatin1String("videocircle"))
            y += 190;
        else
            y += 56;
    }
    if (media > 0)
        y += std::min(B, 420.0) * (media == 1 ? 0.75 : 0.5 * ((media + 1) / 2));
    if (!m.text.isEmpty()) {
        const double chars = double(m.text.size()) * estChar;
        const double lines = 1 + double(m.text.count(QLatin1Char('\n'))) + std::floor(chars / T);
        y += lines * estLine + 18;
    } else if (media == 0) {
        y += 18;
    }
    if (!m.reactions.isEmpty())
        y += 36;
    double b = y + 8 + 44.0 * double(m.inlineKeyboard.size());
    return std::ceil(b) + (row.runEnd ? 10 : 3);
}
