#pragma once
// Bots: their commands and menu apps, mini-app launch data and the test page
// a mini app loads (RoutesWebApps.cpp); installed by the service itself.
//
//   GET  /api/chats/{id}/bot-info  the chat's bot as one top-level object (not
//                            wrapped in "data"): {"isBot": true, "botId": the
//                            first member other than the caller whose user
//                            has "isBot"}, overlaid with that bot's entry of
//                            the data member "bots" ({botId: {"commands",
//                            "menuAppUrl", "menuAppText", ...}}, served as
//                            they stand, so an entry may also override
//                            "isBot" or "botId"); {"isBot": false} for a chat
//                            without a bot; 404 for a chat the caller is not
//                            in. "{tls}" at the start of "menuAppUrl" becomes
//                            tlsOrigin(), the https origin of the test page.
//   POST /api/webapps/init   {"botId", "chatId"?} -> {"initData": text}; the
//                            text is a query string whose values hold "&",
//                            "=", "%", "+", a space and Cyrillic, encoded as
//                            the real service does; webAppInitData(botId,
//                            chatId) gives it to a test
//   POST /api/webapps/data   {"botId", "chatId", "data"} -> {"ok": true}
//
// The test page, served without a token (over TLS on the listener of
// listenTls, which makes it an https origin):
//   GET  /webapp/{file}      a file of tests/service/webapp ("app.html", the
//                            mini app; "forge.html", a page of another origin
//                            that tries to pass for it)
//   GET  /webapp/script      the data member "webappScript" (array; [] when
//                            absent): the steps app.html runs on load
//   POST /webapp/record      what the page received; nothing but the log
//                            keeps it
//   GET  /webapp/redirect?to=URL&status=N
//                            answers N (301, 307 or 308; else 302) with
//                            "Location: URL", for launches the server sends on

#include <QString>

class TestService;

QString webAppInitData(const QString &botId, const QString &chatId);
void addWebAppRoutes(TestService &service);
