#pragma once
// The full-window overlays of the composer (send options, schedule sheet)
// as tests find and picture them.

#include <QString>
#include <QTest>
#include <QCoreApplication>
#include <QRect>
#include <QWidget>
#include <QWindow>

// The shown overlay of type T over the window, or null. The overlays have
// no meta-object of their own, so findChild would take any widget.
template <class T>
T *shownOverlay(QWidget *window)
{
    for (QWidget *w : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (auto *overlay = dynamic_cast<T *>(w); overlay && overlay->isVisible())
            return overlay;
    return nullptr;
}

// Rows of both themes on a wide window and on a phone-narrow one: the
// columns "mode" and "size".
inline void addThemeSizeRows()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QSize>("size");
    for (const char *mode : {"light", "dark"}) {
        QTest::addRow("%s-wide", mode) << QString::fromLatin1(mode) << QSize(1366, 728);
        QTest::addRow("%s-narrow", mode) << QString::fromLatin1(mode) << QSize(360, 728);
    }
}

// A right click on the button through the window, as the platform delivers
// it (that is where a right press becomes a context menu request); returns
// where the button stood in the window at the click.
inline QRect rightClickThroughWindow(QWidget *window, QWidget *button)
{
    QCoreApplication::processEvents(); // the plate follows the text first
    const QRect at(button->mapTo(window, QPoint(0, 0)), button->size());
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at.center());
    QCoreApplication::processEvents();
    return at;
}
