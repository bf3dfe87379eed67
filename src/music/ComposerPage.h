#pragma once
// One composer's page as "/music/composers/{id}" tells it: the banner, the
// counters, the about text with its links, and the composer's tracks.

#include <QJsonValue>
#include <QList>
#include <QString>

#include "music/Music.h"

namespace music {

struct ComposerPage {
    QString id; // the composer asked for
    QString name;
    QString avatarUrl; // the banner
    QString about;
    QString links; // free text under the about text
    int tracks = 0; // as the service counts them
    qint64 plays = 0;
    QList<Song> songs;

    // The page of the composer `id`; a member that is missing or of another
    // type reads as empty or 0, anything but an object as an empty page.
    static ComposerPage parse(const QString &id, const QJsonValue &value);
};

} // namespace music
