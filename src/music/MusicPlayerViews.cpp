#include "music/MusicPlayerViews.h"

MiniPlayer::MiniPlayer(QWidget *parent)
    : QWidget(parent)
{
    hide();
}
