/*
 * Paints a story frame into any rectangle: item positions and sizes are fractions of it, so the
 * same data fits a small canvas and a large one. amplitude turns time or a loudness envelope into
 * a strength, which mediaTransform makes into a movement of the picture and drawLayer into a
 * translucent overlay. The layers go on in the order drawMedia, drawLayer, drawItems, and each of
 * these restores the painter. Sticker pictures and the text font reach drawItems as ItemAssets,
 * gathered by assetsOf. Time is always passed in, and nothing is remembered between calls.
 */
#include "stories/StoryFrame.h"

#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace story {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Width over height of the portrait frame that fitBox and coverBox produce.
constexpr double kAspect = 9.0 / 16.0;

// Sizes read from an overlay are not bounded (the composer keeps them small,
// but any text can arrive): what painting turns into font sizes, pen widths
// and picture sizes is held to a frame-sized range. A sticker may reach four
// frames across, a stroke one frame width, a text one frame height.
constexpr double kMaxStickerFrames = 4;

// v within [lo, hi]; lo for a value that is not a number.
double bounded(double v, double lo, double hi)
{
    // Written as a negation because a NaN fails every comparison: it lands here, while a plain v <
    // lo would let it through.
    if (!(v >= lo))
        return lo;
    return v <= hi ? v : hi;
}

// An alpha from a product that may stray outside 0..255, rounded half away
// from zero.
int alpha(double v) { return int(std::lround(bounded(v, 0, 255))); }

// A size larger than r hangs over equally on opposite sides, which is what pictures covering the
// frame rely on.
QRectF centred(const QRectF &r, QSizeF size)
{
    return QRectF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height());
}

QPen editPen()
{
    QPen pen(QColor(255, 255, 255, 200), 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

void drawStrokes(QPainter &p, const QRectF &frame, const QList<Item> &items)
{
    const double fw = frame.width();
    const double fh = frame.height();
    // Points are fractions of the frame: (0.5, 0.25) in a 360x640 frame at (10, 20) lands on (190,
    // 180).
    const auto map = [&](QPointF pt) { return QPointF(frame.x() + pt.x() * fw, frame.y() + pt.y() * fh); };
    for (const Item &it : items) {
        if (it.kind != Item::Draw || it.pts.isEmpty())
            continue;
        QPainterPath path(map(it.pts.first()));
        for (qsizetype i = 1; i < it.pts.size(); ++i)
            path.lineTo(map(it.pts.at(i)));
        // A single tap still leaves a mark: a line too short to see, whose
        // round caps make a dot of the pen's width.
        if (it.pts.size() == 1)
            path.lineTo(map(it.pts.first()) + QPointF(0.1, 0));
        // The pen width is a fraction of the frame's width, 0.02 of 360 being 7.2 px. The inner
        // max keeps the upper bound from falling below the lower one in a frame narrower than a
        // pixel.
        const double width = bounded(it.w * fw, 1, std::max(fw, 1.0));
        p.setPen(QPen(it.color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

void drawSticker(QPainter &p, const QRectF &frame, const Item &it, bool edited, const ItemAssets &assets)
{
    // Everything here is drawn around the origin, since drawItems has already moved and turned the
    // painter to the item's centre.
    const double limit = kMaxStickerFrames * std::max(frame.width(), frame.height());
    double sw = bounded(it.s * frame.width(), 0, limit);
    const QImage image = assets.stickers.value(it.url);
    // The height follows the picture's proportions: at scale 0.35 in a 360 px wide frame a 512x256
    // picture takes 126x63. Without a picture the box is square, so an edited sticker still shows
    // its outline.
    double sh = image.isNull() ? sw : sw * image.height() / std::max(image.width(), 1);
    // The width alone is bounded above, so a tall picture can still exceed the limit; both sides
    // then shrink by one factor. With a limit of 2560, a 1000x4000 box becomes 640x2560.
    if (sh > limit) {
        sw *= limit / sh;
        sh = limit;
    }
    const QRectF box(-sw / 2, -sh / 2, sw, sh);
    if (!image.isNull())
        p.drawImage(box, paint::shrunkFor(p, image, box.size()));
    if (edited) {
        p.setPen(editPen());
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
}

// seenFrame: the frame in the item's own coordinates.
void drawText(
    QPainter &p, const QRectF &frame, const Item &it, bool edited, const ItemAssets &assets, const QRectF &seenFrame)
{
    const double fw = frame.width();
    const double fh = frame.height();
    // The text size is a fraction of the frame's height, 0.05 of 640 being 32 px, and never goes
    // below 6 px.
    const int px = int(std::lround(bounded(it.s * fh, 6, std::max(fh, 6.0))));
    // A text layout takes only the line separator as a line break; the
    // composer's editor writes plain line breaks.
    QString shown = it.text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QFont font = assets.font;
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(600));
    QTextLayout layout(shown, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    // Each line gets the full frame width and is placed under the previous one; the summed height
    // then serves to centre the block on the item's position. Wrapping happens between words only,
    // so one very long word is not broken.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(fw);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();

    const QPointF origin(-fw / 2, -height / 2);
    // Only the lines that reach into the frame are drawn: a long text at a
    // large size runs far past it, and its glyphs are costly.
    const QRectF seen = seenFrame.adjusted(-2, -2, 2, 2);
    const auto drawLines = [&](const QPointF &at) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // A line's rectangle is in layout coordinates and has to be shifted to where it will
            // be drawn before it is compared with the visible area.
            if (line.rect().translated(at).intersects(seen))
                line.draw(&p, at);
        }
    };
    p.setPen(QColor(0, 0, 0, 120));
    // Three shifted dark passes form a soft outline that keeps the text readable on a bright
    // picture; the coloured pass must come last to lie on top.
    for (const QPointF shift : {QPointF(1.5, 1.5), QPointF(-1, 1), QPointF(1, -1)})
        drawLines(origin + shift);
    p.setPen(it.color);
    drawLines(origin);
    if (edited) {
        p.setPen(editPen());
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(-fw / 2 + 8, -height / 2 - 4, fw - 16, height + 8));
    }
}

void drawWave(QPainter &p, double a, double t, const QRectF &r)
{
    const double x = r.x();
    const double y = r.y();
    const double w = r.width();
    const double h = r.height();
    // Three sheets, each lower, flatter and fainter than the one before: at full strength in a 640
    // px high frame they swing by 32, 25.6 and 19.2 px. All reach down to the bottom edge, so they
    // add up there.
    for (int i = 0; i < 3; ++i) {
        const double phase = (0.8 + 0.25 * i) * t + 1.7 * i;
        const double base = y + (0.62 + 0.14 * i) * h;
        const double amp = h * 0.05 * a * (1 - 0.2 * i);
        QPainterPath path(QPointF(x, base));
        for (int k = 0; k * 8.0 <= w; ++k) {
            const double px = k * 8.0;
            // u runs from 0 to pi across the frame, so any width shows one and a half of the main
            // waves and two and a half of the smaller ones.
            const double u = px / w * kPi;
            path.lineTo(x + px, base + amp * std::sin(3 * u + phase) + 0.4 * amp * std::sin(5 * u - 0.7 * phase));
        }
        path.lineTo(x + w, y + h);
        path.lineTo(x, y + h);
        path.closeSubpath();
        p.fillPath(path, QColor(255, 255, 255, alpha(a * 25.5 * (1 - 0.25 * i))));
    }
}

void drawGlow(QPainter &p, double a, const QRectF &r)
{
    // Covers 0.85 of half the longer side, 272 px for a 360x640 frame. Beyond the radius the
    // gradient keeps its last colour, so the corners stay dark.
    const double radius = std::max(1.0, 0.85 * std::max(r.width(), r.height()) * 0.5);
    QRadialGradient g(r.center(), radius);
    g.setColorAt(0, QColor(255, 255, 255, alpha(40.8 * a)));
    g.setColorAt(0.55, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, alpha(76.5 * a)));
    p.fillRect(r, g);
}

void drawNeon(QPainter &p, double a, double t, const QRectF &r)
{
    int hue = int(std::fmod(40 * t, 360.0));
    // fmod keeps the sign of its input, and a negative hue is no valid colour: -40 becomes 320.
    if (hue < 0)
        hue += 360;
    const int al = alpha(56.1 * a);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor::fromHsv(hue, 217, 255, al));
    g.setColorAt(0.5, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 217, 255, al));
    // Adding light can only brighten the picture, and the transparent middle changes nothing. The
    // mode stays set on the painter until drawLayer restores it.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.fillRect(r, g);
}

} // namespace

// The largest 9:16 box inside r, centred: 1000x800 gives 450x800.
QRectF fitBox(const QRectF &r)
{
    const double w = r.width();
    const double h = r.height();
    const QSizeF size = h * kAspect > w ? QSizeF(w, w / kAspect) : QSizeF(h * kAspect, h);
    return centred(r, size);
}

// The smallest 9:16 box that covers r, centred and hanging over it: 1000x800 gives about
// 1000x1778.
QRectF coverBox(const QRectF &r)
{
    const double w = r.width();
    const double h = r.height();
    const QSizeF size = w / h > kAspect ? QSizeF(w, w / kAspect) : QSizeF(h * kAspect, h);
    return centred(r, size);
}

double amplitude(const EffectSetup &setup, qint64 timeMs, const QByteArray &envelope, int offsetMs)
{
    if (setup.type == Effect::None)
        return 0;
    const qsizetype n = envelope.size();
    if (setup.beat && n > 0) {
        // One envelope byte stands for 50 ms, and neighbours are blended. At 120 ms the position
        // is 2.4: samples 100 and 200 at indexes 2 and 3 give 140, hence a strength of about 0.64
        // times the intensity.
        const double pos = double(timeMs + offsetMs) / 50.0;
        const double whole = std::floor(pos);
        // Past the end the last sample holds; before the start the first.
        const qsizetype i = whole < 0 ? 0 : whole > double(n - 1) ? n - 1 : qsizetype(whole);
        // At the last sample both indexes are equal, so the blend has no effect there; before the
        // start the fraction is bounded to 0, which leaves the first sample.
        const qsizetype k = std::min(i + 1, n - 1);
        const double f = bounded(pos - double(i), 0, 1);
        const double loud = quint8(envelope.at(i)) * (1 - f) + quint8(envelope.at(k)) * f;
        return (loud / 255 * 0.8 + 0.2) * setup.intensity;
    }
    // Without a beat the strength swings 0.9 times a second between 0.25 and 1 times the
    // intensity, starting from 0.625.
    const double s = std::sin(double(timeMs) / 1000 * 2 * kPi * 0.9);
    return ((s * 0.5 + 0.5) * 0.75 + 0.25) * setup.intensity;
}

QTransform mediaTransform(Effect effect, double a, double t, const QRectF &frame)
{
    double k = 1;
    QPointF d;
    switch (effect) {
    case Effect::Wave:
        k = 1.04;
        d = QPointF(10 * a * std::sin(2.1 * t), 6 * a * std::sin(1.4 * t));
        break;
    case Effect::Pulse:
        k = 1 + 0.06 * a;
        break;
    case Effect::Glow:
        k = 1 + 0.02 * a;
        break;
    case Effect::Shake:
        k = 1.03;
        // Two unrelated frequencies per axis make the shaking look irregular; at full strength the
        // shift stays within 8 px each way.
        d = QPointF(
            5 * a * (std::sin(27 * t) + 0.6 * std::sin(41 * t)), 5 * a * (std::cos(31 * t) + 0.6 * std::cos(47 * t)));
        break;
    // Neon ends up here too: it only adds light in drawLayer and leaves the picture still.
    default:
        return QTransform();
    }
    const QPointF c = frame.center();
    QTransform m;
    // Read from the last call to the first: the frame's centre goes to the origin, the picture is
    // scaled, then it moves back with the shift added, so the shift itself is not scaled.
    m.translate(c.x() + d.x(), c.y() + d.y());
    m.scale(k, k);
    m.translate(-c.x(), -c.y());
    return m;
}

void drawMedia(QPainter &painter, const QRectF &frame, const QImage &image, bool fit, const QTransform &transform)
{
    if (image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps the caller's rounded clip, which a plain call would replace. It is set
    // before the transform, so it does not move with the picture.
    painter.setClipRect(frame, Qt::IntersectClip);
    if (fit) {
        // A tiny copy blown up is a cheap blur; it stays put while the
        // picture moves, so the edges never show.
        const qint64 high = qint64(image.height()) * 24 / std::max(image.width(), 1);
        // The height keeps the picture's proportions within 8 to 64: 1080x1920 gives 42, while a
        // 4000x500 panorama would give 3 and is raised to 8.
        const QImage small
            = image.scaled(24, int(std::clamp<qint64>(high, 8, 64)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QSizeF cover = QSizeF(small.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(centred(frame, cover), small);
        painter.fillRect(frame, QColor(0, 0, 0, 115));
    }
    // Combined with the caller's transform, and only now, so the blurred background above stays
    // unmoved.
    painter.setTransform(transform, true);
    const QSizeF size
        = QSizeF(image.size()).scaled(frame.size(), fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    painter.drawImage(centred(frame, size), image);
    painter.restore();
}

void drawLayer(QPainter &painter, Effect effect, double amplitude, double seconds, const QRectF &frame)
{
    // Pulse and Shake act through mediaTransform alone and have no overlay.
    if (effect != Effect::Wave && effect != Effect::Glow && effect != Effect::Neon)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (effect == Effect::Wave)
        drawWave(painter, amplitude, seconds, frame);
    else if (effect == Effect::Glow)
        drawGlow(painter, amplitude, frame);
    else
        drawNeon(painter, amplitude, seconds, frame);
    painter.restore();
}

ItemAssets assetsOf(const QList<Item> &items)
{
    ItemAssets out;
    out.font = Theme::get()->font(12, 600);
    for (const Item &it : items) {
        // Each address is looked up once, however many stickers share it. A picture not loaded yet
        // is left out, and drawSticker then paints nothing but a possible edit outline.
        if (it.kind != Item::Sticker || it.url.isEmpty() || out.stickers.contains(it.url))
            continue;
        const QImage image = Images::get()->image(it.url);
        if (!image.isNull())
            out.stickers.insert(it.url, image);
    }
    return out;
}

// Gathers the assets anew on every call; the form below lets a caller pass ones it already holds.
void drawItems(QPainter &painter, const QRectF &frame, const QList<Item> &items, const Item *edited)
{
    drawItems(painter, frame, items, edited, assetsOf(items));
}

void drawItems(
    QPainter &painter, const QRectF &frame, const QList<Item> &items, const Item *edited, const ItemAssets &assets)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Strokes lie under every sticker and text.
    drawStrokes(painter, frame, items);
    // List order is stacking order, so an item appended later lies on top of earlier ones.
    for (const Item &it : items) {
        if (it.kind == Item::Draw)
            continue;
        painter.save();
        QTransform place;
        place.translate(frame.x() + it.x * frame.width(), frame.y() + it.y * frame.height());
        // The item's angle is in radians, while the painter's transform takes degrees.
        place.rotate(it.r * 180 / kPi);
        painter.setTransform(place, true);
        // The frame is mapped back into the turned coordinates for drawText. For a rotated item
        // this is the bounding rectangle, larger than the frame, so no visible line is skipped.
        if (it.kind == Item::Sticker)
            drawSticker(painter, frame, it, &it == edited, assets);
        else
            drawText(painter, frame, it, &it == edited, assets, place.inverted().mapRect(frame));
        painter.restore();
    }
    painter.restore();
}

} // namespace story
