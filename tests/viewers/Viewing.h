#pragma once
// The stage a viewer test opens a viewer on, and reading what the viewer
// painted: the window as the user sees it, and how much of a region is lit
// (text, icons, button fills) over the dark veil.

#include "look/Theme.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QTest>
#include <QWidget>

// A shown 1000 x 700 window in the theme's background with a small widget
// inside it: viewers are opened from the inner widget and must cover the window.
struct Stage {
    QWidget *window = nullptr;
    QWidget *inner = nullptr;

    // False when the window did not show.
    bool open()
    {
        window = new QWidget;
        window->setAutoFillBackground(true);
        window->resize(1000, 700);
        inner = new QWidget(window);
        inner->setGeometry(10, 10, 100, 100);
        paint();
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }
    // Takes the theme's background again after a change of mode.
    void paint()
    {
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, Theme::get()->background);
        window->setPalette(pal);
    }
    void close()
    {
        delete window;
        window = nullptr;
        inner = nullptr;
    }
};

// The top-level window with everything on it, at one pixel per point.
inline QImage seen(QWidget *window)
{
    QImage image = window->grab().toImage();
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Pixels of rect whose grey level exceeds the threshold.
inline int lit(const QImage &image, const QRect &rect, int threshold = 160)
{
    int count = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            count += qGray(image.pixel(x, y)) > threshold ? 1 : 0;
    }
    return count;
}

// From the first to the last column of rect that holds a lit pixel: the
// painted width of a line of text; 0 when nothing is lit.
inline int litSpan(const QImage &image, const QRect &rect, int threshold = 160)
{
    int first = -1;
    int last = -1;
    const QRect r = rect.intersected(image.rect());
    for (int x = r.left(); x <= r.right(); ++x) {
        if (lit(image, QRect(x, r.top(), 1, r.height()), threshold) == 0)
            continue;
        if (first < 0)
            first = x;
        last = x;
    }
    return first < 0 ? 0 : last - first + 1;
}
