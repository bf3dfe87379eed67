// Painting of the side panel's top bar: avatar, the fitted name, and the
// music, stories and menu buttons.

#include "shell/SideTop.h"

#include <QFontMetricsF>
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

// The time the idle ring is drawn at for time t: the ring moves one step
// per animation frame, so each frame of a pulse shows the stage of the
// nearest step, and each stage is drawn once and then copied; outside the
// pulse, a time that shows no ring.
qint64 idleRingTime(qint64 t)
{
    constexpr int kStep = SideTop::kTickMs;
    const qint64 phase = t % SideTop::kPulsePeriodMs;
    const qint64 step = (phase + kStep / 2) / kStep;
    if (phase >= SideTop::kPulseMs || step * kStep >= SideTop::kPulseMs)
        return SideTop::kPulseMs;
    return step * kStep;
}

// A key of kept pictures made of numbers and a text.
QByteArray keyOf(std::initializer_list<qint64> numbers, const QString &text = QString())
{
    QByteArray key;
    for (const qint64 n : numbers)
        key.append(reinterpret_cast<const char *>(&n), sizeof n);
    return key.append(text.toUtf8());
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
    const qint64 t = now();
    const bool playing = music::Player::get()->playing();
    QPainter p(this);
    // Each rectangle on its own, clipped to it (a tick of the rings and a
    // frame of the pulse may come together): through a clip of several
    // pieces every fill and picture takes the raster engine's slow path.
    for (const QRect &part : event->region()) {
        p.setClipRect(part);
        paintPart(p, part, t, playing);
    }
    // Painted again after the window was away: the pulse goes on.
    if (!timer.isActive())
        arm();
}

void SideTop::paintPart(QPainter &p, const QRect &part, qint64 t, bool playing) const
{
    const int R = width() - 1;
    const int A = R - kTextRightGap;
    // What lies wholly outside the part is skipped; a pixel to spare for
    // device pixels the part shares with its neighbours.
    const auto meets = [&part](const QRectF &r) { return part.intersects(r.toAlignedRect().adjusted(-1, -1, 1, 1)); };
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(part, Theme::get()->background);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF avatar(14, 10, 36, 36);
    const Person &me = Store::get()->profile;
    if (meets(me.vipRingColors.isEmpty() ? avatar : paint::ringBox(avatar)))
        paint::avatar(p, avatar, me.avatarUrl, me.displayName, me.id, me.vipRingColors);
    if (meets(QRect(kTextLeft, 0, qMax(A, 0), height())))
        paintText(p, A);
    if (meets(musicSquare()))
        paintMusic(p, t, playing);
    if (meets(QRectF(R - 84, height() / 2.0 - 16, 32, 32)))
        paintStories(p);
    if (meets(QRectF(R - 35, 0, 36, height())))
        paintMenu(p);
}

void SideTop::paintText(QPainter &p, int A) const
{
    if (A <= 0)
        return;
    const int H = height();
    const QColor ink = Theme::get()->text;
    const QString shown = line();
    // The line reaches into the music button's square: it is laid out once
    // and then copied.
    paint::drawKept(p, QRectF(kTextLeft, 0, A, H), keyOf({A, H, ink.rgba()}, QStringLiteral("side name ") + shown),
        [&](QPainter &q) {
        q.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        q.translate(kTextLeft, 0);
        q.setPen(ink);
        // Only the user's own name is fitted; the two fixed lines always fit.
        const Fit f = fit(shown, A);
        q.setFont(nameFont(f.pixelSize));
        // The name is someone's own text: drawn as an isolated run, so
        // that a direction override in it neither reorders nor
        // realigns the line.
        if (!f.twoLines) {
            q.drawText(QRectF(0, 0, A, H), kOneLine, emoji::isolated(f.first));
            return;
        }
        const QFontMetricsF fm(q.font());
        const double L = fm.height() * 1.05;
        const double top = (H - 2 * L) / 2;
        q.drawText(QRectF(0, top, A, L), kOneLine, emoji::isolated(f.first));
        q.drawText(QRectF(0, top + L, A, L), kOneLine, emoji::isolated(fm.elidedText(f.second, Qt::ElideRight, A)));
    });
}

void SideTop::paintMusic(QPainter &p, qint64 t, bool playing) const
{
    const int R = width() - 1;
    const double cx = R - 110;
    const double cy = height() / 2;
    const QRect square = musicSquare();
    if (playing) {
        // Drawn at once, the moving ring filled so many spans that the
        // raster engine handed them to its thread pool on every frame.
        paint::inBands(p, square, [&] { drawMusic(p, cx, cy, t, true); });
        return;
    }
    // Each stage of the idle pulse is drawn once, on the square's place on
    // the pixel grid, and then copied.
    const qint64 at = idleRingTime(t);
    paint::drawKept(p, square, keyOf({at}, QStringLiteral("side pulse")), [&](QPainter &q) {
        q.setRenderHint(QPainter::Antialiasing);
        drawMusic(q, cx, cy, at, false);
    });
}

void SideTop::paintStories(QPainter &p) const
{
    // Its edge lies in the music button's square, which repaints some thirty
    // times a second during a pulse: drawn once, then copied.
    const double cx = width() - 1 - 68;
    const double cy = height() / 2;
    paint::drawKept(p, QRectF(cx - 16, cy - 16, 32, 32), "side stories", [&](QPainter &q) {
        q.setRenderHint(QPainter::Antialiasing);
        drawStories(q, cx, cy);
    });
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
