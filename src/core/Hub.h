#pragma once
// The realtime connection to the service: one WebSocket to the chat hub,
// speaking the SignalR JSON hub protocol (version 1). It keeps the connection
// alive with pings and a silence limit, reconnects with exponential back-off,
// delivers every server-to-client invocation as the signal `event`, and sends
// the client's own invocations fire-and-forget (no invocation ids).

#include <QElapsedTimer>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <memory>

class Hub : public QObject {
    Q_OBJECT
public:
    static Hub *get();

    static constexpr int kPingMs = 15000;       // ping interval while live
    static constexpr int kSilenceMs = 40000;    // longest server silence while live
    static constexpr int kProbeRetryMs = 200;   // retry after the sign-in probe's answer
    static constexpr int kBackoffCapMs = 60000; // longest back-off
    // Qt's WebSocket has no handshake time-out of its own: a peer that accepts
    // the TCP connection and never answers would otherwise hold the hub
    // forever. This bounds the WebSocket upgrade and the protocol handshake.
    static constexpr int kConnectLimitMs = 30000;
    // The most text kept while waiting for a record separator (in characters):
    // a peer that never ends its message must not fill the memory.
    static constexpr qsizetype kBufferLimit = 16 * 1024 * 1024;
    // The longest frame or message the socket takes, in bytes. A longer one
    // ends the connection as it arrives, rather than once Qt has gathered
    // all of it. It lies a little above the text bound, so that an ASCII
    // text the buffer would keep still arrives; real messages are a few KiB.
    static constexpr quint64 kMessageLimit = quint64(kBufferLimit) + 1024 * 1024;

    // Wants the connection and connects unless an attempt is already under
    // way or live.
    void start();
    // Stops wanting it, stops the timers and drops the connection.
    void stop();
    // Resets the back-off, drops the connection and connects again.
    void restart();
    // Sends one invocation when live; returns false and sends nothing otherwise.
    bool invoke(const QString &target, const QJsonArray &arguments);

    void connectNow();
    void onText(const QString &text);
    void onGone();

    // Client methods of the chat hub.
    void markRead(const QString &chatId, const QString &messageId, const QString &sentAt);
    void typing(const QString &chatId, bool start);
    void react(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &emoji, bool add);
    bool editMessage(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &content);
    bool deleteMessage(const QString &chatId, const QString &messageId, const QString &sentAt, bool forAll);
    bool pin(const QString &chatId, const QString &messageId, const QString &sentAt);
    bool unpin(const QString &chatId, const QString &messageId);
    bool sendMessage(const QString &chatId, const QString &content, bool silent, const QString &effect);
    bool forward(const QString &chatId, const QString &content, const QString &forwardedFrom,
        const QString &forwardedName, const QString &forwardedChatId);

    // The hub endpoint for a token: the API origin with ws/wss, "/hubs/chat",
    // the token percent-encoded in the query.
    static QUrl endpoint(const QString &token);

    // Runs every timer `factor` times faster and the traffic clock `factor`
    // times faster with it, so tests see minutes of back-off in milliseconds.
    // The clock is monotonic: a step of the wall clock does not move it.
    void setTimeScale(double factor);
    double timeScale() const { return m_scale; }

    // Connection state. Written only by the hub; public so that the store can
    // choose between the hub and REST, and so that tests can watch it.
    bool live = false;      // the handshake was accepted
    bool wanted = false;    // start() was called and stop() not since
    bool probed = false;    // the sign-in probe after a failed connect got an answer (or is out)
    int attempts = 0;       // reconnect attempts since start or the last accepted handshake
    qint64 lastTraffic = 0; // clock ms of the last socket connect or received frame
    QString buffer;         // received text after the last record separator
    int retryDelay = 0;     // nominal ms of the retry last scheduled
    QTimer pingTimer;
    QTimer retryTimer;

    // A connection attempt or live connection exists (connecting, handshaking or live).
    bool busy() const { return m_open; }
    // Bumped whenever a connection begins or is dropped on purpose; late
    // replies and timers of an older connection are recognised by it.
    quint64 generation() const { return m_gen; }
    // Monotonic clock in milliseconds (scaled with the timers).
    qint64 now() const;

signals:
    void stateChanged(bool live);
    // One invocation of the client went out on the live connection.
    void sent(const QString &target);
    // Named like QObject's event handler on purpose; the handler stays as it is.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    void event(const QString &target, const QJsonArray &arguments);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

private:
    Hub();
    ~Hub() override;

    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void pingTick();
    void watchdogFired();
    void onRenewed();
    // Aborts the socket and runs the disconnection now if Qt did not.
    void abortNow();
    // Ends the current connection on purpose, without probe or back-off.
    void drop();
    void sendText(const QString &text);
    void arm(QTimer &timer, int nominalMs);
    // Schedules the next attempt after the back-off delay of `attempts`.
    void backOff();

    // Made at the first connection: making one loads the TLS backend, which
    // a start need not wait for while it builds its window.
    QWebSocket &socket();
    std::unique_ptr<QWebSocket> m_socket;
    QTimer watchdog; // connect and handshake must finish in time
    bool m_open = false;
    bool m_closeFrame = false; // this connection saw a close handshake (Qt keeps old codes)
    quint64 m_gen = 0;
    double m_scale = 1.0;
    QElapsedTimer m_clock;     // runs from the hub's creation
    qint64 m_clockBase = 0;    // m_clock ms at which the scale was last set
    qint64 m_clockVirtual = 0; // clock value at that moment
    qsizetype m_scanned = 0;   // the part of buffer already searched for a separator
};
