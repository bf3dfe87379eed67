/*
 * Turns call methods invoked on the hub into events pushed to the user named in the first
 * argument, with the sender taken from the invocation. Five methods share one handler body driven
 * by a table; "AnswerCall" has its own. The ring control pushes an "IncomingCall" in a contact's
 * name and notes the contact in a map shared with the "AnswerCall" handler, so a ring has to come
 * before the answer for the contact's offer to follow.
 */
#include "RoutesCalls.h"

#include "TestHub.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <memory>

namespace {

using Response = TestService::Response;

// Plain literals keep the table constexpr; they become QStrings when the handlers are registered.
struct Relay {
    const char *method;
    const char *event;
};

// "AnswerCall" is not here: its flag picks the event.
constexpr Relay kRelays[] = {
    {"CallUser", "IncomingCall"},
    {"EndCall", "CallEnded"},
    {"SendOffer", "CallOffer"},
    {"SendAnswer", "CallAnswer"},
    {"SendIceCandidate", "IceCandidate"},
};

// The payload of the event a method becomes, from the method's arguments
// after the peer's id; the sender is the caller's own authenticated user.
QJsonObject payload(TestService &service, const QString &method, const QJsonArray &a, const QString &sender)
{
    // "EndCall" matches no branch below, so its event carries the sender alone.
    QJsonObject p{{QStringLiteral("senderId"), sender}};
    if (method == QLatin1String("CallUser")) {
        const QJsonObject user = service.user(sender);
        p.insert(QStringLiteral("callerId"), sender);
        // A missing name becomes an empty string, while a missing avatar is an undefined value,
        // which QJsonObject::insert leaves out, so the key is absent.
        p.insert(QStringLiteral("callerName"), user.value(QStringLiteral("displayName")).toString());
        p.insert(QStringLiteral("callerAvatar"), user.value(QStringLiteral("avatarUrl")));
        // at() past the end also gives undefined: a call with only the peer id has no "chatId" but
        // still gets "isVideo" false.
        p.insert(QStringLiteral("chatId"), a.at(1));
        p.insert(QStringLiteral("isVideo"), a.at(2).toBool());
    } else if (method == QLatin1String("SendOffer") || method == QLatin1String("SendAnswer")) {
        p.insert(QStringLiteral("sdp"), a.at(1));
    } else if (method == QLatin1String("SendIceCandidate")) {
        // Passed on with the JSON types they came in: [peer, "cand", "0", 0] gives "sdpMid" as the
        // text "0" and "sdpMLineIndex" as the number 0.
        p.insert(QStringLiteral("candidate"), a.at(1));
        p.insert(QStringLiteral("sdpMid"), a.at(2));
        p.insert(QStringLiteral("sdpMLineIndex"), a.at(3));
    }
    return p;
}

// The scripted contact's offer: its own tracks, named so that the module
// draws a picture for the video one.
QString scriptedOffer(const QString &contact, bool video)
{
    // Each section names its track after the contact: for "u2" the audio line reads "a=msid:u2
    // audio0", and the video section, when present, is mid 1 after audio's mid 0.
    QString sdp = QStringLiteral("v=0\r\no=- 4242 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                 "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\na=msid:%1 audio0\r\n")
                      .arg(contact);
    if (video)
        sdp += QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=sendrecv\r\na=msid:%1 video0\r\n")
                   .arg(contact);
    return sdp;
}

} // namespace

void addCallRoutes(TestService &service, TestHub &hub)
{
    // The handlers run after this function has returned, so they copy a pointer; the service has
    // to outlive them.
    TestService *s = &service;
    // Scripted contact -> whether it rang with video.
    auto scripted = std::make_shared<QHash<QString, bool>>();

    for (const Relay &r : kRelays) {
        const QString method = QString::fromLatin1(r.method);
        const QString event = QString::fromLatin1(r.event);
        hub.handle(method, [s, method, event](TestHub::Call &call) {
            const QJsonArray &a = call.invocation.arguments;
            // A missing or non-text peer reads as empty, and the call is then dropped without an
            // event.
            const QString peer = a.at(0).toString();
            if (peer.isEmpty())
                return;
            call.hub->push(event, {payload(*s, method, a, call.invocation.userId)}, peer);
        });
    }
    hub.handle(QStringLiteral("AnswerCall"), [scripted](TestHub::Call &call) {
        const QJsonArray &a = call.invocation.arguments;
        const QString peer = a.at(0).toString();
        const QString me = call.invocation.userId;
        if (peer.isEmpty())
            return;
        // A missing or non-boolean flag counts as false, so it rejects the call.
        const bool accepted = a.at(1).toBool();
        call.hub->push(accepted ? QStringLiteral("CallAnswered") : QStringLiteral("CallRejected"),
            {QJsonObject{{QStringLiteral("senderId"), me}}}, peer);
        // The entry stays in the map, so each later accept addressed to this contact brings
        // another offer, with video as in the latest ring.
        if (accepted && scripted->contains(peer)) {
            call.hub->push(QStringLiteral("CallOffer"),
                {QJsonObject{{QStringLiteral("senderId"), peer},
                    {QStringLiteral("sdp"), scriptedOffer(peer, scripted->value(peer))}}},
                me);
        }
    });

    // The route belongs to the service and may be called when the hub is gone; the pointer is null
    // by then and the route answers 400.
    QPointer<TestHub> h(&hub);
    service.route(
        "POST", QStringLiteral("/control/call/ring"),
        [h, scripted](const TestService::Call &c) {
        const QJsonObject in = c.request.json();
        const QString user = in.value(QStringLiteral("userId")).toString();
        const QString from = in.value(QStringLiteral("from")).toString();
        if (!h || user.isEmpty() || from.isEmpty())
            return Response::error(400, QStringLiteral("userId and from are needed"));
        // Video is the default: only an explicit false gives an audio call.
        const bool video = in.value(QStringLiteral("video")).toBool(true);
        // Noted before the push, so that an answer finds the contact already in the map.
        scripted->insert(from, video);
        const QJsonObject caller = c.service->user(from);
        const QJsonObject p{{QStringLiteral("senderId"), from}, {QStringLiteral("callerId"), from},
            {QStringLiteral("callerName"), caller.value(QStringLiteral("displayName")).toString()},
            {QStringLiteral("callerAvatar"), caller.value(QStringLiteral("avatarUrl"))},
            {QStringLiteral("chatId"), in.value(QStringLiteral("chatId")).toString()},
            {QStringLiteral("isVideo"), video}};
        const int reached = h->push(QStringLiteral("IncomingCall"), {p}, user);
        return Response::json(QJsonObject{{QStringLiteral("reached"), reached}});
        },
        TestService::Auth::None);
}
