#pragma once
// Painters shared by the music bar and the song card, kept out of the
// public header: the transport glyphs, the heart outline and a cover scaled
// once per picture and size.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSize>

class QPainter;

namespace music {
struct Song;
}

namespace musicdraw {

// The queue player's current song, or null.
const music::Song *current();
// Toggles the like of the song on the service; the answer reaches the
// player's queue only while that song is still the current one, so a like
// answered after the player moved on changes nothing.
void likeCurrent(const music::Song &song);

// One transport glyph in rect: kind 0 previous, 1 play (pause while
// playing), 2 next.
void transport(QPainter &painter, const QRectF &rect, int kind, const QColor &colour, bool playing);
// The heart outline filling rect.
QPainterPath heart(const QRectF &rect);

// The picture scaled with its aspect ratio kept to cover a box, centred on
// it and cut to it. Scaling a large cover costs far more than a frame may,
// and the views repaint at the rate of the player's progress, so the result
// is kept until the picture or the box changes.
class CoverCut {
public:
    // The cut for a box of size logical pixels at the given pixel ratio; a
    // null picture gives a null image.
    const QImage &cut(const QImage &picture, const QSize &size, double pixelRatio);

private:
    qint64 m_key = 0;
    QSize m_size;
    double m_ratio = 0;
    QImage m_cut;
};

} // namespace musicdraw
