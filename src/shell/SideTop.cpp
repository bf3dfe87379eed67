// The side panel's top bar: what a press asks for, the tooltips, and the
// timing of the music button's animation.

#include "shell/SideTop.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QWindow>

#include "core/Hub.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "music/Music.h"

namespace {

std::function<qint64()> &clockFn()
{
    static std::function<qint64()> fn;
    return fn;
}

const QString kTipSettings = QStringLiteral("Настройки");
const QString kTipMusic = QStringLiteral("Музыка");
const QString kTipStories = QStringLiteral("Истории");
const QString kTipMenu = QStringLiteral("Меню");

} // namespace

SideTop::SideTop(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    // Every paint fills what it repaints with the theme's background, so the
    // panel under the bar need not paint first: an animation frame then
    // costs one painter, not two.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);

    const auto repaint = qOverload<>(&QWidget::update);
    connect(Store::get(), &Store::meChanged, this, repaint);
    connect(Hub::get(), &Hub::stateChanged, this, repaint);
    paint::repaintOnOwnPictures(this);
    connect(Theme::get(), &Theme::changed, this, repaint);
    connect(music::Player::get(), &music::Player::changed, this, [this] {
        update();
        arm();
    });
    // Only the own avatar's ring turns with the rings' ticker.
    paint::repaintRingBoxesOnTicks(this);

    // Precise, so the long sleep ends when the pulse begins, not up to 5 % early.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &SideTop::tick);
    arm();
}

SideTop::~SideTop() = default;

QSize SideTop::sizeHint() const { return {320, kHeight}; }

void SideTop::setClock(std::function<qint64()> msSinceEpoch) { clockFn() = std::move(msSinceEpoch); }

qint64 SideTop::now()
{
    const auto &fn = clockFn();
    return fn ? fn() : QDateTime::currentMSecsSinceEpoch();
}

QString SideTop::line()
{
    if (!Hub::get()->live)
        return QStringLiteral("Соединение…");
    const QString name = Store::get()->profile.displayName;
    return name.isEmpty() ? QStringLiteral("Тарвело") : name;
}

// ---------------------------------------------------------------- geometry

QRect SideTop::musicSquare() const
{
    const int R = width() - 1;
    return {R - 141, height() / 2 - 31, 62, 62};
}

QRect SideTop::musicPressArea() const
{
    const int R = width() - 1;
    return {R - 131, height() / 2 - 21, 42, 42};
}

QRect SideTop::storiesPressArea() const
{
    const int R = width() - 1;
    return {R - 89, height() / 2 - 21, 42, 42};
}

QRect SideTop::musicTipArea() const
{
    const int R = width() - 1;
    return {R - 127, height() / 2 - 17, 34, 34};
}

QRect SideTop::storiesTipArea() const
{
    const int R = width() - 1;
    return {R - 85, height() / 2 - 17, 34, 34};
}

int SideTop::menuLeft() const { return width() - 1 - 53; }

// ---------------------------------------------------------------- input

void SideTop::mousePressEvent(QMouseEvent *event)
{
    // Any button: a right-click asks for the same as a left-click.
    const QPoint local = event->position().toPoint();
    const QPoint at = mapToGlobal(local);
    if (local.x() >= menuLeft())
        emit menuAsked(at);
    else if (musicPressArea().contains(local))
        emit musicAsked(at);
    else if (storiesPressArea().contains(local))
        emit storiesAsked(at);
    else
        emit settingsAsked();
}

void SideTop::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint local = event->position().toPoint();
    const QString &tip = musicTipArea().contains(local) ? kTipMusic
        : storiesTipArea().contains(local)              ? kTipStories
        : local.x() >= menuLeft()                       ? kTipMenu
                                                        : kTipSettings;
    if (toolTip() != tip)
        setToolTip(tip);
}

// ---------------------------------------------------------------- animation

bool SideTop::seen() const
{
    if (!isVisible())
        return false;
    const QWidget *top = window();
    const QWindow *handle = top->windowHandle();
    return !top->isMinimized() && (!handle || handle->isExposed());
}

void SideTop::tick()
{
    if (!seen()) {
        timer.stop(); // until the bar is shown or painted again
        return;
    }
    const qint64 phase = now() % kPulsePeriodMs;
    if (music::Player::get()->playing() || phase < kPulseTailMs)
        update(musicSquare());
    arm();
}

void SideTop::arm()
{
    if (!seen()) {
        timer.stop();
        return;
    }
    int interval = kTickMs;
    if (!music::Player::get()->playing()) {
        const qint64 phase = now() % kPulsePeriodMs;
        // Outside the pulse nothing moves: sleep until the next one begins.
        if (phase >= kPulseTailMs)
            interval = int(kPulsePeriodMs - phase);
    }
    // A running frame timer keeps its cadence; only a change re-times it.
    if (timer.isActive() && timer.interval() == interval && interval == kTickMs)
        return;
    timer.start(interval);
}

void SideTop::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A minimised window says so to itself alone.
    window()->installEventFilter(this);
    arm();
}

void SideTop::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer.stop();
}

bool SideTop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::WindowStateChange)
        arm();
    return QWidget::eventFilter(watched, event);
}
