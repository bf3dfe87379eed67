// One track row: cover, title, details, play count, duration, heart, like
// count and menu button; the playing row's equaliser.

#include "music/MusicView.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <functional>

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"

namespace {

const QColor kViolet(0x7C, 0x4D, 0xFF);
const QColor kPink(0xE0, 0x40, 0xFB);
const QColor kHeart(0xFF, 0x4D, 0x7A);

// Fixed notation always gives one decimal, so a trailing zero stays: 2.0 becomes "2,0".
// QString::number writes a point whatever the locale, hence the swap to a comma.
QString oneDecimal(double v) { return QString::number(v, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')); }

// Starts at the bottom tip, curves up the left side to the notch, then mirrors that curve back to
// the tip, so the outline closes itself. With (3, 3, 18) the tip lies at (12, 20.1) and the notch
// at (12, 8.04).
QPainterPath heart(double x0, double y0, double s)
{
    QPainterPath path(QPointF(x0 + 0.5 * s, y0 + 0.95 * s));
    path.cubicTo(QPointF(x0 - 0.12 * s, y0 + 0.55 * s), QPointF(x0, y0 + 0.02 * s), QPointF(x0 + 0.5 * s, y0 + 0.28 * s));
    path.cubicTo(
        QPointF(x0 + s, y0 + 0.02 * s), QPointF(x0 + 1.12 * s, y0 + 0.55 * s), QPointF(x0 + 0.5 * s, y0 + 0.95 * s));
    return path;
}

} // namespace

// Below 1000 the number is written out; above that it is divided and given one decimal. 999 stays
// "999", 1000 gives "1,0 тыс." and 1500000 gives "1,5 млн".
QString MusicView::plays(qint64 n)
{
    if (n < 1000)
        return QString::number(n);
    if (n < 1000000)
        return QStringLiteral("%1 тыс.").arg(oneDecimal(double(n) / 1000));
    return QStringLiteral("%1 млн").arg(oneDecimal(double(n) / 1000000));
}

// Can return an empty string: on a page, a visible song without a genre adds no part. drawSong
// tests for that before it draws a separator.
QString MusicView::details(const music::Song &song, bool onPage)
{
    QStringList parts;
    if (!onPage)
        parts << emoji::isolated(song.composerName);
    if (!song.genre.isEmpty())
        parts << emoji::isolated(song.genre);
    if (song.hidden)
        parts << QStringLiteral("скрыт: ")
                + (song.hiddenReason.isEmpty() ? QStringLiteral("на проверке") : emoji::isolated(song.hiddenReason));
    return parts.join(QStringLiteral(" · "));
}

// Paints from y downwards and returns the y for the next row, so a caller can chain rows. It also
// registers the row's clickable areas, which therefore match what was last painted.
double MusicView::drawSong(QPainter &p, double y, int row, const music::Song &song)
{
    const Theme *t = Theme::get();
    const int W = viewport()->width();
    // The row keeps 16 pixels free at each side until it reaches 900, then stays centred. A
    // viewport of 1200 gives width 900, left 150 and right 1050.
    const double width = qMin(W - 32, 900);
    const double left = (W - width) / 2;
    const double right = left + width;
    const QRectF rowRect(left, y, width, 64);
    const QRectF cover(left + 8, y + 8, 48, 48);
    // The texts start at left + 68 and end where the duration's box begins, at right - 150; 218 is
    // the sum of the two. At width 900 that leaves 682.
    const double textWidth = width - 218;

    const music::Player *player = music::Player::get();
    // The index is checked against the queue before it is used, as it can lie outside it. Songs
    // are compared by id, so the row is marked wherever the song is listed.
    const bool current = player->index >= 0 && player->index < player->queue.size()
        && player->queue.at(player->index).id == song.id;

    if (current || hovered(rowRect)) {
        p.setPen(Qt::NoPen);
        p.setBrush(current ? t->selection : t->hover);
        p.drawRoundedRect(rowRect, 12, 12);
    }

    // The cover with its rounded corners, kept as a picture per image.
    const QImage image = song.coverUrl.isEmpty() ? QImage() : Images::get()->image(song.coverUrl);
    // The key follows the image's cacheKey, so a cover that becomes available later gets a new
    // picture instead of the placeholder's. All rows without an image share "c|none".
    drawKept(p, cover.topLeft(), cover.size(),
        image.isNull() ? QStringLiteral("c|none") : QStringLiteral("c|%1").arg(image.cacheKey()),
        [&](QPainter &q) {
        const QRectF box(0, 0, 48, 48);
        QPainterPath clip;
        clip.addRoundedRect(box, 10, 10);
        q.setClipPath(clip);
        if (image.isNull()) {
            QLinearGradient g(box.topLeft(), box.bottomRight());
            g.setColorAt(0, kViolet);
            g.setColorAt(1, kPink);
            q.fillRect(box, g);
            icons::draw(q, QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)), QStringLiteral("music"), Qt::white);
        } else {
            // Scales until the shorter side fills the box, then centres; the clip cuts off the
            // rest. A 300x200 image becomes 72x48 and runs from x = -12 to 60.
            QRectF target(QPointF(), QSizeF(image.size()).scaled(QSizeF(48, 48), Qt::KeepAspectRatioByExpanding));
            target.moveCenter(box.center());
            q.drawImage(target, image);
        }
    });

    // Painted straight onto the row, not through drawKept, because the bar heights depend on the
    // clock and a kept picture would freeze them.
    if (current) {
        p.fillRect(cover, QColor(0, 0, 0, 90));
        const bool moving = player->playing();
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        for (int j = 0; j < 4; ++j) {
            // The bars stand on y + 44. While playing, each is 8 to 18 high, with 1.3 of phase
            // between neighbours so that they don't move together; otherwise all are 6 high.
            const double h = moving ? std::abs(std::sin(now / 180 + 1.3 * j)) * 10 + 8 : 6;
            p.fillRect(QRectF(left + 18 + 8 * j, y + 44 - h, 4, h), Qt::white);
        }
        // One repaint chain however many paints there are.
        if (moving && !equaliser->isActive())
            equaliser->start();
    }

    // The texts, each from its kept picture: shaping them was most of what
    // a row cost, on every scroll step.
    const QColor titleColour = current ? t->accent : t->text;
    const QString width_ = QString::number(textWidth);
    // The title is appended after the arg() calls, so a "%1" inside it is not taken for a
    // placeholder. The colour is in the key because it changes with the theme and when the song
    // becomes current.
    drawKept(p, QPointF(left + 68, y + 11), QSizeF(textWidth, 22),
        QStringLiteral("t|%1|%2|").arg(titleColour.rgba()).arg(width_) + song.title, [&](QPainter &q) {
            q.setFont(t->font(15, 600));
            q.setPen(titleColour);
            emoji::drawOutsideLine(q, QRectF(0, 0, textWidth, 22), song.title, Qt::AlignLeft | Qt::AlignVCenter);
        });

    // The class name is needed: inside its own initialiser, plain "details" would already mean the
    // local variable.
    const QString details = MusicView::details(song, onPage);
    // An empty count stands for "draw no count"; plays() itself never returns an empty string.
    const QString count = song.hidden ? QString() : plays(song.plays);
    drawKept(p, QPointF(left + 68, y + 34), QSizeF(textWidth, 18),
        QStringLiteral("d|%1|%2|%3|").arg(t->muted.rgba()).arg(width_, count) + details,
        [&](QPainter &q) {
        const QFont small = t->font(13, 400);
        q.setFont(small);
        q.setPen(t->muted);
        emoji::drawLine(q, QRectF(0, 0, textWidth, 18), details, Qt::AlignLeft | Qt::AlignVCenter);
        if (count.isEmpty())
            return;
        const QString sep = QStringLiteral(" · ");
        const double d = details.isEmpty() ? 0 : emoji::lineWidth(small, details + sep);
        const double px = d;
        const double w = QFontMetricsF(small).horizontalAdvance(count);
        // The count is drawn whole or not at all, and the separator waits for this check so that
        // no dot is left dangling. With textWidth 150, details and separator 120 wide and a count
        // of 40, 174 is too much and only the details remain.
        if (px + 14 + w > textWidth)
            return;
        if (!details.isEmpty())
            q.drawText(QRectF(emoji::lineWidth(small, details), 0, 20, 18), int(Qt::AlignLeft | Qt::AlignVCenter), sep);
        q.setPen(Qt::NoPen);
        q.setBrush(t->muted);
        const QPointF triangle[] = {{px + 1, 4.5}, {px + 9, 9}, {px + 1, 13.5}};
        q.drawPolygon(triangle, 3);
        q.setPen(t->muted);
        q.drawText(QRectF(px + 13, 0, w + 4, 18), int(Qt::AlignLeft | Qt::AlignVCenter), count);
    });

    const QString duration = music::mmss(song.durationMs);
    drawKept(p, QPointF(right - 150, y), QSizeF(48, 64), QStringLiteral("m|%1|").arg(t->muted.rgba()) + duration,
        [&](QPainter &q) {
        q.setFont(t->font(13, 400));
        q.setPen(t->muted);
        q.drawText(QRectF(0, 0, 48, 64), int(Qt::AlignRight | Qt::AlignVCenter), duration);
    });

    const QRectF heartRect(right - 96, y + 20, 24, 24);
    // The liked heart has a constant colour, so its key needs none; the outline uses the theme's
    // muted colour and must name it.
    drawKept(p, heartRect.topLeft(), heartRect.size(),
        song.liked ? QStringLiteral("h|liked") : QStringLiteral("h|%1").arg(t->muted.rgba()), [&](QPainter &q) {
            if (song.liked) {
                q.setPen(Qt::NoPen);
                q.setBrush(kHeart);
            } else {
                q.setPen(QPen(t->muted, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                q.setBrush(QColor(0, 0, 0));
            }
            q.drawPath(heart(3, 3, 18));
        });

    // Without likes the space beside the heart stays blank rather than showing a zero.
    if (song.likes > 0) {
        const QString likes = QString::number(song.likes);
        drawKept(p, QPointF(right - 74, y), QSizeF(30, 64), QStringLiteral("l|%1|").arg(t->muted.rgba()) + likes,
            [&](QPainter &q) {
            q.setFont(t->font(11, 400));
            q.setPen(t->muted);
            q.drawText(QRectF(0, 0, 30, 64), int(Qt::AlignLeft | Qt::AlignVCenter), likes);
        });
    }

    const QRectF menu(right - 36, y + 18, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered(menu) ? t->hover : QColor(Qt::transparent));
    p.drawEllipse(menu);
    p.setBrush(t->muted);
    for (const double dx : {-5.0, 0.0, 5.0})
        p.drawEllipse(QPointF(menu.center().x() + dx, menu.center().y()), 1.8, 1.8);

    // The heart and menu areas lie wholly inside the row's, so a point on either belongs to two
    // areas. They are registered ahead of the row; keep that order in mind when adding another.
    addHit(heartRect, QStringLiteral("like"), row);
    addHit(menu, QStringLiteral("menu"), row);
    addHit(rowRect, QStringLiteral("song"), row);
    // 64 for the row and 2 for the gap below it.
    return y + 66;
}

// Paints `draw` at `at` from a cached picture, creating it on first use. The key must name
// everything the drawing depends on beyond size, pixel ratio and fraction, or an outdated picture
// is shown. `draw` works from origin (0, 0) and is not stored, so callers may capture locals by
// reference.
void MusicView::drawKept(
    QPainter &p, const QPointF &at, const QSizeF &size, const QString &key, const std::function<void(QPainter &)> &draw)
{
    const QPaintDevice *device = p.device();
    const double dpr = device ? device->devicePixelRatio() : 1.0;
    // Drawn at whole device pixels, with the fraction of the place drawn
    // into the picture, so the text stands exactly where it would.
    const QPointF device0 = p.transform().map(at) * dpr;
    // At ratio 1.5, x = 100.5 maps to 150.75: whole 150, fraction 0.75 / 1.5 = 0.5. Rounding down
    // also for negative places keeps the fraction from going below zero in a row partly above the
    // viewport.
    const QPointF whole(std::floor(device0.x()), std::floor(device0.y()));
    const QPointF fraction = (device0 - whole) / dpr;
    const bool plain = p.transform().type() <= QTransform::TxTranslate;
    // The fraction enters in steps of 1/64, so scrolling by whole device pixels finds the same
    // picture again and tiny rounding differences don't create new ones.
    const QString full = QStringLiteral("%1|%2|%3|%4|%5|")
                             .arg(dpr)
                             .arg(qRound(fraction.x() * 64))
                             .arg(qRound(fraction.y() * 64))
                             .arg(size.width())
                             .arg(size.height())
        + key;
    if (!plain) { // a scaled or turned painter: no picture would match it
        p.save();
        p.translate(at);
        draw(p);
        p.restore();
        return;
    }
    const QImage *kept = m_kept.object(full);
    if (!kept) {
        // The extra unit each way makes room for the shift by the fraction.
        auto *image = new QImage(int(std::ceil((size.width() + 1) * dpr)), int(std::ceil((size.height() + 1) * dpr)),
            QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(dpr);
        // A new QImage holds uninitialised memory, so it must be cleared before anything is
        // blended onto it.
        image->fill(Qt::transparent);
        QPainter q(image);
        q.setRenderHints(p.renderHints());
        q.setFont(p.font());
        q.translate(fraction);
        draw(q);
        // Painting must end before the insert, which may delete the image at once.
        q.end();
        kept = image;
        // The cost is counted in bytes. The cache owns the image from here on, and a refused
        // insert has already deleted it, so the pointer must be dropped.
        if (!m_kept.insert(full, image, qsizetype(image->sizeInBytes())))
            kept = nullptr; // too large to keep: drawn directly below
    }
    if (!kept) {
        p.save();
        p.translate(at);
        draw(p);
        p.restore();
        return;
    }
    // `whole` already includes the painter's translation, so the transform is reset to avoid
    // applying it twice. Dividing by the ratio returns to logical units: 150 / 1.5 = 100.
    p.save();
    p.resetTransform();
    p.drawImage(QPointF(whole.x() / dpr, whole.y() / dpr), *kept);
    p.restore();
}
