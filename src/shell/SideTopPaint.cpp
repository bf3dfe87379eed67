// Painting of the side panel's top bar: avatar, the fitted name, and the
// music, stories and menu buttons.

#include "shell/SideTop.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "music/Music.h"

namespace {

constexpr int kNamePx = 17;
constexpr int kNameWeight = 700;
constexpr int kTextLeft = 60;
constexpr int kTextRightGap = 193; // A = R - 193

const QColor kViolet(0x7C, 0x4D, 0xFF);
const QColor kPink(0xE0, 0x40, 0xFB);
const QColor kOrange(0xFF, 0x9A, 0x3C);
const QColor kRose(0xFF, 0x3D, 0x7F);
const QColor kPurple(0xB1, 0x4D, 0xFF);

QFont nameFont(int px) { return Theme::get()->font(px, kNameWeight); }

// Outside text drawn on one line whatever it holds.
constexpr int kOneLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

// The stories button centred at (cx, cy).
void drawStories(QPainter &p, double cx, double cy)
{
    QLinearGradient g(cx - 15, cy + 15, cx + 15, cy - 15);
    g.setColorAt(0, kOrange);
    g.setColorAt(0.5, kRose);
    g.setColorAt(1, kPurple);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(cx, cy), 15, 15);

    QPen pen(Qt::white, 1.95);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF arcBox(cx - 8.4, cy - 8.4, 16.8, 16.8);
    for (int start : {84, 12, -60, -132, -204})
        p.drawArc(arcBox, start * 16, -60 * 16);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(cx, cy), 3.15, 3.15);
}

// The music button centred at (cx, cy) at time t: the pulse ring when one
// is on, the disc, and the note, or while music plays the moving bars.
void drawMusic(QPainter &p, double cx, double cy, qint64 t, bool playing)
{
    constexpr int kPulsePeriodMs = SideTop::kPulsePeriodMs;
    constexpr int kPulseMs = SideTop::kPulseMs;
    constexpr int kPlayPulseMs = SideTop::kPlayPulseMs;

    double ringP = -1;
    double alpha = 0;
    if (playing) {
        ringP = double(t % kPlayPulseMs) / kPlayPulseMs;
        alpha = 0.69;
    } else if (t % kPulsePeriodMs < kPulseMs) {
        ringP = double(t % kPulsePeriodMs) / kPulseMs;
        alpha = 0.5;
    }
    if (ringP >= 0) {
        QColor c = kPink;
        c.setAlphaF(float(alpha * (1 - ringP)));
        p.setPen(QPen(c, 2 * (1 - 0.6 * ringP)));
        p.setBrush(Qt::NoBrush);
        const double rr = 15 + 10 * ringP;
        p.drawEllipse(QPointF(cx, cy), rr, rr);
    }

    const double r = playing ? 15 * (1 + 0.05 * std::sin(2 * M_PI * double(t % kPlayPulseMs) / kPlayPulseMs)) : 15;
    QLinearGradient g(cx - r, cy - r, cx + r, cy + r);
    g.setColorAt(0, kViolet);
    g.setColorAt(1, kPink);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(cx, cy), r, r);

    if (!playing) {
        icons::draw(p, QRectF(cx - 8.5, cy - 8.5, 17, 17), QStringLiteral("music"), Qt::white);
        return;
    }
    static constexpr double kFreq[4] = {1.0, 1.45, 0.85, 1.25};
    static constexpr double kShift[4] = {0, 1.3, 2.4, 0.7};
    p.setBrush(Qt::white);
    // Whole periods dropped first, so the sine's argument stays small.
    const double seconds = double(t % 1000000) / 1000.0;
    for (int i = 0; i < 4; ++i) {
        const double h = 4 + 8 * (std::sin(2 * M_PI * seconds * kFreq[i] + kShift[i]) + 1) / 2;
        p.drawRoundedRect(QRectF(cx - 8.05 + 4.5 * i, cy + 6 - h, 2.6, h), 1.3, 1.3);
    }
}

// The pixel ratio of what the painter draws on.
double ratioOf(const QPainter &p) { return p.device() ? p.device()->devicePixelRatio() : 1.0; }

// The time the idle ring is drawn at for time t: the ring moves one step
// per animation frame of `stepMs`, so each frame of a pulse shows the stage
// of the nearest step; outside the pulse, a time that shows no ring.
qint64 idleRingTime(qint64 t, int stepMs)
{
    const qint64 phase = t % SideTop::kPulsePeriodMs;
    const qint64 step = (phase + stepMs / 2) / stepMs;
    if (phase >= SideTop::kPulseMs || step * stepMs >= SideTop::kPulseMs)
        return SideTop::kPulseMs;
    return step * stepMs;
}

// The idle button drawn in bands of a few device rows (see
// SideTop::paintMusic), whole device rows each, so that no row is drawn
// twice or left out.
void drawIdleMusicInBands(QPainter &p, double cx, double cy, qint64 t, const QRect &square)
{
    constexpr int kDrawBand = 8; // device rows
    const double dpr = ratioOf(p);
    const int top = int(std::floor(square.top() * dpr));
    const int bottom = int(std::ceil((square.top() + square.height()) * dpr));
    for (int y = top; y < bottom; y += kDrawBand) {
        p.save();
        p.setClipRect(QRectF(square.left(), y / dpr, square.width(), kDrawBand / dpr), Qt::IntersectClip);
        drawMusic(p, cx, cy, t, false);
        p.restore();
    }
}

// The format of what the painter draws on when that is a picture in memory,
// as a window's backing store is: a kept picture in that format is copied
// row by row rather than converted pixel by pixel.
QImage::Format targetFormat(const QPainter &p)
{
    const QPaintEngine *engine = p.paintEngine();
    const QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image) {
        const QImage::Format format = static_cast<const QImage *>(device)->format();
        if (format == QImage::Format_RGB32)
            return format;
    }
    return QImage::Format_ARGB32_Premultiplied;
}

} // namespace

SideTop::Fit SideTop::fit(const QString &name, int width)
{
    Fit out;
    out.first = name;
    const double A = width;
    const double w = QFontMetricsF(nameFont(kNamePx)).horizontalAdvance(name) + 1;
    if (w <= A)
        return out;
    const double s = A * kNamePx / w;
    if (s >= 12) {
        out.pixelSize = int(std::floor(s));
        return out;
    }

    out.twoLines = true;
    out.pixelSize = qBound(11, int(2 * A * kNamePx * 0.85 / w), 14);
    const QFontMetricsF fm(nameFont(out.pixelSize));
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype taken = 0;
    QString first;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString candidate = first.isEmpty() ? words.at(i) : first + QLatin1Char(' ') + words.at(i);
        if (fm.horizontalAdvance(candidate) > A)
            break;
        first = candidate;
        taken = i + 1;
    }
    if (taken == 0) {
        out.first = fm.elidedText(name, Qt::ElideRight, A);
        out.second.clear();
        return out;
    }
    out.first = first;
    out.second = fm.elidedText(words.mid(taken).join(QLatin1Char(' ')), Qt::ElideRight, A);
    return out;
}

SideTop::Look SideTop::look(double dpr) const
{
    const Theme *theme = Theme::get();
    return {width(), height(), dpr, theme->text.rgba(), theme->background.rgba(), line()};
}

bool SideTop::squareAlone() const
{
    // The avatar ends at x 50; the menu is painted from R - 35 on.
    const QRect square = musicSquare();
    return square.left() >= 50 && square.right() < width() - 1 - 35;
}

void SideTop::paintEvent(QPaintEvent *event)
{
    const qint64 t = now();
    const bool playing = music::Player::get()->playing();
    const QRect square = musicSquare();
    QRegion rest = event->region();
    // One painter for both: beginning one on the window costs about what a
    // frame of the pulse does.
    QPainter p(this);
    // A frame of the idle pulse asks for the music button's square: one copy
    // of a kept picture of it. A tick of the rings may ask for the own
    // ring's box beside it, painted layer by layer.
    if (!playing && rest.intersects(square) && squareAlone()) {
        const QImage &frame = pulseFrame(t, ratioOf(p), targetFormat(p));
        p.save();
        p.setClipRect(square, Qt::IntersectClip);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        paint::drawInBands(p, square.topLeft(), frame);
        p.restore();
        rest -= square;
        if (rest.isEmpty())
            return;
    }
    paint::paintRegion(this, p, scratch, rest, Theme::get()->background, [&](QPainter &q, bool fill) {
        q.setRenderHint(QPainter::Antialiasing);
        paintLayers(q, rest, t, playing, fill);
    });
}

void SideTop::paintLayers(QPainter &p, const QRegion &dirty, qint64 t, bool playing, bool fill) const
{
    const int R = width() - 1;
    const int A = R - kTextRightGap;
    // What lies wholly outside the dirty area is skipped.
    if (fill) {
        for (const QRect &part : dirty & rect())
            paint::fillInBands(p, part, Theme::get()->background);
    }
    if (dirty.intersects(QRect(14, 10, 36, 36))) {
        const Person &me = Store::get()->profile;
        paint::avatar(p, QRectF(14, 10, 36, 36), me.avatarUrl, me.displayName, me.id, me.vipRingColors);
    }
    if (dirty.intersects(QRect(kTextLeft, 0, qMax(A, 0), height())))
        paintText(p, A);
    if (dirty.intersects(musicSquare()))
        paintMusic(p, t, playing);
    if (dirty.intersects(QRect(R - 84, height() / 2 - 16, 32, 32)))
        paintStories(p);
    if (dirty.boundingRect().right() >= R - 35)
        paintMenu(p);
}

const QImage &SideTop::pulseFrame(qint64 t, double dpr, QImage::Format format) const
{
    const Look now = look(dpr);
    if (now != framesLook || (!frames.isEmpty() && frames.cbegin()->format() != format)) {
        frames.clear();
        framesLook = now;
    }
    const qint64 at = idleRingTime(t, stepMs);
    auto it = frames.find(int(at));
    if (it != frames.end())
        return *it;
    // Drawn as a whole paint draws the square, so that a frame and a whole
    // paint at the same moment show the same pixels.
    const QRect square = musicSquare();
    QImage image(int(std::ceil(square.width() * dpr)), int(std::ceil(square.height() * dpr)), format);
    image.setDevicePixelRatio(dpr);
    QPainter q(&image);
    q.setRenderHint(QPainter::Antialiasing);
    q.translate(-square.topLeft());
    paintLayers(q, QRegion(square), at, false, true);
    q.end();
    return *frames.insert(int(at), image);
}

void SideTop::paintText(QPainter &p, int A) const
{
    if (A <= 0)
        return;
    const int H = height();
    const Theme *theme = Theme::get();
    // The line reaches into the music button's square: it is laid out once,
    // on the bar's background, and then copied.
    const Look now = look(ratioOf(p));
    if (now != lineLook || lineImage.isNull()) {
        const double dpr = now.dpr;
        lineImage = QImage(int(std::ceil(A * dpr)), int(std::ceil(H * dpr)), QImage::Format_ARGB32_Premultiplied);
        lineImage.setDevicePixelRatio(dpr);
        lineImage.fill(theme->background);
        QPainter q(&lineImage);
        q.setRenderHints(p.renderHints());
        q.setPen(theme->text);
        // Only the user's own name is fitted; the two fixed lines always fit.
        const Fit f = fit(now.shown, A);
        q.setFont(nameFont(f.pixelSize));
        // The name is someone's own text: drawn as an isolated run, so that a
        // direction override in it neither reorders nor realigns the line.
        if (!f.twoLines) {
            q.drawText(QRectF(0, 0, A, H), kOneLine, emoji::isolated(f.first));
        } else {
            const QFontMetricsF fm(q.font());
            const double L = fm.height() * 1.05;
            const double top = (H - 2 * L) / 2;
            q.drawText(QRectF(0, top, A, L), kOneLine, emoji::isolated(f.first));
            q.drawText(QRectF(0, top + L, A, L), kOneLine, emoji::isolated(fm.elidedText(f.second, Qt::ElideRight, A)));
        }
        q.end();
        lineLook = now;
    }
    paint::drawInBands(p, QPointF(kTextLeft, 0), lineImage);
}

void SideTop::paintMusic(QPainter &p, qint64 t, bool playing) const
{
    const int R = width() - 1;
    const double cx = R - 110;
    const double cy = height() / 2;
    if (playing) {
        drawMusic(p, cx, cy, t, true);
        return;
    }
    // Drawing the ring at once filled so many spans that the raster engine
    // handed them to its thread pool, and every frame woke those threads.
    drawIdleMusicInBands(p, cx, cy, idleRingTime(t, stepMs), musicSquare());
}

void SideTop::paintStories(QPainter &p) const
{
    // Its edge lies in the music button's square, which repaints some thirty
    // times a second during a pulse: drawn once, then copied.
    constexpr int kSide = 32;
    const double dpr = ratioOf(p);
    static QImage kept;
    if (kept.isNull() || kept.devicePixelRatio() != dpr) {
        const int px = int(std::ceil(kSide * dpr));
        kept = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
        kept.setDevicePixelRatio(dpr);
        kept.fill(Qt::transparent);
        QPainter q(&kept);
        q.setRenderHints(p.renderHints());
        drawStories(q, kSide / 2, kSide / 2);
    }
    paint::drawInBands(p, QPointF(width() - 1 - 68 - kSide / 2, height() / 2 - kSide / 2), kept);
}

void SideTop::paintMenu(QPainter &p) const
{
    const int R = width() - 1;
    const double mid = height() / 2;
    QPen pen(Theme::get()->secondaryText, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int d : {-6, 0, 6})
        p.drawLine(QPointF(R - 33, mid + d), QPointF(R - 15, mid + d));
}
