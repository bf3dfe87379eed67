// The hub's connection life: start and stop, connecting, the handshake
// watchdog, pings and the silence limit, the sign-in probe and the back-off.

#include "core/Hub.h"

#include "core/Api.h"
#include "core/Session.h"
#include "core/SocketLimit.h"

#include <QLoggingCategory>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcHub, "tarvelo.hub", QtWarningMsg)

const QString kHandshake = QStringLiteral("{\"protocol\":\"json\",\"version\":1}") + QChar(0x1e);
const QString kPing = QStringLiteral("{\"type\":6}") + QChar(0x1e);

int backoffMs(int n)
{
    if (n > 6)
        return Hub::kBackoffCapMs;
    return std::min(1000 << n, Hub::kBackoffCapMs);
}

} // namespace

Hub *Hub::get()
{
    static Hub *instance = new Hub(); // deliberately leaked: outlives QApplication
    return instance;
}

Hub::Hub()
{
    m_clock.start();
    pingTimer.setSingleShot(false);
    retryTimer.setSingleShot(true);
    watchdog.setSingleShot(true);

    connect(&pingTimer, &QTimer::timeout, this, &Hub::pingTick);
    connect(&retryTimer, &QTimer::timeout, this, &Hub::connectNow);
    connect(&watchdog, &QTimer::timeout, this, &Hub::watchdogFired);
    connect(Api::get(), &Api::renewed, this, &Hub::onRenewed);
}

Hub::~Hub() = default;

QWebSocket &Hub::socket()
{
    if (!m_socket) {
        m_socket = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::Version13);
        QWebSocket *s = m_socket.get();
        limitIncoming(*s, kMessageLimit);
        connect(s, &QWebSocket::connected, this, &Hub::onConnected);
        connect(s, &QWebSocket::textMessageReceived, this, &Hub::onText);
        connect(s, &QWebSocket::disconnected, this, &Hub::onGone);
        connect(s, &QWebSocket::aboutToClose, this, [this] { m_closeFrame = true; });
        connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &Hub::onSocketError);
    }
    return *m_socket;
}

qint64 Hub::now() const
{
    // Monotonic: with the wall clock, a step back of the system time would
    // switch the silence limit off, and a step forward would drop a healthy
    // connection.
    const qint64 real = m_clock.elapsed();
    return m_clockVirtual + qint64(std::llround(double(real - m_clockBase) * m_scale));
}

void Hub::setTimeScale(double factor)
{
    if (!(factor > 0))
        return;
    m_clockVirtual = now();
    m_clockBase = m_clock.elapsed();
    m_scale = factor;
    if (pingTimer.isActive())
        arm(pingTimer, kPingMs);
}

void Hub::arm(QTimer &timer, int nominalMs)
{
    const double ms = std::clamp(nominalMs / m_scale, 1.0, double(std::numeric_limits<int>::max()));
    timer.start(int(std::lround(ms)));
}

// ---------------------------------------------------------------- operations

void Hub::start()
{
    wanted = true;
    attempts = 0;
    probed = false;
    // An attempt under way (or a live connection) is left alone: opening again
    // would abort it for nothing.
    if (m_open)
        return;
    connectNow();
}

void Hub::stop()
{
    wanted = false;
    retryTimer.stop();
    pingTimer.stop();
    // What was sent last (a call's "EndCall" before an account change) goes
    // out before the connection is cut, as far as the socket takes it now.
    if (m_open)
        socket().flush();
    drop();
}

void Hub::restart()
{
    attempts = 0;
    drop();
    connectNow();
}

void Hub::connectNow()
{
    if (!wanted || m_open)
        return;
    const QString token = Session::get()->access;
    if (token.isEmpty())
        return;
    retryTimer.stop();
    buffer.clear();
    m_scanned = 0;
    live = false;
    ++m_gen;
    m_open = true;
    m_closeFrame = false;

    QNetworkRequest request(endpoint(token));
    request.setRawHeader("User-Agent", Api::userAgentFor(request.url()).toUtf8());
    qCDebug(lcHub) << "connecting, attempt" << attempts;
    arm(watchdog, kConnectLimitMs);
    socket().open(request); // may fail at once, which runs onGone before returning
}

void Hub::onConnected()
{
    if (!m_open)
        return;
    lastTraffic = now();
    sendText(kHandshake);
}

void Hub::onSocketError(QAbstractSocket::SocketError error)
{
    qCDebug(lcHub) << "socket error" << error << socket().errorString();
    // Some failures (refused, unreachable) end the attempt without a
    // disconnection signal; the rest are followed by one.
    if (socket().state() == QAbstractSocket::UnconnectedState)
        onGone();
}

void Hub::watchdogFired()
{
    if (m_open && !live) {
        qCDebug(lcHub) << "connect or handshake took too long";
        abortNow();
    }
}

void Hub::pingTick()
{
    if (!live)
        return;
    sendText(kPing);
    if (now() - lastTraffic > kSilenceMs) {
        qCDebug(lcHub) << "server silent for too long";
        abortNow();
    }
}

void Hub::onRenewed()
{
    if (wanted && !live)
        restart();
}

void Hub::abortNow()
{
    socket().abort();
    if (m_open)
        onGone();
}

void Hub::drop()
{
    ++m_gen; // probe replies and timers of the dropped connection are void now
    const bool wasLive = live;
    const bool wasOpen = m_open;
    m_open = false;
    live = false;
    pingTimer.stop();
    watchdog.stop();
    if (wasOpen)
        socket().abort(); // onGone finds nothing open and stays out of it
    if (wasLive)
        emit stateChanged(false);
}

void Hub::onGone()
{
    if (!m_open)
        return;
    m_open = false;
    watchdog.stop();
    const bool wasLive = live;
    live = false;
    pingTimer.stop();
    const quint64 gen = m_gen;
    // QWebSocket keeps the close code of an earlier connection: only a close
    // handshake on this one gives a code, anything else counts as none.
    const int code = m_closeFrame ? int(socket().closeCode()) : 0;
    qCDebug(lcHub) << "connection ended, live" << wasLive << "close code" << code;
    if (wasLive)
        emit stateChanged(false);
    if (gen != m_gen || !wanted) // a listener restarted or stopped the hub meanwhile
        return;

    if (!wasLive && !probed && (code == 1000 || code == 1008 || code == 0)) {
        // The first failure may be an expired token: a signed REST call gets it
        // refreshed (a renewal restarts the hub at once), then try again.
        probed = true;
        Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/users/me"), [this, gen](const Reply &r) {
            // Only the connection that sent the probe may act on its answer:
            // a newer one may be connecting or live by now.
            if (gen != m_gen || !wanted || m_open)
                return;
            if (r.status == 0) {
                // No answer (the network is down) says nothing about the
                // token: probe again after the next failed attempt, and wait
                // the back-off rather than hammer a network that is away.
                probed = false;
                backOff();
                return;
            }
            retryDelay = kProbeRetryMs;
            arm(retryTimer, kProbeRetryMs);
        });
        return;
    }
    backOff();
}

void Hub::backOff()
{
    const int n = attempts++;
    retryDelay = backoffMs(n);
    arm(retryTimer, retryDelay);
}
