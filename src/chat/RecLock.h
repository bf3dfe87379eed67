#pragma once
// The lock above the send button while a voice message is held: pulling the
// pointer up to it locks the recording, a click then acts. The pane gives it
// its lock predicate and click action. Until it is painted it stays hidden.

#include <QWidget>

#include <functional>

class RecLock : public QWidget {
    Q_OBJECT
public:
    RecLock(QWidget *parent, std::function<bool()> locked, std::function<void()> click);

    std::function<bool()> locked;
    std::function<void()> click;
};
