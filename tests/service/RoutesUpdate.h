#pragma once
// The update manifest (RoutesUpdate.cpp); installed by the service itself.

class TestService;

void addUpdateRoutes(TestService &service);
