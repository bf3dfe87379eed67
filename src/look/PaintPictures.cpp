// Which view waits for which picture: a view repaints when a picture it
// drew without arrives, not on every picture the program loads.

#include "look/Paint.h"

#include "media/Images.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QWidget>

namespace paint {

namespace {

// The views that repaint on their own pictures, each with the full URLs of
// the pictures it drew without since they last arrived. A device that never
// asked (a picture painted for a notification, a grab) notes nothing.
QHash<const QPaintDevice *, QSet<QString>> &awaited()
{
    static QHash<const QPaintDevice *, QSet<QString>> views;
    return views;
}

} // namespace

QImage picture(QPainter &painter, const QString &url)
{
    const QImage image = Images::get()->image(url);
    if (image.isNull() && !url.isEmpty()) {
        const auto view = awaited().find(painter.device());
        if (view != awaited().end())
            view->insert(Images::full(url));
    }
    return image;
}

void repaintOnOwnPictures(QWidget *device)
{
    awaited().insert(device, {});
    QObject::connect(device, &QObject::destroyed, [device] { awaited().remove(device); });
    // Images names a picture by the key it was asked for and by its full URL.
    QObject::connect(Images::get(), &Images::ready, device, [device](const QString &url) {
        const auto view = awaited().find(device);
        if (view != awaited().end() && view->remove(Images::full(url)))
            device->update();
    });
}

} // namespace paint
