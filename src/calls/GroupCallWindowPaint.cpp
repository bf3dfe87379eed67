// Painting the group call window and its compact strip. Every fact is read
// from the controller and the engine's frame store at paint time.

#include "calls/GroupCallWindow.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "calls/CallEngine.h"
#include "calls/CallPaint.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"

namespace {

using callpaint::drawHangup;
using callpaint::rounded;
using callpaint::strike;
using callpaint::white;

// Draws the window in one of two forms, chosen by the compact flag: the strip, or the header, tile
// grid and button row. Rectangles for tiles and buttons come from layout() and buttons(), the same
// ones that input and frame updates use. A video frame dirties only its tile, so paintFull() skips
// the tiles the update does not touch. Names go through two caches kept in the window, one for
// measured widths and one for rendered labels, which paintTile() consults in that order.
const QColor kBack(0x10, 0x15, 0x1f);
const QColor kTile(0x1d, 0x26, 0x38);
const QColor kDanger(0xf0, 0x4e, 0x4e);
const QColor kSpeaking(0x3d, 0xc1, 0x6b);
const QColor kMutedMic(0xff, 0x78, 0x78);
const QColor kHostText(0xff, 0xd5, 0x4f);

// Must match the id of the same name in GroupCallWindow.cpp.
const QString kMe = QStringLiteral("me");

} // namespace

void GroupCallWindow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The strip is repainted whole; only the full form makes use of the dirty rectangle.
    if (compact)
        paintCompact(p);
    else
        paintFull(p, event->rect());
}

void GroupCallWindow::paintFull(QPainter &p, const QRect &dirty)
{
    const GroupCall *call = GroupCall::get();
    const Theme *theme = Theme::get();
    const double w = width(), h = height();
    // Sets the window's rounded outline; the corners outside it stay unpainted.
    p.setClipPath(rounded(QRectF(0.5, 0.5, w - 1, h - 1), 16), Qt::ReplaceClip);
    // Covers the whole window, yet Qt confines painting to the region being updated, so tiles
    // skipped below keep their pixels.
    p.fillRect(rect(), kBack);

    p.setPen(Qt::white);
    p.setFont(theme->font(16, 700));
    // The text ends at w - 100, well clear of the hide button, which starts at w - 44.
    emoji::drawOutsideLine(p, QRectF(20, 8, w - 120, 24), call->title, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(white(160));
    p.setFont(theme->font(12, 400));
    // A hint may be a server's error text.
    emoji::drawOutsideLine(p, QRectF(20, 30, w - 120, 18), subtitle(), Qt::AlignLeft | Qt::AlignVCenter);
    if (hover == QLatin1String("hide")) {
        p.setPen(Qt::NoPen);
        p.setBrush(white(40));
        // Same box as hideBox() in GroupCallWindow.cpp, which decides what a click hits.
        p.drawEllipse(QRectF(w - 44, 12, 30, 30));
    }
    icons::draw(p, QRectF(w - 38, 18, 18, 18), QStringLiteral("down"), white(220));

    const QList<GroupCall::Tile> tiles = call->tiles();
    if (tiles.isEmpty()) {
        p.setPen(white(160));
        p.setFont(theme->font(14, 400));
        // The message is centred in the same band that layout() gives the tiles.
        p.drawText(QRectF(0, 56, w, h - 160), Qt::AlignCenter,
            call->mode == GroupCall::LiveWatch ? QStringLiteral("Ждём ведущего…") : QStringLiteral("Подключаемся…"));
    } else {
        const QList<QRectF> rects = layout(int(tiles.size()));
        // A frame's repaint covers only its own tile: the others stay as they are.
        for (qsizetype i = 0; i < tiles.size() && i < rects.size(); ++i) {
            // Must be the same enlarged box that frameArrived() invalidates. Since dirty is a
            // bounding rectangle, two distant tiles updated together may also bring in those
            // between them.
            if (rects.at(i).toAlignedRect().adjusted(-1, -1, 1, 1).intersects(dirty))
                paintTile(p, rects.at(i), tiles.at(i));
        }
    }

    for (const Button &b : buttons())
        paintButton(p, b);
}

void GroupCallWindow::paintTile(QPainter &p, const QRectF &r, const GroupCall::Tile &t)
{
    const GroupCall *call = GroupCall::get();
    const Theme *theme = Theme::get();
    const double x = r.x(), y = r.y(), tw = r.width(), th = r.height();
    p.save();
    p.setClipPath(rounded(r, 12), Qt::IntersectClip);
    p.fillRect(r, kTile);

    // Left null when the video is off or has no tag, and it may be null when the engine has no
    // frame; each case falls back to the avatar.
    const QImage frame = t.video && !t.videoTag.isEmpty() ? CallEngine::get()->frame(t.videoTag) : QImage();
    if (frame.isNull()) {
        // The avatar's radius, capped at 56: a tile 174 high gives 38.3, and the cap applies from
        // a height of about 255. The circle sits 6 px above the centre, away from the name pill.
        const double P = std::min(0.22 * th, 56.0);
        const QPointF c = r.center();
        paint::avatar(p, QRectF(c.x() - P, c.y() - P - 6, 2 * P, 2 * P), t.avatar, t.name, t.userId, QString());
    } else {
        // A shared screen is shown whole, so its proportions may leave bars, and these are black.
        // A camera picture fills the tile instead and loses its edges.
        if (t.screen)
            p.fillRect(r, Qt::black);
        callpaint::drawFitted(p, r, frame, t.screen ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding,
            t.id == kMe);
    }

    // The name pill.
    const QString text = t.screen ? t.name + QStringLiteral(" · экран") : t.name;
    const QFont pillFont = theme->font(12, 600);
    p.setFont(pillFont);
    const double advance = nameWidth(text, pillFont);
    // 18 px are side padding and 22 make room for the muted icon. A muted name 100 wide gives a
    // pill of 140, of which 140 - 29 - 6 = 105 remain for text. On narrow tiles the tile's width
    // less 16 is the limit.
    const double pillWidth = std::min(tw - 16, advance + 18 + (t.muted ? 22 : 0));
    const QRectF pill(x + 8, y + th - 30, pillWidth, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(pill, 11, 11);
    double tx = pill.x() + 9;
    if (t.muted) {
        icons::draw(p, QRectF(tx - 2, pill.y() + 3, 16, 16), QStringLiteral("mic"), kMutedMic);
        strike(p, QPointF(tx, pill.y() + 5), QPointF(tx + 12, pill.y() + 17), kMutedMic, 1.6);
        tx += 20;
    }
    const double textWidth = pill.right() - tx - 6;
    // A very narrow tile can leave no room; no label is then requested, as its image would have no
    // width.
    if (textWidth > 0)
        p.drawImage(QPointF(tx, pill.y()), nameLabel(text, textWidth, pillFont));

    // Broadcasts get no host badge, whatever the tile says.
    if (call->mode == GroupCall::Call && t.host) {
        const QRectF badge(x + tw - 76, y + 8, 68, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(badge, 10, 10);
        p.setPen(kHostText);
        p.setFont(theme->font(11, 600));
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("ведущий"));
    }
    // Lifts the tile's clip before the outline is drawn.
    p.restore();

    // Mute wins over a speaking flag that is still set. The 3 px pen is centred on its path, so an
    // inset of 1.5 puts its outer edge on the tile's edge.
    if (t.speaking && !t.muted) {
        p.setPen(QPen(kSpeaking, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(x + 1.5, y + 1.5, tw - 3, th - 3), 12, 12);
    }
}

namespace {
constexpr qsizetype kMaxCached = 512; // names of a large call at two widths
} // namespace

// The key is the text alone, so callers must keep to one font; paintTile() passes the pill font. A
// full cache is emptied as a whole before the new entry goes in.
double GroupCallWindow::nameWidth(const QString &text, const QFont &font)
{
    const auto it = m_widths.constFind(text);
    if (it != m_widths.constEnd())
        return *it;
    if (m_widths.size() >= kMaxCached)
        m_widths.clear();
    return *m_widths.insert(text, emoji::outsideLineWidth(font, text));
}

// The reference points into m_labels and holds only until the next call, which may clear or rehash
// the table; paintTile() draws from it at once. The font is not part of the key, so it must not
// vary here either.
const QImage &GroupCallWindow::nameLabel(const QString &text, double width, const QFont &font)
{
    const double d = devicePixelRatioF();
    // The text goes in last, so a "%1" inside a name is not taken for a placeholder and a "|" in
    // it cannot blur the fields before it.
    const QString key = QStringLiteral("%1|%2|%3").arg(width, 0, 'f', 2).arg(d).arg(text);
    const auto it = m_labels.constFind(key);
    if (it != m_labels.constEnd())
        return *it;
    if (m_labels.size() >= kMaxCached)
        m_labels.clear();
    // Allocated in physical pixels and rounded up: a label 103 wide at ratio 1.5 becomes 155x33.
    // With the ratio set on the image, drawing below stays in logical units.
    QImage img(QSize(int(std::ceil(width * d)), int(std::ceil(22 * d))), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(d);
    // A new QImage holds undefined pixels, so it has to be cleared before text is drawn over it.
    img.fill(Qt::transparent);
    QPainter q(&img);
    q.setRenderHint(QPainter::Antialiasing);
    q.setFont(font);
    q.setPen(Qt::white);
    emoji::drawOutsideLine(q, QRectF(0, 0, width, 22), text, Qt::AlignLeft | Qt::AlignVCenter);
    // Painting must be finished before the image is copied into the cache.
    q.end();
    return *m_labels.insert(key, img);
}

void GroupCallWindow::paintButton(QPainter &p, const Button &b)
{
    const GroupCall *call = GroupCall::get();
    // Danger takes precedence over on, so the leave button is red in either state.
    QColor fill = b.danger ? kDanger : b.on ? QColor(Qt::white) : white(40);
    if (hover == b.id)
        fill = b.on ? fill.darker(108) : fill.lighter(125);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(b.rect);

    // A lit button is a white disc, on which a white icon would vanish.
    const QColor iconColour = b.on && !b.danger ? kBack : QColor(Qt::white);
    const QRectF area = b.rect.adjusted(16, 16, -16, -16);
    if (b.id == QLatin1String("screen")) {
        callpaint::drawMonitor(p, area, iconColour);
    } else if (b.id == QLatin1String("leave")) {
        drawHangup(p, b.rect.center(), 26);
    } else {
        icons::draw(p, area, b.id == QLatin1String("camera") ? QStringLiteral("video") : QStringLiteral("mic"),
            iconColour);
    }
    // The line means "not sending" for both, though their fills differ: a muted microphone is lit
    // and struck, a camera that is off is unlit and struck.
    const bool struck =
        (b.id == QLatin1String("mic") && call->muted) || (b.id == QLatin1String("camera") && !call->camera);
    if (struck)
        strike(p, area.topLeft() + QPointF(1, 1), area.bottomRight() - QPointF(1, 1), iconColour, 2.4);

    p.setPen(white(210));
    p.setFont(Theme::get()->font(12, 400));
    p.drawText(QRectF(b.rect.center().x() - 50, b.rect.bottom() + 5, 100, 18), Qt::AlignHCenter | Qt::AlignTop,
        b.label);
}

void GroupCallWindow::paintCompact(QPainter &p)
{
    const GroupCall *call = GroupCall::get();
    const Theme *theme = Theme::get();
    const double w = width(), h = height();
    const bool watching = call->mode == GroupCall::LiveWatch;
    callpaint::drawStripBack(p, w, h);
    p.fillRect(QRectF(0, 0, 4, h), kSpeaking);

    // Text starts at 18 and stops 8 px short of the first button: at w - 54 before the end button
    // when watching, otherwise at w - 96 before the microphone.
    const double textWidth = watching ? w - 72 : w - 114;
    p.setPen(Qt::white);
    p.setFont(theme->font(14, 600));
    emoji::drawOutsideLine(p, QRectF(18, h / 2 - 20, textWidth, 20), call->title, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(white(180));
    p.setFont(theme->font(12, 400));
    emoji::drawOutsideLine(p, QRectF(18, h / 2, textWidth, 18), subtitle(), Qt::AlignLeft | Qt::AlignVCenter);

    // This box and the next must equal compactMic() and compactEnd(), and the mode test must match
    // the one in the mouse handlers, or clicks would miss what is drawn.
    if (!watching)
        callpaint::drawStripMic(p, QRectF(w - 88, (h - 36) / 2, 36, 36), call->muted, hover == QLatin1String("cmic"));
    callpaint::drawStripEnd(p, QRectF(w - 46, (h - 36) / 2, 36, 36), hover == QLatin1String("cend"));
}
