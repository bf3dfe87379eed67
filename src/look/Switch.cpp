/*
 * Drives and paints a two-state toggle. A change of the checked state starts a timer whose ticks
 * move the knob towards the matching end and ask for a repaint. Painting derives both the knob's
 * place and the track's colour from that one position, and takes it straight from the checked
 * state when the timer is idle.
 */
#include "look/Switch.h"

#include <QPainter>

#include <cmath>

#include "look/Theme.h"

namespace {

constexpr int kWidth = 44;
constexpr int kHeight = 26;
constexpr int kTickMs = 12;
constexpr double kStep = 0.12;
// Sums of 0.12 drift by a few ulps; this keeps "within one step" exact.
constexpr double kSlack = 1e-9;
constexpr int kOffAlpha = 110;
constexpr int kShadowAlpha = 40;
constexpr int kHoverAlpha = 30;

} // namespace

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kWidth, kHeight);
    timer.setInterval(kTickMs);
    connect(&timer, &QTimer::timeout, this, &Switch::step);
    // The overload without arguments drops the signal's bool; the int one would take it as a new
    // interval of 0 or 1 ms.
    connect(this, &QAbstractButton::toggled, &timer, qOverload<>(&QTimer::start));
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize Switch::sizeHint() const { return QSize(kWidth, kHeight); }

void Switch::step()
{
    // Read afresh on each tick, so a toggle halfway turns the knob round where it is. A full slide
    // reaches 0.96 in eight ticks and snaps to 1 on the ninth, after about 108 ms.
    const double goal = isChecked() ? 1.0 : 0.0;
    if (std::abs(goal - knob) <= kStep + kSlack) {
        knob = goal;
        timer.stop();
    } else {
        knob += goal > knob ? kStep : -kStep;
    }
    update();
}

void Switch::enterEvent(QEnterEvent *) { update(); }

void Switch::leaveEvent(QEvent *) { update(); }

void Switch::paintEvent(QPaintEvent *)
{
    // A state set while signals were blocked never started the slide: draw
    // it where it belongs.
    if (!timer.isActive())
        knob = isChecked() ? 1.0 : 0.0;

    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    const QRectF track(2, 3, width() - 4, height() - 6);
    const double radius = track.height() / 2;
    QColor fill;
    if (!isEnabled()) {
        fill = t->border;
    } else {
        QColor off = t->muted;
        off.setAlpha(kOffAlpha);
        const QColor on = t->accent;
        const auto mix = [this](float a, float b) { return a + (b - a) * float(knob); };
        fill.setRgbF(mix(off.redF(), on.redF()), mix(off.greenF(), on.greenF()), mix(off.blueF(), on.blueF()),
            mix(off.alphaF(), on.alphaF()));
    }
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    const double d = track.height() - 4;
    // At 44 by 26 the track is 40 by 20 and d is 16, so x runs from 4 to 24 and leaves 2 px at
    // either end.
    const double x = track.x() + 2 + (track.width() - d - 4) * knob;
    p.setBrush(QColor(0, 0, 0, kShadowAlpha));
    p.drawEllipse(QRectF(x, track.y() + 3, d, d));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.y() + 2, d, d));

    if (underMouse()) {
        p.setBrush(QColor(255, 255, 255, kHoverAlpha));
        p.drawRoundedRect(track, radius, radius);
    }
}
