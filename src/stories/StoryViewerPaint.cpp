// Painting the viewer: the backdrop, the neighbours' cards, the current
// frame with its effect and overlay, the chrome over it, the arrows and the
// close button.

#include "stories/StoryViewer.h"

#include "core/WorkPools.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Shrink.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stickers/ReactionEffects.h"
#include "stories/StoryFrame.h"
#include "stories/StoryText.h"

#include <QFutureWatcher>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

const QColor kWhite(255, 255, 255);
// Also the colour smoothEdge draws with, so its line blends into the surroundings of a card.
const QColor kBackdrop(10, 12, 16, 242);
// The most an effect enlarges the media (Pulse at full amplitude).
constexpr double kMaxEffectZoom = 1.06;

QColor white(int alpha) { return QColor(255, 255, 255, alpha); }
QColor black(int alpha) { return QColor(0, 0, 0, alpha); }

// Two mirrored curves, from the tip near the bottom up to the notch and back. Only the box's width
// sets the scale, so the box should be square.
void drawHeart(QPainter &p, const QRectF &box, bool filled)
{
    const double y = box.y();
    const double s = box.width();
    const double cx = box.center().x();
    QPainterPath heart(QPointF(cx, y + 0.95 * s));
    heart.cubicTo(QPointF(cx - 0.62 * s, y + 0.55 * s), QPointF(cx - 0.5 * s, y + 0.02 * s), QPointF(cx, y + 0.28 * s));
    heart.cubicTo(QPointF(cx + 0.5 * s, y + 0.02 * s), QPointF(cx + 0.62 * s, y + 0.55 * s), QPointF(cx, y + 0.95 * s));
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x2D, 0x55));
    } else {
        p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::black);
    }
    p.drawPath(heart);
}

// The tail starts inside the bubble, and uniting the two shapes removes the line where they
// overlap. In a 44 pixel box the icon is 26 wide, the bubble about 20 high, and the tail reaches
// down to 26.
void drawCommentIcon(QPainter &p, const QRectF &b)
{
    const double bw = b.width() - 18;
    const double bh = b.height() - 18;
    const QPointF o(b.x() + 9, b.y() + 10);
    QPainterPath body;
    body.addRoundedRect(QRectF(o, QSizeF(bw, 0.78 * bh)), 8, 8);
    QPainterPath tail;
    tail.moveTo(o.x() + 0.25 * bw, o.y() + 0.7 * bh);
    tail.lineTo(o.x() + 0.2 * bw, o.y() + bh);
    tail.lineTo(o.x() + 0.48 * bw, o.y() + 0.76 * bh);
    tail.closeSubpath();
    p.setPen(QPen(kWhite, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body.united(tail).simplified());
}

// Draws around a centre point. A quadratic curve rises only half as far as its control point, so
// offsets of 8 give an eye 18 wide and 8 high.
void drawEye(QPainter &p, const QPointF &e)
{
    QPainterPath eye(QPointF(e.x() - 9, e.y()));
    eye.quadTo(QPointF(e.x(), e.y() - 8), QPointF(e.x() + 9, e.y()));
    eye.quadTo(QPointF(e.x(), e.y() + 8), QPointF(e.x() - 9, e.y()));
    p.setPen(QPen(kWhite, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(e, 2.6, 2.6);
}

// A clip path has hard edges: the rounded corners of what was painted in
// it come out stair-stepped. A thin antialiased line of the backdrop along
// the rounded outline smooths them.
void smoothEdge(QPainter &p, const QRectF &r, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The line lies half inside and half outside the outline, so this has to run after the clip is
    // lifted, or its outer half is cut away.
    p.setPen(QPen(kBackdrop, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

} // namespace

// Never waits: it returns the finished copy, another size of it, or the picture itself, and
// repaints when a new copy is in. Finished copies are in m_smooth and running ones in m_smoothing,
// under the same key of picture and target size. The finished handler runs on the viewer's own
// thread, so neither container needs a lock.
QImage StoryViewer::shownPicture(const QImage &picture, const QSizeF &drawn, bool moving)
{
    // Drawn at well under its size, a picture is sampled, not averaged, and
    // its edges and detail come out jagged: a copy shrunk smoothly to the
    // size drawn in device pixels (a little more while an effect zooms it)
    // is made on the thread pool; until it is in, the picture itself shows.
    // Video frames change too often to be worth a copy.
    const double scale = devicePixelRatioF() * (moving ? kMaxEffectZoom : 1.0);
    const QSize target(int(std::ceil(drawn.width() * scale)), int(std::ceil(drawn.height() * scale)));
    // A picture up to one and a half times the target's width is used as it is: for a target of
    // 400, one of 600 is returned and one of 601 gets a copy. Comparing widths is enough, since
    // the drawn size keeps the picture's proportions.
    if (picture.isNull() || video || target.isEmpty() || picture.width() * 2 <= target.width() * 3)
        return picture;
    const QString key = QStringLiteral("%1/%2x%3").arg(picture.cacheKey()).arg(target.width()).arg(target.height());
    const auto kept = m_smooth.constFind(key);
    if (kept != m_smooth.cend())
        return *kept;
    // One copy of a picture at a time: during a resize only the latest size
    // is made next, never a queue of sizes already gone.
    const QString picturePrefix = QString::number(picture.cacheKey()) + QLatin1Char('/');
    const bool busy = std::any_of(
        m_smoothing.cbegin(), m_smoothing.cend(), [&](const QString &k) { return k.startsWith(picturePrefix); });
    if (!busy) {
        // Marked before the work starts, so paints in the meantime don't start it again.
        m_smoothing.insert(key);
        auto *watcher = new QFutureWatcher<QImage>(this);
        // Connected before setFuture, so even a job that ends at once is noticed. Both the watcher
        // and the connection belong to the viewer and go with it.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
            watcher->deleteLater();
            m_smoothing.remove(key);
            // The card, both side cards and a size or two left from a resize.
            if (m_smooth.size() >= 8)
                m_smooth.clear();
            m_smooth.insert(key, watcher->result());
            update();
        });
        // The job holds its own picture and size and touches nothing of the viewer, so it may
        // outlive it.
        watcher->setFuture(
            QtConcurrent::run(workpools::errands(), [picture, target] { return pictures::shrunk(picture, target); }));
    }
    // Meanwhile a copy made for another size serves better than the picture.
    for (auto it = m_smooth.cbegin(); it != m_smooth.cend(); ++it) {
        if (it.key().startsWith(picturePrefix))
            return it.value();
    }
    return picture;
}

// Draws the frame's items from an image prepared on the thread pool, so a paint never waits for
// them. What it needs is described by a LayerKey; when that differs from the layer at hand, a new
// drawing is started and the old one serves until it is in.
void StoryViewer::drawItemsLayer(QPainter &p, const QRectF &c)
{
    const double dpr = devicePixelRatioF();
    // The size is in device pixels, so moving the window to a screen with another scale also calls
    // for a new layer.
    const LayerKey want{m_showing, m_itemsVersion, (c.size() * dpr).toSize(), dpr};
    // One drawing at a time: during a resize only the latest size is drawn
    // next, never a queue of sizes already gone.
    if (!(m_layerKey == want) && !m_layerBusy && !want.size.isEmpty()) {
        m_layerBusy = true;
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, want] {
            watcher->deleteLater();
            m_layerBusy = false;
            // A drawing for a frame already left is thrown away. One with an outdated size or
            // version of the same frame is kept: it still shows something, and the repaint below
            // finds the key different and starts the next.
            if (want.frame == m_showing) {
                m_itemsLayer = watcher->result();
                m_layerKey = want;
            }
            update();
        });
        // The layer's origin is the card's corner, so the items' frame is moved to match.
        const QRectF frame = story::coverBox(c).translated(-c.topLeft());
        // Items and assets are gathered here, before the job starts, and handed over by value; the
        // pool thread never reads the viewer's members, which may change meanwhile.
        watcher->setFuture(QtConcurrent::run(workpools::errands(),
            [items = markup.items, assets = story::assetsOf(markup.items), want, frame] {
            QImage layer(want.size, QImage::Format_ARGB32_Premultiplied);
            // With the ratio set, the painter works in the same logical units as the card while
            // filling all device pixels. The fill is required because a new QImage holds undefined
            // pixels.
            layer.setDevicePixelRatio(want.dpr);
            layer.fill(Qt::transparent);
            QPainter lp(&layer);
            story::drawItems(lp, frame, items, nullptr, assets);
            return layer;
        }));
    }
    // The last frame's items must not appear over the new one while its own layer is being drawn.
    if (m_itemsLayer.isNull() || m_layerKey.frame != m_showing)
        return;
    // At a ratio of 1.5, a card at x 100.3 is at device pixel 150.45, rounded to 150, which is 100
    // in logical units. A layer of another size is stretched over the card until the right one is
    // ready.
    if (m_layerKey.size == want.size && m_layerKey.dpr == dpr) {
        // On whole device pixels the layer is copied, not resampled.
        p.drawImage(QPointF(std::round(c.x() * dpr) / dpr, std::round(c.y() * dpr) / dpr), m_itemsLayer);
    } else {
        p.drawImage(c, m_itemsLayer);
    }
}

// Paints from back to front: side cards, then the main card inside a rounded clip, then what may
// reach beyond it. Effects, arrows and the close button come after the restore, since the clip
// would cut them off.
void StoryViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), kBackdrop);
    drawSide(p, -1);
    drawSide(p, 1);

    const QRectF c = card();
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(c, 14, 14);
    p.setClipPath(clip);
    p.fillRect(c, Qt::black);
    if (const story::Story *s = current()) {
        const qint64 e = elapsedMs();
        const story::Effect effect = markup.effect.type;
        // The strength is worked out once from the elapsed time and used for both the media's
        // transform and the effect's layer, so the two move together.
        const double a = story::amplitude(markup.effect, e, s->envelope, s->musicStartMs);
        const QTransform t
            = effect == story::Effect::None ? QTransform() : story::mediaTransform(effect, a, e / 1000.0, c);
        const QImage raw = video ? videoFrame : still;
        // A 1000 by 500 picture on a 400 by 800 card is drawn at 400 by 200 when fitted, and at
        // 1600 by 800 when it has to cover the card. This size only decides which copy to use.
        const QSizeF drawn
            = QSizeF(raw.size()).scaled(c.size(), markup.fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        const QImage picture = shownPicture(raw, drawn, effect != story::Effect::None);
        if (!picture.isNull())
            story::drawMedia(p, c, picture, markup.fit, t);
        // The failure text is reached only with ready set, so a failed load has to set both flags,
        // or the spinner goes on turning.
        if (ready) {
            if (effect != story::Effect::None)
                story::drawLayer(p, effect, a, e / 1000.0, c);
            if (!markup.items.isEmpty())
                drawItemsLayer(p, c);
            if (failed) {
                p.setPen(white(180));
                p.setFont(Theme::get()->font(15, 400));
                p.drawText(c, Qt::AlignCenter, QStringLiteral("Не удалось открыть"));
            }
        } else {
            p.setPen(QPen(kWhite, 3, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            p.setBrush(Qt::NoBrush);
            // One turn a second: at 250 ms the start is -90 degrees. Qt counts angles
            // anticlockwise, so falling values turn clockwise, and drawArc takes sixteenths of a
            // degree. The arc covers 270 degrees, and the gap makes the turning visible.
            const int start = -int((now() % 1000) * 360 / 1000);
            p.drawArc(QRectF(c.center() - QPointF(18, 18), QSizeF(36, 36)), start * 16, 270 * 16);
        }
        drawChrome(p, c);
        drawViewers(p, c);
    } else if (emptyArchive) {
        drawEmptyArchive(p, c);
    }
    // Lifts the rounded clip, which smoothEdge needs gone.
    p.restore();
    smoothEdge(p, c, 14);

    if (effects)
        effects->draw(p);

    for (int d : {-1, 1}) {
        // The left arrow is left out on the first frame of the first user, where there is nothing
        // to go back to. The right one stays even on the last frame.
        if (emptyArchive || (d < 0 && frameIndex <= 0 && userIndex <= 0))
            continue;
        const QRectF r = arrow(d);
        p.setPen(Qt::NoPen);
        p.setBrush(white(r.contains(pointer) ? 46 : 26));
        p.drawEllipse(r);
        p.setPen(QPen(kWhite, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF m = r.center();
        // The sign turns the chevron: with -4 the middle point lies to the left of the ends, with
        // 4 to the right.
        const double f = d < 0 ? -4 : 4;
        p.drawLine(QPointF(m.x() - f, m.y() - 8), QPointF(m.x() + f, m.y()));
        p.drawLine(QPointF(m.x() + f, m.y()), QPointF(m.x() - f, m.y() + 8));
    }
    // Inset by 8 pixels on each side of closeBox, so the area that reacts is larger than the icon.
    icons::draw(p, QRectF(width() - 48, 24, 24, 24), QStringLiteral("close"),
        closeBox().contains(pointer) ? kWhite : white(170));
}

// Takes the frame's place when there is no current story. The heading hangs from the card's top,
// the rest is set around its centre, so the group stays in the middle at any card size.
void StoryViewer::drawEmptyArchive(QPainter &p, const QRectF &c)
{
    const Theme *theme = Theme::get();
    p.setPen(kWhite);
    p.setFont(theme->font(17, 600));
    p.drawText(QRectF(c.x() + 20, c.y() + 24, c.width() - 40, 28), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Архив историй"));
    const QPointF m = c.center();
    icons::draw(p, QRectF(m.x() - 28, m.y() - 92, 56, 56), QStringLiteral("archive"), white(110));
    p.setFont(theme->font(16, 600));
    p.setPen(kWhite);
    p.drawText(QRectF(c.x() + 24, m.y() - 24, c.width() - 48, 26), Qt::AlignCenter,
        QStringLiteral("В архиве пока нет историй"));
    p.setFont(theme->font(13, 400));
    p.setPen(white(150));
    p.drawText(QRectF(c.x() + 32, m.y() + 8, c.width() - 64, 60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
        QStringLiteral("Здесь останутся ваши истории, когда они пропадут из ленты."));
}

// Shows the neighbour in the given direction, or nothing at either end of the list. On a narrow
// window the side card may lie wholly outside, and then no picture is asked for.
void StoryViewer::drawSide(QPainter &p, int direction)
{
    const int index = userIndex + direction;
    if (index < 0 || index >= users.size())
        return;
    const QRectF r = sideCard(direction);
    if (r.right() < 0 || r.left() > width())
        return;
    const story::StoryUser &u = users.at(index);
    // The first story not yet viewed stands for the user, or the very first one when all are
    // viewed. A user without stories leaves this null, and only the dark card with avatar and name
    // is drawn.
    const story::Story *shown = nullptr;
    for (const story::Story &s : u.stories) {
        if (!s.isViewed) {
            shown = &s;
            break;
        }
    }
    if (!shown && !u.stories.isEmpty())
        shown = &u.stories.first();

    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, 10, 10);
    p.setClipPath(clip, Qt::IntersectClip);
    p.fillRect(r, QColor(30, 32, 38));
    // Videos, and pictures that aren't available, leave the dark fill showing.
    if (shown && !shown->isVideo) {
        const QImage image = Images::get()->image(shown->mediaUrl);
        if (!image.isNull()) {
            const QSizeF drawn = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            story::drawMedia(p, r, shownPicture(image, drawn, false), false, QTransform());
        }
    }
    // The shade sets the neighbour back behind the main card and lightens under the pointer.
    // Avatar and name are painted after it, so they stay at full brightness.
    p.fillRect(r, black(r.contains(pointer) ? 90 : 140));
    p.restore();
    smoothEdge(p, r, 10);

    paint::avatar(p, QRectF(r.center() - QPointF(23, 33), QSizeF(46, 46)), u.avatarUrl, u.name, u.userId, QString());
    const QFont font = Theme::get()->font(13, 600);
    p.setFont(font);
    p.setPen(kWhite);
    // The name is shortened first, so that nothing isolated() adds can be cut off.
    const QString name = emoji::isolated(QFontMetricsF(font).elidedText(u.name, Qt::ElideRight, r.width() - 12));
    p.drawText(QRectF(r.x() + 6, r.center().y() + 22, r.width() - 12, 20), Qt::AlignHCenter | Qt::AlignTop, name);
}

// Paints the header, the controls and the comment bubbles over the media, inside the card's clip.
// Preview ends halfway, before the controls.
void StoryViewer::drawChrome(QPainter &p, const QRectF &c)
{
    const story::Story *s = current();
    if (!s)
        return;
    const story::StoryUser &u = users.at(userIndex);

    QLinearGradient shade(c.topLeft(), QPointF(c.x(), c.y() + 120));
    shade.setColorAt(0, black(138));
    shade.setColorAt(1, black(0));
    p.fillRect(QRectF(c.x(), c.y(), c.width(), 120), shade);

    // The segments of the publication the frame belongs to.
    const QList<story::Run> runs = story::batches(u);
    // A run covers its first index up to, but not including, its second. With runs 0-3 and 3-5,
    // frame 4 gives n = 2, i0 = 1 and run = 1, shown as 2/2. If no run holds the frame, a single
    // segment remains and the counter is left out.
    int n = 1;
    int i0 = 0;
    int run = -1;
    for (int k = 0; k < runs.size(); ++k) {
        if (frameIndex >= runs.at(k).first && frameIndex < runs.at(k).second) {
            n = runs.at(k).second - runs.at(k).first;
            i0 = frameIndex - runs.at(k).first;
            run = k;
        }
    }
    // Leaves 8 pixels at either side and 4 between segments: four segments on a 400 pixel card are
    // (400 - 16 - 12) / 4 = 93 wide.
    const double w = (c.width() - 16 - (n - 1) * 4) / n;
    const double pr = progress();
    p.setPen(Qt::NoPen);
    for (int k = 0; k < n; ++k) {
        const QRectF seg(c.x() + 8 + k * (w + 4), c.y() + 8, w, 2.5);
        p.setBrush(white(77));
        p.drawRoundedRect(seg, 1.25, 1.25);
        // Segments before the current one are full, the current one follows the progress, later
        // ones stay empty.
        const double fill = k < i0 ? w : (k == i0 ? pr * w : 0);
        if (fill > 0) {
            p.setBrush(kWhite);
            p.drawRoundedRect(QRectF(seg.x(), seg.y(), fill, seg.height()), 1.25, 1.25);
        }
    }

    // Header.
    const bool ownMenuShown = s->isOwn && !preview;
    paint::avatar(p, QRectF(c.x() + 12, c.y() + 20, 36, 36), u.avatarUrl, u.name, u.userId, QString());
    // On an own story more room is kept free at the right, where the menu dots are.
    const double nw = c.width() - 56 - (ownMenuShown ? 96 : 16);
    const QFont nameFont = Theme::get()->font(14, 600);
    // Keeps 50 pixels for the badges, which are placed right after the shortened name.
    const QString elided = QFontMetricsF(nameFont).elidedText(u.name, Qt::ElideRight, nw - 50);
    p.setFont(nameFont);
    p.setPen(kWhite);
    p.drawText(QRectF(c.x() + 56, c.y() + 20, nw, 18), Qt::AlignLeft | Qt::AlignVCenter, emoji::isolated(elided));
    paint::badges(p, c.x() + 56 + QFontMetricsF(nameFont).horizontalAdvance(elided),
        QRectF(c.x() + 56, c.y() + 20, 0, 18), u.person);
    QString subtitle = story::ago(s->createdAt);
    if (runs.size() > 1 && run >= 0)
        subtitle += QStringLiteral(" · история %1/%2").arg(run + 1).arg(runs.size());
    p.setFont(Theme::get()->font(12, 400));
    p.setPen(white(179));
    p.drawText(QRectF(c.x() + 56, c.y() + 38, nw, 16), Qt::AlignLeft | Qt::AlignVCenter, subtitle);

    // A hold or the open viewers list also stops playback, but the play sign would only be in the
    // way there.
    if (pausedAt >= 0 && !held && !viewersOpen) {
        const QPointF m = c.center();
        p.setPen(Qt::NoPen);
        p.setBrush(black(90));
        p.drawEllipse(m, 36, 36);
        p.setBrush(white(220));
        const QPointF tri[3] = {{m.x() - 14, m.y() - 20}, {m.x() - 14, m.y() + 20}, {m.x() + 20, m.y()}};
        p.drawPolygon(tri, 3);
    }

    const QFont small = Theme::get()->font(12, 600);
    if (!s->musicLabel.isEmpty()) {
        p.setFont(small);
        p.setPen(kWhite);
        // The note is measured apart from the label, so shortening a long label never removes it.
        const QString note = QStringLiteral("♪ ");
        const QFontMetricsF fm(small);
        const QString label = note
            + emoji::isolated(
                fm.elidedText(s->musicLabel, Qt::ElideRight, c.width() - 28 - fm.horizontalAdvance(note)));
        p.drawText(QRectF(c.x() + 14, c.y() + 60, c.width() - 28, 18), Qt::AlignLeft | Qt::AlignVCenter, label);
    }

    // Returning here matches mouseReleaseEvent, which doesn't react to the controls in preview
    // either.
    if (preview) {
        const QString text = QStringLiteral("Предпросмотр");
        p.setFont(small);
        const double pw = QFontMetricsF(small).horizontalAdvance(text) + 20;
        const QRectF pill(c.x() + c.width() / 2 - pw / 2, c.bottom() - 56, pw, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(black(138));
        p.drawRoundedRect(pill, 12, 12);
        p.setPen(kWhite);
        p.drawText(pill, Qt::AlignCenter, text);
        return;
    }

    // Opens the own-story menu, hence three dots. The whole box reacts, not just the dots.
    if (s->isOwn) {
        const QRectF t = trashBox();
        p.setPen(Qt::NoPen);
        p.setBrush(t.contains(pointer) ? kWhite : white(179));
        for (int dy : {-7, 0, 7})
            p.drawEllipse(t.center() + QPointF(0, dy), 2.4, 2.4);
    }

    // The caption is set from the bottom up and ends 24 pixels above the card's edge, so a longer
    // one grows upwards, over the fade that keeps it readable.
    if (!s->text.isEmpty()) {
        QLinearGradient fade(QPointF(c.x(), c.bottom()), QPointF(c.x(), c.bottom() - 160));
        fade.setColorAt(0, black(222));
        fade.setColorAt(1, black(0));
        p.fillRect(QRectF(c.x(), c.bottom() - 160, c.width(), 160), fade);
        p.setFont(Theme::get()->font(17, 600));
        p.setPen(kWhite);
        p.drawText(QRectF(c.x() + 16, c.bottom() - 150, c.width() - 32, 126),
            Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWordWrap, emoji::isolated(s->text));
    }

    // Comes after the fade, which would otherwise darken the bubbles.
    drawOverlay(p, c, *s);

    const QRectF h = heartBox();
    // An own story can't be liked from here, so its heart fills as soon as anyone has liked it.
    drawHeart(p, QRectF(h.topLeft() + QPointF(8, 8), QSizeF(28, 28)), s->isLiked || (s->isOwn && s->likesCount > 0));
    p.setFont(small);
    p.setPen(kWhite);
    if (s->likesCount > 0)
        p.drawText(QRectF(h.x() - 2, h.y() + 38, 48, 16), Qt::AlignCenter, QString::number(s->likesCount));

    // The same condition as in mouseReleaseEvent; change both together, or the icon and its
    // reaction come apart.
    if (s->isOwn || s->live()) {
        const QRectF b = commentBox();
        drawCommentIcon(p, b);
        if (s->commentsCount > 0) {
            p.setFont(small);
            p.setPen(kWhite);
            p.drawText(QRectF(b.x() - 4, b.bottom() - 6, b.width() + 8, 16), Qt::AlignCenter,
                QString::number(s->commentsCount));
        }
    }

    if (s->isOwn) {
        const QRectF v = viewsBox();
        p.setPen(Qt::NoPen);
        p.setBrush(black(v.contains(pointer) ? 150 : 110));
        // A radius of half the box's 34 pixel height rounds the ends fully.
        p.drawRoundedRect(v, 17, 17);
        drawEye(p, QPointF(v.x() + 20, v.y() + v.height() / 2));
        p.setFont(Theme::get()->font(13, 600));
        p.setPen(kWhite);
        p.drawText(QRectF(v.x() + 34, v.y(), v.width() - 40, v.height()), Qt::AlignLeft | Qt::AlignVCenter,
            QString::number(s->viewsCount));
    }
}
