// The transport glyphs, the heart and the cached cover cut of the music bar
// and the song card.

#include "music/MusicPlayerViewsDraw.h"

#include <QPainter>

#include <cmath>

#include "music/Music.h"

namespace musicdraw {

// Supplies the music bar and the song card with the queue's current song, its like toggle, the
// transport glyphs, a heart path and a scaled cover. likeCurrent calls current() again when the
// answer comes, so no pointer into the queue is held across the request. Glyphs and heart are
// worked out from the given rect, while CoverCut keeps its last result between repaints.
const music::Song *current()
{
    const music::Player *player = music::Player::get();
    if (player->index < 0 || player->index >= player->queue.size())
        return nullptr;
    return &player->queue.at(player->index);
}

void likeCurrent(const music::Song &song)
{
    // Captures the id alone, since the song reference need not live until the answer.
    music::like(song, [id = song.id](bool liked, int likes) {
        const music::Song *now = current();
        if (!now || now->id != id)
            return;
        music::Song changed = *now;
        changed.liked = liked;
        changed.likes = likes;
        music::Player::get()->updateSong(changed);
    });
}

void transport(QPainter &painter, const QRectF &rect, int kind, const QColor &colour, bool playing)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF c = rect.center();
    const double cx = c.x();
    const double cy = c.y();
    const double R = rect.width() / 2;
    if (kind == 1 && playing) {
        painter.drawRoundedRect(QRectF(cx - 0.42 * R, cy - 0.5 * R, 0.28 * R, R), 2, 2);
        painter.drawRoundedRect(QRectF(cx + 0.14 * R, cy - 0.5 * R, 0.28 * R, R), 2, 2);
    } else if (kind == 1) {
        const QPointF tri[] = {{cx - 0.32 * R, cy - 0.5 * R}, {cx - 0.32 * R, cy + 0.5 * R}, {cx + 0.5 * R, cy}};
        painter.drawPolygon(tri, 3);
    } else {
        // -1 mirrors the triangle. With R = 10, kind 0 puts the tip 3 left of the centre and the
        // bar from 4.4 to 3 left, so the two touch.
        const double d = kind == 0 ? -1 : 1;
        const QPointF tri[] = {
            {cx - 0.35 * R * d, cy - 0.42 * R}, {cx - 0.35 * R * d, cy + 0.42 * R}, {cx + 0.3 * R * d, cy}};
        painter.drawPolygon(tri, 3);
        const double left = kind == 0 ? cx - 0.44 * R : cx + 0.3 * R;
        painter.drawRect(QRectF(left, cy - 0.42 * R, 0.14 * R, 0.84 * R));
    }
    painter.restore();
}

QPainterPath heart(const QRectF &rect)
{
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path(QPointF(x + 0.5 * w, y + 0.95 * h));
    path.cubicTo(QPointF(x - 0.12 * w, y + 0.55 * h), QPointF(x, y + 0.02 * h), QPointF(x + 0.5 * w, y + 0.28 * h));
    path.cubicTo(
        QPointF(x + w, y + 0.02 * h), QPointF(x + 1.12 * w, y + 0.55 * h), QPointF(x + 0.5 * w, y + 0.95 * h));
    return path;
}

// Returns a reference to m_cut, so the next call can change the image behind it.
const QImage &CoverCut::cut(const QImage &picture, const QSize &size, double pixelRatio)
{
    if (picture.isNull() || size.isEmpty()) {
        m_key = 0;
        m_cut = QImage();
        return m_cut;
    }
    if (picture.cacheKey() == m_key && size == m_size && pixelRatio == m_ratio)
        return m_cut;
    m_key = picture.cacheKey();
    m_size = size;
    m_ratio = pixelRatio;
    // Rounded up to whole device pixels: 33 at ratio 1.25 is 41.25, so the box gets 42.
    const QSize box(int(std::ceil(size.width() * pixelRatio)), int(std::ceil(size.height() * pixelRatio)));
    const QImage scaled = picture.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Half the surplus goes from each side: 80 by 40 for a box of 40 by 40 is copied from x = 20.
    m_cut = scaled.copy((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2, box.width(),
        box.height());
    m_cut.setDevicePixelRatio(pixelRatio);
    return m_cut;
}

} // namespace musicdraw
