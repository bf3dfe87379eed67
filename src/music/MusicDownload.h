#pragma once
// The stages of downloading a track behind the quality menu, so that they
// can be started and checked without the menu.

#include <QString>

namespace musicui {

// Asks the service where the track's file of this quality ("low" or "high")
// is and saves it into musicFolder() under a free name. Every outcome is a
// toast; the folder opens once the file is complete.
void fetchTrack(const QString &trackId, const QString &quality);

// Where downloaded tracks go: the system music location + "/Тарвело".
QString musicFolder();

// The service's file name as a name inside the music folder, cleaned as
// every saved name is (files::cleanName); nothing usable left gives
// "track.mp3".
QString trackFileName(const QString &fromService);

} // namespace musicui
