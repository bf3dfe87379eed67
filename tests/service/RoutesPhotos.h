#pragma once
// Changes of the own profile and its photos (RoutesPhotos.cpp); installed by
// the service itself.
//
//   PUT    /api/users/me              merges the members sent into the caller's
//                                    user; an "avatarUrl" also becomes the first
//                                    entry of "avatars"; answers the user
//   DELETE /api/users/me/avatars?url= drops that photo from "avatars" (and from
//                                    "avatarUrl", which takes the next photo);
//                                    404 for a photo the user does not have

class TestService;

void addPhotoRoutes(TestService &service);
