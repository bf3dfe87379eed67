#pragma once
// The live side of the test service: the hub answers the client's message
// methods the way the real service does (a sent message comes back as
// "ReceiveMessage" under the service's own id, edits, deletions and
// reactions come back as their events, for comments too; pins are kept on
// the chat and announced), and the read routes exist over REST.
//
// Control: POST /control/messages/delete {"chatId", "messageId"} deletes a
// stored message as "DeleteMessageFor" does and pushes "MessageDeleted" to
// every connection; 404 when there is no such message. GET /control/hub/log
// lists every hub invocation received ({"userId", "target", "arguments"}).
//
// "SendMessage" keeps and echoes the forward keys ("forwardedFrom",
// "forwardedName", "forwardedChatId") as the sender claims them;
// "DeleteMessageFor" with forAll false hides the message from that user
// alone ("hiddenFor") and tells only that user.

#include <QJsonObject>
#include <QString>

#include <functional>

#include <memory>

class TestHub;
class TestService;

struct LiveControl {
    bool echo = true; // false: take "SendMessage"/"SendComment" and answer nothing (a lost echo)
    int stored = 0;   // messages stored through the hub
    int echoed = 0;   // "ReceiveMessage" events pushed for them
    // Called with every message stored through the hub, after its echo: the
    // demo's scripted people and bot answer from here.
    std::function<void(const QJsonObject &)> afterSend;
};

// Installs the hub handlers on hub and the read routes on service. The
// returned control changes the behaviour while a test runs.
std::shared_ptr<LiveControl> addLiveRoutes(TestService &service, TestHub &hub);
