/*
 * Draws a popup list of rows and reports the key of the one released on. setItems() has to come
 * before popupAbove(), which places the menu by the height computed there. A single-shot timer
 * does the delayed hiding: leaving the button or the menu starts it, and entering the menu or
 * opening it again stops it.
 */
#include "chat/AttachMenu.h"

#include "look/Icons.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kMargin = 6;
constexpr int kRowHeight = 40;

} // namespace

AttachMenu::AttachMenu(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    leaveTimer.setSingleShot(true);
    leaveTimer.setInterval(350);
    connect(&leaveTimer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

AttachMenu::~AttachMenu() = default;

void AttachMenu::setItems(const QList<Item> &rows)
{
    items = rows;
    const QFontMetricsF fm(Theme::get()->font(14, 400));
    double widest = 0;
    for (const Item &item : items)
        widest = std::max(widest, fm.horizontalAdvance(item.text));
    // 84 covers the side margins, the icon column and some slack: a longest label of 100 px gives
    // a width of 184 and a text box of 184 - 12 - 56 = 116. Three rows are 132 px high.
    resize(int(widest) + 84, kRowHeight * int(items.size()) + 2 * kMargin);
}

void AttachMenu::popupAbove(const QRect &anchor)
{
    leaveTimer.stop();
    if (items.isEmpty())
        return;
    // The highlight from the last opening may point at a row that is no longer there.
    hovered = -1;
    move(anchor.left(), anchor.top() - height() - kMargin);
    raise();
    show();
    update();
}

void AttachMenu::leaveSoon()
{
    if (isVisible())
        leaveTimer.start();
}

// The painter and both mouse handlers take their rows from here, so the highlight and the chosen
// row match.
QRectF AttachMenu::row(int index) const
{
    return {double(kMargin), double(kMargin + kRowHeight * index), width() - 2.0 * kMargin, double(kRowHeight)};
}

void AttachMenu::mouseMoveEvent(QMouseEvent *event)
{
    int now = -1;
    for (int i = 0; i < items.size(); ++i)
        if (row(i).contains(event->position()))
            now = i;
    if (now != hovered) {
        hovered = now;
        update();
    }
}

void AttachMenu::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < items.size(); ++i) {
        if (row(i).contains(event->position())) {
            const QString key = items.at(i).key; // the receiver may replace the rows
            hide();
            emit picked(key);
            return;
        }
    }
}

void AttachMenu::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    leaveTimer.stop();
}

void AttachMenu::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    hovered = -1;
    update();
    leaveTimer.start();
}

void AttachMenu::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    p.setPen(Qt::NoPen);
    // Three translucent layers from the largest to the smallest overlap into a shadow that darkens
    // inwards; the panel is then drawn over them.
    for (int n = 3; n >= 1; --n) {
        p.setBrush(QColor(0, 0, 0, 10 * n));
        p.drawRoundedRect(QRectF(3 - n, 4 - n, w + 2 * n - 6, h + 1.5 * n - 6), 12, 12);
    }
    QPen outline(t->border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setPen(outline);
    p.setBrush(t->input);
    p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 6), 12, 12);

    const QFont font = t->font(14, 400);
    p.setFont(font);
    for (int i = 0; i < items.size(); ++i) {
        const QRectF r = row(i);
        if (i == hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->hover);
            p.drawRoundedRect(r.adjusted(0, 1, 0, -1), 8, 8);
        }
        icons::draw(p, QRectF(r.left() + 12, r.center().y() - 11, 22, 22), items.at(i).icon, t->secondaryText);
        p.setPen(t->text);
        p.drawText(QRectF(r.left() + 48, r.top(), r.width() - 56, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
            items.at(i).text);
    }
}
