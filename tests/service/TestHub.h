#pragma once
// The test service's realtime hub: a WebSocket endpoint on the service's port
// ("/hubs/chat") that speaks the SignalR JSON hub protocol with framing code
// of its own. It checks the access token against the service's token table,
// logs every message the client sends, answers invocations that carry an id,
// runs per-target handlers (the place for echo behaviour), pushes the events
// a test asks for, and misbehaves on command: refuse, stall, drop or close.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWebSocket;
class TestService;

class TestHub : public QObject {
    Q_OBJECT
public:
    // One invocation the client sent, in arrival order.
    struct Invocation {
        int connection = 0;
        QString userId;
        QString target;
        QJsonArray arguments;
        QString invocationId; // empty: the client wants no completion
        QJsonObject message;  // the whole message
        QString frame;        // the text frame that carried it, as received
    };

    // What a target's handler gets. It may set a result or an error, which go
    // back in the completion when the invocation has an id, and may push
    // events through hub (an echo of "SendMessage" as "ReceiveMessage").
    struct Call {
        const Invocation &invocation;
        TestHub *hub;
        QJsonValue result = QJsonValue(QJsonValue::Undefined);
        QString error;
    };
    using Handler = std::function<void(Call &)>;

    // One accepted WebSocket.
    struct Connection {
        int id = 0;
        QPointer<QWebSocket> socket;
        QString userId;
        QString token;
        QByteArray pending; // bytes after the last record separator
        bool handshaken = false;
        bool stalled = false; // answers nothing: no handshake reply, no pings
    };

    // Serves the hub at path on the service's port.
    explicit TestHub(TestService *service, const QString &path = QStringLiteral("/hubs/chat"));
    ~TestHub() override;

    // ---- behaviour
    // Per-target handler; replaces the one held for that target.
    void handle(const QString &target, Handler handler);
    // New connections: never answer the handshake or pings (the socket stays open).
    void setStall(bool stall) { m_stallNew = stall; }
    // New connections: refuse the handshake with this error text (empty: accept).
    void setHandshakeError(const QString &error) { m_handshakeError = error; }
    // New connections: close the WebSocket right after it opens with this
    // close code, before any hub traffic (0: don't).
    void setCloseOnOpen(int code) { m_closeOnOpen = code; }

    // ---- commands on the open connections (all, or the one with that id)
    // Sends an event to every handshaken connection (of userId, when given);
    // returns how many got it.
    int push(const QString &target, const QJsonArray &arguments, const QString &userId = QString());
    // Sends text as one frame, exactly as given, to open connections.
    int sendRaw(const QString &text, int connection = 0);
    // The hub's close message ({"type":7}, with an error when given).
    int sendClose(const QString &error = QString(), int connection = 0);
    // Aborts the TCP connections without a WebSocket close.
    void drop(int connection = 0);
    // Closes the WebSockets properly with a close code.
    void closeSockets(int code, int connection = 0);
    // Existing connections stop answering anything (silence).
    void stall(int connection = 0);

    // ---- state and log
    const QList<Connection> &connections() const { return m_connections; }
    int openCount() const;
    int handshakenCount() const;
    int accepted() const { return m_accepted; } // connections with a valid token
    int refused() const { return int(m_refused.size()); } // connections turned away for their token
    // Of those, the ones that came with this token: an attempt the client
    // abandoned in an earlier test may reach the server late.
    int refusedWith(const QString &token) const { return int(m_refused.count(token)); }
    const QList<Invocation> &invocations() const { return m_invocations; }
    QList<Invocation> invocations(const QString &target) const;
    const QStringList &frames() const { return m_frames; } // every text frame received
    int pings() const { return m_pings; }
    // Empties the logs and the counters above.
    void clearLog();

signals:
    void opened(int connection); // a socket with a valid token is open
    void handshaken(int connection);
    void invoked(int index);       // index into invocations()
    void frameReceived(int index); // index into frames()
    void closed(int connection);

private:
    void accept(QWebSocket *socket, const QString &userId, const QString &token);
    void onFrame(int id, const QString &text);
    void onMessage(Connection &c, const QByteArray &json, const QString &frame);
    void write(const Connection &c, const QJsonObject &message);
    Connection *find(int id);
    template <typename F>
    int forEach(int connection, F &&f);

    TestService *m_service;
    QHash<QString, Handler> m_handlers;
    QList<Connection> m_connections;
    QList<Invocation> m_invocations;
    QStringList m_frames;
    int m_nextId = 1;
    int m_accepted = 0;
    QStringList m_refused; // the tokens of refused connections
    int m_pings = 0;
    bool m_stallNew = false;
    QString m_handshakeError;
    int m_closeOnOpen = 0;
};
