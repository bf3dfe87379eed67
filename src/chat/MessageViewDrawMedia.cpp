// The message view's painting of attachment blocks: the round video, the
// sticker or gift, the transcribe buttons, the transcript and the voice rows,
// the album cells and the file rows. Pictures come from the image cache, the
// poster maker and the inline player; a missing one is a placeholder, and
// nothing here waits.

#include "chat/MessageView.h"

#include "core/WorkPools.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Shrink.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Player.h"
#include "media/Posters.h"
#include "media/Speech.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFuture>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

const QColor kNoFrame(0x2B, 0x2D, 0x31); // a video frame or poster not there yet

// A play triangle pointing right, its corners given round the centre c.
void triangle(QPainter &p, const QPointF &c, double back, double half, double tip)
{
    const QPointF points[] = {c + QPointF(-back, -half), c + QPointF(tip, 0), c + QPointF(-back, half)};
    p.drawPolygon(points, 3);
}

// A dark pill with a duration in white, its top-left corner at (x, y).
void durationBadge(QPainter &p, double x, double y, qint64 ms)
{
    const QFont font = Theme::get()->font(12, 600);
    const QString text = MessageView::clock(ms);
    const QRectF badge(x, y, QFontMetricsF(font).horizontalAdvance(text) + 14, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(badge, 11, 11);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
}

// The picture's aspect, width over height (its width when it has no height).
double aspect(double w, double h) { return h <= 1 ? w : w / h; }

// The part of the picture that covers a cell of this aspect, cut round its
// centre.
QRectF cropFor(const QRectF &cell, const QImage &picture)
{
    const double want = aspect(cell.width(), cell.height());
    const double have = aspect(picture.width(), picture.height());
    if (have > want * 1.02) {
        const double w = want * picture.height();
        return QRectF((picture.width() - w) / 2, 0, w, picture.height());
    }
    if (have < want / 1.02) {
        const double h = picture.width() / want;
        return QRectF(0, (picture.height() - h) / 2, picture.width(), h);
    }
    return QRectF(0, 0, picture.width(), picture.height());
}

// The cell's size in device pixels.
QSize devicePixels(const QPainter &p, const QSizeF &size) { return Images::pixels(p, size); }

constexpr qint64 kScaledBudget = 48LL * 1024 * 1024; // bytes of scaled pictures kept

// Part of a picture to draw at once, without copying its pixels when it can
// (the picture outlives the drawing that follows).
QImage region(const QImage &picture, const QRect &part)
{
    if (part == picture.rect() || picture.depth() != 32)
        return part == picture.rect() ? picture : picture.copy(part);
    return QImage(picture.constBits() + part.y() * picture.bytesPerLine() + part.x() * 4, part.width(), part.height(),
        picture.bytesPerLine(), picture.format());
}

// The threads that scale pictures for every message view: few, so that the
// GUI thread's own painting finds a processor.
QThreadPool *scalers()
{
    static QThreadPool *const pool = workpools::make(qApp, QThread::idealThreadCount() / 4);
    return pool;
}

} // namespace

void MessageView::drawCircle(QPainter &p, const Item &row, double y) const
{
    const QRectF s = row.stickerRect.translated(row.bubble.x(), y);
    const QPointF c = s.center();
    Player *player = Player::get();
    const bool current = player->current(row.circleUrl);

    p.save();
    QPainterPath round;
    round.addEllipse(s);
    p.setClipPath(round);
    QImage picture = current ? player->lastFrame : QImage();
    if (picture.isNull())
        picture = Posters::get()->poster(row.circleUrl);
    if (picture.isNull()) {
        p.fillRect(s, kNoFrame);
    } else {
        const int side = std::min(picture.width(), picture.height());
        p.drawImage(s, picture, QRectF((picture.width() - side) / 2.0, (picture.height() - side) / 2.0, side, side));
    }
    p.restore();

    if (!player->playing(row.circleUrl)) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(c, 24, 24);
        p.setBrush(Qt::white);
        triangle(p, c, 6, 10, 11);
    }

    // A playing video counts down what is left; an idle one shows its length.
    const qint64 duration = current ? player->duration() : 0;
    const qint64 ms = duration > 0 ? duration - player->position()
                                   : Posters::get()->durations.value(Posters::full(row.circleUrl), 0);
    if (ms > 0)
        durationBadge(p, s.x() + 4, s.bottom() - 24, ms);

    if (current && duration > 0) {
        QPen ring(Theme::get()->accent, 4);
        ring.setCapStyle(Qt::RoundCap);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        const double part = double(player->position()) / double(duration);
        p.drawArc(s.adjusted(2, 2, -2, -2), 90 * 16, int(std::lround(-360.0 * 16 * part)));
    }
}

void MessageView::drawSticker(QPainter &p, const Item &row, double y, const Inks &ink) const
{
    const QRectF s = row.stickerRect.translated(row.bubble.x(), y);
    const QImage picture
        = row.stickerUrl.isEmpty() ? QImage() : Images::get()->frame(row.stickerUrl, devicePixels(p, s.size()));
    if (picture.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(row.bare ? Theme::get()->panelHover : QColor(0, 0, 0, 25));
        p.drawRoundedRect(s, 20, 20);
    } else {
        const QSizeF fit = QSizeF(picture.size()).scaled(s.size(), Qt::KeepAspectRatio);
        paint::drawSmooth(p, QRectF(s.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), picture);
    }
    if (!row.giftName.isEmpty()) {
        p.setFont(Theme::get()->font(14, 600));
        p.setPen(ink.text);
        emoji::drawOutsideLine(
            p, QRectF(s.x(), s.bottom() + 2, s.width() + 40, 20), row.giftName, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void MessageView::drawVoice(QPainter &p, const Item &row, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    Speech *speech = Speech::get();

    // The transcribe buttons; "…" while the service is at it.
    for (const Hit &h : row.hits) {
        if (h.kind != 17)
            continue;
        const QRectF r = h.rect.translated(0, y);
        p.setPen(Qt::NoPen);
        p.setBrush(ink.white ? QColor(255, 255, 255, 60) : theme->panelHover);
        p.drawRoundedRect(r, 8, 8);
        p.setFont(theme->font(13, 600));
        p.setPen(ink.accent);
        p.drawText(r, Qt::AlignCenter, speech->busy.contains(h.data) ? QStringLiteral("…") : QStringLiteral("Аа"));
    }

    // (The read-aloud bar goes here, between the buttons and the transcript.)

    if (!row.transcript.isEmpty()) {
        p.setFont(theme->font(13, 400));
        p.setPen(ink.meta);
        p.drawText(row.transcriptRect.translated(0, y), Qt::TextWordWrap, row.transcript);
    }

    Player *player = Player::get();
    for (const Hit &h : row.hits) {
        if (h.kind != 5)
            continue;
        const QRectF button = h.rect.translated(0, y);
        const bool playing = player->playing(h.data);
        const bool current = player->current(h.data);
        p.setPen(Qt::NoPen);
        p.setBrush(ink.white ? QColor(Qt::white) : theme->accent);
        p.drawEllipse(button);
        p.setBrush(row.own ? theme->bubbleOut : QColor(Qt::white));
        const QPointF c = button.center();
        if (playing) {
            p.drawRect(QRectF(c.x() - 6, c.y() - 7, 4, 14));
            p.drawRect(QRectF(c.x() + 2, c.y() - 7, 4, 14));
        } else {
            const QPointF points[] = {c + QPointF(-4, -8), c + QPointF(-4, 8), c + QPointF(8, 0)};
            p.drawPolygon(points, 3);
        }

        double seek = 0;
        for (const Hit &s : row.hits) {
            if (s.kind == 6 && s.data == h.data)
                seek = s.rect.width();
        }
        const qint64 duration = current ? player->duration() : 0;
        const double played = duration >= 1 ? double(player->position()) / double(duration) : 0;
        const int n = int(seek / 5);
        const double x0 = button.right() + 10;
        const double yc = button.y() + 20;
        const QList<int> heights = waveHeights(h.data, n);
        const QColor done = ink.white ? QColor(Qt::white) : theme->accent;
        const QColor ahead = ink.white ? QColor(255, 255, 255, 110) : theme->muted;
        for (int i = 0; i < n; ++i) {
            const double t = (i + 0.5) / n;
            const int b = heights.at(i);
            p.setBrush(t <= played ? done : ahead);
            p.drawRoundedRect(QRectF(x0 + 5 * i, yc - b / 2.0, 3, b), 1.5, 1.5);
        }

        p.setFont(theme->font(12, 400));
        p.setPen(ink.meta);
        const QString label = current ? clock(player->position()) + QStringLiteral(" / ") + clock(player->duration())
                                      : QStringLiteral("Голосовое");
        p.drawText(QRectF(x0, button.y() + 33, 120, 14), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

void MessageView::drawCells(QPainter &p, const Item &row, const Message &m, double y) const
{
    const Theme *theme = Theme::get();
    const QRectF bubble = row.bubble.translated(0, y);
    const double r = theme->bubbleRadius;
    QPainterPath outline;
    outline.addRoundedRect(row.mediaOnly ? bubble : bubble.adjusted(0.5, 0.5, -0.5, -0.5), r, r);

    qsizetype next = 0;
    for (const Attachment &a : m.attachments) {
        if (next >= row.cells.size())
            break;
        const bool video = isVideo(a);
        if (!video && a.kind != QLatin1String("image"))
            continue;
        const qsizetype index = next++;
        const QRectF cell = row.cells.at(index).translated(bubble.x(), y);

        // Cells on the bubble's outline take its rounded corners; edges
        // between cells stay square.
        QRectF reach = cell;
        if (cell.left() <= bubble.left() + 1)
            reach.setLeft(bubble.left() - 2);
        if (cell.right() >= bubble.right() - 1)
            reach.setRight(bubble.right() + 2);
        if (cell.top() <= bubble.top() + 1)
            reach.setTop(bubble.top() - 2);
        if (cell.bottom() >= bubble.bottom() - 1)
            reach.setBottom(bubble.bottom() + 2);
        QPainterPath clip;
        clip.addRect(reach);
        p.save();
        p.setClipPath(outline.intersected(clip));

        const QImage picture
            = video ? Posters::get()->poster(a.url) : Images::get()->frame(a.url, devicePixels(p, cell.size()));
        if (picture.isNull()) {
            p.fillRect(cell, video ? kNoFrame : theme->panelHover);
        } else if (row.cells.size() == 1
            && std::abs(aspect(cell.width(), cell.height()) - double(picture.width()) / std::max(picture.height(), 1))
                > 0.02) {
            // The whole picture inside the cell, centred, over a blurred and
            // darkened copy of itself stretched over the cell.
            const QRectF whole(0, 0, picture.width(), picture.height());
            paint::drawScaledInBands(p, cell, scaledPicture(picture, whole, QSize(-24, -24), cell));
            p.fillRect(cell, QColor(0, 0, 0, 50));
            const QSizeF fit = QSizeF(picture.size()).scaled(cell.size(), Qt::KeepAspectRatio);
            const QRectF inner(cell.center() - QPointF(fit.width() / 2, fit.height() / 2), fit);
            paint::drawScaledInBands(p, inner, scaledPicture(picture, whole, devicePixels(p, fit), inner));
        } else {
            paint::drawScaledInBands(p, cell, scaledPicture(picture, cropFor(cell, picture), devicePixels(p, cell.size()), cell));
        }

        if (row.moreMedia > 0 && index == row.cells.size() - 1) {
            p.fillRect(cell, QColor(0, 0, 0, 120));
            p.setFont(theme->font(24, 600));
            p.setPen(Qt::white);
            p.drawText(cell, Qt::AlignCenter, QStringLiteral("+%1").arg(row.moreMedia));
        }
        p.restore();

        if (video) {
            const QPointF c = cell.center();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 120));
            p.drawEllipse(c, 26, 26);
            p.setBrush(Qt::white);
            triangle(p, c, 7, 11, 12);
            const qint64 ms = Posters::get()->durations.value(Posters::full(a.url), 0);
            if (ms > 0)
                durationBadge(p, cell.x() + 8, cell.y() + 8, ms);
        }
    }
}

QImage MessageView::scaledPicture(
    const QImage &picture, const QRectF &source, const QSize &size, const QRectF &target) const
{
    // A negative size asks for the soft backdrop: the picture shrunk to
    // cover that many pixels, to be stretched over the cell.
    const QRect part = source.toAlignedRect().intersected(picture.rect());
    if (size.width() > 0 && std::abs(part.width() - size.width()) <= 1 && std::abs(part.height() - size.height()) <= 1)
        return region(picture, part); // drawn at its own size (a frame decoded for the cell)
    const QString key = QStringLiteral("%1 %2x%3 %4,%5,%6,%7")
                            .arg(picture.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(source.x())
                            .arg(source.y())
                            .arg(source.width())
                            .arg(source.height());
    const auto kept = scaledPictures.constFind(key);
    if (kept != scaledPictures.cend())
        return *kept;
    // Smooth scaling of a large photo takes the GUI thread tens of
    // milliseconds, more while the decoders hold the processors, so it is
    // done on a pool and the copy kept; meanwhile the painter scales the
    // picture itself. The scaling threads do it all themselves: Qt's own
    // smooth scaling would hand its pieces to the pool the GUI thread's
    // painting waits on.
    if (!scaling.contains(key)) {
        scaling.insert(key);
        QtConcurrent::run(
            scalers(),
            [picture, part, size] {
            Images::yieldToPainting();
            const QSize to = size.width() < 0
                ? part.size().scaled(-size.width(), -size.height(), Qt::KeepAspectRatioByExpanding)
                : size;
            return pictures::shrunk(region(picture, part), to);
            })
            .then(viewport(),
                [this, key, area = target.toAlignedRect().adjusted(-1, -1, 1, 1),
                    scroll = verticalScrollBar()->value()](const QImage &scaled) {
            scaling.remove(key);
            if (scaledBytes + scaled.sizeInBytes() > kScaledBudget) {
                scaledPictures.clear();
                scaledBytes = 0;
            }
            scaledPictures.insert(key, scaled);
            scaledBytes += scaled.sizeInBytes();
            // Where it was drawn, unless the rows have moved since: a whole
            // repaint of a tall view for each photo costs more than the rest.
            if (verticalScrollBar()->value() == scroll)
                viewport()->update(area);
            else
                viewport()->update();
            });
    }
    if (size.width() < 0) // a few dozen pixels picked, not averaged: cheap, and soon replaced
        return region(picture, part)
            .scaled(-size.width(), -size.height(), Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    return region(picture, part);
}

void MessageView::drawFiles(QPainter &p, const Item &row, double y, const Inks &ink) const
{
    const Theme *theme = Theme::get();
    for (const Hit &h : row.hits) {
        if (h.kind != 3)
            continue;
        const QRectF r = h.rect.translated(0, y);
        p.setPen(Qt::NoPen);
        p.setBrush(ink.white ? QColor(255, 255, 255, 60) : theme->accent);
        p.drawEllipse(QRectF(r.x(), r.y() + 2, 40, 40));
        icons::draw(p, QRectF(r.x() + 9, r.y() + 11, 22, 22), QStringLiteral("download"), Qt::white);

        const QFont font = theme->font(14, 600);
        const QString name = h.attachment.name.isEmpty() ? QStringLiteral("Файл") : h.attachment.name;
        const QString shown = QFontMetricsF(font).elidedText(name, Qt::ElideMiddle, r.width() - 50);
        p.setFont(font);
        p.setPen(ink.text);
        emoji::drawOutsideLine(
            p, QRectF(r.x() + 50, r.y() + 2, r.width() - 50, 20), shown, Qt::AlignLeft | Qt::AlignVCenter);
        p.setFont(theme->font(12, 400));
        p.setPen(ink.meta);
        p.drawText(QRectF(r.x() + 50, r.y() + 22, r.width() - 50, 18), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Скачать"));
    }
}
