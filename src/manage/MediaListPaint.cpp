// Painting the shared-media list: the tab strip, the grid of thumbnails with
// the running-time pills of videos, the rows of files, voice messages and
// links, and the empty state. Only the entries that meet the exposed
// rectangle are drawn.
#include "manage/MediaList.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Player.h"
#include "media/Posters.h"

namespace {

// Draws the list from the rectangles relayout has set, without changing the layout. paintEvent
// draws the tab strip, then either the empty state or the entries span returns for the exposed
// area. Grid cells get their picture from thumb and rows their text from rowText; both fill a
// bounded cache on first use, so later repaints mostly copy finished pixels or glyphs. These
// labels are indexed by tab number and must keep the order of typeOf and fits.
const char *const kLabels[MediaList::kTabs] = {"Медиа", "Файлы", "Голосовые", "Ссылки"};

// Someone else's text on one line, shortened to the width and shaped once:
// an isolated run, so that its own direction marks end with it.
QStaticText shaped(const QString &text, const QFont &font, double width, Qt::TextElideMode mode)
{
    // Shortened before it is isolated, so that the cut cannot take away a mark that closes the
    // run. In a very narrow widget the room goes negative and counts as 0.
    QStaticText out(emoji::isolated(QFontMetricsF(font).elidedText(text, mode, std::max(0.0, width))));
    // The default format guesses, and a file name that looks like markup would be rendered as
    // such.
    out.setTextFormat(Qt::PlainText);
    out.setPerformanceHint(QStaticText::AggressiveCaching);
    // Lays the text out now for this font. Drawing with another font makes Qt lay it out again, so
    // paintRow sets the same fonts as rowText.
    out.prepare(QTransform(), font);
    return out;
}

// Draws shaped text left-aligned and centred in the box, never past it.
void drawShaped(QPainter &p, const QRectF &box, const QStaticText &text)
{
    // The clip must not outlast this text, or the next row would be cut to this box.
    p.save();
    p.setClipRect(box);
    p.drawStaticText(QPointF(box.left(), box.top() + (box.height() - text.size().height()) / 2), text);
    p.restore();
}

// The sender as the chat lists them, else the user name of the message.
QString senderName(const QString &chatId, const Message &m)
{
    // The store may not hold the chat, and the sender may no longer be among its members; both
    // cases fall through to the user name.
    if (const Chat *c = Store::get()->chat(chatId)) {
        const auto member = c->members.constFind(m.senderId);
        if (member != c->members.cend() && !member->displayName.isEmpty())
            return member->displayName;
    }
    return m.senderUsername;
}

} // namespace

void MediaList::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = event->rect();
    const Theme *t = Theme::get();
    // The strip ends with its border line between y 40 and 41, so an area exposed further down
    // skips it.
    if (area.top() <= 41)
        paintTabs(p);

    auto more = [&] {
        p.setPen(t->accent);
        p.setFont(t->font(13, 600));
        p.drawText(moreRect, Qt::AlignCenter, loading ? QStringLiteral("Загружаем…") : QStringLiteral("Показать ещё"));
    };

    if (items.isEmpty()) {
        p.setPen(t->muted);
        p.setFont(t->font(13, 400));
        p.drawText(QRectF(0, kTop, width(), kEmpty), Qt::AlignCenter,
            loading ? QStringLiteral("Загружаем…") : QStringLiteral("Здесь пока пусто"));
        // A full page may have brought nothing for this tab; the next one can.
        if (hasMore && !loading)
            more();
        return;
    }

    // The range is computed in whole grid rows. At width 304 the step is 102, so an area from y
    // 250 to 300 gives entries 6 to 8.
    const auto [first, last] = span(area);
    for (int i = first; i < last; ++i) {
        const Item &item = items.at(i);
        // The range also takes in neighbours that the area misses, such as the other columns of a
        // grid row.
        if (!item.rect.intersects(area))
            continue;
        if (!grid()) {
            paintRow(p, i);
            continue;
        }
        paintCell(p, item);
        // Drawn after the cell, since the picture would cover it; paintRow instead puts its hover
        // under the text.
        if (i == m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 30));
            p.drawRoundedRect(item.rect, 4, 4);
        }
    }
    if (hasMore && moreRect.intersects(area))
        more();
}

void MediaList::paintTabs(QPainter &p) const
{
    const Theme *t = Theme::get();
    p.setFont(t->font(13, 600));
    for (int i = 0; i < kTabs; ++i) {
        const QRectF r = tabRect(i);
        p.setPen(i == tab ? t->accent : i == m_hoverTab ? t->text : t->muted);
        p.drawText(r, Qt::AlignCenter, QString::fromUtf8(kLabels[i]));
        if (i == tab) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->accent);
            // The marker fills y 37 to 40, right above the border line.
            p.drawRoundedRect(QRectF(r.center().x() - 20, r.bottom() - 3, 40, 3), 1.5, 1.5);
        }
    }
    p.fillRect(QRectF(0, 40, width(), 1), t->border);
}

// Expects the size in device pixels. The result carries the ratio, so that it draws at the cell's
// logical size.
QImage MediaList::thumb(const Item &item, const QSize &size, qreal ratio)
{
    const QString &url = item.attachment.url;
    const QString key = url + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x')
        + QString::number(size.height());
    if (const QImage *cached = m_thumbs.object(key))
        return *cached;
    // In the grid a "file" is a video, because fits lets no other files into this tab; its picture
    // is the poster.
    const bool video = item.attachment.kind == QLatin1String("file");
    const QImage source = video ? Posters::get()->poster(url) : Images::get()->image(url);
    // Nothing is cached for a missing source, so the repaint that follows a ready signal asks for
    // it again.
    if (source.isNull() || size.isEmpty())
        return QImage();
    // Takes the centred square: 1600 by 900 gives a side of 900 cut from x 350, y 0.
    const int side = std::min(source.width(), source.height());
    const QImage square = source.copy((source.width() - side) / 2, (source.height() - side) / 2, side, side);
    auto *out = new QImage(size, QImage::Format_ARGB32_Premultiplied);
    out->fill(Qt::transparent);
    {
        // Rounded once here, so that a paint needs no clip path per cell.
        QPainter q(out);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath corners;
        // The painter works in device pixels here, so the radius is scaled too: at ratio 2 it is 8
        // pixels, which show as 4.
        corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 4 * ratio, 4 * ratio);
        q.setClipPath(corners);
        q.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), square);
    }
    // Set only after painting; set earlier, it would make the painter count in logical units and
    // draw too large.
    out->setDevicePixelRatio(ratio);
    // Copied before the insert, because the cache takes ownership and deletes an object at once if
    // it costs more than the whole limit. The copy shares the pixels.
    const QImage result = *out;
    // The cost is in bytes to match kThumbBytes. A thumbnail of 200 by 200 costs 160000, so about
    // 314 of them fit.
    m_thumbs.insert(key, out, int(std::min<qsizetype>(out->sizeInBytes(), INT_MAX)));
    return result;
}

void MediaList::paintCell(QPainter &p, const Item &item)
{
    const Theme *t = Theme::get();
    const QRectF r = item.rect;
    const qreal ratio = devicePixelRatioF();
    const QImage picture
        = thumb(item, QSize(int(std::lround(r.width() * ratio)), int(std::lround(r.height() * ratio))), ratio);
    if (!picture.isNull()) {
        p.drawImage(r, picture);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(t->panelHover);
        p.drawRoundedRect(r, 4, 4);
    }
    if (item.attachment.kind != QLatin1String("file"))
        return;
    // An unknown video yields 0 from the map, which pillText shows as the bare sign; 125000 ms
    // gives 2:05.
    const QString text = pillText(Posters::get()->durations.value(Posters::full(item.attachment.url)));
    const QFont font = t->font(11, 600);
    const QRectF pill(r.x() + 4, r.y() + 4, QFontMetricsF(font).horizontalAdvance(text) + 10, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 130));
    p.drawRoundedRect(pill, 9, 9);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
}

// The reference points into the cache and holds until the entry is dropped or the cache cleared,
// so use it at once.
const MediaList::RowText &MediaList::rowText(int index)
{
    // The index alone is the key, so whatever moves entries or changes the width or theme must
    // clear the cache. Appending a further page need not, as the earlier indexes stay the same.
    if (const RowText *cached = m_rowTexts.object(index))
        return *cached;
    const Theme *t = Theme::get();
    const Item &item = items.at(index);
    QString title;
    QString subtitle = item.message.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    if (tab == 1) {
        title = item.attachment.name.isEmpty() ? QStringLiteral("Файл") : item.attachment.name;
    } else if (tab == 2) {
        title = (item.attachment.kind == QLatin1String("videocircle") ? QStringLiteral("Кружок · ")
                                                                        : QStringLiteral("Голосовое · "))
            + senderName(chatId, item.message);
    } else {
        title = QUrl(item.link).host(QUrl::FullyDecoded);
        subtitle = item.link;
    }
    // The 56 left of the text plus a 6 margin on the right; paintRow uses the same 62 for its
    // boxes.
    const double room = width() - 62.0;
    // Cutting a title in the middle keeps the end of a file name, with its extension, in view.
    auto *out = new RowText{shaped(title, t->font(14, 600), room, Qt::ElideMiddle),
        shaped(subtitle, t->font(12, 400), room, Qt::ElideRight)};
    // Each entry has the default cost of 1, so the limit counts rows and this insert cannot drop
    // the new entry itself.
    m_rowTexts.insert(index, out);
    return *out;
}

void MediaList::paintRow(QPainter &p, int index)
{
    const Theme *t = Theme::get();
    const Item &item = items.at(index);
    const QRectF r = item.rect;
    if (index == m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawRoundedRect(r, 10, 10);
    }
    const QRectF box(r.x() + 6, r.y() + 6, 40, 40);
    p.setPen(Qt::NoPen);
    if (tab == 1) {
        p.setBrush(t->accent);
        p.drawRoundedRect(box, 10, 10);
        icons::draw(p, box.adjusted(9, 9, -9, -9), QStringLiteral("file"), Qt::white);
    } else if (tab == 2) {
        p.setBrush(t->accent);
        p.drawEllipse(box);
        const QPointF c = box.center();
        p.setBrush(Qt::white);
        if (Player::get()->playing(item.attachment.url)) {
            p.drawRect(QRectF(c.x() - 6, c.y() - 7, 4, 14));
            p.drawRect(QRectF(c.x() + 2, c.y() - 7, 4, 14));
        } else {
            // The triangle reaches 4 to the left and 8 to the right, which puts its centre of
            // gravity on the centre of the circle.
            const QPointF triangle[3] = {{c.x() - 4, c.y() - 8}, {c.x() + 8, c.y()}, {c.x() - 4, c.y() + 8}};
            p.drawPolygon(triangle, 3);
        }
    } else {
        p.setBrush(t->panelHover);
        p.drawRoundedRect(box, 10, 10);
        icons::draw(p, box.adjusted(9, 9, -9, -9), QStringLiteral("link"), t->accent);
    }
    const RowText &text = rowText(index);
    p.setPen(t->text);
    p.setFont(t->font(14, 600));
    drawShaped(p, QRectF(r.x() + 56, r.y() + 7, r.width() - 62, 20), text.title);
    p.setPen(tab == 3 ? t->accent : t->muted);
    p.setFont(t->font(12, 400));
    drawShaped(p, QRectF(r.x() + 56, r.y() + 27, r.width() - 62, 18), text.subtitle);
}
