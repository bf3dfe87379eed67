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
//        "callbacks": {"data": "text"}}}    an inline key's data rewrites its
//                                           message to the text (edited, keys
//                                           kept; "%1" becomes the time)
//   }
// Times: "demoScript" may carry "readMs", "typeMs" and "answerMs" (defaults
// 900, 1500, 4500), so a test can make them short.

#include <memory>

class TestHub;
class TestService;
struct LiveControl;

void addDemoScript(TestService &service, TestHub &hub, const std::shared_ptr<LiveControl> &live);
