#include "music/FloatingPlayer.h"

FloatingPlayer::FloatingPlayer()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void FloatingPlayer::place() { }
