#pragma once
// Another user's own connection to the test service's hub, with framing of
// its own (it shares nothing with the client under test): it signs in with
// a token of the service, invokes hub methods and waits for their
// completion, so that a test can have someone else write, edit, delete and
// react while the client is connected or not.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QWebSocket>

class HubPeer : public QObject {
    Q_OBJECT
public:
    explicit HubPeer(QObject *parent = nullptr);
    ~HubPeer() override;

    // Connects to "<origin>/hubs/chat" with the token and waits for the
    // handshake's answer; false when none came within the time limit.
    bool open(const QString &origin, const QString &token, int timeoutMs = 10000);
    // Invokes target and waits for its completion: once it is here the hub
    // has applied the call and pushed the events it causes. False on an
    // error (stored in *error) or when no completion came in time.
    bool call(const QString &target, const QJsonArray &arguments, QString *error = nullptr, int timeoutMs = 10000);
    void close();
    bool isOpen() const { return m_handshaken; }
    // Events the hub pushed to this connection.
    int events() const { return m_events; }

private:
    void onText(const QString &text);
    template <typename Done>
    bool waitFor(Done &&done, int timeoutMs);

    QWebSocket m_socket;
    QByteArray m_pending;
    bool m_handshaken = false;
    int m_next = 1;
    int m_events = 0;
    QHash<QString, QJsonObject> m_completions; // invocation id -> completion
};
