#pragma once
// The gift catalogue, giving gifts and custom picture gifts (RoutesGifts.cpp);
// installed by the service itself.

class TestService;

void addGiftRoutes(TestService &service);
