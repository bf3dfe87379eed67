#pragma once
// The user's music account, liking tracks and counting plays
// (RoutesMusic.cpp); installed by the service itself.

class TestService;

void addMusicRoutes(TestService &service);
