#pragma once
// Answers longer than anything real: a REST body and a hub message of any
// length, made piece by piece while the connection takes them, so that the
// service holds a few pieces at a time and a test in the same process sees
// what the client alone holds.

#include <QtGlobal>

class TestHub;
class TestService;

// GET /api/long-answer/{bytes} (signed): the JSON object {"data":"xx…x"} of
// exactly that many bytes (at least 11), chunked without a length; with the
// query "stated=1" it states its length instead.
void addLongAnswerRoute(TestService &service);

// Sends one hub invocation {"type":1,"target":"Long","arguments":["xx…x"]}
// of exactly `bytes` bytes with its record separator (at least 48), as one
// text message in frames of `frameBytes`, written straight to the TCP
// connection under each handshaken hub connection (or the one with that
// id). Returns how many connections it went to.
int sendLongHubMessage(TestService &service, TestHub &hub, qint64 bytes, qint64 frameBytes, int connection = 0);
