#pragma once
// The music catalogue: the feeds, the liked list, search and composer
// pages (RoutesMusicFeed.cpp); installed by the service itself.

class TestService;

void addMusicFeedRoutes(TestService &service);
