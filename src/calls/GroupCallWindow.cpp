// The group call window's life, its geometry (tile grid, button row, the
// sizes reported to the controller) and what input does. The painting is in
// GroupCallWindowPaint.cpp.

#include "calls/GroupCallWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>

#include <cmath>

#include "calls/CallEngine.h"
#include "calls/CallPaint.h"
#include "calls/GroupCall.h"
#include "calls/ScreenPicker.h"
#include "look/PaintBadges.h"
#include "media/Images.h"

namespace {

// Keeps one window in step with the GroupCall controller and turns mouse and key input into calls
// on it. The controller's opened signal creates or reveals the window, changed repaints it and
// reports tile sizes again, and closed hides it after a pause. layout() and buttons() compute
// rectangles afresh from the current window size and call state, and both painting and hit testing
// use them, so what is drawn and what reacts stay aligned. The compact flag switches geometry, hit
// boxes and size reports together, which is why setCompact() is the place to change it.
constexpr int kWidth = 980;
constexpr int kHeight = 660;
const QSize kMinimum(520, 420);
constexpr int kHideAfterEndMs = 1500;
constexpr int kGrip = 18;
// Largest horizontal plus vertical travel, in pixels, at which a press and release on the strip
// still count as a click.
constexpr int kClickSlop = 3;
constexpr double kGap = 10;
constexpr double kButton = 56;
constexpr double kButtonGap = 30;

// The tile id that reportSizes() leaves out. The painting file holds its own copy, and the two
// must stay equal.
const QString kMe = QStringLiteral("me");

// Set by the first opened signal and then reused: the end of a session hides the window but does
// not delete it.
GroupCallWindow *g_window = nullptr;

// Hit boxes only. The painting code repeats these numbers as literals, so a box moved here must be
// moved there too.
QRectF hideBox(double w) { return QRectF(w - 44, 12, 30, 30); }
QRectF compactMic(double w, double h) { return QRectF(w - 88, (h - 36) / 2, 36, 36); }
QRectF compactEnd(double w, double h) { return QRectF(w - 46, (h - 36) / 2, 36, 36); }

} // namespace

// ---------------------------------------------------------------- life

void GroupCallWindow::install()
{
    // Meant to run once: the slots are lambdas, which Qt cannot recognise as duplicates, so a
    // second call would connect them again.
    GroupCall *call = GroupCall::get();
    QObject::connect(
        call, &GroupCall::opened, call,
        [] {
            if (!g_window)
                g_window = new GroupCallWindow;
            // Expanded before it is shown, so a window left as a strip comes back at full size.
            g_window->setCompact(false);
            g_window->show();
            g_window->raise();
            g_window->activateWindow();
        },
        Qt::DirectConnection);
    QObject::connect(
        call, &GroupCall::closed, call,
        [] {
            if (!g_window)
                return;
            g_window->update();
            // A session started within the pause keeps the window open.
            QTimer::singleShot(kHideAfterEndMs, g_window, [] {
                if (g_window && !GroupCall::get()->active) {
                    // Hidden first, so the return to full size for the next session is not seen.
                    g_window->hide();
                    g_window->setCompact(false);
                }
            });
        },
        Qt::DirectConnection);
}

GroupCallWindow *GroupCallWindow::instance() { return g_window; }

GroupCallWindow::GroupCallWindow()
    : savedGeometry(0, 0, -1, -1)
{
    callpaint::frameWindow(this);
    setMinimumSize(kMinimum);
    resize(kWidth, kHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QPoint c = area.center();
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    // Must exist before the first resizeEvent(), which uses it unchecked. Qt holds back the resize
    // event of a window not yet shown, so the resize() above does not reach it too early.
    grip = new QSizeGrip(this);
    grip->resize(kGrip, kGrip);
    // A change may add or remove tiles, which alters the size of the others, so a repaint alone is
    // not enough.
    connect(GroupCall::get(), &GroupCall::changed, this, [this] {
        update();
        reportSizes();
    });
    connect(CallEngine::get(), &CallEngine::frameReady, this, &GroupCallWindow::frameArrived);
    // Repaints everything, as the signal is not matched to a tile here; qOverload<>() picks the
    // update() that takes no arguments.
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
}

void GroupCallWindow::frameArrived(const QString &tag)
{
    // The strip shows no video, so frames cost nothing while it is up.
    if (!isVisible() || compact)
        return;
    const QList<GroupCall::Tile> tiles = GroupCall::get()->tiles();
    QList<QRectF> rects;
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        // The loop goes on after a match, so several tiles showing the same tag are all repainted.
        if (!tiles.at(i).video || tiles.at(i).videoTag != tag)
            continue;
        // The grid is computed at the first match only; a tag that no tile shows skips the work.
        if (rects.isEmpty())
            rects = layout(int(tiles.size()));
        // The outline is drawn just inside the tile; the pen's antialiased edge may touch the next pixel.
        update(rects.at(i).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void GroupCallWindow::showEvent(QShowEvent *event)
{
    ScreenPicker::noSystemBorder(this);
    QWidget::showEvent(event);
}

void GroupCallWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    grip->move(width() - grip->width() - 4, height() - grip->height() - 4);
    // compact already has its new value when setCompact() causes this resize, so the grip and the
    // size report follow the new form.
    grip->setVisible(!compact);
    reportSizes();
}

void GroupCallWindow::setCompact(bool on)
{
    // Repeating the current state must do nothing, or toggleStrip() would run twice in the same
    // direction with the same saved geometry.
    if (on == compact)
        return;
    compact = on;
    // The strip is smaller than the window's minimum, which comes back first
    // so that the restored geometry is not clamped.
    setMinimumSize(on ? QSize(0, 0) : kMinimum);
    callpaint::toggleStrip(this, on, savedGeometry);
    grip->setVisible(!compact);
    // Hover names differ between the two forms, so the old one would mean nothing in the new form.
    hover.clear();
    update();
}

// ---------------------------------------------------------------- geometry

QString GroupCallWindow::subtitle()
{
    const GroupCall *call = GroupCall::get();
    if (!call->hintText.isEmpty())
        return call->hintText;
    if (call->mode == GroupCall::LiveWatch)
        return QStringLiteral("Трансляция");
    if (call->mode == GroupCall::LiveStart)
        return QStringLiteral("Вы ведёте трансляцию");
    const qsizetype n = call->tiles().size();
    return QStringLiteral("%1 %2").arg(n).arg(paint::plural(
        n, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников")));
}

// Tries every column count and keeps the one with the widest tiles; on a tie the fewer columns
// win. At 980x660 the grid area is 948x500. Five tiles in two columns need three rows and shrink
// to 284 wide, while three columns need two rows and allow 309, so three are chosen.
QList<QRectF> GroupCallWindow::layout(int count) const
{
    QList<QRectF> out;
    if (count <= 0)
        return out;
    // 16 px are kept on either side, 56 above for the header and 104 below for the buttons.
    const double W = width() - 32, H = height() - 160;
    int columns = 1;
    double best = -1;
    for (int c = 1; c <= count; ++c) {
        // Rounds up: five tiles in three columns take two rows.
        const int r = (count + c - 1) / c;
        double t = (W - kGap * (c - 1)) / c;
        // Width sets the tile size first; if the rows are then too tall, height sets it instead.
        if (t * 9 / 16 * r + kGap * (r - 1) > H)
            t = (H - kGap * (r - 1)) / r * 16 / 9;
        if (t > best) {
            best = t;
            columns = c;
        }
    }
    const int rows = (count + columns - 1) / columns;
    const double t = best, th = t * 9 / 16;
    const double top = (H - (rows * th + kGap * (rows - 1))) / 2 + 56;
    out.reserve(count);
    for (int j = 0; j < count; ++j) {
        const int row = j / columns;
        // The last row may be short and is centred by its own count: five tiles in three columns
        // leave two there, starting at x = 175.7 instead of 16.
        const int inRow = row == rows - 1 ? count - columns * (rows - 1) : columns;
        const double x0 = (W - (kGap * (inRow - 1) + inRow * t)) / 2 + 16;
        out.append(QRectF(x0 + (j % columns) * (t + kGap), top + row * (th + kGap), t, th));
    }
    return out;
}

void GroupCallWindow::reportSizes()
{
    // The strip has no tiles, and layout() would work from the strip's size.
    if (compact || !isVisible())
        return;
    GroupCall *call = GroupCall::get();
    const QList<GroupCall::Tile> tiles = call->tiles();
    const QList<QRectF> rects = layout(int(tiles.size()));
    const double d = devicePixelRatioF();
    QHash<QString, QSize> map;
    for (qsizetype i = 0; i < tiles.size() && i < rects.size(); ++i) {
        if (tiles.at(i).id == kMe)
            continue;
        // Sizes go out in physical pixels: a tile of 309.33x174 on a screen with ratio 1.5 is
        // reported as 464x261.
        map.insert(tiles.at(i).id,
            QSize(int(std::lround(rects.at(i).width() * d)), int(std::lround(rects.at(i).height() * d))));
    }
    call->tileSizes(map);
}

// The ids are shared with press(), paintButton() and hover, so a new button needs handling in
// each. Rectangles are filled in last, because the row is centred by its final length.
QList<GroupCallWindow::Button> GroupCallWindow::buttons() const
{
    const GroupCall *call = GroupCall::get();
    QList<Button> row;
    const auto add = [&row](const QString &id, const QString &label, bool danger, bool on) {
        Button b;
        b.id = id;
        b.label = label;
        b.danger = danger;
        b.on = on;
        row.append(b);
    };
    if (call->mode == GroupCall::LiveWatch) {
        add(QStringLiteral("leave"), QStringLiteral("Выйти"), true, false);
    } else {
        // Here "on" means muted: the button lights up when the microphone is off, while camera and
        // screen light up when they are running.
        add(QStringLiteral("mic"), call->muted ? QStringLiteral("Включить") : QStringLiteral("Микрофон"), false,
            call->muted);
        add(QStringLiteral("camera"), QStringLiteral("Камера"), false, call->camera);
        add(QStringLiteral("screen"), QStringLiteral("Экран"), false, call->screen);
        add(QStringLiteral("leave"),
            call->mode == GroupCall::LiveStart ? QStringLiteral("Закончить") : QStringLiteral("Выйти"), true, false);
    }
    const double n = double(row.size());
    // Four buttons take 4 * 56 + 3 * 30 = 314 px, so in a window 980 wide the first starts at x =
    // 333.
    const double x0 = (width() - (kButton * n + kButtonGap * (n - 1))) / 2;
    for (qsizetype i = 0; i < row.size(); ++i)
        row[i].rect = QRectF(x0 + double(i) * (kButton + kButtonGap), height() - 90, kButton, kButton);
    return row;
}

void GroupCallWindow::press(const QString &id)
{
    GroupCall *call = GroupCall::get();
    if (id == QLatin1String("mic")) {
        call->setMuted(!call->muted);
    } else if (id == QLatin1String("camera")) {
        call->setCamera(!call->camera);
    } else if (id == QLatin1String("screen")) {
        if (call->screen) {
            call->setScreen(false);
        } else {
            // Sharing starts only from the picker's callback, and the source is set before sharing
            // is switched on. The callback captures nothing and fetches the singletons again, so
            // it does not depend on this window.
            ScreenPicker::ask(this, [](bool isWindow, qint64 source) {
                CallEngine::get()->setScreenSource(isWindow, source);
                GroupCall::get()->setScreen(true);
            });
        }
    } else if (id == QLatin1String("leave")) {
        call->leave();
    }
}

// ---------------------------------------------------------------- input

void GroupCallWindow::startDrag(const QPoint &global)
{
    dragging = true;
    // Measured from the frame's corner because move() places the frame. A press at (500, 300) on a
    // window at (400, 200) stores (100, 100), so a pointer at (520, 310) moves it to (420, 210).
    dragOffset = global - frameGeometry().topLeft();
}

void GroupCallWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint global = event->globalPosition().toPoint();
    pressPos = global;
    const QPointF at = event->position();
    const double w = width(), h = height();
    GroupCall *call = GroupCall::get();
    if (compact) {
        // A viewer's strip has no microphone button, so a press at that spot starts a drag like
        // any other part of the strip.
        if (call->mode != GroupCall::LiveWatch && compactMic(w, h).contains(at))
            call->setMuted(!call->muted);
        else if (compactEnd(w, h).contains(at))
            call->leave();
        else
            startDrag(global);
        return;
    }
    if (hideBox(w).contains(at)) {
        // Acts on press without starting a drag, so the release that follows does not expand the
        // strip again.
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

void GroupCallWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (dragging) {
        move(global - dragOffset);
        return;
    }
    const QPointF at = event->position();
    const double w = width(), h = height();
    QString now;
    if (compact) {
        // "cmic" and "cend" are the names paintCompact() looks for; they are not button ids and
        // press() does not know them.
        if (GroupCall::get()->mode != GroupCall::LiveWatch && compactMic(w, h).contains(at))
            now = QStringLiteral("cmic");
        else if (compactEnd(w, h).contains(at))
            now = QStringLiteral("cend");
    } else if (hideBox(w).contains(at)) {
        now = QStringLiteral("hide");
    } else {
        for (const Button &b : buttons()) {
            if (b.rect.contains(at))
                now = b.id;
        }
    }
    if (now == hover)
        return;
    hover = now;
    // The whole strip gets the hand, since a click anywhere outside its buttons expands it.
    setCursor(!hover.isEmpty() || compact ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void GroupCallWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    // Only a press that began a drag counts, so releasing on the strip's buttons does not expand
    // it. Travel of (2, 1) sums to 3 and is a click; (2, 2) sums to 4 and is a move. This must be
    // tested before dragging is cleared.
    if (compact && dragging && (global - pressPos).manhattanLength() <= kClickSlop)
        setCompact(false);
    dragging = false;
}

void GroupCallWindow::leaveEvent(QEvent *event)
{
    // No move event arrives once the pointer is outside, so the highlight has to be cleared here.
    if (!hover.isEmpty()) {
        hover.clear();
        update();
    }
    QWidget::leaveEvent(event);
}

void GroupCallWindow::keyPressEvent(QKeyEvent *event)
{
    GroupCall *call = GroupCall::get();
    if (event->key() == Qt::Key_Escape) {
        // Escape shrinks the window and does not leave the call; on the strip it has no effect.
        setCompact(true);
    } else if (event->key() == Qt::Key_Space && call->mode != GroupCall::LiveWatch) {
        call->setMuted(!call->muted);
    } else {
        QWidget::keyPressEvent(event);
    }
}
