// Routes for read-aloud and transcripts, answered from the data members
// "speech", "transcribe" and "transcripts" (other users' away status, from
// "away", is in RoutesVip.cpp):
//   "speech":      {messageId: {"error": text, "status": n}} makes read-aloud
//                  fail, {messageId: {"audio": base64}} answers those bytes;
//                  any other message is read aloud as the bytes
//                  "M4A|chat|message|sentAt|n" (n counts read-aloud requests)
//   "transcribe":  {messageId: text}
//   "transcripts": {voiceUrl: text}

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

} // namespace

void addSpeechRoutes(TestService &service)
{
    service.route("POST", QStringLiteral("/api/chats/{chat}/messages/{id}/speak"), [](const Call &c) {
        static int served = 0;
        ++served;
        QJsonObject const planned = member(c, "speech").value(c.args.at(1)).toObject();
        if (planned.contains(QStringLiteral("error"))) {
            return Response::json(QJsonObject{{QStringLiteral("error"), planned.value(QStringLiteral("error"))}},
                planned.value(QStringLiteral("status")).toInt(200));
        }
        Response r;
        r.contentType = "audio/mp4";
        if (planned.contains(QStringLiteral("audio"))) {
            r.body = QByteArray::fromBase64(planned.value(QStringLiteral("audio")).toString().toLatin1());
            return r;
        }
        r.body = QStringLiteral("M4A|%1|%2|%3|%4")
                     .arg(c.args.at(0), c.args.at(1), c.request.queryValue(QStringLiteral("sentAt")))
                     .arg(served)
                     .toUtf8();
        return r;
    });
    service.route("POST", QStringLiteral("/api/chats/{chat}/messages/{id}/transcribe"), [](const Call &c) {
        return Response::json(
            QJsonObject{{QStringLiteral("text"), member(c, "transcribe").value(c.args.at(1)).toString()}});
    });
    service.route("POST", QStringLiteral("/api/chats/{chat}/transcripts"), [](const Call &c) {
        QJsonObject const known = member(c, "transcripts");
        QJsonObject out;
        for (QJsonValue const &u : c.request.json().value(QStringLiteral("urls")).toArray()) {
            if (known.contains(u.toString()))
                out.insert(u.toString(), known.value(u.toString()));
        }
        return Response::json(out);
    });
}
