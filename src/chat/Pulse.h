#pragma once
// Rings that draw attention to the send button while there is something to
// send: two accent rings grow from the button's edge to 1.9 times its radius
// and fade over 2.4 s, the second 1.2 s behind. It covers the button grown by
// 18 px on each side and lets the mouse through. Its 33 ms clock runs only
// while the rings show, so nothing else would look again while they are off:
// the pane calls refresh() whenever the composer or the recording changes,
// and the rings refresh themselves whenever the anchor or a widget between
// it and the rings' parent is shown or hidden (the composer row giving way
// to a channel's bar and back, the plate of an empty pane). Hiding the
// window stops the clock.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class Pulse : public QWidget {
    Q_OBJECT
public:
    Pulse(QWidget *parent, QWidget *anchor, std::function<bool()> shown);

    // Shows and places the rings when they should show, else hides them.
    // Repaints only what changed: the clock's tick draws the next frame.
    void refresh();
    // The rings should show: the pane's predicate, the anchor visible and
    // the "animations" setting on.
    bool wanted() const;

    QPointer<QWidget> anchor;
    std::function<bool()> shown;
    QTimer clock;
    QElapsedTimer age;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tick();
};
