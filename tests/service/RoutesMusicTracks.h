#pragma once
// Deleting, reporting and downloading music tracks, and the track files
// (RoutesMusicTracks.cpp); installed by the service itself.

#include <QByteArray>
#include <QtGlobal>

class TestService;

void addMusicTrackRoutes(TestService &service);

// The bytes of a generated track file ({"size": N} in "musicFiles") from
// offset on, so that a test can check what it saved without the service
// ever holding the file.
QByteArray musicFileBytes(qint64 offset, qint64 length);
