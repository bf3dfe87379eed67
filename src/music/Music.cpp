#include "music/Music.h"

#include <QCoreApplication>

namespace music {

Player *Player::get()
{
    static Player *player = [] {
        auto *p = new Player;
        p->setParent(QCoreApplication::instance());
        return p;
    }();
    return player;
}

bool Player::playing() const { return false; }

void Player::stop()
{
    queue.clear();
    index = -1;
    emit changed();
}

} // namespace music
