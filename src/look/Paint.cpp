#include "look/Paint.h"

#include <QHash>
#include <QTextDocument>
#include <QTimer>

namespace paint {

namespace {

// The devices an animated ring was painted on since their views last asked,
// each with the tick that was current when it was painted.
using Drawn = QHash<const QPaintDevice *, quint64>;

Drawn &drawnBy()
{
    static Drawn devices;
    return devices;
}

quint64 &ticks()
{
    static quint64 count = 0;
    return count;
}

} // namespace

QTimer *ringTicker()
{
    // Lives until the process ends. It runs only while some view painted an
    // animated ring since the last tick: the first connection of the tick
    // sees whether anything is left to animate and otherwise lets the process
    // sleep until the next ring is drawn.
    static QTimer *const ticker = [] {
        auto *t = new QTimer();
        t->setInterval(50);
        QObject::connect(t, &QTimer::timeout, t, [t] {
            quint64 const now = ++ticks();
            // A device painted before the previous tick and not taken on it
            // has no view asking for it: a ring drawn into a picture, such as
            // a notification's icon. It must not keep the process waking.
            drawnBy().removeIf([now](Drawn::iterator it) { return it.value() + 1 < now; });
            if (drawnBy().isEmpty())
                t->stop();
        });
        t->start();
        return t;
    }();
    return ticker;
}

bool takeRingDrawn(const QPaintDevice *device) { return drawnBy().remove(device); }

void noteRingDrawn(const QPaintDevice *device)
{
    if (!device)
        return;
    drawnBy().insert(device, ticks());
    QTimer *const ticker = ringTicker();
    if (!ticker->isActive())
        ticker->start();
}

QString plainTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace paint
