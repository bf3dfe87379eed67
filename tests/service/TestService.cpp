// The server side: requests in, faults, routing, raw answers out.

// The WebSocket upgrade API of QAbstractHttpServer is declared only when this
// is defined; the shared build links modules without their *_LIB definitions.
#ifndef QT_WEBSOCKETS_LIB
#define QT_WEBSOCKETS_LIB
#endif

#include "TestService.h"

#include "RoutesAttach.h"
#include "RoutesGifts.h"
#include "RoutesUpdate.h"
#include "RoutesMusic.h"
#include "RoutesMusicForms.h"
#include "RoutesMusicTracks.h"
#include "RoutesMusicFeed.h"
#include "RoutesProfile.h"
#include "RoutesPhotos.h"
#include "RoutesSend.h"
#include "RoutesManage.h"
#include "RoutesSettings.h"
#include "RoutesWebApps.h"
#include "RoutesGroupCall.h"

#include <QSslConfiguration>
#include <QSslServer>

#include <QAbstractHttpServer>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

namespace {

// Runs a local HTTP and WebSocket server whose answers come from registered routes and stored
// files, and which can be told to fail. A plain request is copied into a Request, logged, matched
// against the queued faults and then delayed, held, broken off or passed to dispatch(), whose
// Response answer() writes to the socket by hand. WebSocket upgrades skip the faults: they are
// logged in newSocket() and go to the first matching socket route. Routes, faults, held requests
// and log queries share one pattern matcher, and the order of registration decides which route or
// fault wins.
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

QStringList splitPath(const QString &path)
{
    // Only the empty part before the leading slash is dropped. "/a/b" gives "a", "b", but "/a/"
    // gives "a" and an empty part, so a trailing slash makes a different path to matches().
    QStringList parts = path.split(QLatin1Char('/'));
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    return parts;
}

} // namespace

// ---------------------------------------------------------------- server

class TestService::Server : public QAbstractHttpServer {
public:
    explicit Server(TestService *owner)
        : m_owner(owner)
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest &r, QTcpSocket *socket) override
    {
        // A WebSocket upgrade is accepted here without an answer of its own:
        // Qt then completes the upgrade and hands the socket to
        // newWebSocketConnection. Any HTTP answer written here would reach
        // the client before the upgrade's and break it.
        if (r.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
            return m_owner->hasSocketRoute(r.url().path());
        // The request is copied because a delayed or held answer is produced after this function
        // has returned. Path and query stay percent-encoded. handle() returns true for whatever it
        // gets, so false leaves this function only for an upgrade without a socket route.
        Request req;
        req.method = methodName(r.method());
        const QUrl url = r.url();
        req.path = url.path(QUrl::FullyEncoded).toLatin1();
        req.query = url.query(QUrl::FullyEncoded).toLatin1();
        req.headers = r.headers();
        req.body = r.body();
        return m_owner->handle(std::move(req), socket);
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override
    {
        m_owner->answer(socket, Response::error(404));
    }

private:
    TestService *m_owner;
};

// ---------------------------------------------------------------- records

QByteArray TestService::Request::header(const QByteArray &name) const
{
    // Names compare without case and the first match wins. A missing header and one with an empty
    // value both give an empty result; hasHeader() tells them apart.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool TestService::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A body that isn't valid JSON, or is an array, gives an empty object and no error.
QJsonObject TestService::Request::json() const { return QJsonDocument::fromJson(body).object(); }

QString TestService::Request::queryValue(const QString &key) const
{
    // Percent escapes are decoded, but a plus sign stays a plus sign. A missing key gives an empty
    // string.
    return QUrlQuery(QString::fromLatin1(query)).queryItemValue(key, QUrl::FullyDecoded);
}

QStringList TestService::Request::segments() const
{
    // Split first, decode after: "/a%2Fb/c" gives "a/b" and "c". Decoding first would turn the
    // escaped slash into a third segment.
    QStringList out;
    for (const QString &s : splitPath(QString::fromLatin1(path)))
        out.append(QUrl::fromPercentEncoding(s.toLatin1()));
    return out;
}

TestService::Response TestService::Response::json(const QJsonValue &value, int status)
{
    Response r;
    r.status = status;
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray()) {
        // Each element is turned into text by itself and the pieces are then joined. Elements that
        // aren't objects, nested arrays included, go through json() again.
        const QJsonArray array = value.toArray();
        QByteArrayList parts;
        parts.reserve(array.size());
        // Two bytes for the brackets, then one comma for each element. Parts of 3 and 4 bytes
        // reserve 2 + 4 + 5 = 11, one more than the 10 that are written, as the last element has
        // no comma.
        qsizetype size = 2;
        for (const QJsonValue &v : array) {
            parts.append(v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                      : json(v).body);
            size += parts.last().size() + 1;
        }
        r.body.reserve(size);
        r.body += '[';
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i)
                r.body += ',';
            r.body += parts.at(i);
        }
        r.body += ']';
    }
    else
        r.body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return r;
}

TestService::Response TestService::Response::error(int status, const QString &text)
{
    Response r;
    r.status = status;
    // Without a text the body stays empty, and answer() then leaves out the Content-Type.
    if (!text.isEmpty())
        r.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
    return r;
}

TestService::Response TestService::Response::empty(int status)
{
    Response r;
    r.status = status;
    // answerHalf() writes a type even when the body is empty, so it is cleared here.
    r.contentType.clear();
    return r;
}

// ---------------------------------------------------------------- service

TestService::TestService(QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<Server>(this))
{
    connect(m_server.get(), &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // Takes every waiting connection, as more than one may be pending. release() gives up the
        // ownership, which newSocket() takes over by setting a parent.
        while (m_server->hasPendingWebSocketConnections())
            newSocket(m_server->nextPendingWebSocketConnection().release());
    });
    addSearchRoutes(*this); // first, so that "search" is never taken for an id
    addDefaultRoutes();
    addStoreRoutes();
    addSpeechRoutes(*this);
    addShellRoutes(*this);
    addAuthRoutes(*this);
    addChatActionRoutes(*this);
    addResolverRoutes(*this);
    addOpenRoutes(*this);
    addAttachRoutes(*this);
    addPackRoutes(*this);
    addCoinRoutes(*this);
    addGiftRoutes(*this);
    addStoryRoutes(*this);
    addUpdateRoutes(*this);
    addMusicRoutes(*this);
    addMusicFormRoutes(*this);
    addMusicTrackRoutes(*this);
    addMusicFeedRoutes(*this);
    addProfileRoutes(*this);
    addPhotoRoutes(*this);
    addScheduledRoutes(*this);
    addManageRoutes(*this);
    addSettingsRoutes(*this);
    addWebAppRoutes(*this);
    addGroupCallRoutes(*this);
}

TestService::~TestService() = default;

bool TestService::start()
{
    // Port 0 lets the system choose a free port. A result of 0 means that listening failed.
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

bool TestService::startTls(const QSslConfiguration &tls)
{
    // The TLS setup has to come before start(), because listen() decides there what kind of server
    // it opens.
    m_server->sslSetup(tls);
    m_tls = true;
    return start();
}

quint16 TestService::port() const { return m_port; }

quint16 TestService::listenTls(const QSslConfiguration &tls)
{
    // A second listener beside the one from start(); both feed the same server object and so share
    // routes, faults and log. On failure m_tlsPort keeps its earlier value.
    auto *server = new QSslServer(m_server.get());
    server->setSslConfiguration(tls);
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        delete server;
        return 0;
    }
    m_server->bind(server);
    m_tlsPort = server->serverPort();
    return m_tlsPort;
}

QString TestService::tlsOrigin() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_tlsPort); }

QString TestService::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void TestService::route(const QByteArray &method, const QString &pattern, Handler handler, Auth auth)
{
    for (Route &r : m_routes) {
        if (r.method == method && r.pattern == pattern) {
            r.handler = std::move(handler);
            r.auth = auth;
            return;
        }
    }
    m_routes.append(Route{method, pattern, std::move(handler), auth});
}

bool TestService::hasSocketRoute(const QString &path) const
{
    QStringList segments;
    for (const QString &s : splitPath(path))
        segments.append(s);
    for (const auto &r : m_socketRoutes) {
        if (matches(r.first, segments))
            return true;
    }
    return false;
}

QTcpSocket *TestService::tcpOf(const QWebSocket *socket) const
{
    if (!socket || !m_server)
        return nullptr;
    // The server keeps the connections it accepted, upgraded ones included.
    for (QTcpSocket *t : m_server->findChildren<QTcpSocket *>()) {
        if (t->state() == QAbstractSocket::ConnectedState && t->localPort() == socket->localPort()
            && t->peerPort() == socket->peerPort())
            return t;
    }
    return nullptr;
}

void TestService::socketRoute(const QString &path, std::function<void(QWebSocket *, const Request &)> handler)
{
    // Nothing is replaced here: for a path registered twice, the first handler keeps getting the
    // sockets.
    m_socketRoutes.append({path, std::move(handler)});
}

bool TestService::matches(const QString &pattern, const QStringList &segments, QStringList *args)
{
    const QStringList parts = splitPath(pattern);
    QStringList captured;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &p = parts.at(i);
        if (p == QLatin1String("**")) {
            captured.append(segments.mid(i).join(QLatin1Char('/')));
            if (args)
                *args = captured;
            return true;
        }
        if (i >= segments.size())
            return false;
        if (p == QLatin1String("*") || (p.startsWith(QLatin1Char('{')) && p.endsWith(QLatin1Char('}'))))
            captured.append(segments.at(i));
        else if (p != segments.at(i))
            return false;
    }
    // The loop has used up the pattern, so a difference now means the path has segments left over.
    if (parts.size() != segments.size())
        return false;
    if (args)
        *args = captured;
    return true;
}

bool TestService::handle(Request &&req, QTcpSocket *socket)
{
    // Control requests are answered before the log and the faults, so they neither show up in
    // requests() nor use up a fault.
    if (req.path.startsWith("/control/")) {
        answer(socket, control(req));
        return true;
    }
    m_log.append(req);
    emit requestLogged(int(m_log.size() - 1));

    // Taken after the signal, so a fault added by a directly connected slot already applies to
    // this request. It is used up on arrival, even if the answer comes much later.
    const std::optional<Fault> f = takeFault(req);
    // The client may disconnect during a delay or a hold; the pointer is null once the socket is
    // destroyed, and the request is then dropped without running its route.
    const QPointer<QTcpSocket> target(socket);
    auto respond = [this, target, req, f] {
        if (!target)
            return;
        // Hold comes before the other effects. What is left of the fault, such as a status or a
        // reset, is applied when the request is released. A delay runs before the hold and isn't
        // repeated.
        if (f && f->hold) {
            Fault released = *f;
            released.hold = false;
            released.delayMs = 0;
            m_held.append(Held{req.segments(), [this, target, req, released] {
                                   // Run the answer as if the fault had been only what is left of it.
                                   if (!target)
                                       return;
                                   if (released.reset) {
                                       target->abort();
                                       return;
                                   }
                                   if (released.cut) {
                                       // The route runs in full before its answer is cut, so its
                                       // changes take effect although the client gets half a
                                       // reply. A reset or a forced status doesn't run the route
                                       // at all.
                                       answerHalf(target, dispatch(req));
                                       return;
                                   }
                                   if (released.status != 0) {
                                       Response r;
                                       r.status = released.status;
                                       r.body = released.body;
                                       r.headers = released.headers;
                                       answer(target, r);
                                       return;
                                   }
                                   // Dispatched at release and not on arrival, so the answer
                                   // reflects the state and the tokens of that moment.
                                   Response r = dispatch(req);
                                   r.headers += released.headers;
                                   answer(target, r);
                               }});
            // Carries the number of requests now held, not an index.
            emit requestHeld(int(m_held.size()));
            return;
        }
        if (f && f->reset) {
            target->abort();
            return;
        }
        if (f && f->cut) {
            answerHalf(target, dispatch(req));
            return;
        }
        // Status 0 means that the fault forces none; the route then answers and the fault only
        // adds its headers.
        if (f && f->status != 0) {
            Response r;
            r.status = f->status;
            r.body = f->body;
            r.headers = f->headers;
            answer(target, r);
            return;
        }
        Response r = dispatch(req);
        if (f)
            r.headers += f->headers;
        answer(target, r);
    };
    // The timer is bound to this object, so nothing fires after the service is destroyed. Without
    // a delay the answer is written before handle() returns.
    if (f && f->delayMs > 0)
        QTimer::singleShot(f->delayMs, this, respond);
    else
        respond();
    return true;
}

TestService::Response TestService::dispatch(const Request &req)
{
    const QStringList segments = req.segments();
    bool pathKnown = false;
    // The first route that fits both path and method answers. A path that fits with another method
    // is only remembered, since a later route may have the right one.
    for (const Route &route : m_routes) {
        QStringList args;
        if (!matches(route.pattern, segments, &args))
            continue;
        pathKnown = true;
        if (route.method != req.method)
            continue;
        QString user;
        if (route.auth == Auth::Bearer) {
            const QByteArray auth = req.header("Authorization");
            // A missing header, another scheme and an unknown token all end in the same 401,
            // before the handler is called.
            if (!auth.startsWith("Bearer "))
                return Response::empty(401);
            user = userForAccess(QString::fromUtf8(auth.mid(7)));
            if (user.isEmpty())
                return Response::empty(401);
        }
        return route.handler(Call{req, args, user, this});
    }
    // Routes go before files: a stored file whose path fits a route pattern gets 405, not its
    // bytes, when no route has the method.
    if (pathKnown)
        return Response::error(405, QStringLiteral("method not allowed"));
    const QString decoded = QUrl::fromPercentEncoding(req.path);
    // Files are stored under their decoded path, so the whole path is decoded and compared as one
    // key, without patterns.
    const auto file = m_files.constFind(decoded);
    if (file != m_files.constEnd() && (req.method == "GET" || req.method == "HEAD")) {
        Response r;
        r.body = file->first;
        r.contentType = file->second;
        return r;
    }
    return Response::error(404, QStringLiteral("not found"));
}

QByteArray TestService::reason(int status)
{
    // The text is only for the status line; a code that isn't listed still goes out, as in "418
    // Status".
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void TestService::answer(QTcpSocket *socket, const Response &r)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // A raw function writes the whole answer itself, status line included; the other fields are
    // ignored.
    if (r.raw) {
        r.raw(socket);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    bool typed = false;
    for (const auto &h : r.headers) {
        out += h.first + ": " + h.second + "\r\n";
        // A Content-Type among the headers replaces the default one, so the type isn't sent twice.
        typed = typed || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!typed && !r.contentType.isEmpty() && !r.body.isEmpty())
        out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
    socket->write(out);
    socket->write(r.body);
}

void TestService::answerHalf(QTcpSocket *socket, const Response &r)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        out += "Content-Type: " + r.contentType + "\r\n";
    // The length promises the whole body but only half follows: for 11 bytes the header says 11
    // and 5 are sent. The headers and raw function of r aren't used. An empty body loses nothing,
    // so that answer arrives complete.
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
    out += r.body.left(r.body.size() / 2);
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost(); // after what was written: the client sees a short answer
}

// ---------------------------------------------------------------- faults and log

std::optional<TestService::Fault> TestService::takeFault(const Request &req)
{
    const QStringList segments = req.segments();
    // The first fault that fits is the only one applied, in the order they were added. An empty
    // method fits every request.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &f = m_faults[i];
        if (!f.method.isEmpty() && f.method != req.method)
            continue;
        if (!matches(f.path, segments))
            continue;
        // Copied first, because f refers into the list and removeAt() would leave it dangling.
        // With times 2 the first request leaves 1 and the second removes the entry; a negative
        // count is never reduced and lasts until clearFaults().
        const Fault taken = f;
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

void TestService::fault(const Fault &f)
{
    // A count of 0 is ignored here, because takeFault() would never count it down and it would
    // last like a negative one.
    if (f.times != 0)
        m_faults.append(f);
}

void TestService::fail(const QByteArray &method, const QString &path, int status, const QByteArray &body, int times)
{
    // The forced status and body stand in for the route, which isn't run. A status of 0 would
    // force nothing and let the route answer.
    Fault f;
    f.method = method;
    f.path = path;
    f.status = status;
    f.body = body;
    f.times = times;
    fault(f);
}

void TestService::delay(const QByteArray &method, const QString &path, int ms, int times)
{
    // Only the time changes: once it has passed, the route answers as usual.
    Fault f;
    f.method = method;
    f.path = path;
    f.delayMs = ms;
    f.times = times;
    fault(f);
}

void TestService::reset(const QByteArray &method, const QString &path, int times)
{
    // The connection is aborted without a single byte of an answer, and the route isn't run.
    Fault f;
    f.method = method;
    f.path = path;
    f.reset = true;
    f.times = times;
    fault(f);
}

void TestService::cut(const QByteArray &method, const QString &path, int times)
{
    // The route runs, and the client sees its answer break off halfway through the body.
    Fault f;
    f.method = method;
    f.path = path;
    f.cut = true;
    f.times = times;
    fault(f);
}

void TestService::clearFaults() { m_faults.clear(); }

void TestService::hold(const QByteArray &method, const QString &path, int times)
{
    // The request waits in m_held until release() or releaseLast() names a pattern that fits its
    // path. clearFaults() doesn't let it go.
    Fault f;
    f.method = method;
    f.path = path;
    f.hold = true;
    f.times = times;
    fault(f);
}

void TestService::release(const QString &pathPattern)
{
    // All matching requests leave m_held before the first one runs, so a route handler that
    // releases or holds requests can't disturb the search. They are answered in the order in which
    // they were held.
    QList<Held> go;
    for (qsizetype i = 0; i < m_held.size();) {
        if (matches(pathPattern, m_held.at(i).segments))
            go.append(m_held.takeAt(i));
        else
            ++i;
    }
    for (const Held &h : go)
        h.go();
}

bool TestService::releaseLast(const QString &pathPattern)
{
    // Searches from the back, so the newest matching request is answered while older ones keep
    // waiting; a test can use this to make answers overtake each other.
    for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
        if (matches(pathPattern, m_held.at(i).segments)) {
            const Held h = m_held.takeAt(i);
            h.go();
            return true;
        }
    }
    return false;
}

QList<TestService::Request> TestService::requests(const QByteArray &method, const QString &pathPattern) const
{
    QList<Request> out;
    for (const Request &r : m_log) {
        if ((method.isEmpty() || r.method == method) && matches(pathPattern, r.segments()))
            out.append(r);
    }
    return out;
}

// Indexes sent with requestLogged() start again from 0 after this.
void TestService::clearLog() { m_log.clear(); }

// ---------------------------------------------------------------- tokens and files

TestService::Tokens TestService::issueTokens(const QString &userId)
{
    auto token
        = [](const char *prefix) { return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128); };
    // Each token is its prefix followed by 32 hex digits. Earlier tokens of the same user stay
    // valid, as each is a key of its own.
    Tokens t{token("acc-"), token("ref-")};
    m_access.insert(t.access, userId);
    m_refresh.insert(t.refresh, userId);
    return t;
}

// Refresh tokens are kept, so after this a token check fails while m_refresh still knows the user.
void TestService::expireAccessTokens() { m_access.clear(); }

// An unknown token gives an empty string, which both dispatch() and the hub treat as not signed
// in.
QString TestService::userForAccess(const QString &token) const { return m_access.value(token); }

void TestService::setPush(QObject *owner, Push push)
{
    // There is room for one push function; a second call replaces the first.
    m_pushOwner = owner;
    m_push = std::move(push);
}

int TestService::pushEvent(const QString &target, const QJsonArray &arguments, const QString &userId)
{
    // With no owner or no function set, nothing is sent and the count is 0.
    return m_pushOwner && m_push ? m_push(target, arguments, userId) : 0;
}

void TestService::putFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType)
{
    // The path is the lookup key in its decoded form; putting a file at the same path again
    // replaces it.
    m_files.insert(path, {bytes, contentType});
}

// ---------------------------------------------------------------- WebSockets

void TestService::newSocket(QWebSocket *ws)
{
    // The socket arrives without an owner. The parent frees it with the service at the latest, and
    // the connection below frees it earlier, once it disconnects.
    ws->setParent(this);
    connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    Request req;
    req.method = "GET";
    const QUrl url = ws->requestUrl();
    req.path = url.path(QUrl::FullyEncoded).toLatin1();
    req.query = url.query(QUrl::FullyEncoded).toLatin1();
    const QNetworkRequest nr = ws->request();
    // The headers are copied so that a socket handler can read them just as a route does, for
    // instance to find a bearer token.
    for (const QByteArray &name : nr.rawHeaderList())
        req.headers.append({name, nr.rawHeader(name)});
    // Logged before routing, so the attempt is on record even if the handler turns the client
    // away.
    m_log.append(req);
    emit requestLogged(int(m_log.size() - 1));

    const QStringList segments = req.segments();
    for (const auto &r : m_socketRoutes) {
        if (matches(r.first, segments)) {
            r.second(ws, req);
            return;
        }
    }
    ws->abort();
}
