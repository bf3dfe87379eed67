// One track row: cover, title, details, play count, duration, heart, like
// count and menu button; the playing row's equaliser.

#include "music/MusicView.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"

namespace {

const QColor kViolet(0x7C, 0x4D, 0xFF);
const QColor kPink(0xE0, 0x40, 0xFB);
const QColor kHeart(0xFF, 0x4D, 0x7A);

QString oneDecimal(double v) { return QString::number(v, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')); }

QPainterPath heart(double x0, double y0, double s)
{
    QPainterPath path(QPointF(x0 + 0.5 * s, y0 + 0.95 * s));
    path.cubicTo(QPointF(x0 - 0.12 * s, y0 + 0.55 * s), QPointF(x0, y0 + 0.02 * s), QPointF(x0 + 0.5 * s, y0 + 0.28 * s));
    path.cubicTo(
        QPointF(x0 + s, y0 + 0.02 * s), QPointF(x0 + 1.12 * s, y0 + 0.55 * s), QPointF(x0 + 0.5 * s, y0 + 0.95 * s));
    return path;
}

} // namespace

QString MusicView::plays(qint64 n)
{
    if (n < 1000)
        return QString::number(n);
    if (n < 1000000)
        return QStringLiteral("%1 тыс.").arg(oneDecimal(double(n) / 1000));
    return QStringLiteral("%1 млн").arg(oneDecimal(double(n) / 1000000));
}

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

double MusicView::drawSong(QPainter &p, double y, int row, const music::Song &song)
{
    const Theme *t = Theme::get();
    const int W = viewport()->width();
    const double width = qMin(W - 32, 900);
    const double left = (W - width) / 2;
    const double right = left + width;
    const QRectF rowRect(left, y, width, 64);
    const QRectF cover(left + 8, y + 8, 48, 48);
    const double textWidth = width - 218;

    const music::Player *player = music::Player::get();
    const bool current = player->index >= 0 && player->index < player->queue.size()
        && player->queue.at(player->index).id == song.id;

    if (current || hovered(rowRect)) {
        p.setPen(Qt::NoPen);
        p.setBrush(current ? t->selection : t->hover);
        p.drawRoundedRect(rowRect, 12, 12);
    }

    p.save();
    QPainterPath clip;
    clip.addRoundedRect(cover, 10, 10);
    p.setClipPath(clip);
    const QImage image = song.coverUrl.isEmpty() ? QImage() : Images::get()->image(song.coverUrl);
    if (image.isNull()) {
        QLinearGradient g(cover.topLeft(), cover.bottomRight());
        g.setColorAt(0, kViolet);
        g.setColorAt(1, kPink);
        p.fillRect(cover, g);
        icons::draw(p, QRectF(cover.center() - QPointF(12, 12), QSizeF(24, 24)), QStringLiteral("music"), Qt::white);
    } else {
        QRectF target(QPointF(), QSizeF(image.size()).scaled(QSizeF(48, 48), Qt::KeepAspectRatioByExpanding));
        target.moveCenter(cover.center());
        p.drawImage(target, image);
    }
    p.restore();

    if (current) {
        p.fillRect(cover, QColor(0, 0, 0, 90));
        const bool moving = player->playing();
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        for (int j = 0; j < 4; ++j) {
            const double h = moving ? std::abs(std::sin(now / 180 + 1.3 * j)) * 10 + 8 : 6;
            p.fillRect(QRectF(left + 18 + 8 * j, y + 44 - h, 4, h), Qt::white);
        }
        // One repaint chain however many paints there are.
        if (moving && !equaliser->isActive())
            equaliser->start();
    }

    p.setFont(t->font(15, 600));
    p.setPen(current ? t->accent : t->text);
    emoji::drawOutsideLine(p, QRectF(left + 68, y + 11, textWidth, 22), song.title, Qt::AlignLeft | Qt::AlignVCenter);

    const QString details = MusicView::details(song, onPage);
    const QFont small = t->font(13, 400);
    p.setFont(small);
    p.setPen(t->muted);
    emoji::drawLine(p, QRectF(left + 68, y + 34, textWidth, 18), details, Qt::AlignLeft | Qt::AlignVCenter);

    if (!song.hidden) {
        const QString sep = QStringLiteral(" · ");
        const double d = details.isEmpty() ? 0 : emoji::lineWidth(small, details + sep);
        const double px = left + 68 + d;
        const QString count = plays(song.plays);
        const double w = QFontMetricsF(small).horizontalAdvance(count);
        if (px + 14 + w <= left + 68 + textWidth) {
            if (!details.isEmpty())
                p.drawText(QRectF(left + 68 + emoji::lineWidth(small, details), y + 34, 20, 18),
                    int(Qt::AlignLeft | Qt::AlignVCenter), sep);
            p.setPen(Qt::NoPen);
            p.setBrush(t->muted);
            const QPointF triangle[] = {{px + 1, y + 38.5}, {px + 9, y + 43}, {px + 1, y + 47.5}};
            p.drawPolygon(triangle, 3);
            p.setPen(t->muted);
            p.drawText(QRectF(px + 13, y + 34, w + 4, 18), int(Qt::AlignLeft | Qt::AlignVCenter), count);
        }
    }

    p.setPen(t->muted);
    p.drawText(QRectF(right - 150, y, 48, 64), int(Qt::AlignRight | Qt::AlignVCenter), music::mmss(song.durationMs));

    const QRectF heartRect(right - 96, y + 20, 24, 24);
    const QPainterPath h = heart(heartRect.x() + 3, heartRect.y() + 3, 18);
    if (song.liked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHeart);
    } else {
        p.setPen(QPen(t->muted, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(QColor(0, 0, 0));
    }
    p.drawPath(h);

    if (song.likes > 0) {
        p.setFont(t->font(11, 400));
        p.setPen(t->muted);
        p.drawText(QRectF(right - 74, y, 30, 64), int(Qt::AlignLeft | Qt::AlignVCenter), QString::number(song.likes));
    }

    const QRectF menu(right - 36, y + 18, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered(menu) ? t->hover : QColor(Qt::transparent));
    p.drawEllipse(menu);
    p.setBrush(t->muted);
    for (const double dx : {-5.0, 0.0, 5.0})
        p.drawEllipse(QPointF(menu.center().x() + dx, menu.center().y()), 1.8, 1.8);

    addHit(heartRect, QStringLiteral("like"), row);
    addHit(menu, QStringLiteral("menu"), row);
    addHit(rowRect, QStringLiteral("song"), row);
    return y + 66;
}
