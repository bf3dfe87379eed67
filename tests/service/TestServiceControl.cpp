// "/control/..." over HTTP, for tests that run the service as a program:
// the same operations as the C++ interface.
//
//   POST   /control/seed     fixtures object; each member given replaces the held one
//   POST   /control/tokens   {"userId"} -> {"accessToken", "refreshToken"}
//   POST   /control/expire   every access token stops working
//   POST   /control/fault    {"method", "path", "status", "body", "headers": {..}, "delayMs", "reset", "cut", "hold", "times"}
//   DELETE /control/faults
//   POST   /control/release  {"path"}: held requests (fault "hold": true) go on; {"held": n} before
//   GET    /control/log      [{"method", "path", "query", "headers": [[name, value]], "body", "bodyBase64"}]
//   DELETE /control/log
//   GET    /control/uploads  [{"headers", "field", "fileName", "contentType", "url", "bytesBase64"}]

#include "TestService.h"

#include <QJsonDocument>

TestService::Response TestService::control(const Request &req)
{
    const QString what = QString::fromLatin1(req.path.mid(int(qstrlen("/control/"))));
    const QByteArray &m = req.method;
    const QJsonObject in = req.json();

    if (m == "POST" && what == QLatin1String("seed")) {
        seed(in);
        return Response::empty();
    }
    if (m == "POST" && what == QLatin1String("tokens")) {
        const Tokens t = issueTokens(in.value(QStringLiteral("userId")).toString());
        return Response::json(
            QJsonObject{{QStringLiteral("accessToken"), t.access}, {QStringLiteral("refreshToken"), t.refresh}});
    }
    if (m == "POST" && what == QLatin1String("expire")) {
        expireAccessTokens();
        return Response::empty();
    }
    if (m == "POST" && what == QLatin1String("fault")) {
        Fault f;
        f.method = in.value(QStringLiteral("method")).toString().toLatin1();
        f.path = in.value(QStringLiteral("path")).toString();
        f.status = in.value(QStringLiteral("status")).toInt();
        const QJsonValue body = in.value(QStringLiteral("body"));
        if (body.isString())
            f.body = body.toString().toUtf8();
        else if (body.isObject())
            f.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        else if (body.isArray())
            f.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        const QJsonObject headers = in.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            f.headers.append({it.key().toLatin1(), it.value().toString().toUtf8()});
        f.delayMs = in.value(QStringLiteral("delayMs")).toInt();
        f.reset = in.value(QStringLiteral("reset")).toBool();
        f.cut = in.value(QStringLiteral("cut")).toBool();
        f.hold = in.value(QStringLiteral("hold")).toBool();
        f.times = in.value(QStringLiteral("times")).toInt(-1);
        if (f.path.isEmpty())
            return Response::error(400, QStringLiteral("path missing"));
        fault(f);
        return Response::empty();
    }
    if (m == "POST" && what == QLatin1String("release")) {
        const int before = held();
        const QString path = in.value(QStringLiteral("path")).toString();
        release(path.isEmpty() ? QStringLiteral("**") : path);
        return Response::json(QJsonObject{{QStringLiteral("held"), before}});
    }
    if (m == "DELETE" && what == QLatin1String("faults")) {
        clearFaults();
        return Response::empty();
    }
    if (m == "GET" && what == QLatin1String("log")) {
        QJsonArray out;
        for (const Request &r : m_log) {
            QJsonArray headers;
            for (const auto &h : r.headers)
                headers.append(QJsonArray{QString::fromLatin1(h.first), QString::fromUtf8(h.second)});
            out.append(QJsonObject{
                {QStringLiteral("method"), QString::fromLatin1(r.method)},
                {QStringLiteral("path"), QString::fromLatin1(r.path)},
                {QStringLiteral("query"), QString::fromLatin1(r.query)},
                {QStringLiteral("headers"), headers},
                {QStringLiteral("body"), QString::fromUtf8(r.body)},
                {QStringLiteral("bodyBase64"), QString::fromLatin1(r.body.toBase64())},
            });
        }
        return Response::json(out);
    }
    if (m == "DELETE" && what == QLatin1String("log")) {
        clearLog();
        return Response::empty();
    }
    if (m == "GET" && what == QLatin1String("uploads")) {
        QJsonArray out;
        for (const Upload &u : m_uploads) {
            QJsonArray partHeaders;
            for (const auto &[name, value] : u.headers)
                partHeaders.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
            out.append(QJsonObject{
                {QStringLiteral("headers"), partHeaders},
                {QStringLiteral("field"), u.field},
                {QStringLiteral("fileName"), u.fileName},
                {QStringLiteral("contentType"), QString::fromLatin1(u.contentType)},
                {QStringLiteral("url"), u.url},
                {QStringLiteral("bytesBase64"), QString::fromLatin1(u.bytes.toBase64())},
            });
        }
        return Response::json(out);
    }
    // Controls that route files add with route("...", "/control/...").
    return dispatch(req);
}
