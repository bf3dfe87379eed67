// The message view's attachment blocks in a row's layout: pictures and videos
// alone or as an album grid, file rows, voice messages with their transcribe
// button and transcript, the first sticker, gift or round video, and the
// widening of the media to a wider bubble. Pictures, posters and lookups that
// are missing are laid out at placeholder sizes; the row remembers what it
// waited for and is laid out again when that arrives.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Posters.h"
#include "media/Resolver.h"
#include "media/Speech.h"
#include "text/preview.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Turns a message's attachments into rectangles, tap regions and vertical space for one row. The
// layout methods share two running values: y, the next free top, which each block pushes down, and
// c, the widest content so far, which they only raise. Pictures and videos get their cells from
// one size rule when alone and from the album grid otherwise, while files, voice messages and
// stickers are stacked at an inset of 12. Widening runs on a row already laid out: it scales the
// cells and shifts whatever starts below them.
constexpr double kMediaWidth = 430; // a single medium's width and the album grid's
constexpr double kMediaHigh = 460;  // the tallest a medium gets
constexpr double kGap = 2;          // between album cells
constexpr int kMostCells = 10;

// Also decides which attachments become cells; layoutFiles leaves out the same videos, so none is
// laid out twice.
bool isMedium(const Attachment &a) { return a.kind == QLatin1String("image") || MessageView::isVideo(a); }

// One row of an album: the media with these ratios side by side, filling g
// exactly whatever the rounding of the cells before the last.
void albumRow(QList<QRectF> &cells, const QList<double> &ratios, qsizetype from, qsizetype count, double g, double top)
{
    double sum = 0;
    for (qsizetype i = from; i < from + count; ++i)
        sum += ratios.at(i);
    const double room = g - kGap * double(count - 1);
    // At equal height the widths are proportional to the ratios, so the height is the room divided
    // by their sum: three squares in 430 give 426 / 3 = 142. The clamp keeps very wide or very
    // tall rows usable, at the price of cells that no longer match their ratios.
    const double h = std::clamp(room / sum, 70.0, 0.9 * g);
    double x = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const bool last = i == from + count - 1;
        // The last cell takes what is left instead of its rounded share, so the row ends exactly
        // at g.
        const double w = last ? g - x : std::round(room * ratios.at(i) / sum);
        cells.append(QRectF(x, top, w, h));
        x += w + kGap;
    }
}

// The lowest bottom of the cells.
double lowest(const QList<QRectF> &cells)
{
    double bottom = 0;
    for (const QRectF &c : cells)
        bottom = std::max(bottom, c.bottom());
    return bottom;
}

} // namespace

// Videos travel as the kind "file" and are told apart by name and address alone.
bool MessageView::isVideo(const Attachment &a)
{
    return a.kind == QLatin1String("file") && Posters::isVideo(a.name, a.url);
}

// Width over height, held between 0.25 and 4, so a 1000 by 100 banner counts as 4. The flag may be
// null and is only ever set to true, so the caller has to start it at false.
double MessageView::aspectOf(const Attachment &a, double fallback, bool *missing)
{
    const QImage picture = isVideo(a) ? Posters::get()->poster(a.url) : Images::get()->image(a.url);
    if (picture.isNull() || picture.height() <= 0) {
        if (missing)
            *missing = true;
        return fallback;
    }
    return std::clamp(double(picture.width()) / picture.height(), 0.25, 4.0);
}

// Returns one cell per ratio in the same order, or none for fewer than two; the caller pairs cells
// and media by index.
QList<QRectF> MessageView::albumCells(const QList<double> &ratios, double g, double top)
{
    QList<QRectF> cells;
    const qsizetype n = ratios.size();
    if (n < 2)
        return cells;
    const double a0 = ratios.at(0);

    // A portrait first among three: tall on the left, two stacked right.
    if (n == 3 && a0 < 1) {
        const double s = 1 / ratios.at(1) + 1 / ratios.at(2);
        // Solves for the height at which both columns end level: the left is a0 * h wide, and the
        // right column's width times s plus one gap is h. With ratios 0.5, 1, 1 and g 430, s is 2
        // and h is 858 / 2 = 429, giving columns of 214.5 and 213.5.
        double h = (s * (g - kGap) + kGap) / (a0 * s + 1);
        const double left = std::clamp(a0 * h, 0.4 * g, 0.66 * g);
        const double right = g - kGap - left;
        double inner = h - kGap;
        // Only the heights are capped; the columns keep their widths so that the grid still spans
        // g.
        if (h > kMediaHigh) {
            h = kMediaHigh;
            inner = kMediaHigh - kGap;
        }
        const double upper = std::round(inner * (1 / ratios.at(1)) / s);
        cells.append(QRectF(0, top, left, h));
        cells.append(QRectF(left + kGap, top, right, upper));
        // The lower cell takes the remainder after rounding, so it ends level with the tall one:
        // for h 429, 214 above, a gap of 2 and 213 below.
        cells.append(QRectF(left + kGap, top + upper + kGap, right, h - upper - kGap));
        return cells;
    }

    qsizetype next = 0;
    // A wide first among three or more: across the whole grid.
    if (n >= 3 && a0 > 1.2) {
        const double h0 = std::clamp(g / a0, 70.0, 0.9 * g);
        cells.append(QRectF(0, top, g, h0));
        top += h0 + kGap;
        next = 1;
    }
    // Rows hold two or three cells, and the choice never leaves one cell over: four become 2 + 2,
    // five 3 + 2, seven 2 + 3 + 2 and ten 2 + 3 + 3 + 2. A wide first cell is taken only from
    // three or more, so at least two remain here.
    while (next < n) {
        const qsizetype left = n - next;
        qsizetype count = 0;
        if (left == 4)
            count = 2;
        else if (left <= 3)
            count = left;
        else
            count = left % 3 == 1 ? 2 : 3;
        albumRow(cells, ratios, next, count, g, top);
        top = cells.last().bottom() + kGap;
        next += count;
    }
    return cells;
}

// One kind without a layout of its own is enough for a label, which is built from the whole
// message content and not from that attachment. Empty when all kinds are known.
QString MessageView::otherAttachments(const Message &m)
{
    static const QStringList known{QStringLiteral("image"), QStringLiteral("file"), QStringLiteral("voice"),
        QStringLiteral("poll"), QStringLiteral("videocircle"), QStringLiteral("sticker"), QStringLiteral("gift")};
    for (const Attachment &a : m.attachments) {
        if (!known.contains(a.kind))
            return QString::fromStdString(tarv::attachment_label(m.content.toStdString(), true));
    }
    return QString();
}

// The bars come from the address, not from the sound, so the same message shows the same wave at
// each layout without anything being loaded.
QList<int> MessageView::waveHeights(const QString &url, int n)
{
    QList<int> heights;
    if (n <= 0)
        return heights;
    heights.reserve(n);
    quint32 h = 0;
    for (const QChar c : url)
        h = h * 31 + c.unicode();
    for (int i = 0; i < n; ++i) {
        h = h * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat quickly. The
        // result lies between 5 and 19.
        heights.append(int((h >> 16) % 15) + 5);
    }
    return heights;
}

// Without media nothing changes, y included. Otherwise y ends 8 below the lowest cell.
void MessageView::layoutMedia(Item &row, const Message &m, double limit, double &y, double &c)
{
    QList<Attachment> media;
    for (const Attachment &a : m.attachments) {
        if (isMedium(a))
            media.append(a);
    }
    if (media.isEmpty())
        return;

    // Media without anything above them start at the bubble's top edge.
    const bool flush = !row.showName && m.forwardedName.isEmpty() && m.quoteText.isEmpty() && m.quoteAuthor.isEmpty();
    const double t = flush ? 0 : y;
    row.mediaTop = flush;

    auto ratio = [this](const Attachment &a, double fallback) {
        bool missing = false;
        const double r = aspectOf(a, fallback, &missing);
        if (missing)
            (isVideo(a) ? layoutPosters : layoutImages).append(isVideo(a) ? a.url : Images::full(a.url));
        return r;
    };
    // Kind 2 is a video and 1 a picture. The region must equal its cell, since widenMedia finds
    // the pair by comparing rectangles.
    auto region = [&row](const QRectF &cell, const Attachment &a) {
        row.hits.append(Hit{cell, isVideo(a) ? 2 : 1, a.url, a});
    };

    if (media.size() == 1) {
        const Attachment &a = media.first();
        const double r = ratio(a, isVideo(a) ? 16.0 / 9.0 : 4.0 / 3.0);
        double w = 0;
        double h = 0;
        const double room = limit > kMediaWidth ? kMediaWidth : limit;
        h = room / r;
        // Too tall a medium gives up width instead: ratio 0.5 in 430 would be 860 high and becomes
        // 230 by 460. Ratio 0.25 would be 115 wide and is held at 140. The minimum width wins even
        // over a smaller limit.
        if (h > kMediaHigh) {
            w = std::max(kMediaHigh * r, 140.0);
            h = kMediaHigh;
        } else {
            w = limit > kMediaWidth ? kMediaWidth : std::max(limit, 140.0);
            h = std::max(h, 90.0);
        }
        const QRectF cell(0, t, w, h);
        row.cells = {cell};
        region(cell, a);
        // Cells start at the bubble's edge while other blocks are inset by 12, so a medium 430
        // wide asks for only 406 of content width.
        c = std::max(c, w - 24);
        y = t + h + 8;
        return;
    }

    const double g = std::min(limit, kMediaWidth);
    const qsizetype shownCount = std::min<qsizetype>(media.size(), kMostCells);
    // Thirteen media give ten cells and a remainder of 3. Those left over get neither a cell nor a
    // tap region.
    row.moreMedia = int(media.size() - shownCount);
    QList<double> ratios;
    ratios.reserve(shownCount);
    for (qsizetype i = 0; i < shownCount; ++i)
        ratios.append(ratio(media.at(i), 1));
    row.cells = albumCells(ratios, g, t);
    for (qsizetype i = 0; i < row.cells.size(); ++i)
        region(row.cells.at(i), media.at(i));
    y = lowest(row.cells) + 8;
    c = std::max(c, g - 24);
}

void MessageView::layoutFiles(Item &row, const Message &m, double textWidth, double &y, double &c)
{
    const QFont font = Theme::get()->font(Theme::get()->textPx, 400);
    for (const Attachment &a : m.attachments) {
        if (a.kind != QLatin1String("file") || isVideo(a))
            continue;
        const QString label = a.name.isEmpty() ? QStringLiteral("Файл") : a.name;
        // The cap comes last, so in a narrow bubble textWidth wins over the minimum of 200. A
        // label 300 wide asks for 356.
        const double w = std::min(std::max(QFontMetricsF(font).horizontalAdvance(label) + 56, 200.0), textWidth);
        row.hits.append(Hit{QRectF(12, y, w, 44), 3, a.url, a});
        y += 50;
        c = std::max(c, w);
    }
}

void MessageView::layoutVoice(Item &row, const Message &m, double textWidth, double &y, double &c)
{
    // The service transcribes for VIP users, and not in comment threads.
    const bool offered = vip && !isComments;
    const double vw = std::min(textWidth, 260.0);
    const double button = offered ? 38 : 0;
    Speech *speech = Speech::get();
    for (const Attachment &a : m.attachments) {
        if (a.kind != QLatin1String("voice"))
            continue;
        row.hits.append(Hit{QRectF(12, y, 40, 40), 5, a.url, a});
        // The wave ends where the transcribe button's share begins: at vw 260 it spans 62 to 234
        // and the button 240 to 272. Without the button it runs on to 272.
        row.hits.append(Hit{QRectF(62, y + 8, vw - 50 - button, 24), 6, a.url, a});
        if (offered) {
            row.hits.append(Hit{QRectF(vw - 20, y + 6, 32, 28), 17, a.url, a});
            speech->askKnown(chatKey, a.url);
        }
        y += 46;
        c = std::max(c, vw);
        if (!offered)
            continue;
        // What the transcript shows changes with the speech service's state.
        layoutHears = true;
        // A failure comes before any transcript and shows even when the transcript is hidden.
        QString text = speech->failures.value(a.url);
        if (text.isEmpty() && !speech->hidden.contains(a.url))
            text = speech->transcripts.value(a.url);
        if (text.isEmpty())
            continue;
        const QFontMetricsF fm(Theme::get()->font(13, 400));
        // The huge height leaves only the width as a limit, so the wrapped text reports its full
        // height.
        const double h = fm.boundingRect(QRectF(0, 0, vw, 1e6), Qt::TextWordWrap, text).height();
        row.transcript = text;
        row.transcriptRect = QRectF(12, y - 2, vw, h);
        y += h + 6;
    }
}

// The first attachment of these three kinds wins and ends the search; a row has a single
// stickerRect for all of them.
void MessageView::layoutSticker(Item &row, const Message &m, double &y, double &c)
{
    Resolver *resolver = Resolver::get();
    for (const Attachment &a : m.attachments) {
        if (a.kind == QLatin1String("sticker")) {
            row.stickerUrl = resolver->sticker(a.url);
            // Joined with the old value so that a resolved sticker does not cancel a wait noted
            // earlier.
            layoutWaits = layoutWaits || row.stickerUrl.isEmpty();
            row.stickerRect = QRectF(12, y, 180, 180);
            y += 184;
            c = std::max(c, 180.0);
            return;
        }
        if (a.kind == QLatin1String("gift")) {
            row.stickerUrl = resolver->gift(a.url);
            row.giftName = resolver->giftLabels.value(a.url);
            if (row.giftName.isEmpty())
                row.giftName = QStringLiteral("Подарок");
            layoutWaits = layoutWaits || row.stickerUrl.isEmpty();
            row.stickerRect = QRectF(12, y, 160, 160);
            // Leaves 26 below the picture, where a sticker leaves 4.
            y += 186;
            c = std::max(c, 160.0);
            return;
        }
        if (a.kind == QLatin1String("videocircle")) {
            row.circleUrl = a.url;
            row.stickerRect = QRectF(12, y, 220, 220);
            row.hits.append(Hit{row.stickerRect, 7, a.url, a});
            y += 224;
            c = std::max(c, 220.0);
            return;
        }
    }
}

// Returns how far the content below moved, so the caller can grow the row by it. It is 0 without
// cells or when they already reach bw.
double MessageView::widenMedia(Item &row, double bw)
{
    // A copy, because the tap regions still hold the old rectangles and are matched against them
    // after the cells have changed.
    const QList<QRectF> old = row.cells;
    double right = 0;
    for (const QRectF &cell : old)
        right = std::max(right, cell.right());
    if (old.isEmpty() || bw <= right + 0.01)
        return 0;
    const double s = bw / right;
    const double y0 = old.first().top();
    if (old.size() == 1) {
        const QRectF &cell = old.first();
        // A single medium grows in height only up to the cap: 300 by 200 widened to 360 becomes
        // 240 high, but 230 by 460 widened to 300 stays at 460.
        row.cells[0] = QRectF(cell.x(), cell.y(), bw, std::min(s * cell.height(), std::max(cell.height(), kMediaHigh)));
    } else {
        for (QRectF &cell : row.cells)
            cell = QRectF(cell.x() * s, y0 + (cell.top() - y0) * s, cell.width() * s, cell.height() * s);
    }
    // Half a pixel of slack keeps rounding from leaving behind a block that starts right at the
    // media's bottom. Blocks above the media stay put.
    const double line = lowest(old) - 0.5;
    const double d = lowest(row.cells) - lowest(old);
    auto below = [line](double top) { return top >= line; };
    for (Hit &h : row.hits) {
        const qsizetype k = (h.kind == 1 || h.kind == 2) ? old.indexOf(h.rect) : -1;
        if (k >= 0)
            h.rect = row.cells.at(k);
        else if (below(h.rect.top()))
            h.rect.translate(0, d);
    }
    if (below(row.textPos.y()))
        row.textPos.ry() += d;
    for (QRectF *r : {&row.pollRect, &row.stickerRect, &row.cardRect, &row.transcriptRect}) {
        if (!r->isNull() && below(r->top()))
            r->translate(0, d);
    }
    // A negative position means the row has no such line, and it must stay negative.
    for (double *v : {&row.reactionsMetaY, &row.metaY, &row.commentsY, &row.ttsY}) {
        if (*v >= 0 && below(*v))
            *v += d;
    }
    return d;
}
