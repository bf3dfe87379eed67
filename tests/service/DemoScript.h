#pragma once
// The demo's scripted people and bots (tarvelo-test-service --demo only;
// tests never get it unless they install it): the data member "demoScript"
// says what they answer.
//
//   "demoScript": {
//     "people": {userId: ["answer", ...]}   a person of a direct chat answers
//                                           a message written to them: after
//                                           a moment they have read it, then
//                                           type for a few seconds, then send
//                                           the next line (in turn, round)
//     "bots": {botUserId: {
//        "answers": {"text or /command": "answer"},  a message (its first
//                                           word for a command) picks the
//                                           answer; "*" answers anything else
//        "keyboard": [[key, ...], ...],     the reply keyboard every answer
//                                           carries
//        "callbacks": {"data": "text"},     an inline key's data rewrites its
//                                           message to the text (edited, keys
//                                           kept; "%1" becomes the time)
//        "appData": {"data": "answer"}}}    what the bot's mini app sends
//                                           ("POST /api/webapps/data") picks
//                                           the answer it gives in that chat;
//                                           "*" answers anything else, "%1"
//                                           in it becomes the data
//   }
// The mini app itself is "GET /demo-app/weather.html" (tests/service/webapp),
// served without a token; listenDemoApp gives it its https origin.
// Times: "demoScript" may carry "readMs", "typeMs" and "answerMs" (defaults
// 900, 1500, 4500), so a test can make them short.

#include <QString>

#include <memory>

class TestHub;
class TestService;
struct LiveControl;

void addDemoScript(TestService &service, TestHub &hub, const std::shared_ptr<LiveControl> &live);

// Serves the routes over TLS on a second loopback port too, with the
// certificate "server.crt" and its key "server.key" of certDir (made by
// tools/demo/demo-tls.sh), and points every "{tls}" at the start of a mini
// app's address in the stored messages' keys at that https origin (the bot
// info does the same for the menu app). The port; 0 with the problem said.
quint16 listenDemoApp(TestService &service, const QString &certDir, QString *problem);
