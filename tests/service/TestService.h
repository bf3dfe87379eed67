#pragma once
// The local stand-in for the messaging service: REST under "/api" on
// 127.0.0.1 and a port chosen by the system, seeded from JSON fixtures, with
// token issue and rotation, and a control interface (this class in-process,
// "/control/..." over HTTP) to seed data, delay or fail any route and read the
// ordered log of requests. It deliberately shares no code with the client.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSslConfiguration;
class QTcpSocket;
class QWebSocket;

class TestService : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // One request as it arrived.
    struct Request {
        QByteArray method; // "GET", "POST", ...
        QByteArray path;   // raw, still percent-encoded as received
        QByteArray query;  // raw query, without "?"
        Headers headers;   // in the order sent
        QByteArray body;

        QByteArray header(const QByteArray &name) const; // case-insensitive, first match
        bool hasHeader(const QByteArray &name) const;
        QJsonObject json() const;                     // the body as an object
        QString queryValue(const QString &key) const; // decoded
        QStringList segments() const;                 // path split at "/", each decoded
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        Headers headers;
        // When set, writes the whole answer itself, status line included,
        // instead of the members above: streamed or deliberately broken answers.
        std::function<void(QTcpSocket *)> raw;

        static Response json(const QJsonValue &value, int status = 200);
        static Response error(int status, const QString &text = QString());
        static Response empty(int status = 204);
    };

    // What a route handler gets: the request, the path's {placeholders} in
    // order (decoded), and the user its bearer token names (for signed routes).
    struct Call {
        const Request &request;
        QStringList args;
        QString userId;
        TestService *service;
    };
    using Handler = std::function<Response(const Call &)>;

    enum class Auth { Bearer, None };

    // A planned misbehaviour of the routes that match method and path.
    struct Fault {
        QByteArray method; // empty: any method
        QString path;      // a path pattern: "*" or "{...}" stands for one segment, "**" for the rest
        int delayMs = 0;   // answer (or apply the fault) this much later
        int status = 0;    // non-zero: answer with this status and body instead of the route
        QByteArray body;
        Headers headers;
        bool reset = false; // drop the connection without an answer
        bool cut = false;   // run the route, send half of its answer, then drop the connection
        bool hold = false;  // keep the request until release() (after any delay)
        int times = -1;     // how many requests it affects; -1 until cleared
    };

    explicit TestService(QObject *parent = nullptr);
    ~TestService() override;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool start();
    // The same over TLS with this certificate and key: a second, https origin
    // on loopback (the client must be told to trust the certificate).
    bool startTls(const QSslConfiguration &tls);
    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:PORT", "https://..." after startTls
    // After start(): a second listener on another loopback port that serves
    // the same routes over TLS with this certificate (the mini-app test page
    // needs an https origin). Its port; 0 when it could not listen.
    quint16 listenTls(const QSslConfiguration &tls);
    QString tlsOrigin() const; // "https://127.0.0.1:PORT" of that listener

    // ---- data
    // Fixtures: {"users": [...], "chats": [...], "messages": [...],
    // "folders": {userId: [...]}, "contactNames": {userId: {userId: name}}}.
    // Each top-level member given replaces the one held.
    void seed(const QJsonObject &fixtures);
    bool loadFixtures(const QString &file, QString *problem = nullptr);
    QJsonObject &data() { return m_data; }
    const QJsonObject &data() const { return m_data; }
    QJsonObject user(const QString &id) const;
    QJsonObject chat(const QString &id) const;

    // ---- events
    // How events reach the hub's connections (of userId, or all): set by the
    // hub that serves this service; while none is there (or once its owner
    // is gone) events go nowhere. The number of connections reached.
    using Push = std::function<int(const QString &target, const QJsonArray &arguments, const QString &userId)>;
    void setPush(QObject *owner, Push push);
    int pushEvent(const QString &target, const QJsonArray &arguments, const QString &userId = QString());

    // ---- routes
    // Adds a route, or replaces the one with the same method and pattern.
    // Patterns name segments: "/api/chats/{id}/messages".
    void route(const QByteArray &method, const QString &pattern, Handler handler, Auth auth = Auth::Bearer);
    // A WebSocket endpoint on the same port ("/hubs/chat"). The socket is
    // owned by the service and deleted when it disconnects.
    void socketRoute(const QString &path, std::function<void(QWebSocket *, const Request &)> handler);
    bool hasSocketRoute(const QString &path) const; // path decoded
    // The TCP connection under one of the service's WebSockets, for a test
    // that writes to the wire itself (LongAnswers.h); null when none.
    QTcpSocket *tcpOf(const QWebSocket *socket) const;

    // ---- tokens: an access token is valid until expired; a refresh token is single-use
    struct Tokens {
        QString access;
        QString refresh;
    };
    Tokens issueTokens(const QString &userId);
    void expireAccessTokens();
    QString userForAccess(const QString &token) const;
    bool refreshUsed(const QString &token) const { return m_usedRefresh.contains(token); }

    // ---- faults
    void fault(const Fault &f);
    void fail(const QByteArray &method, const QString &path, int status, const QByteArray &body = QByteArray(),
        int times = -1);
    void delay(const QByteArray &method, const QString &path, int ms, int times = -1);
    void reset(const QByteArray &method, const QString &path, int times = -1);
    void cut(const QByteArray &method, const QString &path, int times = -1);
    void clearFaults();
    // Held requests: how many wait, and letting them go on in arrival order
    // (all of them, or those matching a path pattern).
    void hold(const QByteArray &method, const QString &path, int times = -1);
    int held() const { return int(m_held.size()); }
    void release(const QString &pathPattern = QStringLiteral("**"));
    // Lets go only the most recent held request matching the pattern; false
    // when none waits. Replies can so be answered in reverse order.
    bool releaseLast(const QString &pathPattern = QStringLiteral("**"));

    // ---- log (control requests are not logged)
    const QList<Request> &log() const { return m_log; }
    QList<Request> requests(const QByteArray &method, const QString &pathPattern) const;
    void clearLog();

    // ---- uploads received by "/api/files/upload"; each is answered with
    // "url", "originalName" (the part's file name) and "isImage" (an "image/"
    // part type)
    struct Upload {
        QString field;
        QString fileName;
        QByteArray contentType;
        QByteArray bytes;
        QString url;
        Headers headers; // the part's own headers, in the order sent
    };
    const QList<Upload> &uploads() const { return m_uploads; }
    // The forms received by "/api/stories", every part in order: one per
    // story frame published.
    QList<QList<Upload>> &storyForms() { return m_storyForms; }
    // A file served without a token at path (e.g. "/media/a.png").
    void putFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType);

    static bool matches(const QString &pattern, const QStringList &segments, QStringList *args = nullptr);
    static QByteArray reason(int status);

signals:
    void requestLogged(int index);
    void requestHeld(int count);

private:
    struct Route {
        QByteArray method;
        QString pattern;
        Handler handler;
        Auth auth;
    };
    class Server;

    bool handle(Request &&req, QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Response &r);
    // The answer's head and the first half of its body, then the connection dropped.
    void answerHalf(QTcpSocket *socket, const Response &r);
    Response dispatch(const Request &req);
    Response control(const Request &req);
    void newSocket(QWebSocket *ws);
    void addDefaultRoutes();
    void addUploadRoute();
    void addStoreRoutes(); // RoutesStore.cpp
    std::optional<Fault> takeFault(const Request &req);

    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
    bool m_tls = false;
    quint16 m_tlsPort = 0;
    QList<Route> m_routes;
    QList<QPair<QString, std::function<void(QWebSocket *, const Request &)>>> m_socketRoutes;
    QList<Fault> m_faults;
    struct Held {
        QStringList segments;
        std::function<void()> go;
    };
    QList<Held> m_held;
    QList<Request> m_log;
    QJsonObject m_data;
    QPointer<QObject> m_pushOwner;
    Push m_push;
    // The last chat list answered and the data it was made from. It is
    // answered again while the data is unchanged: the copy kept here shares
    // the data, so any change to it detaches, and the two no longer compare
    // equal at once (5,000 chats take tens of ms to gather and write).
    struct ChatsAnswer {
        QString userId;
        QJsonObject data;
        Response response;
    };
    std::optional<ChatsAnswer> m_lastChats;
    QHash<QString, QString> m_access;  // access token -> user id
    QHash<QString, QString> m_refresh; // live refresh token -> user id
    QSet<QString> m_usedRefresh;
    QList<Upload> m_uploads;
    QList<QList<Upload>> m_storyForms;
    QHash<QString, QPair<QByteArray, QByteArray>> m_files; // path -> bytes, type
};

// Read-aloud, transcript and away-status routes (RoutesSpeech.cpp).
void addSpeechRoutes(TestService &service);
// Sign-in by QR code and phone, sign-out (RoutesAuth.cpp, controls in RoutesAuth.h).
void addAuthRoutes(TestService &service);
// Pin, mute, archive, delete, leave, clear, create groups and channels (RoutesChatActions.cpp).
void addChatActionRoutes(TestService &service);
// Poll, link-preview, gift and sticker routes (RoutesResolver.cpp).
void addResolverRoutes(TestService &service);
// Story push settings, the stories feed and the demo's files (RoutesShell.cpp).
void addShellRoutes(TestService &service);
// Users by user name, direct chats and joining public chats (RoutesOpen.cpp, story events in RoutesOpen.h).
void addOpenRoutes(TestService &service);
// Global search of people, chats and messages, and blocking (RoutesSearch.cpp).
void addSearchRoutes(TestService &service);
// Sticker and custom-emoji packs per user, adding them, sending stickers (RoutesPacks.cpp).
void addPackRoutes(TestService &service);
// The coin balance and history of each user, the coin shop and messages to the team (RoutesCoins.cpp).
void addCoinRoutes(TestService &service);
// Story archive, viewing, liking and deleting stories, comments and viewers (RoutesStories.cpp).
void addStoryRoutes(TestService &service);
// Publishing a story frame (RoutesStoryPublish.cpp).
void addStoryPublishRoute(TestService &service);
