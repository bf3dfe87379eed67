#pragma once
// Mini-app launch data and the test page a mini app loads (RoutesWebApps.cpp);
// installed by the service itself.
//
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

#include <QString>

class TestService;

QString webAppInitData(const QString &botId, const QString &chatId);
void addWebAppRoutes(TestService &service);
