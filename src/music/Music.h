// Stand-in until the music player is built.
#pragma once

// Nothing is ever queued or played; stop() still empties the queue and reports
// the change.

#include <QList>
#include <QObject>
#include <QString>

namespace music {

// One song; only its id until the music records are built.
struct Song {
    QString id;
};

class Player : public QObject {
    Q_OBJECT
public:
    static Player *get();

    bool playing() const;
    void stop();

    QList<Song> queue;
    int index = -1;

signals:
    void changed();

private:
    Player() = default;
};

} // namespace music
