#pragma once
// Header-only: what a window shows of one of its widgets (or of itself), as
// painted on the screen, in the screen's RGB32: after a partial repaint it
// holds what the repaints left, to compare with a whole paint (grab()).

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScreen>
#include <QWidget>

inline QImage onScreen(QWidget &window, QWidget *widget)
{
    const QPoint at = widget->mapTo(&window, QPoint(0, 0));
    return window.screen()
        ->grabWindow(window.winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
