#pragma once
// The music forms' routes (RoutesMusicForms.cpp): the composer application,
// the composer's profile, photo and stage name, new tracks and track edits.
// They read and change the data members of RoutesMusic.h ("musicMe",
// "musicTracks"). Multipart requests stay in the request log whole; read
// their parts with musicForms().
//
//   POST   /api/music/composer/apply      multipart "pseudonym", "about", "links",
//                                         "rightsConfirmed", file "sample": the
//                                         application becomes "pending"
//   POST   /api/music/me/avatar           multipart file "image": the composer photo
//   DELETE /api/music/me/avatar           back to the profile's own photo
//   PUT    /api/music/me/profile          {"about", "links", "downloads" (a boolean)}
//   POST   /api/music/me/rename           {"name"}: waits for approval as "pendingName"
//   POST   /api/music/tracks              multipart "title", "genre", "description",
//                                         "download", files "audio", "cover",
//                                         "coverTall": a composer's new track
//   PUT    /api/music/tracks/{id}         {"title", "genre", "description", "download"}
//   POST   /api/music/tracks/{id}/covers  multipart "removeTall", files "cover", "coverTall"
//
// Malformed input gets 400 with an "error" text; tracks of someone else 403,
// unknown tracks 404. Successes answer {"success": true, ...}.

#include "TestService.h"

#include <QList>
#include <QString>

void addMusicFormRoutes(TestService &service);

// Every multipart form posted to routes matching pathPattern, in arrival
// order, each as its parts in the order sent.
QList<QList<TestService::Upload>> musicForms(const TestService &service, const QString &pathPattern);
