#pragma once
// Header-only: counts the paint events of the widget it is installed on as
// an event filter, to see that something made a widget repaint; PaintRegions
// keeps the region of each, to see how much was repainted.

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Every region a widget was asked to paint, in order.
class PaintRegions : public QObject {
public:
    QList<QRegion> regions;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};
