/*
 * Turns the text being typed into a row of emoji and a grid of stickers, and hides itself when
 * both are empty. setQuery stores the text and rebuild derives the lists from it, then sizes and
 * shows the strip. Stickers come from a cache of packs that loadPacks fills asynchronously; its
 * reply runs rebuild again, so stickers can join a strip already on screen. The cache belongs to
 * one store generation: followAccount empties it when that number changes, and a reply asked for
 * under an older number is dropped.
 */
#include "stickers/EmojiSuggest.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"

namespace {

constexpr int kPad = 6;
// Equals the padding plus one emoji cell, 6 + 38, so the stickers start right under the emoji.
constexpr int kStickerTopWithEmoji = 44;
constexpr int kEmojiRowHeight = 50;

// At width 400, (400 - 12) / 72 gives 5. The minimum of 1 protects the divisions by this number in
// place and stickerRect.
int perRow(int width) { return qMax(1, (width - 2 * kPad) / EmojiSuggest::kStickerCell); }

} // namespace

EmojiSuggest::EmojiSuggest(QWidget *parent)
    : QWidget(parent)
{
    hide();
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    m_generation = Store::get()->generation();
    // Pictures arrive and animated ones move whatever their URL; only a
    // visible strip repaints.
    connect(Images::get(), &Images::ready, this, [this] { update(); });
    connect(Images::get(), &Images::frameChanged, this, [this] { update(); });
    connect(Store::get(), &Store::chatsChanged, this, &EmojiSuggest::followAccount);
}

EmojiSuggest::~EmojiSuggest() = default;

void EmojiSuggest::followAccount()
{
    const quint64 now = Store::get()->generation();
    // The signal alone does not cost the cache; only a changed generation does.
    if (now == m_generation)
        return;
    m_generation = now;
    packs.clear();
    loadedAt = QDateTime();
    // A request of the previous account answers into nothing; the new
    // account may ask at once.
    loading = false;
    stickers.clear();
}

void EmojiSuggest::setQuery(const QString &text, bool wholeMessage)
{
    // Any other text lifts the dismissal, so typing the dismissed word again later shows the strip
    // again.
    if (text != dismissed)
        dismissed.clear();
    // A keystroke asks twice (the text and the cursor moved), and moving the
    // cursor within a word asks again for the same: the strip stands as it is.
    const bool same = text == query && wholeMessage == whole;
    query = text;
    whole = wholeMessage;
    // Stickers are offered for whole messages only, so other queries cause no request.
    if (whole)
        loadPacks();
    if (!same || query == dismissed)
        rebuild(); // a dismissed query empties the strip, and costs no search
}

QStringList EmojiSuggest::emojiFor(const QString &text)
{
    // A word that no keyword holds stays so as it grows: every keyword that
    // holds the longer word (in any of the ways the search looks) holds the
    // shorter one too. Only words of three letters and more are looked up by
    // their beginnings, and only words without blanks grow so plainly.
    const auto plainWord = [](const QString &w) {
        return w.size() > 2 && std::none_of(w.cbegin(), w.cend(), [](QChar ch) { return ch.isSpace(); });
    };
    // Once "qzx" has found nothing, "qzxa" is answered here without a search.
    if (!m_noEmojiFor.isEmpty() && plainWord(text) && text.startsWith(m_noEmojiFor))
        return {};
    QStringList found = emoji::find(text, 0);
    if (found.isEmpty() && plainWord(text))
        m_noEmojiFor = text;
    return found;
}

void EmojiSuggest::loadPacks()
{
    followAccount();
    if (loading)
        return;
    // A failed request leaves loadedAt as it was, so the next whole-message query tries again.
    if (loadedAt.isValid() && loadedAt.secsTo(QDateTime::currentDateTimeUtc()) <= kPackMaxAgeSecs)
        return;
    loading = true;
    const quint64 asked = m_generation;
    Api::get()->authorized(
        QStringLiteral("GET"), StickerPack::listPath(false), guarded(this, [this, asked](const Reply &r) {
            // Returns without touching loading, which may by now belong to the new account's
            // request.
            if (asked != Store::get()->generation() || asked != m_generation)
                return; // another account's packs
            loading = false;
            if (!r.ok())
                return;
            packs = StickerPack::parseList(r.data(), false);
            loadedAt = QDateTime::currentDateTimeUtc();
            rebuild();
        }));
}

void EmojiSuggest::rebuild()
{
    followAccount();
    emoji.clear();
    stickers.clear();
    if (!query.isEmpty() && query != dismissed) {
        QStringList tags;
        // A lone emoji isn't suggested back to the user; it only serves as the tag for finding
        // stickers.
        if (emoji::single(query)) {
            tags = QStringList{query.trimmed()};
        } else {
            tags = emojiFor(query);
            // Only the display is cut to kMaxEmoji; stickers are matched against all the tags
            // found.
            emoji = tags.mid(0, kMaxEmoji);
        }
        if (whole && !tags.isEmpty()) {
            const stickers::TagMatcher matcher(tags);
            for (const StickerPack &pack : std::as_const(packs)) {
                if (!pack.inPanel || pack.locked)
                    continue;
                for (const StickerPack::Item &item : pack.stickers) {
                    if (stickers.size() >= kMaxStickers)
                        break;
                    if (matcher.matches(item.emoji))
                        stickers.append(Sticker{item.id, item.imageUrl});
                }
                if (stickers.size() >= kMaxStickers)
                    break;
            }
        }
    }
    if (emoji.isEmpty() && stickers.isEmpty()) {
        hide();
        return;
    }
    // The number of rows may have changed, so the strip is placed again from the stored anchor.
    place(anchor, maxWidth);
    show();
    raise();
    update();
}

void EmojiSuggest::dismiss()
{
    dismissed = query;
    hide();
}

void EmojiSuggest::place(const QPoint &at, int limit)
{
    anchor = at;
    maxWidth = limit;
    const int m = int(emoji.size());
    const int n = int(stickers.size());
    const int r = perRow(limit);
    // With limit 400, 5 emoji and 8 stickers, 5 stickers fit a row: the width is max(360, 190) +
    // 12 = 372, and two rows give a height of 144 + 50 = 194.
    const int content = qMax(qMin(n, r) * kStickerCell, m * kEmojiCell) + 2 * kPad;
    const int w = qMin(limit, content);
    const int rows = n > 0 ? (n + r - 1) / r : 0;
    const int h = rows * kStickerCell + (m > 0 ? kEmojiRowHeight : 2 * kPad);
    // The anchor is the bottom-left corner, so a taller strip grows upwards.
    setGeometry(at.x(), at.y() - h, w, h);
}

QRectF EmojiSuggest::emojiRect(int i) { return {double(kPad + kEmojiCell * i), double(kPad), kEmojiCell, kEmojiCell}; }

QRectF EmojiSuggest::stickerRect(int j) const
{
    // Uses the actual width, not the limit. The two agree: a strip of 372 still yields 5 per row,
    // and one narrowed to 3 stickers, 228 wide, yields 3.
    const int r = perRow(width());
    const int top = emoji.isEmpty() ? kPad : kStickerTopWithEmoji;
    return {double(kPad + (j % r) * kStickerCell), double(top + (j / r) * kStickerCell), kStickerCell, kStickerCell};
}

void EmojiSuggest::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // Goes through the same rectangles as paintEvent; a press in the padding emits nothing.
    for (int i = 0; i < emoji.size(); ++i) {
        if (emojiRect(i).contains(pos)) {
            emit emojiPicked(emoji.at(i));
            return;
        }
    }
    for (int j = 0; j < stickers.size(); ++j) {
        if (stickerRect(j).contains(pos)) {
            emit stickerPicked(stickers.at(j).id);
            return;
        }
    }
}

void EmojiSuggest::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void EmojiSuggest::leaveEvent(QEvent *)
{
    hover = QPointF(-1, -1);
    update();
}

void EmojiSuggest::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setPen(QPen(t->border, 1));
    p.setBrush(t->panel);
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 12, 12);

    auto plate = [&](const QRectF &cell) {
        if (!cell.contains(hover))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 8, 8);
    };
    for (int i = 0; i < emoji.size(); ++i) {
        const QRectF cell = emojiRect(i);
        plate(cell);
        const QImage image = emoji::image(emoji.at(i));
        if (!image.isNull())
            p.drawImage(cell.adjusted(6, 6, -6, -6), image);
    }
    for (int j = 0; j < stickers.size(); ++j) {
        const QRectF cell = stickerRect(j);
        plate(cell);
        const QRectF box = cell.adjusted(5, 5, -5, -5);
        const QImage frame = Images::get()->frame(stickers.at(j).url, Images::pixels(p, box.size()));
        if (frame.isNull())
            continue;
        QSizeF size = frame.size();
        // Fits the frame into the 62-pixel box without distortion: 128 by 64 becomes 62 by 31,
        // centred.
        size.scale(box.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), frame);
    }
}
