#include "look/Paint.h"

#include <QSet>
#include <QTimer>

namespace paint {

namespace {

// The devices an animated ring was painted on since their views last asked.
QSet<QPaintDevice const *> &drawnBy()
{
    static QSet<QPaintDevice const *> devices;
    return devices;
}

} // namespace

QTimer *ringTicker()
{
    // Lives until the process ends; idle views pay one set lookup per tick.
    static QTimer *const ticker = [] {
        auto *t = new QTimer();
        t->setInterval(50);
        t->start();
        return t;
    }();
    return ticker;
}

bool takeRingDrawn(QPaintDevice const *device)
{
    return drawnBy().remove(device);
}

void noteRingDrawn(QPaintDevice const *device)
{
    if (device)
        drawnBy().insert(device);
}

} // namespace paint
