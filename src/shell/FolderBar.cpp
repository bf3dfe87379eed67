/*
 * Lays out, draws and scrolls the folder strip and turns clicks and keys into picks. Painting,
 * input and scrolling all work from layoutTabs(), which rebuilds the tab rectangles from the store
 * with the scroll already subtracted, so no layout is cached. A new choice sets current first,
 * then calls reveal() to correct offset, then repaints; clicks and keys emit picked last.
 */
#include "shell/FolderBar.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr double kStart = 10;      // left margin of the first tab, and the margin kept after the last
constexpr double kPadding = 14;    // inside a tab, on each side
constexpr double kSpacing = 4;     // between tabs
constexpr double kTop = 6;         // above and below the tabs
constexpr double kWheelRate = 0.5; // pixels per eighth of a degree

} // namespace

FolderBar::FolderBar(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    // A renamed or added folder may push the chosen tab out of view.
    connect(Store::get(), &Store::foldersChanged, this, [this] {
        reveal();
        update();
    });
    connect(Theme::get(), &Theme::changed, this, [this] {
        reveal();
        update();
    });
}

void FolderBar::choose(const QString &folderId)
{
    current = folderId;
    reveal();
    update();
}

// The rectangles are already shifted by the scroll, so offset is added back to get the unscrolled
// end. Tabs ending at 500 in a bar 300 wide give 500 + 10 - 300 = 210; tabs that fit give 0. The
// list must not be empty, which layoutTabs() ensures by putting "Все" first.
double FolderBar::limit(const QList<Tab> &tabs) const
{
    const double end = tabs.last().rect.right() + offset + kStart;
    return std::max(0.0, end - width());
}

void FolderBar::reveal()
{
    const QList<Tab> tabs = layoutTabs();
    // If current matches no tab, for instance after its folder left the store, the loop ends and
    // offset stays as it was.
    for (const Tab &tab : tabs) {
        if (tab.id != current)
            continue;
        // Tab edges in unscrolled coordinates, margins included where they fit.
        const double left = tab.rect.left() + offset - kStart;
        const double right = tab.rect.right() + offset + kStart;
        double next = offset;
        if (right - next > width())
            next = right - width();
        // Checked after the right edge, so a tab too wide for the bar shows its beginning.
        if (left < next)
            next = left;
        // The clamp also takes back scroll that is no longer needed once the bar grows or the tabs
        // get shorter.
        offset = std::clamp(next, 0.0, limit(tabs));
        return;
    }
}

void FolderBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reveal();
}

void FolderBar::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QList<Tab> tabs = layoutTabs();
    // A chosen id that is not among the tabs counts as the first one.
    int at = 0;
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id == current)
            at = i;
    }
    // At either end the clamp gives the same tab again, and picked is still emitted for it.
    const int next = std::clamp(at + (key == Qt::Key_Right ? 1 : -1), 0, int(tabs.size()) - 1);
    current = tabs.at(next).id;
    reveal();
    update();
    emit picked(current);
}

QSize FolderBar::sizeHint() const { return QSize(300, 44); }

QList<FolderBar::Tab> FolderBar::layoutTabs() const
{
    QList<Tab> tabs;
    tabs.append({QString(), QStringLiteral("Все"), QRectF()});
    for (const Folder &f : Store::get()->folders)
        tabs.append({f.id, f.emoji.isEmpty() ? f.name : f.emoji + QLatin1Char(' ') + f.name, QRectF()});

    const QFontMetricsF metrics(Theme::get()->font(14, 600));
    double x = kStart - offset;
    for (Tab &tab : tabs) {
        const double w = metrics.horizontalAdvance(tab.label) + 2 * kPadding;
        tab.rect = QRectF(x, kTop, w, height() - 2 * kTop);
        x += w + kSpacing;
    }
    return tabs;
}

void FolderBar::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    for (const Tab &tab : layoutTabs()) {
        if (!tab.rect.contains(at))
            continue;
        current = tab.id;
        reveal();
        update();
        emit picked(tab.id);
        return;
    }
}

void FolderBar::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120 units, hence 60 pixels; turning up lowers offset and goes towards
    // the first tab.
    offset = std::clamp(offset - event->angleDelta().y() * kWheelRate, 0.0, limit(layoutTabs()));
    update();
}

void FolderBar::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), t->background);
    p.setFont(t->font(14, 600));
    for (const Tab &tab : layoutTabs()) {
        if (tab.id == current) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->accent);
            const double radius = tab.rect.height() * 0.5;
            p.drawRoundedRect(tab.rect, radius, radius);
            p.setPen(t->onAccent);
        } else {
            p.setPen(t->secondaryText);
        }
        // Folder names are outside text: an override in one stays in its tab.
        p.drawText(tab.rect, Qt::AlignCenter, emoji::isolated(tab.label));
    }
}
