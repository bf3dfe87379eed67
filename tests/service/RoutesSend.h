#pragma once
// Scheduled sends (RoutesSend.cpp).

class TestService;

// POST and GET "/api/scheduled", kept per chat.
void addScheduledRoutes(TestService &service);
