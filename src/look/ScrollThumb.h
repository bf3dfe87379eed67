// A thin overlay thumb in place of a scroll area's vertical scroll bar. It
// shows while the user scrolls or points at the area, fades away after a
// pause, and draws nothing when there is nothing to scroll.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;

class ScrollThumb : public QWidget {
    Q_OBJECT
public:
    // The scroll area served (also the parent).
    QAbstractScrollArea *area = nullptr;
    // The area's viewport, watched from the start. Kept here because the
    // viewport still sends events while the area is being destroyed, when
    // calling the area's own functions is no longer allowed.
    QWidget *viewport = nullptr;
    // The area's vertical bar: hidden, but it still holds the range, value
    // and page step that the thumb shows and changes.
    QScrollBar *bar = nullptr;
    // Starts the fade-out 1100 ms after the last activity (400 ms after the
    // pointer left the viewport).
    QTimer hideTimer;
    // One fade step per 16 ms tick while the opacity moves.
    QTimer fadeTimer;
    double opacity = 0;   // current visibility, 0..1
    double target = 0;    // where opacity is heading: 0 or 1
    bool hovered = false; // the pointer is over the strip
    bool dragging = false;
    double grab = 0; // from the thumb's top to where the drag started

    // Attaches a thumb to the area, which owns it.
    static ScrollThumb *attach(QAbstractScrollArea *area);
    explicit ScrollThumb(QAbstractScrollArea *area);

    // Shows the thumb and (re)arms the hide timer.
    void wake();
    // Starts fading out unless the pointer rests on the strip or drags.
    void fade();
    // One fade tick: up by 0.2 or down by 0.07 until the target is reached.
    void fadeStep();
    // Keeps the strip on the viewport's right edge, above it.
    void place();
    // The thumb in the strip's coordinates; empty when nothing scrolls.
    QRectF thumb() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
