/*
 * Lays out the pending files as one row of tiles, draws them and turns presses into signals that
 * carry an index. It works on its own copy of the list and removes nothing itself: whoever hears a
 * signal calls setItems() with the new list. tile() is the base of the geometry; closeBox(), the
 * hit tests and the painter all derive from it, so a change there moves them together.
 */
#include "chat/AttachStrip.h"

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLeft = 12;
constexpr double kGap = 8;
constexpr double kTop = 10;
constexpr double kSide = 72; // a media tile's width and every tile's height
constexpr double kRadius = 12;

// Someone's file name elided in the middle to the width, as an isolated run.
QString elidedName(const QFont &font, const QString &name, double width)
{
    // A narrow tile can leave a negative width, which is raised to 0. The name is isolated after
    // eliding, so that eliding cannot cut into what isolation adds.
    return emoji::isolated(QFontMetricsF(font).elidedText(name, Qt::ElideMiddle, std::max(0.0, width)));
}


} // namespace

AttachStrip::AttachStrip(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    hide();
}

AttachStrip::~AttachStrip() = default;

void AttachStrip::setItems(const QList<PendingFile> &list)
{
    items = list;
    // The index belonged to the old list and could now mark another file's close box.
    hoveredClose = -1;
    setVisible(!items.isEmpty());
    // The size hint switches between 0 and 90 px, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize AttachStrip::sizeHint() const { return {200, items.isEmpty() ? 0 : 90}; }

// File tiles share what the media tiles leave, between 110 and 200 px each. At width 600 with two
// media tiles and three files it is (600 - 24 - 160 - 24) / 3, about 131. At width 400 with one
// and three the share of about 91 is raised to 110, and the row may be wider than the strip.
double AttachStrip::fileWidth() const
{
    const auto media = std::count_if(items.cbegin(), items.cend(), [](const PendingFile &f) { return f.media(); });
    const auto files = items.size() - media;
    if (files == 0)
        return 200;
    const double f = (width() - 24 - 80.0 * double(media) - 8.0 * double(files)) / double(files);
    return std::clamp(f, 110.0, 200.0);
}

// Adds up the tiles before this one, as their widths differ: after a picture and a 200 px file the
// third starts at 12 + 80 + 208 = 300. An index out of range gives a null rectangle, which
// closeBox() passes on.
QRectF AttachStrip::tile(int i) const
{
    if (i < 0 || i >= items.size())
        return {};
    const double f = fileWidth();
    double x = kLeft;
    for (int k = 0; k < i; ++k)
        x += (items.at(k).media() ? kSide : f) + kGap;
    return {x, kTop, items.at(i).media() ? kSide : f, kSide};
}

QRectF AttachStrip::closeBox(int i) const
{
    const QRectF t = tile(i);
    if (t.isNull())
        return {};
    return {t.right() - 24, t.top() + 4, 20, 20};
}

// The unit is chosen by the exact byte count, before rounding. Kilobytes are rounded to whole
// numbers, so 1536 bytes read as 2 КБ and one byte short of a megabyte as 1024 КБ. The Russian
// locale supplies the decimal comma for the larger units.
QString AttachStrip::sizeText(qint64 bytes)
{
    constexpr qint64 kKi = 1024, kMi = kKi * 1024, kGi = kMi * 1024;
    const QLocale ru(QLocale::Russian);
    if (bytes < kKi)
        return QStringLiteral("%1 Б").arg(bytes);
    if (bytes < kMi)
        return QStringLiteral("%1 КБ").arg(std::llround(double(bytes) / double(kKi)));
    if (bytes < kGi)
        return ru.toString(double(bytes) / double(kMi), 'f', 1) + QStringLiteral(" МБ");
    return ru.toString(double(bytes) / double(kGi), 'f', 1) + QStringLiteral(" ГБ");
}

int AttachStrip::tileAt(const QPointF &point) const
{
    for (int i = 0; i < items.size(); ++i)
        if (tile(i).contains(point))
            return i;
    return -1;
}

void AttachStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    // Close boxes lie inside their tiles, so they are tested first; otherwise removing a picture
    // would open it.
    for (int i = 0; i < items.size(); ++i) {
        if (closeBox(i).contains(pos)) {
            emit removeAsked(i);
            // The receiver may call setItems() during the signal, so the loop must not go on over
            // the list.
            return;
        }
    }
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).media() && tile(i).contains(pos)) {
            emit openAsked(i);
            return;
        }
    }
}

void AttachStrip::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    int close = -1;
    for (int i = 0; i < items.size(); ++i)
        if (closeBox(i).contains(pos))
            close = i;
    const int under = tileAt(pos);
    // The hand appears just where a press does something: on a close box or a media tile, not on
    // the body of a file tile.
    const bool hand = close >= 0 || (under >= 0 && items.at(under).media());
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (close != hoveredClose) {
        hoveredClose = close;
        update();
    }
    // Cleared first, so that no file name lingers over a close box or the empty part of the strip.
    setToolTip(QString());
    if (close < 0 && under >= 0)
        setToolTip(paint::plainTip(items.at(under).name));
}

void AttachStrip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (hoveredClose >= 0) {
        hoveredClose = -1;
        update();
    }
}

void AttachStrip::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (int i = 0; i < items.size(); ++i) {
        const QRectF r = tile(i);
        // Tiles run from left to right, so once one starts past the edge the rest do too.
        if (r.left() > width())
            break;
        const PendingFile &f = items.at(i);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(r, kRadius, kRadius);
        p.setClipPath(clip);
        if (f.image && !f.thumb.isNull()) {
            // Fills the square and lets the clip cut the overhang: a 400 by 200 preview becomes
            // 144 by 72 and loses 36 px on either side.
            const QSizeF cover = QSizeF(f.thumb.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(r.center().x() - cover.width() / 2, r.center().y() - cover.height() / 2, cover.width(),
                cover.height());
            p.drawImage(target, f.thumb);
        } else if (f.image && f.thumbDue) {
            // Its preview is on the way: a quiet face until it comes.
            p.fillRect(r, t->panelHover);
            icons::draw(p, QRectF(r.center().x() - 12, r.center().y() - 12, 24, 24), QStringLiteral("photo"),
                t->muted);
        } else if (f.video) {
            p.fillRect(r, QColor(0x1C, 0x22, 0x30));
            // Raised by 6 px to leave room for the name along the bottom.
            const QPointF c(r.center().x(), r.center().y() - 6);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 60));
            p.drawEllipse(c, 16, 16);
            p.setBrush(Qt::white);
            const QPointF play[3] = {c + QPointF(-5, -8), c + QPointF(8, 0), c + QPointF(-5, 8)};
            p.drawPolygon(play, 3);
            const QFont font = t->font(10, 400);
            p.setFont(font);
            p.setPen(QColor(255, 255, 255, 210));
            const QRectF nameBox(r.x() + 4, r.bottom() - 18, r.width() - 8, 14);
            p.drawText(nameBox, Qt::AlignCenter, elidedName(font, f.name, nameBox.width()));
        } else {
            // Also the face of an image that has no preview and none on the way.
            p.fillRect(r, t->panelHover);
            const QRectF disc(r.x() + 12, r.center().y() - 18, 36, 36);
            p.setPen(Qt::NoPen);
            p.setBrush(t->accent);
            p.drawEllipse(disc);
            icons::draw(p, disc.adjusted(8, 8, -8, -8), QStringLiteral("clip"), t->onAccent);
            const double textX = r.x() + 58;
            // 58 px on the left hold the disc and 30 on the right keep the text clear of the close
            // box; a 200 px tile leaves 112 for the name, a 110 px tile 22.
            const double textW = r.width() - 88;
            const QFont nameFont = t->font(13, 600);
            p.setFont(nameFont);
            p.setPen(t->text);
            p.drawText(QRectF(textX, r.y() + 16, textW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                elidedName(nameFont, f.name, textW));
            p.setFont(t->font(12, 400));
            p.setPen(t->secondaryText);
            p.drawText(QRectF(textX, r.y() + 38, textW, 18), Qt::AlignLeft | Qt::AlignVCenter, sizeText(f.size));
        }
        // Lifts the tile's clip before the close box is drawn on top.
        p.restore();

        const QRectF box = closeBox(i);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, i == hoveredClose ? 190 : 130));
        p.drawEllipse(box);
        QPen cross(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(cross);
        const QRectF in = box.adjusted(6, 6, -6, -6);
        p.drawLine(in.topLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomLeft());
    }
}
