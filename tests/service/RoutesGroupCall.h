#pragma once
// Group calls and broadcasts: the join, start, watch and left routes with
// their media server, and the two status routes (RoutesGroupCall.cpp).

class TestService;

void addGroupCallRoutes(TestService &service);
