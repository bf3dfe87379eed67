#pragma once
// One-to-one calls on the test hub (RoutesCalls.cpp): the seven call methods
// relayed to the other party's connections as their events, each stamped
// with the sender's own user id, and a control that rings a user from a
// scripted contact:
//
//   POST /control/call/ring  {"userId", "from", "chatId", "video"}
//
// The scripted contact has no connection of its own; once rung user answers
// "AnswerCall" [from, true] it sends an offer with an audio and (for a video
// call) a video section, so that the call module of the answering client
// reaches talking and shows the contact's picture.

class TestHub;
class TestService;

void addCallRoutes(TestService &service, TestHub &hub);
