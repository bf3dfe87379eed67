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
    // Lives until the process ends. It runs only while some view painted an
    // animated ring since the last tick: the first connection of the tick sees
    // whether anything is left to animate and otherwise lets the process sleep
    // until the next ring is drawn.
    static QTimer *const ticker = [] {
        auto *t = new QTimer();
        t->setInterval(50);
        QObject::connect(t, &QTimer::timeout, t, [t] {
            if (drawnBy().isEmpty())
                t->stop();
        });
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
    if (!device)
        return;
    drawnBy().insert(device);
    QTimer *const ticker = ringTicker();
    if (!ticker->isActive())
        ticker->start();
}

} // namespace paint
