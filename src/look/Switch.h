// The on/off toggle: a checkable button painted as a rounded track with a
// white knob that slides between the ends while the track blends from grey
// to the accent colour.
#pragma once

#include <QAbstractButton>
#include <QTimer>

class Switch : public QAbstractButton {
    Q_OBJECT
public:
    // Knob position: 0 at the off end, 1 at the on end.
    double knob = 0;
    // Animation tick, 12 ms, running only while the knob slides.
    QTimer timer;

    explicit Switch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // One animation tick: 0.12 towards the checked end, snapping and
    // stopping the timer once within a step of it.
    void step();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
