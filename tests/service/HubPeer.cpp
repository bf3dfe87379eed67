// A second user's hub connection for tests: handshake, invocations with ids
// and their completions, the SignalR JSON hub protocol written once more.

#include "HubPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QUrl>

namespace {

constexpr char kSeparator = '\x1e';
constexpr int kInvocation = 1;
constexpr int kCompletion = 3;
constexpr int kPing = 6;

QString record(const QJsonObject &message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)) + QLatin1Char(kSeparator);
}

} // namespace

HubPeer::HubPeer(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &HubPeer::onText);
    connect(&m_socket, &QWebSocket::disconnected, this, [this] { m_handshaken = false; });
}

HubPeer::~HubPeer() = default;

template <typename Done>
bool HubPeer::waitFor(Done &&done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool HubPeer::open(const QString &origin, const QString &token, int timeoutMs)
{
    close();
    QString ws = origin;
    ws.replace(0, ws.indexOf(QLatin1Char(':')), QStringLiteral("ws"));
    m_socket.open(
        QUrl(ws + QStringLiteral("/hubs/chat?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token))));
    const bool connected = waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    if (!connected)
        return false;
    m_socket.sendTextMessage(
        record(QJsonObject{{QStringLiteral("protocol"), QStringLiteral("json")}, {QStringLiteral("version"), 1}}));
    return waitFor([this] { return m_handshaken; }, timeoutMs);
}

void HubPeer::close()
{
    m_handshaken = false;
    m_pending.clear();
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

bool HubPeer::call(const QString &target, const QJsonArray &arguments, QString *error, int timeoutMs)
{
    if (!m_handshaken) {
        if (error)
            *error = QStringLiteral("not connected");
        return false;
    }
    const QString id = QString::number(m_next++);
    m_socket.sendTextMessage(
        record(QJsonObject{{QStringLiteral("type"), kInvocation}, {QStringLiteral("invocationId"), id},
            {QStringLiteral("target"), target}, {QStringLiteral("arguments"), arguments}}));
    if (!waitFor([this, &id] { return m_completions.contains(id) || !m_handshaken; }, timeoutMs)
        || !m_completions.contains(id)) {
        if (error)
            *error = QStringLiteral("no completion");
        return false;
    }
    const QJsonObject done = m_completions.take(id);
    const QString problem = done.value(QStringLiteral("error")).toString();
    if (error)
        *error = problem;
    return problem.isEmpty();
}

void HubPeer::onText(const QString &text)
{
    m_pending += text.toUtf8();
    for (;;) {
        const qsizetype end = m_pending.indexOf(kSeparator);
        if (end < 0)
            return;
        const QJsonObject m = QJsonDocument::fromJson(m_pending.left(end)).object();
        m_pending.remove(0, end + 1);
        if (!m_handshaken) {
            // The handshake's answer: an empty object, or one with an error.
            m_handshaken = !m.contains(QStringLiteral("error"));
            continue;
        }
        switch (m.value(QStringLiteral("type")).toInt()) {
        case kInvocation:
            ++m_events;
            break;
        case kCompletion:
            m_completions.insert(m.value(QStringLiteral("invocationId")).toString(), m);
            break;
        case kPing:
            m_socket.sendTextMessage(record(QJsonObject{{QStringLiteral("type"), kPing}}));
            break;
        default:
            break;
        }
    }
}
