// The song card's face: the cover and its colour, the texts over it, the
// buttons, the progress bar and the transport row.

#include "music/MusicPlayerViews.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "music/Music.h"

namespace {

const QColor kViolet(0x7C, 0x4D, 0xFF);
const QColor kPink(0xE0, 0x40, 0xFB);
const QColor kHeart(0xFF, 0x4D, 0x7A);
const QColor kBase(0x11, 0x18, 0x27);
const QColor kNoCover(0x2A, 0x1F, 0x4A);
const QColor kLink(0xE6, 0xC2, 0xFF);

QColor white(int alpha) { return QColor(255, 255, 255, alpha); }

QColor black(int alpha) { return QColor(0, 0, 0, alpha); }

// "1,5" of value / unit, one decimal.
QString oneDecimal(qint64 value, double unit)
{
    // The 'f' format writes a point whatever the locale, hence the replacement: 1540 by 1000 gives
    // "1,5".
    return QString::number(double(value) / unit, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The offsets are for a 44 px box, with the glyph centred at 22, 22. A mode that is off is drawn
// in the same shape, only fainter.
void shuffleGlyph(QPainter &p, const QRectF &box, bool on)
{
    const double x0 = box.x();
    const double y0 = box.y();
    p.setPen(QPen(on ? white(255) : white(110), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double L = x0 + 12;
    const double R = x0 + 32;
    const double T = y0 + 14;
    const double B = y0 + 30;
    const double cx = x0 + 22;
    const double cy = y0 + 22;
    p.drawLine(QPointF(L, B), QPointF(R, T));
    // The second diagonal is left open around the centre, so it seems to pass beneath the first
    // one.
    p.drawLine(QPointF(L, T), QPointF(cx - 2, cy - 2));
    p.drawLine(QPointF(cx + 2, cy + 2), QPointF(R, B));
    p.drawLine(QPointF(R, T), QPointF(R - 6, T));
    p.drawLine(QPointF(R, T), QPointF(R, T + 6));
    p.drawLine(QPointF(R, B), QPointF(R - 6, B));
    p.drawLine(QPointF(R, B), QPointF(R, B - 6));
}

// Mode 0 is faint, 1 and 2 are bright, and 2 (the same song again) also has the digit inside the
// loop. Like the shuffle glyph it expects a 44 px box.
void repeatGlyph(QPainter &p, const QRectF &box, int repeat, const QFont &digit)
{
    const double x0 = box.x();
    const double y0 = box.y();
    p.setPen(QPen(repeat != 0 ? white(255) : white(110), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF loop(x0 + 12, y0 + 15, 20, 14);
    p.drawRoundedRect(loop, 5, 5);
    const double R = x0 + 32;
    const double T = y0 + 15;
    p.drawLine(QPointF(R - 4, T - 4), QPointF(R, T));
    p.drawLine(QPointF(R - 4, T + 4), QPointF(R, T));
    if (repeat == 2) {
        p.setFont(digit);
        p.drawText(loop, Qt::AlignCenter, QStringLiteral("1"));
    }
}

// The small white dot under an active mode.
void modeDot(QPainter &p, const QRectF &box)
{
    p.setPen(Qt::NoPen);
    p.setBrush(white(255));
    p.drawEllipse(QPointF(box.x() + 22, box.y() + 40), 2, 2);
}

} // namespace

// Shrinks the picture to 24 x 24, averages its bottom quarter and then limits the result in HSV,
// so that even a bright cover gives a dark background for the white texts.
QColor SongPlayer::Body::tint(const QImage &cover)
{
    if (cover.isNull())
        return kNoCover;
    // The proportions are dropped on purpose here: rows 18 to 23 are then the lower quarter of any
    // picture, tall or square.
    const QImage small = cover.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    int r = 0;
    int g = 0;
    int b = 0;
    for (int y = 18; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const QRgb px = small.pixel(x, y);
            r += qRed(px);
            g += qGreen(px);
            b += qBlue(px);
        }
    }
    // The 144 samples of the two loops. Each sum is at most 144 * 255 = 36720, well within an int.
    constexpr int kCount = 6 * 24;
    float h = 0;
    float s = 0;
    float v = 0;
    QColor(r / kCount, g / kCount, b / kCount).getHsvF(&h, &s, &v);
    // An average of (200, 100, 100) has value 0.78 and saturation 0.5; it comes out with value 0.3
    // and saturation 0.575, the hue kept.
    v = std::clamp(v, 0.14f, 0.3f);
    s = std::min(s * 1.15f, 0.85f);
    // A grey has no hue and reports -1. Its saturation is 0, so putting 0 here leaves it grey.
    if (h < 0)
        h = 0;
    return QColor::fromHsvF(h, s, v);
}

QString SongPlayer::Body::playsText(qint64 n)
{
    // Exact counts take the plural form that fits the number; the rounded ones below use a
    // shortened word that needs no agreement.
    if (n <= 999) {
        return QString::number(n) + QLatin1Char(' ')
            + paint::plural(n, QStringLiteral("прослушивание"), QStringLiteral("прослушивания"),
                QStringLiteral("прослушиваний"));
    }
    if (n <= 999999)
        return oneDecimal(n, 1000) + QStringLiteral(" тыс. прослуш.");
    return oneDecimal(n, 1000000) + QStringLiteral(" млн прослуш.");
}

namespace {

// The length the bar measures against: never 0, so a position always maps.
qint64 barLength()
{
    // The player falls back on the song's listed length while the media has none, so 1 is used
    // only when both are missing.
    const qint64 known = music::Player::get()->duration();
    return known > 0 ? known : 1;
}

} // namespace

double SongPlayer::Body::played() const
{
    // The clamp keeps the bar and knob within their track when the reported position runs past the
    // length. 50000 ms of 200000 gives 0.25.
    return std::clamp(double(music::Player::get()->position()) / double(barLength()), 0.0, 1.0);
}

QString SongPlayer::Body::elapsedText() const { return music::mmss(int(music::Player::get()->position())); }

QString SongPlayer::Body::remainingText() const
{
    return QChar(0x2212) + music::mmss(int(barLength() - music::Player::get()->position()));
}

QImage SongPlayer::Body::cover() const
{
    const music::Song *s = song();
    if (!s)
        return QImage();
    // The preference for the tall cover matches coverRect, which gives the full height on the same
    // condition. Change both together.
    const QString url = s->coverTallUrl.isEmpty() ? s->coverUrl : s->coverTallUrl;
    return url.isEmpty() ? QImage() : Images::get()->image(url);
}

// paintEvent runs on every progress signal, so the scaling in tint() is worth saving. The cache
// key changes with the picture, which also covers a new song. A missing picture returns early and
// leaves the stored colour alone.
QColor SongPlayer::Body::coverTint(const QImage &picture)
{
    if (picture.isNull())
        return kNoCover;
    if (picture.cacheKey() != m_tintKey) {
        m_tintKey = picture.cacheKey();
        m_tint = tint(picture);
    }
    return m_tint;
}

// Paints from back to front: base, tint, cover, shading, then texts and controls. It uses the same
// rectangles as the mouse handlers, and pointer and dragging decide the hover looks.
void SongPlayer::Body::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    const double W = width();
    const double H = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath round;
    round.addRoundedRect(QRectF(0, 0, W, H), 16, 16);
    // Stays in force for the whole paint, so everything below keeps to the card's rounded corners.
    p.setClipPath(round);
    p.fillRect(rect(), kBase);

    const music::Song *s = song();
    if (!s)
        return;
    const music::Player *player = music::Player::get();
    const double C = line();
    const QImage picture = cover();
    const QColor tintColour = coverTint(picture);
    // Fills down to the line first, since a square cover may end above it.
    p.fillRect(QRectF(0, 0, W, C), tintColour);

    const QRectF coverBox = coverRect();
    if (!picture.isNull()) {
        p.save();
        // Intersecting keeps the rounded corners; replacing the clip would let the cover paint
        // over them.
        p.setClipRect(coverBox, Qt::IntersectClip);
        p.drawImage(coverBox, m_cover.cut(picture, coverBox.size().toSize(), devicePixelRatioF()));
        p.restore();
    } else {
        QLinearGradient g(coverBox.topLeft(), coverBox.bottomRight());
        g.setColorAt(0, kViolet);
        g.setColorAt(1, kPink);
        p.fillRect(coverBox, g);
        const QPointF c = coverBox.center();
        icons::draw(p, QRectF(c.x() - 48, c.y() - 48, 96, 96), QStringLiteral("music"), white(220));
    }

    // Darkens the top behind the collapse and menu buttons, leaves the middle clear, and fades the
    // bottom into the tint so that the cover has no visible lower edge.
    QLinearGradient shade(coverBox.topLeft(), coverBox.bottomLeft());
    QColor half = tintColour;
    half.setAlpha(140);
    shade.setColorAt(0, black(89));
    shade.setColorAt(0.25, Qt::transparent);
    shade.setColorAt(0.5, Qt::transparent);
    shade.setColorAt(0.75, half);
    shade.setColorAt(1, tintColour);
    p.fillRect(coverBox, shade);

    // Starts in the tint, so it joins the area above without a seam, and ends in the base colour.
    // The line is at least 170 px above the bottom, so the gradient always has some height.
    QLinearGradient lower(QPointF(0, C), QPointF(0, H));
    // 45 parts of the first to 55 of the second. With the tint used when there is no cover, red is
    // 0.45 * 42 + 0.55 * 17 = 28.25, so 28.
    auto mix = [](int a, int b) { return int(std::lround(0.45 * a + 0.55 * b)); };
    lower.setColorAt(0, tintColour);
    lower.setColorAt(0.5,
        QColor(mix(tintColour.red(), kBase.red()), mix(tintColour.green(), kBase.green()),
            mix(tintColour.blue(), kBase.blue())));
    lower.setColorAt(1, kBase);
    p.fillRect(QRectF(0, C, W, H - C), lower);

    // Collapse and menu.
    p.setPen(Qt::NoPen);
    p.setBrush(black(collapseRect().contains(pointer) ? 110 : 70));
    p.drawEllipse(collapseRect());
    p.setBrush(black(menuRect().contains(pointer) ? 110 : 70));
    p.drawEllipse(menuRect());
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Fixed points around 32, 32, the centre of collapseRect; moving that rectangle means moving
    // these too.
    const QPointF chevron[] = {{25, 29}, {32, 36}, {39, 29}};
    p.drawPolyline(chevron, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (double y : {26.0, 32.0, 38.0})
        p.drawEllipse(QPointF(W - 32, y), 2.2, 2.2);

    // Title, composer link and play count, each with a soft shadow.
    const QRectF title = titleRect();
    p.setFont(t->font(26, 700));
    p.setPen(black(120));
    // The shadow is the same text drawn first, a little lower; drawn second it would cover the
    // white one.
    emoji::drawOutsideLine(p, title.translated(0, 1.5), s->title, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(Qt::white);
    emoji::drawOutsideLine(p, title, s->title, Qt::AlignLeft | Qt::AlignVCenter);

    const QRectF link = linkRect();
    const QString linkText = QStringLiteral("@") + s->composerName;
    p.setFont(t->font(16, 600));
    p.setPen(black(120));
    emoji::drawOutsideLine(p, link.translated(0, 1), linkText, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(link.contains(pointer) ? QColor(Qt::white) : kLink);
    emoji::drawOutsideLine(p, link, linkText, Qt::AlignLeft | Qt::AlignVCenter);

    // The play mark and count follow the end of the link, so they move with the length of the
    // composer's name.
    const double xR = link.right();
    // The middle of the link's 24 px row, which runs from C - 40 to C - 16.
    const double cy = C - 28;
    const QPointF play[] = {{xR + 14, cy - 5}, {xR + 23, cy}, {xR + 14, cy + 5}};
    p.setPen(Qt::NoPen);
    p.setBrush(white(190));
    p.drawPolygon(play, 3);
    p.setFont(t->font(13, 400));
    p.setPen(white(190));
    p.drawText(QRectF(xR + 28, C - 40, 220, 24), Qt::AlignLeft | Qt::AlignVCenter, playsText(s->plays));

    // Download and heart.
    auto hoverCircle = [&](const QRectF &box, double inset, int alpha) {
        if (!box.contains(pointer))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(white(alpha));
        p.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    };
    if (downloadShown()) {
        hoverCircle(downloadRect(), 4, 38);
        icons::draw(p, downloadRect().adjusted(12, 12, -12, -12), QStringLiteral("download"), white(230));
    }
    const QRectF heartBox = heartRect();
    hoverCircle(heartBox, 4, 38);
    // A 26 px shape in the 48 px heartRect, centred across and one pixel below the middle. The
    // numbers repeat that rectangle's place, so the two must move together.
    const QPainterPath heart = musicdraw::heart(QRectF(W - 51, C - 50, 26, 26));
    if (s->liked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHeart);
    } else {
        p.setPen(QPen(white(230), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(QColor(0, 0, 0));
    }
    p.drawPath(heart);

    // Progress bar and times.
    const double f = played();
    // The same 24 px margins as in seekTo; if they differed, the knob would not land under the
    // pointer.
    const double barW = W - 48;
    p.setPen(Qt::NoPen);
    p.setBrush(white(60));
    p.drawRoundedRect(QRectF(24, C + 25.5, barW, 5), 2.5, 2.5);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(24, C + 25.5, barW * f, 5), 2.5, 2.5);
    // The knob stays large through a drag, even when the pointer has left the bar.
    const double knob = progressRect().contains(pointer) || dragging ? 9 : 7;
    // C + 28 is the middle of both the 5 px bar and the 48 px area that takes the press.
    p.drawEllipse(QPointF(24 + barW * f, C + 28), knob, knob);
    p.setFont(t->font(12, 400));
    p.setPen(white(153));
    p.drawText(QRectF(24, C + 46, 80, 18), Qt::AlignLeft | Qt::AlignVCenter, elapsedText());
    p.drawText(QRectF(W - 104, C + 46, 80, 18), Qt::AlignRight | Qt::AlignVCenter, remainingText());

    // Transport row.
    for (int i : {0, 1, 3, 4})
        hoverCircle(controlRect(i), 2, 38);
    shuffleGlyph(p, controlRect(0), player->shuffle);
    if (player->shuffle)
        modeDot(p, controlRect(0));
    // The glyph numbers are not the control numbers: previous is control 1 but glyph 0, and next
    // is control 3 but glyph 2.
    musicdraw::transport(p, controlRect(1).adjusted(10, 10, -10, -10), 0, Qt::white, false);
    musicdraw::transport(p, controlRect(3).adjusted(10, 10, -10, -10), 2, Qt::white, false);
    const QRectF playBox = controlRect(2);
    p.setPen(Qt::NoPen);
    if (playBox.contains(pointer)) {
        p.setBrush(white(46));
        // On hover a faint ring reaches 6 px beyond the button and the white disc grows by 2 px.
        // Only the look grows; the area that takes the click stays controlRect(2).
        p.drawEllipse(playBox.adjusted(-6, -6, 6, 6));
        p.setBrush(Qt::white);
        p.drawEllipse(playBox.adjusted(-2, -2, 2, 2));
    } else {
        p.setBrush(Qt::white);
        p.drawEllipse(playBox);
    }
    // The glyph sits on the white disc, so it takes a darkened tint instead of white.
    musicdraw::transport(p, playBox.adjusted(20, 20, -20, -20), 1, tintColour.darker(110), player->playing());
    repeatGlyph(p, controlRect(4), player->repeat, t->font(10, 700));
    if (player->repeat == 1 || player->repeat == 2)
        modeDot(p, controlRect(4));
}
