#include "chat/Pulse.h"

#include "look/Prefs.h"
#include "look/Theme.h"

#include <QPainter>
#include <QtMath>

namespace {

constexpr int kGrow = 18;      // the widget reaches this far beyond the button
constexpr double kPeriod = 2400; // ms for one ring to grow and fade

} // namespace

Pulse::Pulse(QWidget *parent, QWidget *anchorWidget, std::function<bool()> show)
    : QWidget(parent)
    , anchor(anchorWidget)
    , shown(std::move(show))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(0, 0);
    hide();
    clock.setInterval(33);
    connect(&clock, &QTimer::timeout, this, &Pulse::tick);
    age.start();
    // Showing or hiding any of these changes whether the anchor is visible
    // within the parent; the events come whether or not the window is on
    // screen.
    for (QWidget *w = anchor; w && w != parent; w = w->parentWidget())
        w->installEventFilter(this);
}

bool Pulse::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        refresh();
    return false;
}

bool Pulse::wanted() const
{
    // Visible within the pane, not on screen: with the window hidden the
    // rings stay due, and their clock starts again when it is shown.
    return anchor && anchor->isVisibleTo(parentWidget()) && shown && shown()
        && prefs::cachedFlag("animations", true);
}

void Pulse::refresh()
{
    if (!wanted()) {
        if (!isHidden())
            hide();
        return;
    }
    // A new geometry or a widget newly shown paints itself.
    setGeometry(QRect(anchor->mapTo(parentWidget(), QPoint(0, 0)), anchor->size())
                    .adjusted(-kGrow, -kGrow, kGrow, kGrow));
    raise();
    if (isHidden())
        show();
}

void Pulse::tick()
{
    refresh();
    if (!isHidden())
        update();
}

void Pulse::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    clock.start();
}

void Pulse::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    clock.stop();
}

void Pulse::paintEvent(QPaintEvent *)
{
    if (!anchor)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const double r0 = qMin(anchor->width(), anchor->height()) / 2.0;
    const QPointF centre = QRectF(rect()).center();
    const double t = double(age.elapsed());
    for (int k = 0; k < 2; ++k) {
        const double phase = t / kPeriod + 0.5 * k;
        const double f = phase - std::floor(phase);
        QColor c = Theme::get()->accent;
        c.setAlphaF(float(0.55 * (1 - f)));
        p.setPen(QPen(c, 2));
        const double radius = (1 + 0.9 * f) * r0;
        p.drawEllipse(centre, radius, radius);
    }
}
