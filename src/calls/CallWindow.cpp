// The call window's life, its state texts and buttons, and what input does.
// The painting is in CallWindowPaint.cpp, the two menus in CallWindowMenus.cpp.

#include "calls/CallWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include "calls/CallEngine.h"
#include "calls/CallPaint.h"
#include "calls/Calls.h"
#include "calls/ScreenPicker.h"
#include "media/Images.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 640;
// About 30 repaints a second.
constexpr int kFrameMs = 33;
constexpr int kPollMs = 1000;
constexpr int kHideAfterEndMs = 1600;
constexpr int kButton = 58;
// In pixels of horizontal plus vertical travel: a move of 2 and 1 is still a click, 2 and 2 is a
// drag.
constexpr int kClickSlop = 3;

// Null until the first show request, so the handlers of a call's end and of leaving the account
// check it first.
CallWindow *g_window = nullptr;

} // namespace

// ---------------------------------------------------------------- appvolume

namespace appvolume {
// The answers are fixed and the setters drop their value. supported() is what keeps the sound
// button out of the row and the poll from reading the mute state.
bool supported() { return false; }
float level() { return 1.0f; }
bool muted() { return false; }
void setLevel(float) { }
void setMuted(bool) { }
} // namespace appvolume

// ---------------------------------------------------------------- life

void CallWindow::install()
{
    // The handlers capture nothing and reach the window through g_window, so they can be connected
    // before it exists. Being direct, they finish before the emitting call goes on. Each call of
    // install() would connect them once more, so it belongs at startup, once.
    Calls *calls = Calls::get();
    QObject::connect(
        calls, &Calls::showAsked, calls,
        [] {
            if (!g_window)
                g_window = new CallWindow;
            // A mute set during an earlier call must not silence this one, so both the
            // application's mute and the window's copy of it are cleared.
            if (appvolume::muted())
                appvolume::setMuted(false);
            g_window->soundMuted = false;
            g_window->setCompact(false);
            g_window->show();
            g_window->raise();
            g_window->activateWindow();
        },
        Qt::DirectConnection);
    QObject::connect(
        calls, &Calls::ended, calls,
        [] {
            if (!g_window)
                return;
            g_window->update();
            // The window lingers so that the closing status can be read. The state is looked at
            // again when the time is up: a call begun within those 1600 ms keeps its window. With
            // g_window as the context, the timer is dropped if the window is destroyed.
            QTimer::singleShot(kHideAfterEndMs, g_window, [] {
                if (g_window && Calls::get()->state == Calls::Idle) {
                    // Hidden first, so the return from strip to full size is not seen.
                    g_window->hide();
                    g_window->setCompact(false);
                }
            });
        },
        Qt::DirectConnection);
    // Nothing of the account that was left stays on screen, not even for the
    // moments a finished call would otherwise linger.
    QObject::connect(
        calls, &Calls::leftAccount, calls,
        [] {
            if (!g_window)
                return;
            g_window->hide();
            g_window->setCompact(false);
        },
        Qt::DirectConnection);
}

CallWindow *CallWindow::instance() { return g_window; }

// Sets up a hidden window; showing it is left to the show request. savedGeometry starts as the
// value toggleStrip takes for "never saved", so leaving the strip cannot apply a meaningless
// rectangle.
CallWindow::CallWindow()
    : savedGeometry(0, 0, -1, -1)
{
    callpaint::frameWindow(this);
    resize(kWidth, kHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 40, area.top() + 60);
    }
    // Each of these signals only asks for a repaint, whatever it carries; Qt merges requests that
    // come before the next paint. The painted content is looked up at paint time.
    connect(Calls::get(), &Calls::changed, this, qOverload<>(&QWidget::update));
    connect(CallEngine::get(), &CallEngine::frameReady, this, qOverload<>(&QWidget::update));
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    frameTimer.setInterval(kFrameMs);
    // Steady repaints are needed only in the waiting states. During the talk the signals connected
    // above ask for them.
    connect(&frameTimer, &QTimer::timeout, this, [this] {
        const Calls::State s = Calls::get()->state;
        if (isVisible() && (s == Calls::Calling || s == Calls::Ringing || s == Calls::Connecting))
            update();
    });
    clock.start();
    pollTimer.setInterval(kPollMs);
    // Follows a mute changed outside this window. The strip has no sound button, so nothing is
    // polled while compact, and a repaint is asked for only on a difference.
    connect(&pollTimer, &QTimer::timeout, this, [this] {
        if (!isVisible() || compact || !appvolume::supported())
            return;
        const bool now = appvolume::muted();
        if (now != soundMuted) {
            soundMuted = now;
            update();
        }
    });
}

void CallWindow::showEvent(QShowEvent *event)
{
    ScreenPicker::noSystemBorder(this);
    frameTimer.start();
    pollTimer.start();
    QWidget::showEvent(event);
}

void CallWindow::hideEvent(QHideEvent *event)
{
    frameTimer.stop();
    pollTimer.stop();
    QWidget::hideEvent(event);
}

// The early return protects savedGeometry: entering the strip twice would store the strip's size
// as the full one. The hover id is dropped because the two layouts use different ids under the
// same pointer.
void CallWindow::setCompact(bool on)
{
    if (on == compact)
        return;
    compact = on;
    callpaint::toggleStrip(this, on, savedGeometry);
    hover.clear();
    update();
}

// ---------------------------------------------------------------- state

QString CallWindow::duration(qint64 s)
{
    // A negative time gives no text. Otherwise 65 gives "1:05" and 3725 gives "1:02:05": the
    // leading part is not padded, the later ones are.
    if (s < 0)
        return QString();
    const QChar zero(u'0');
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s % 3600) / 60, 2, 10, zero).arg(s % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, zero);
}

QString CallWindow::status() const
{
    const Calls *calls = Calls::get();
    // A hint takes the place of the state's text, in whatever state the call is.
    if (!calls->hintText.isEmpty())
        return calls->hintText;
    switch (calls->state) {
    case Calls::Idle:
        return QStringLiteral("Звонок завершён");
    case Calls::Calling:
        return QStringLiteral("Звоним…");
    case Calls::Ringing:
        return calls->video ? QStringLiteral("Входящий видеозвонок") : QStringLiteral("Входящий звонок");
    case Calls::Connecting:
        return QStringLiteral("Соединяем…");
    case Calls::Talking:
        // The timer counts milliseconds and the division cuts them: 1999 ms shows as 0:01. Before
        // the timer is started the line stays empty.
        return calls->talkTimer.isValid() ? duration(calls->talkTimer.elapsed() / 1000) : QString();
    }
    return QString();
}

// Builds the row afresh from the call's state and the window's size, so presses, hovering and the
// sound menu work from the same rectangles. An idle call has no buttons.
QList<CallWindow::Button> CallWindow::buttons() const
{
    const Calls *calls = Calls::get();
    QList<Button> row;
    const auto add = [&row](const QString &id, const QString &label, bool danger, bool positive, bool on) {
        Button b;
        b.id = id;
        b.label = label;
        b.danger = danger;
        b.positive = positive;
        b.on = on;
        row.append(b);
    };
    if (calls->state == Calls::Ringing) {
        add(QStringLiteral("decline"), QStringLiteral("Отклонить"), true, false, false);
        if (calls->video)
            add(QStringLiteral("video"), QStringLiteral("С видео"), false, true, false);
        add(QStringLiteral("accept"), QStringLiteral("Принять"), false, true, false);
    } else if (calls->state == Calls::Calling || calls->state == Calls::Connecting || calls->state == Calls::Talking) {
        if (calls->hasVideo) {
            add(QStringLiteral("camera"), QStringLiteral("Камера"), false, false, calls->camera);
            add(QStringLiteral("screen"), QStringLiteral("Экран"), false, false, calls->screen);
        }
        if (appvolume::supported())
            add(QStringLiteral("sound"), soundMuted ? QStringLiteral("Звук выкл.") : QStringLiteral("Звук"), false,
                false, soundMuted);
        // The label names what a press will do, so a muted microphone offers to be switched on.
        add(QStringLiteral("mic"), calls->muted ? QStringLiteral("Включить") : QStringLiteral("Микрофон"), false,
            false, calls->muted);
        add(QStringLiteral("hangup"), QStringLiteral("Завершить"), true, false, false);
    }
    const int n = int(row.size());
    // The gap shrinks as the row grows. Four buttons take 4 * 58 + 3 * 26 = 310 of the 400 pixels
    // and start at x = 45; five take 354 and start at 23.
    const int gap = n >= 5 ? 16 : n == 4 ? 26 : 44;
    const double rowWidth = kButton * n + gap * (n - 1);
    double x = (width() - rowWidth) / 2;
    for (Button &b : row) {
        b.rect = QRectF(x, height() - 120, kButton, kButton);
        x += kButton + gap;
    }
    return row;
}

// Takes the ids that buttons() gives out; an unknown id does nothing. Toggles ask for the opposite
// of the controller's present state, so no copy of it is kept here.
void CallWindow::press(const QString &id)
{
    Calls *calls = Calls::get();
    if (id == QLatin1String("accept")) {
        calls->accept(false);
    } else if (id == QLatin1String("video")) {
        calls->accept(true);
    } else if (id == QLatin1String("decline")) {
        calls->decline();
    } else if (id == QLatin1String("hangup")) {
        calls->hangup();
    } else if (id == QLatin1String("mic")) {
        calls->setMuted(!calls->muted);
    } else if (id == QLatin1String("camera")) {
        calls->setCamera(!calls->camera);
    } else if (id == QLatin1String("screen")) {
        if (calls->screen) {
            calls->setScreen(false);
        } else if (!calls->hasVideo) {
            calls->setScreen(true);
        } else {
            // The choice arrives in the callback, which hands the source to the engine before
            // sharing is switched on. It captures nothing, so it does not depend on this window.
            ScreenPicker::ask(this, [](bool isWindow, qint64 source) {
                CallEngine::get()->setScreenSource(isWindow, source);
                Calls::get()->setScreen(true);
            });
        }
    } else if (id == QLatin1String("sound")) {
        soundMenu();
    }
}

// ---------------------------------------------------------------- input

namespace {

QRectF settingsBox() { return QRectF(14, 14, 30, 30); }
QRectF downBox(int w) { return QRectF(w - 44, 14, 30, 30); }
// In the 300x64 strip the microphone spans x 212 to 248 and the hang-up 254 to 290, both from y
// 14.
QRectF stripMic(int w, int h) { return QRectF(w - 88, (h - 36) / 2, 36, 36); }
QRectF stripEnd(int w, int h) { return QRectF(w - 46, (h - 36) / 2, 36, 36); }

} // namespace

void CallWindow::startDrag(const QPoint &global)
{
    dragging = true;
    // Measured from the frame's corner because move() places that same corner; the grabbed point
    // then stays under the pointer.
    dragOffset = global - frameGeometry().topLeft();
}

// Buttons act on the press, not the release. The strip is tested first and returns, since the full
// layout's boxes do not apply to it. A press that hits nothing starts a drag.
void CallWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint global = event->globalPosition().toPoint();
    const QPointF at = event->position();
    pressPos = global;
    Calls *calls = Calls::get();
    if (compact) {
        if (stripMic(width(), height()).contains(at))
            calls->setMuted(!calls->muted);
        else if (stripEnd(width(), height()).contains(at))
            calls->hangup();
        else
            startDrag(global);
        return;
    }
    if (settingsBox().contains(at)) {
        devicesMenu();
        return;
    }
    if (downBox(width()).contains(at)) {
        setCompact(true);
        return;
    }
    for (const Button &b : buttons()) {
        if (b.rect.contains(at)) {
            press(b.id);
            return;
        }
    }
    startDrag(global);
}

void CallWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging) {
        move(event->globalPosition().toPoint() - dragOffset);
        return;
    }
    const QPointF at = event->position();
    QString now;
    if (compact) {
        if (stripMic(width(), height()).contains(at))
            now = QStringLiteral("cmic");
        else if (stripEnd(width(), height()).contains(at))
            now = QStringLiteral("cend");
        // The hand shows over the whole strip, as a click beside its buttons opens the full
        // window.
        setCursor(Qt::PointingHandCursor);
        if (now != hover) {
            hover = now;
            update();
        }
        return;
    }
    if (settingsBox().contains(at)) {
        now = QStringLiteral("settings");
    } else if (downBox(width()).contains(at)) {
        now = QStringLiteral("down");
    } else {
        for (const Button &b : buttons()) {
            if (b.rect.contains(at))
                now = b.id;
        }
    }
    if (now != hover) {
        hover = now;
        setCursor(now.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
}

void CallWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press on the strip that hardly moved counts as a click and opens the window. `dragging` is
    // needed too: it is unset after a press on a strip button, and after the press that shrank the
    // window, whose release would otherwise open it again.
    if (compact && dragging && (event->globalPosition().toPoint() - pressPos).manhattanLength() <= kClickSlop)
        setCompact(false);
    dragging = false;
}

void CallWindow::keyPressEvent(QKeyEvent *event)
{
    Calls *calls = Calls::get();
    // Space mutes only while talking; in other states it goes on to QWidget like the remaining
    // keys.
    if (event->key() == Qt::Key_Space && calls->state == Calls::Talking) {
        calls->setMuted(!calls->muted);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Escape shrinks the window and leaves the call running; in the strip it changes nothing.
        setCompact(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CallWindow::leaveEvent(QEvent *event)
{
    // No move event comes from outside the window, so the last button would stay highlighted
    // without this.
    if (!hover.isEmpty()) {
        hover.clear();
        update();
    }
    QWidget::leaveEvent(event);
}
