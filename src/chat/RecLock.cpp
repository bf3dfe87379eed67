#include "chat/RecLock.h"

RecLock::RecLock(QWidget *parent, std::function<bool()> isLocked, std::function<void()> onClick)
    : QWidget(parent)
    , locked(std::move(isLocked))
    , click(std::move(onClick))
{
    setCursor(Qt::PointingHandCursor);
    setProperty("pull", 0.0);
    hide();
}
