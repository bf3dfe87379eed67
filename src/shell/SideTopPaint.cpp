// Painting of the side panel's top bar: avatar, the fitted name, and the
// music, stories and menu buttons.

#include "shell/SideTop.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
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

// The idle music button with its ring as it stands at time t, drawn into a
// transparent square of the size SideTop::musicSquare repaints: one picture
// per animation frame of the pulse (the ring's stage taken at the nearest
// frame), kept.
const QImage &idleMusicFrame(qint64 t, double dpr)
{
    constexpr int kSide = 62;
    constexpr int kDrawBand = 8; // device rows
    const qint64 phase = t % SideTop::kPulsePeriodMs;
    int step = int((phase + SideTop::kTickMs / 2) / SideTop::kTickMs);
    if (phase >= SideTop::kPulseMs || qint64(step) * SideTop::kTickMs >= SideTop::kPulseMs)
        step = -1; // no ring
    struct Kept {
        double dpr = 0;
        QHash<int, QImage> frames;
    };
    static Kept kept;
    if (kept.dpr != dpr) {
        kept.frames.clear();
        kept.dpr = dpr;
    }
    auto it = kept.frames.find(step);
    if (it == kept.frames.end()) {
        const int px = int(std::ceil(kSide * dpr));
        QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // In bands of a few rows, so that even this first drawing keeps to
        // this thread (see paintMusic). The square's centre is the button's
        // (see SideTop::musicSquare).
        const qint64 at = step < 0 ? SideTop::kPulseMs : qint64(step) * SideTop::kTickMs;
        for (int y = 0; y < px; y += kDrawBand) {
            painter.setClipRect(QRectF(0, y / dpr, kSide, kDrawBand / dpr));
            drawMusic(painter, kSide / 2, kSide / 2, at, false);
        }
        painter.end();
        it = kept.frames.insert(step, image);
    }
    return *it;
}

// Copies the picture to `at` in bands of a few device rows (see
// SideTop::paintMusic).
void drawInBands(QPainter &p, const QPointF &at, const QImage &image)
{
    const double dpr = image.devicePixelRatio();
    constexpr int kBandRows = 48;
    for (int y = 0; y < image.height(); y += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - y);
        p.drawImage(QRectF(at.x(), at.y() + y / dpr, image.width() / dpr, rows / dpr), image,
            QRectF(0, y, image.width(), rows));
    }
}

// Fills the rectangle in bands of a few device rows (see
// SideTop::paintMusic).
void fillInBands(QPainter &p, const QRect &rect, const QColor &colour)
{
    constexpr int kBand = 24;
    for (int y = rect.top(); y <= rect.bottom(); y += kBand)
        p.fillRect(QRect(rect.left(), y, rect.width(), std::min(kBand, rect.bottom() - y + 1)), colour);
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

void SideTop::paintEvent(QPaintEvent *event)
{
    const Theme *theme = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int R = width() - 1;
    const int A = R - kTextRightGap;
    const qint64 t = now();
    const bool playing = music::Player::get()->playing();

    // An animation frame asks for the music button's square only: what lies
    // wholly outside the dirty area is skipped.
    const QRect dirty = event->rect();
    fillInBands(p, dirty & rect(), theme->background);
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
    if (dirty.right() >= R - 35)
        paintMenu(p);
}

void SideTop::paintText(QPainter &p, int A) const
{
    if (A <= 0)
        return;
    const int H = height();
    const Theme *theme = Theme::get();
    const QString shown = line();
    // The line reaches into the music button's square, which repaints some
    // thirty times a second during a pulse: the line is laid out once, on
    // the bar's background, and then copied.
    const double dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
    // Compared field by field: this runs on every frame of the pulse.
    struct Key {
        int width = 0;
        int height = 0;
        double dpr = 0;
        QRgb text = 0;
        QRgb ground = 0;
        QString shown;
        bool operator==(const Key &) const = default;
    };
    const Key key{A, H, dpr, theme->text.rgba(), theme->background.rgba(), shown};
    static Key keptKey;
    static QImage kept;
    if (key != keptKey || kept.isNull()) {
        kept = QImage(int(std::ceil(A * dpr)), int(std::ceil(H * dpr)), QImage::Format_ARGB32_Premultiplied);
        kept.setDevicePixelRatio(dpr);
        kept.fill(theme->background);
        QPainter q(&kept);
        q.setRenderHints(p.renderHints());
        q.setPen(theme->text);
        // Only the user's own name is fitted; the two fixed lines always fit.
        const Fit f = fit(shown, A);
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
        keptKey = key;
    }
    drawInBands(p, QPointF(kTextLeft, 0), kept);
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
    // While nothing plays the button changes only with the idle ring, which
    // moves one step per animation frame: each step is drawn once and then
    // copied. Drawing the ring anew filled so
    // many spans that the raster engine handed them to its thread pool, and
    // every frame woke those threads.
    const QImage &frame = idleMusicFrame(t, p.device() ? p.device()->devicePixelRatio() : 1.0);
    drawInBands(p, musicSquare().topLeft(), frame);
}

void SideTop::paintStories(QPainter &p) const
{
    // Its edge lies in the music button's square, which repaints some thirty
    // times a second during a pulse: drawn once, then copied.
    constexpr int kSide = 32;
    const double dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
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
    drawInBands(p, QPointF(width() - 1 - 68 - kSide / 2, height() / 2 - kSide / 2), kept);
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
