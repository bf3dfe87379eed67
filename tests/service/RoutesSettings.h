#pragma once
// What the settings card's account page asks beyond the profile itself
// (RoutesSettings.cpp); installed by the service itself.
//
//   GET  /api/geo/cities?q=     the entries of "cities" (array of suggestion
//                               objects) whose "name" begins with q, case
//                               ignored, at most 20; [] for a q under 2 letters
//   POST /api/users/me/delete   marks the caller's user "deleted": true and
//                               answers {"ok": true}
//   GET  /api/users/me/privacy  the caller's entry of "privacy" ({userId:
//                               {key: value}}), {} without one
//   PUT  /api/users/me/privacy  merges the members given into that entry and
//                               answers the whole entry
//   GET  /api/auth/sessions?currentToken=
//                               the caller's entry of "sessions" ({userId:
//                               [session, ...]}) as stored, in order; 400
//                               without the query value
//   DELETE /api/auth/sessions/{id}
//                               removes the caller's session with that "id"
//                               (404 when there is none)
//   DELETE /api/auth/sessions   body {"currentToken"}: keeps only the
//                               sessions with "isCurrent" true; 400 without
//                               the member
//
// PUT /api/users/me (RoutesPhotos.cpp) keeps every member it is given.
//
// The VIP page's and away page's routes are in RoutesVip.cpp, installed with
// these.

class TestService;

void addSettingsRoutes(TestService &service);
void addVipRoutes(TestService &service);
