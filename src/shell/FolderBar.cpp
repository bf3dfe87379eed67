#include "shell/FolderBar.h"

#include "core/Store.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr double kStart = 10;  // left margin of the first tab, and the margin kept after the last
constexpr double kPadding = 14; // inside a tab, on each side
constexpr double kSpacing = 4;  // between tabs
constexpr double kTop = 6;      // above and below the tabs
constexpr double kWheelRate = 0.5; // pixels per eighth of a degree

} // namespace

FolderBar::FolderBar(QWidget *parent)
    : QWidget(parent)
{
    connect(Store::get(), &Store::foldersChanged, this, qOverload<>(&QWidget::update));
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize FolderBar::sizeHint() const
{
    return QSize(300, 44);
}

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
        update();
        emit picked(tab.id);
        return;
    }
}

void FolderBar::wheelEvent(QWheelEvent *event)
{
    const QList<Tab> tabs = layoutTabs();
    const double end = tabs.last().rect.right() + offset + kStart;
    const double limit = std::max(0.0, end - width());
    offset = std::clamp(offset - event->angleDelta().y() * kWheelRate, 0.0, limit);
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
        p.drawText(tab.rect, Qt::AlignCenter, tab.label);
    }
}
