#pragma once
// Header-only: what a window holds of one of its widgets (or of itself), read
// from the window's backing store in device pixels, at any screen scale:
// after a partial repaint it holds what the repaints left, to compare with
// what it holds after a whole repaint of the widget (wholeOnScreen). A grab()
// paints the widget into a picture of its own, on whole device pixels, where
// the window may place it between two; and a grab of the screen reads the
// window at the screen's scale of 1.

#include <QBackingStore>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QWidget>

// The device pixels the widget covers in its window's backing store, as
// RGB32; a null picture when the window has no picture in memory.
inline QImage onScreen(QWidget &window, QWidget *widget)
{
    QBackingStore *store = window.backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    const QImage &held = *static_cast<const QImage *>(device);
    const qreal dpr = window.devicePixelRatioF();
    const QRect area
        = QRectF(QPointF(widget->mapTo(&window, QPoint(0, 0))) * dpr, QSizeF(widget->size()) * dpr).toAlignedRect()
        & held.rect();
    QImage out = held.copy(area).convertToFormat(QImage::Format_RGB32);
    out.setDevicePixelRatio(1);
    return out;
}

// The same after the widget was repainted whole, now.
inline QImage wholeOnScreen(QWidget &window, QWidget *widget)
{
    widget->repaint();
    return onScreen(window, widget);
}
