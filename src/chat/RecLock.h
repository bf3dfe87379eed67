#pragma once
// The lock above the send button while a voice message is held: a pill with
// a lock and a chevron that climbs as the pointer is pulled up ("pull", 0 to
// 1); once locked, a short pill with pause bars, or a red dot while paused.
// A click on it runs the pane's action. Hidden until the pane shows it.

#include <QWidget>

#include <functional>

class RecLock : public QWidget {
    Q_OBJECT
public:
    RecLock(QWidget *parent, std::function<bool()> locked, std::function<void()> click);

    std::function<bool()> locked;
    std::function<void()> click;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
