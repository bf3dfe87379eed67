#pragma once
// Header-only: counts the paint events of the widget it is installed on as
// an event filter, to see that something made a widget repaint.

#include <QEvent>
#include <QObject>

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
