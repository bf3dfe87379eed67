// The service side of the SignalR JSON hub protocol, written apart from the
// client so that the two cannot share a mistake.

#include "TestHub.h"

#include "RoutesCalls.h"
#include "TestService.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace {

// Accepts WebSocket clients for a hub path, checks their token with the TestService and then
// speaks the hub's JSON record protocol with each of them. Text frames enter through onFrame(),
// which logs them and cuts them into records, and onMessage() takes the first record as the
// handshake and later ones as typed messages. Sending goes the other way through forEach(), which
// picks connections by id. All state hangs on the connection list, which shrinks whenever a socket
// disconnects, so code that has run a handler or signal looks its connection up again by id.
constexpr char kRecordSeparator = '\x1e';

// Message types of the hub protocol.
constexpr int kInvocation = 1;
constexpr int kCompletion = 3;
constexpr int kPing = 6;
constexpr int kClose = 7;

// Compact JSON escapes control characters inside strings, so the separator byte can only appear at
// the end of a record.
QByteArray record(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + kRecordSeparator;
}

// The scheme is matched with exact case: "Bearer abc" gives "abc", while "bearer abc" or another
// scheme gives an empty string, which the caller refuses.
QString bearer(const TestService::Request &req)
{
    const QByteArray auth = req.header("Authorization");
    return auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
}

} // namespace

TestHub::TestHub(TestService *service, const QString &path)
    : QObject(service)
    , m_service(service)
{
    service->socketRoute(path, [this](QWebSocket *socket, const TestService::Request &req) {
        // Browsers put the token in the query; other clients may send a bearer header.
        QString token = req.queryValue(QStringLiteral("access_token"));
        if (token.isEmpty())
            token = bearer(req);
        QString const user = token.isEmpty() ? QString() : m_service->userForAccess(token);
        if (user.isEmpty()) {
            // Connections without a token are logged here too, as an empty string, so they count
            // in refused().
            m_refused.append(token);
            // The close runs later from the event loop, when the socket may already be destroyed;
            // the QPointer is null then.
            QPointer<QWebSocket> const s(socket);
            QMetaObject::invokeMethod(
                this,
                [s] {
                if (s)
                    s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
                },
                Qt::QueuedConnection);
            return;
        }
        accept(socket, user, token);
    });
    service->setPush(this, [this](const QString &target, const QJsonArray &arguments, const QString &userId) {
        return push(target, arguments, userId);
    });
    addCallRoutes(*service, *this);
}

TestHub::~TestHub() = default;

void TestHub::handle(const QString &target, Handler handler) { m_handlers.insert(target, std::move(handler)); }

// ---------------------------------------------------------------- connections

void TestHub::accept(QWebSocket *socket, const QString &userId, const QString &token)
{
    ++m_accepted;
    Connection c;
    // Ids start at 1 and are not reused, even after clearLog(), which leaves 0 free to mean "all
    // connections" in forEach().
    c.id = m_nextId++;
    c.socket = socket;
    c.userId = userId;
    c.token = token;
    // The stall setting is copied now, so a later setStall() doesn't change this connection. The
    // handshake error, in contrast, is read when the handshake arrives.
    c.stalled = m_stallNew;
    m_connections.append(c);
    const int id = c.id;

    // The slots capture the id and not a pointer, because adding or removing connections can move
    // the list's elements.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) { onFrame(id, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, id] {
        for (qsizetype i = 0; i < m_connections.size(); ++i) {
            if (m_connections.at(i).id == id) {
                m_connections.removeAt(i);
                // Emitted after the removal, so a slot already sees the list without this
                // connection.
                emit closed(id);
                return;
            }
        }
    });
    emit opened(id);
    if (m_closeOnOpen != 0) {
        // Closed from the event loop: the HTTP server is still busy with this
        // socket while it announces it.
        const QPointer<QWebSocket> s(socket);
        const int code = m_closeOnOpen;
        QMetaObject::invokeMethod(
            this,
            [s, code] {
            if (s)
                s->close(QWebSocketProtocol::CloseCode(code));
            },
            Qt::QueuedConnection);
    }
}

// The pointer holds only until m_connections changes next; look it up again after calling anything
// that may close a socket.
TestHub::Connection *TestHub::find(int id)
{
    for (Connection &c : m_connections) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

template <typename F>
int TestHub::forEach(int connection, F &&f)
{
    int n = 0;
    // Copy the ids first: f may close sockets, which edits the list.
    QList<int> ids;
    for (const Connection &c : std::as_const(m_connections)) {
        if ((connection == 0 || c.id == connection) && c.socket)
            ids.append(c.id);
    }
    for (int id : ids) {
        // An earlier call of f may have removed this connection, so each id is looked up again and
        // missing ones aren't counted.
        if (Connection *c = find(id); c && c->socket) {
            f(*c);
            ++n;
        }
    }
    return n;
}

int TestHub::openCount() const
{
    int n = 0;
    for (const Connection &c : m_connections)
        n += c.socket ? 1 : 0;
    return n;
}

int TestHub::handshakenCount() const
{
    int n = 0;
    for (const Connection &c : m_connections)
        n += (c.socket && c.handshaken) ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------- receiving

void TestHub::onFrame(int id, const QString &text)
{
    // Logged before any other check, so frames from stalled connections appear in frames() as
    // well.
    m_frames.append(text);
    emit frameReceived(int(m_frames.size() - 1));
    Connection *c = find(id);
    if (!c)
        return;
    c->pending += text.toUtf8();
    // Cut complete records off the front; an unterminated rest waits for more.
    for (;;) {
        c = find(id); // handlers may have closed this connection
        if (!c)
            return;
        const qsizetype end = c->pending.indexOf(kRecordSeparator);
        if (end < 0)
            return;
        const QByteArray json = c->pending.left(end);
        // The record leaves the buffer before it is handled. If "A", separator, "B" arrives, A is
        // handled and "B" stays pending until a later frame brings its separator. Two separators
        // in a row give an empty record, which is skipped.
        c->pending.remove(0, end + 1);
        if (!json.isEmpty())
            onMessage(*c, json, text);
    }
}

void TestHub::onMessage(Connection &c, const QByteArray &json, const QString &frame)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    const QJsonObject m = doc.object();
    // A stalled connection drops its records here, so its pings aren't counted and its invocations
    // are neither logged nor run.
    if (c.stalled)
        return;

    if (!c.handshaken) {
        // An error set by the test wins over the checks below, so even a valid handshake is
        // refused with that text.
        QString problem = m_handshakeError;
        if (problem.isEmpty() && (err.error != QJsonParseError::NoError || !doc.isObject()))
            problem = QStringLiteral("handshake is not a JSON object");
        // The version must be the JSON number 1; the string "1" reads as 0.0 here and is refused.
        if (problem.isEmpty()
            && (m.value(QStringLiteral("protocol")).toString() != QLatin1String("json")
                || m.value(QStringLiteral("version")).toDouble() != 1.0))
            problem = QStringLiteral("unsupported protocol");
        if (!problem.isEmpty()) {
            write(c, QJsonObject{{QStringLiteral("error"), problem}});
            if (c.socket)
                c.socket->close(QWebSocketProtocol::CloseCodeNormal);
            return;
        }
        // Set before the reply and the signal, so a slot on handshaken() can push at once; push()
        // skips connections without the flag.
        c.handshaken = true;
        write(c, QJsonObject{});
        emit handshaken(c.id);
        return;
    }

    const int id = c.id;
    // A missing or non-numeric type becomes -1 and is ignored by the default branch.
    switch (m.value(QStringLiteral("type")).toInt(-1)) {
    case kPing:
        ++m_pings;
        write(c, QJsonObject{{QStringLiteral("type"), kPing}});
        return;
    case kClose:
        if (c.socket)
            c.socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    case kInvocation: {
        Invocation inv;
        inv.connection = id;
        inv.userId = c.userId;
        inv.target = m.value(QStringLiteral("target")).toString();
        inv.arguments = m.value(QStringLiteral("arguments")).toArray();
        inv.invocationId = m.value(QStringLiteral("invocationId")).toString();
        inv.message = m;
        inv.frame = frame;
        m_invocations.append(inv);
        // Call holds a reference to its invocation, so it gets a local one: a handler that calls
        // clearLog() would destroy the entry in m_invocations.
        const Invocation copy = inv;
        Call run{copy, this, QJsonValue(QJsonValue::Undefined), QString()};
        const auto h = m_handlers.constFind(copy.target);
        if (h != m_handlers.constEnd())
            h.value()(run);
        emit invoked(int(m_invocations.size() - 1));
        if (!copy.invocationId.isEmpty()) {
            // The handler or a slot may have closed the connection, which leaves c dangling; only
            // the saved id can still be used.
            if (Connection *again = find(id)) {
                QJsonObject done{
                    {QStringLiteral("type"), kCompletion}, {QStringLiteral("invocationId"), copy.invocationId}};
                // An error wins over a result. With neither set, the completion carries only type
                // and id, while a null result is sent as null.
                if (!run.error.isEmpty())
                    done.insert(QStringLiteral("error"), run.error);
                else if (!run.result.isUndefined())
                    done.insert(QStringLiteral("result"), run.result);
                write(*again, done);
            }
        }
        return;
    }
    default:
        return; // stream items, cancellations and the like are not used by this hub
    }
}

// ---------------------------------------------------------------- sending

void TestHub::write(const Connection &c, const QJsonObject &message)
{
    if (c.socket)
        c.socket->sendTextMessage(QString::fromUtf8(record(message)));
}

int TestHub::push(const QString &target, const QJsonArray &arguments, const QString &userId)
{
    const QJsonObject m{{QStringLiteral("type"), kInvocation}, {QStringLiteral("target"), target},
        {QStringLiteral("arguments"), arguments}};
    // Counted separately, because forEach() also counts the connections that the condition below
    // skips.
    int n = 0;
    forEach(0, [&](Connection &c) {
        if (c.handshaken && !c.stalled && (userId.isEmpty() || c.userId == userId)) {
            write(c, m);
            ++n;
        }
    });
    return n;
}

int TestHub::sendRaw(const QString &text, int connection)
{
    // No separator is added, so a test can split a record over several frames or send broken ones.
    // Stalled connections and those without a handshake get it too.
    return forEach(connection, [&](Connection &c) { c.socket->sendTextMessage(text); });
}

int TestHub::sendClose(const QString &error, int connection)
{
    QJsonObject m{{QStringLiteral("type"), kClose}};
    if (!error.isEmpty())
        m.insert(QStringLiteral("error"), error);
    // This sends only the protocol message; the WebSocket stays open until one side closes it.
    return forEach(connection, [&](Connection &c) { write(c, m); });
}

void TestHub::drop(int connection)
{
    forEach(connection, [](Connection &c) { c.socket->abort(); });
}

void TestHub::closeSockets(int code, int connection)
{
    forEach(connection, [code](Connection &c) { c.socket->close(QWebSocketProtocol::CloseCode(code)); });
}

void TestHub::stall(int connection)
{
    // No method sets the flag back, so the connection stays silent until it closes.
    forEach(connection, [](Connection &c) { c.stalled = true; });
}

QList<TestHub::Invocation> TestHub::invocations(const QString &target) const
{
    QList<Invocation> out;
    for (const Invocation &i : m_invocations) {
        if (i.target == target)
            out.append(i);
    }
    return out;
}

void TestHub::clearLog()
{
    // Connections, handlers and behaviour settings stay. Indexes sent with invoked() and
    // frameReceived() start again from 0.
    m_invocations.clear();
    m_frames.clear();
    m_pings = 0;
    m_accepted = 0;
    m_refused.clear();
}
