/*
 * Offers the call module's screens and windows as a grid of tiles and hands the chosen one to a
 * callback. ask() builds the picker, loads its tiles and shows it; load() decides which sources
 * become tiles and takes the screen snapshots. layoutTiles() turns the tile list, the width and
 * the scroll offset into rectangles, and the painter and the mouse and wheel handlers call it
 * first, so hit tests and drawing agree. The Share button, Enter and a double click meet in
 * pick(), while Cancel and Escape only close.
 */
#include "calls/ScreenPicker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>

#include "calls/CallEngine.h"
#include "look/Emoji.h"
#include "look/Theme.h"

namespace {

constexpr int kWidth = 740;
constexpr int kMaxHeight = 640;
constexpr double kTileW = 220;
constexpr double kTileH = 154;
constexpr double kCardH = 124;
// The tile width plus a 16 px gap; kRow below is likewise the tile height plus 16. A change to the
// tile size has to be carried into both.
constexpr double kColumn = 236;
constexpr double kRow = 170;
constexpr double kListTop = 64;
constexpr double kFooter = 72;
const QString kTitle = QStringLiteral("Что показать");
// load() knows the call windows by this start of their title, so it has to match the titles they
// are given, or they would be offered as tiles.
const QString kCallPrefix = QStringLiteral("Звонок — ");

} // namespace

void ScreenPicker::ask(QWidget *parent, std::function<void(bool, qint64)> onPick)
{
    // Owned by the window it was asked from, so that it goes with it; a
    // picker without one closes when the application quits.
    auto *picker = new ScreenPicker(parent ? parent->window() : nullptr);
    if (!parent)
        connect(qApp, &QCoreApplication::aboutToQuit, picker, &QWidget::close);
    picker->onPick = std::move(onPick);
    // The tiles are loaded before show(), so the screen snapshots are taken while the picker is
    // not yet visible and it does not appear in them.
    picker->load();
    QScreen *screen = parent ? parent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    int height = kMaxHeight;
    QPoint centre(639, 399);
    if (screen) {
        const QRect area = screen->availableGeometry();
        // On a low screen the picker shrinks and leaves 80 px free: a usable height of 600 gives
        // 520, while 1040 keeps the full 640.
        height = std::min(kMaxHeight, area.height() - 80);
        centre = area.center();
    }
    picker->resize(kWidth, height);
    picker->move(centre - QPoint(kWidth / 2, height / 2));
    picker->show();
    picker->raise();
    picker->activateWindow();
}

void ScreenPicker::noSystemBorder(QWidget *) { }

ScreenPicker::ScreenPicker(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The painter fills only a rounded outline; this leaves the corners outside it see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // ask() keeps no pointer to the picker, so closing it is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(kTitle);
}

void ScreenPicker::showEvent(QShowEvent *event)
{
    noSystemBorder(this);
    QWidget::showEvent(event);
}

void ScreenPicker::load() { load(CallEngine::get()->screenSources()); }

// Tiles are appended and not cleared first, so a second call adds to the list. Afterwards the
// first tile is preselected, and Enter works at once; with no tiles the selection stays at -1.
void ScreenPicker::load(const QList<CallEngine::Source> &sources)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const qsizetype n = screens.size();
    qsizetype k = 0;
    for (const CallEngine::Source &source : sources) {
        Tile tile;
        tile.window = source.window;
        tile.id = source.id;
        tile.title = source.title;
        if (source.window) {
            // The picker itself and the program's own call windows.
            if (source.title == kTitle || source.title.startsWith(kCallPrefix))
                continue;
        } else {
            // Screens carry no link to a QScreen here, so they are paired by position: the first
            // non-window source with the first QScreen, and so on. With two QScreens a third such
            // source gets no snapshot and keeps its own title.
            const qsizetype j = k++;
            if (j < n) {
                tile.thumb = screens.at(j)->grabWindow(0).toImage();
                tile.title = n > 1 ? QStringLiteral("Экран %1").arg(j + 1) : QStringLiteral("Весь экран");
            }
        }
        // Keeps a reduced copy instead of a full-screen image for each screen. It is still larger
        // than the 208 by 112 box it is painted into.
        if (!tile.thumb.isNull())
            tile.thumb = tile.thumb.scaled(440, 248, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        tiles.append(tile);
    }
    if (!tiles.isEmpty())
        selected = 0;
}

// Places the tiles row by row in window coordinates, moved up by the scroll offset. Screens are
// expected ahead of windows, because only the first window starts a new section. contentHeight and
// windowsTop leave the scroll out; windowsTop stays 0 when there are no windows, which the painter
// reads as no second heading.
void ScreenPicker::layoutTiles()
{
    // The last column needs no gap after it, hence the added 16: at 740 px, (740 - 48 + 16) / 236
    // gives 3 columns, at x 24, 260 and 496.
    const int columns = std::max(1, (width() - 48 + 16) / int(kColumn));
    windowsTop = 0;
    if (tiles.isEmpty()) {
        contentHeight = 106;
        return;
    }
    double y = 90;
    int c = 0;
    bool screensOnly = true;
    for (Tile &tile : tiles) {
        double x = 0;
        if (tile.window && screensOnly) {
            screensOnly = false;
            // A part-filled row of screens is closed first; a full one has already moved y on.
            // With two screens y goes from 90 to 260, the heading sits at 264 and the first window
            // at 290.
            if (c > 0)
                y += kRow;
            windowsTop = y + 4;
            y += 30;
            x = 24;
            c = 1;
        } else {
            if (tile.window)
                screensOnly = false;
            x = 24 + c * kColumn;
            ++c;
        }
        tile.rect = QRectF(x, y - scroll, kTileW, kTileH);
        if (c >= columns) {
            y += kRow;
            c = 0;
        }
    }
    // With c at 0 the last row was full and y already stands one row further down. Two screens and
    // one window end at 290 + 154 + 16 = 460.
    contentHeight = c > 0 ? y + kTileH + 16 : y + 16;
}

QRectF ScreenPicker::shareBox() const { return QRectF(width() - 154, height() - 56, 130, 40); }

QRectF ScreenPicker::cancelBox() const { return QRectF(width() - 276, height() - 56, 110, 40); }

// The band between title and footer. Tiles scrolled out of it keep their rectangles, so without
// this test a press on the title could select a hidden tile.
bool ScreenPicker::inList(double y) const { return y >= kListTop && y <= height() - kFooter; }

void ScreenPicker::pick()
{
    if (selected < 0 || selected >= tiles.size())
        return;
    const bool window = tiles.at(selected).window;
    const qint64 id = tiles.at(selected).id;
    // Id, kind and callback are copied out before close(), since the picker and its members may
    // not be used afterwards.
    const auto callback = onPick;
    // Deletes the picker (later): nothing of it is touched after this.
    close();
    if (callback)
        callback(window, id);
}

// ---------------------------------------------------------------- input

void ScreenPicker::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (cancelBox().contains(at)) {
        close();
        return;
    }
    if (shareBox().contains(at)) {
        pick();
        return;
    }
    if (!inList(at.y()))
        return;
    layoutTiles();
    for (int i = 0; i < tiles.size(); ++i) {
        if (tiles.at(i).rect.contains(at)) {
            selected = i;
            update();
            return;
        }
    }
}

void ScreenPicker::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of a double click has already selected the tile under it, so it only remains
    // to check that the pointer is on the selected tile.
    layoutTiles();
    if (selected >= 0 && selected < tiles.size() && tiles.at(selected).rect.contains(event->position()))
        pick();
}

void ScreenPicker::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    layoutTiles();
    int tile = -1;
    if (!tiles.isEmpty() && inList(at.y())) {
        for (int i = 0; i < tiles.size() && tile < 0; ++i) {
            if (tiles.at(i).rect.contains(at))
                tile = i;
        }
    }
    QString button;
    if (cancelBox().contains(at))
        button = QStringLiteral("cancel");
    else if (shareBox().contains(at))
        button = QStringLiteral("share");
    // Mouse tracking sends a move for every small step; the window is repainted only when the
    // hovered tile or button changes.
    if (tile == hovered && button == hoverButton)
        return;
    hovered = tile;
    hoverButton = button;
    setCursor(tile >= 0 || !button.isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ScreenPicker::wheelEvent(QWheelEvent *event)
{
    layoutTiles();
    // The lowest offset brings the end of the content to the footer's edge. At height 640 the
    // footer starts at 568, so content of 460 gives 0 and does not scroll, and 800 gives 232.
    const double most = std::max(0.0, contentHeight - (height() - kFooter));
    // A usual wheel notch of 120 moves the list by 60 px; a positive delta scrolls back towards
    // the top.
    scroll = std::clamp(scroll - event->angleDelta().y() * 0.5, 0.0, most);
    update();
}

void ScreenPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selected >= 0) {
        pick();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- painting

void ScreenPicker::paintEvent(QPaintEvent *)
{
    layoutTiles();
    const Theme *theme = Theme::get();
    const double w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 16, 16);
    p.setClipPath(outline);
    p.fillRect(rect(), theme->panel);

    p.setPen(theme->text);
    p.setFont(theme->font(18, 700));
    p.drawText(QRectF(24, 18, w - 48, 30), Qt::AlignLeft | Qt::AlignVCenter, kTitle);

    p.save();
    // 136 is the list top plus the footer, 64 + 72. Intersecting keeps the rounded outline in
    // force as well; the save and restore around the list lift this clip again for the footer.
    p.setClipRect(QRectF(0, kListTop, w, h - 136), Qt::IntersectClip);
    p.setPen(theme->muted);
    p.setFont(theme->font(12, 600));
    p.drawText(QRectF(24, 66 - scroll, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ЭКРАНЫ"));
    if (windowsTop > 0)
        p.drawText(QRectF(24, windowsTop - scroll, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ОКНА"));
    const QFont plain = theme->font(13, 400), bold = theme->font(13, 600);
    for (int i = 0; i < tiles.size(); ++i) {
        const Tile &tile = tiles.at(i);
        const QRectF card(tile.rect.x(), tile.rect.y(), kTileW, kCardH);
        if (tile.rect.bottom() < kListTop || tile.rect.top() > h - kFooter)
            continue;
        p.setPen(Qt::NoPen);
        p.setBrush(theme->panelHover);
        p.drawRoundedRect(card, 10, 10);
        if (!tile.thumb.isNull()) {
            // Fits the snapshot into the card with at least 6 px around it: 440 by 248 becomes
            // about 199 by 112.
            QRectF thumb(QPointF(), QSizeF(tile.thumb.size()).scaled(208, 112, Qt::KeepAspectRatio));
            thumb.moveCenter(card.center());
            p.drawImage(thumb, tile.thumb);
        }
        const bool isSelected = i == selected;
        if (isSelected || i == hovered) {
            p.setPen(isSelected ? QPen(theme->accent, 3) : QPen(theme->border, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(card.adjusted(1, 1, -1, -1), 10, 10);
        }
        p.setPen(isSelected ? theme->accent : theme->text);
        p.setFont(isSelected ? bold : plain);
        emoji::drawOutsideLine(p, QRectF(card.x(), card.y() + 130, kTileW, 20), tile.title, Qt::AlignCenter);
    }
    if (tiles.isEmpty()) {
        p.setPen(theme->muted);
        p.setFont(theme->font(14, 400));
        p.drawText(QRectF(0, kListTop, w, h - 136), Qt::AlignCenter, QStringLiteral("Показывать нечего"));
    }
    p.restore();

    p.fillRect(QRectF(0, h - kFooter, w, 1), theme->border);
    p.setPen(Qt::NoPen);
    p.setBrush(hoverButton == QLatin1String("cancel") ? theme->hover : theme->panelHover);
    p.drawRoundedRect(cancelBox(), 10, 10);
    QColor share = theme->accent;
    // Without a selection pick() returns at once, so the button is dimmed and does not brighten
    // under the pointer.
    if (selected < 0)
        share.setAlpha(110);
    else if (hoverButton == QLatin1String("share"))
        share = share.lighter(110);
    p.setBrush(share);
    p.drawRoundedRect(shareBox(), 10, 10);
    p.setFont(theme->font(14, 600));
    p.setPen(theme->accent);
    p.drawText(cancelBox(), Qt::AlignCenter, QStringLiteral("Отмена"));
    p.setPen(Qt::white);
    p.drawText(shareBox(), Qt::AlignCenter, QStringLiteral("Показать"));
}
