#pragma once
// What the settings card's account page asks beyond the profile itself
// (RoutesSettings.cpp); installed by the service itself.
//
//   GET  /api/geo/cities?q=     the entries of "cities" (array of suggestion
//                               objects) whose "name" begins with q, case
//                               ignored, at most 20; [] for a q under 2 letters
//   POST /api/users/me/delete   marks the caller's user "deleted": true and
//                               answers {"ok": true}
//
// PUT /api/users/me (RoutesPhotos.cpp) keeps every member it is given.

class TestService;

void addSettingsRoutes(TestService &service);
