/*
 * Supplies the geometry, painting and window handling of a full-window viewer as free functions
 * that keep no state. A viewer calls cover() while it is constructed, present() once it exists,
 * and follow() from its event filter. For hovering it passes in its own number and button list;
 * hover() and unhover() change that number and request the repaints, and the viewer's paint code
 * then hands the result to the paint functions.
 */
#include "attach/ViewerChrome.h"

#include "look/Icons.h"
#include "look/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace {

const QString kSave = QStringLiteral("Сохранить");
const QString kLoading = QStringLiteral("Загружаем…");
constexpr int kIconSide = 20;
constexpr int kIconGap = 6;

} // namespace

namespace viewerchrome {

// At a width of 1000 this spans x = 794 to 922 and the close button 940 to 978, leaving 18 px
// between them.
QRect saveButton(QSize size) { return {size.width() - 206, 18, 128, 38}; }

QRect closeButton(QSize size) { return {size.width() - 60, 18, 38, 38}; }

void veil(QPainter &painter, const QRect &rect, int alpha) { painter.fillRect(rect, QColor(0, 0, 0, alpha)); }

void loading(QPainter &painter, const QRect &rect)
{
    painter.setFont(Theme::get()->font(15, 400));
    painter.setPen(QColor(255, 255, 255, 180));
    painter.drawText(rect, Qt::AlignCenter, kLoading);
}

QColor buttonFill(bool hovered) { return QColor(255, 255, 255, hovered ? 85 : 40); }

void paintSave(QPainter &painter, const QRect &rect, bool hovered)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(buttonFill(hovered));
    painter.drawRoundedRect(QRectF(rect), 19, 19);

    const QFont font = Theme::get()->font(14, 600);
    const double advance = QFontMetricsF(font).horizontalAdvance(kSave);
    const double content = kIconSide + kIconGap + advance;
    // QRect::center() is rounded to whole pixels: for 128 px it is left + 63, and the 0.5 brings
    // it closer to the true middle.
    const double left = rect.center().x() + 0.5 - content / 2;
    const QRectF icon(left, rect.top() + (rect.height() - kIconSide) / 2.0, kIconSide, kIconSide);
    icons::draw(painter, icon, QStringLiteral("download"), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(
        QRectF(left + kIconSide + kIconGap, rect.top(), advance + 2, 38), Qt::AlignLeft | Qt::AlignVCenter, kSave);
}

void paintClose(QPainter &painter, const QRect &rect, bool hovered)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(buttonFill(hovered));
    painter.drawEllipse(QRectF(rect));
    icons::draw(painter, QRectF(rect).adjusted(9, 9, -9, -9), QStringLiteral("close"), Qt::white);
}

// The viewer must already be a child of window, since follow() compares the watched object with
// its parent, and must be made with new, since closing deletes it.
void cover(QWidget *viewer, QWidget *window)
{
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setFocusPolicy(Qt::StrongFocus);
    viewer->setMouseTracking(true);
    viewer->setGeometry(0, 0, window->width(), window->height());
    window->installEventFilter(viewer);
}

void follow(QWidget *viewer, QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Resize || watched != viewer->parentWidget())
        return;
    viewer->setGeometry(viewer->parentWidget()->rect());
}

void present(QWidget *viewer)
{
    viewer->show();
    viewer->raise();
    viewer->setFocus(Qt::OtherFocusReason);
}

void hover(QWidget *viewer, int &hovered, int over, const QList<QRect> &buttons)
{
    // Mouse moves arrive constantly; without a change nothing is repainted and the cursor is not
    // set again.
    if (over == hovered)
        return;
    // For number 0 the index is -1, value() returns an empty rectangle and update() does nothing
    // with it.
    viewer->update(buttons.value(hovered - 1));
    viewer->update(buttons.value(over - 1));
    hovered = over;
    viewer->setCursor(over != 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void unhover(QWidget *viewer, int &hovered, const QList<QRect> &buttons)
{
    if (hovered == 0)
        return;
    viewer->update(buttons.value(hovered - 1));
    hovered = 0;
    viewer->unsetCursor();
}

} // namespace viewerchrome
