#pragma once
// Scheduled sends and sticker sends (RoutesSend.cpp).

class TestHub;
class TestService;

// POST and GET "/api/scheduled", kept per chat.
void addScheduledRoutes(TestService &service);
// POST "/api/stickers/send" storing the sticker message and pushing it
// through the hub as "ReceiveMessage" (replaces the packs' recording one).
void addStickerSendRoute(TestService &service, TestHub &hub);
