#include "stickers/ReactionEffects.h"

#include "look/Theme.h"

#include <QHash>
#include <QPainter>
#include <QRandomGenerator>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr qint64 kEffectMs = 1900;
constexpr qint64 kSaluteMs = 1100;
constexpr double kPi = std::numbers::pi;

struct KindInfo {
    const char *emoji; // UTF-8, separated by spaces
    int count;
    QList<QRgb> palette; // 0 stands for the accent at start
};

const std::array<KindInfo, 9> &kinds()
{
    static const std::array<KindInfo, 9> table{{
        {"❤ 🧡 💛 💚 💙 💜 🖤 🤍 💖 💗 😍 🥰", 12, {0xFF4D6D, 0xFF8FA3, 0xE5383B, 0xFFB3C1}},
        {"👍 👌 💯 ⭐ 🌟", 14, {0xFFC542, 0xFFE08A, 0xFFFFFF, 0}},
        {"😂 🤣 😆 😹", 12, {0x6EC6FF, 0x9AD8FF, 0x3FA9F5}},
        {"😮 😲 😯 🤯 😱", 3, {0}},
        {"😢 😭 🥺 😿", 9, {0x6EC6FF, 0x9AD8FF, 0x3FA9F5}},
        {"😡 😠 🤬 👿", 6, {0xB0B4BC, 0xD5D8DE}},
        {"🎉 🥳 🎊", 34, {0xFF6B6B, 0xFFC542, 0x4ECDC4, 0xB98CFF, 0, 0x7BD389}},
        {"👏 🙌", 24, {0xFFC542, 0xFFE08A, 0xFFFFFF}},
        {"", 9, {0xFFFFFF}},
    }};
    return table;
}

const QList<QRgb> kSalutePalette{0, 0xFFC542, 0xFF6B6B, 0x4ECDC4, 0xB98CFF};

// A tick repaints for the frame of now and of this much later: the paint it
// asks for comes a little after it, and the runs move on meanwhile.
constexpr qint64 kLeadMs = 8;

QRgb resolved(QRgb colour, QRgb accent) { return colour ? colour : accent; }

qint64 lifetime(const ReactionEffects::Run &run) { return run.effect ? kEffectMs : kSaluteMs; }

// The scale of the run's chip `age` ms after its start: a bump as the glyph
// lands back in it, or one as the salute goes off.
double chipScaleAt(const ReactionEffects::Run &run, double age)
{
    if (run.effect) {
        const double p = age / kEffectMs;
        if (p < 0.86)
            return 1.0;
        const double q = (p - 0.86) / 0.14;
        return q <= 1 ? 1 + 0.3 * std::sin(kPi * q) : 1.0;
    }
    const double p = age / kSaluteMs;
    return p < 0.45 ? 1 + 0.34 * std::sin(kPi * p / 0.45) : 1.0;
}

} // namespace

ReactionEffects::ReactionEffects(QWidget *widget)
    : host(widget)
{
    clock.start();
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, host, [this] { tick(); });
}

qint64 ReactionEffects::now() const { return clockFn ? clockFn() : clock.elapsed(); }

double ReactionEffects::chance() const
{
    return chanceFn ? chanceFn() : QRandomGenerator::global()->generateDouble();
}

void ReactionEffects::setClock(std::function<qint64()> ms) { clockFn = std::move(ms); }

void ReactionEffects::setChance(std::function<double()> uniform) { chanceFn = std::move(uniform); }

ReactionEffects::Kind ReactionEffects::kindOf(const QString &emoji)
{
    static const QHash<QString, Kind> table = [] {
        QHash<QString, Kind> t;
        for (int k = 0; k < int(kinds().size()); ++k) {
            for (const QString &e : QString::fromUtf8(kinds()[k].emoji).split(u' ', Qt::SkipEmptyParts))
                t.insert(e, Kind(k));
        }
        return t;
    }();
    QList<uint> bare;
    for (const uint c : emoji.toUcs4()) {
        if (c != 0xFE0F && !(c >= 0x1F3FB && c <= 0x1F3FF))
            bare << c;
    }
    return table.value(QString::fromUcs4(reinterpret_cast<const char32_t *>(bare.constData()), bare.size()), Other);
}

void ReactionEffects::start(const QString &key, const QString &emoji, const QString &imageUrl, bool effect,
    bool salute, const QPointF &center)
{
    if (!effect && !salute)
        return;
    const QRgb accent = Theme::get()->accent.rgb() & RGB_MASK;
    Run run;
    run.key = key;
    run.emoji = emoji;
    run.imageUrl = imageUrl;
    run.kind = imageUrl.isEmpty() ? kindOf(emoji) : Other;
    run.effect = effect;
    run.salute = salute;
    run.startedMs = now();
    run.center = center;
    const KindInfo &info = kinds()[run.kind];
    const int n = info.count;
    run.particles.reserve(n);
    for (int i = 0; i < n; ++i) {
        Particle p;
        p.angle = 2 * kPi * i / n + (chance() - 0.5) * 0.6;
        p.speed = 0.6 + 0.4 * chance();
        p.size = 0.7 + 0.6 * chance();
        p.phase = chance();
        p.color = resolved(info.palette.at(i % info.palette.size()), accent);
        p.spin = 2 * chance() - 1;
        run.particles << p;
    }
    if (salute) {
        constexpr int kSparks = 30;
        const double step = 2 * kPi / kSparks;
        run.sparks.reserve(kSparks);
        for (int j = 0; j < kSparks; ++j) {
            Particle p;
            p.angle = j * step + (chance() - 0.5) * step * 0.7;
            p.speed = 0.55 + 0.45 * chance();
            p.size = 2.6 + 3.4 * chance();
            p.phase = 0.2 * chance();
            p.color = resolved(kSalutePalette.at(j % kSalutePalette.size()), accent);
            p.spin = 0;
            run.sparks << p;
        }
    }
    runs << run;
    timer.start();
}

bool ReactionEffects::running(const QString &key) const
{
    return std::any_of(runs.cbegin(), runs.cend(), [&](const Run &r) { return r.key == key; });
}

void ReactionEffects::move(const QString &key, const QPointF &center)
{
    for (Run &r : runs) {
        if (r.key == key)
            r.center = center;
    }
}

void ReactionEffects::move(const QString &key, const QRectF &chip)
{
    for (Run &r : runs) {
        if (r.key == key) {
            r.center = chip.center();
            r.chip = chip;
        }
    }
}

std::optional<double> ReactionEffects::chipScale(const QString &key) const
{
    const auto it = std::find_if(runs.cbegin(), runs.cend(), [&](const Run &r) { return r.key == key; });
    if (it == runs.cend())
        return std::nullopt;
    return chipScaleAt(*it, double(now() - it->startedMs));
}

QPointF ReactionEffects::holdPoint(const QPointF &center, int width)
{
    return {std::clamp(center.x(), 60.0, std::max(60.0, width - 60.0)), std::max(70.0, center.y() - 96)};
}

void ReactionEffects::draw(QPainter &painter)
{
    if (runs.isEmpty())
        return;
    const qint64 ms = now();
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        if (ms - runs.at(i).startedMs >= lifetime(runs.at(i)))
            runs.removeAt(i);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Ink ink{&painter, {}};
    frame(ink, ms);
    painter.restore();
    // in host coordinates when the painter is the host's own
    painted |= painter.transform().mapRect(ink.marks).toAlignedRect();
}

void ReactionEffects::frame(Ink &ink, qint64 ms) const
{
    for (const Run &run : runs) {
        const qint64 age = ms - run.startedMs;
        if (age >= lifetime(run))
            continue;
        // The host draws the chip bigger while it pops: that is repainted
        // too, and with the frame that drew it, erased.
        if (const double s = chipScaleAt(run, double(age)); s != 1 && !run.chip.isEmpty()) {
            const QPointF c = run.chip.center();
            const QSizeF size = run.chip.size() * s;
            ink.mark(QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()));
        }
        if (run.salute)
            drawSalute(ink, run, double(age) / kSaluteMs);
        if (run.effect)
            drawEffect(ink, run, double(age) / kEffectMs);
    }
}

QRect ReactionEffects::reach() const
{
    Ink ink;
    const qint64 ms = now();
    frame(ink, ms);
    frame(ink, ms + kLeadMs);
    return painted | ink.marks.toAlignedRect();
}

bool ReactionEffects::Ink::mark(const QPointF &centre, double reach)
{
    const double r = reach + 2;
    marks |= QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    return painter;
}

bool ReactionEffects::Ink::mark(const QRectF &area)
{
    marks |= area.adjusted(-2, -2, 2, 2);
    return painter;
}

// Only what the runs paint is repainted: the host is a whole message list,
// far too costly to repaint sixty times a second.
void ReactionEffects::tick()
{
    // Runs end in draw, and a host out of sight never paints: they would
    // stay, and the timer would wake the program sixty times a second for
    // nothing. A burst nobody saw is not shown later either.
    if (!host->isVisible())
        runs.clear();
    if (runs.isEmpty()) {
        timer.stop();
        host->update(lastReach | painted);
        lastReach = painted = QRect();
        return;
    }
    // One rectangle around where the runs were and are: two rectangles would
    // give the host's painter a clip of many bands, through which every
    // copy of a picture is blended span by span.
    const QRect area = reach();
    host->update(area);
    lastReach = area;
    painted = QRect();
}
