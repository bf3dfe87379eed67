// The session: starting and ending it, the signalling socket, the user's
// own controls. What the server and the module say is handled in
// GroupCallSignal.cpp, the participants and tiles in GroupCallTiles.cpp.

#include "calls/GroupCall.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>

#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "core/Api.h"
#include "core/Session.h"
#include "core/SocketLimit.h"
#include "core/Store.h"

namespace {

constexpr int kHintMs = 4000;
// The broadcast's host shows the camera a moment after joining.
constexpr int kLiveCameraMs = 800;
const QString kMe = QStringLiteral("me");
const QString kDropped = QStringLiteral("Связь с сервером звонков прервалась");
const QString kNoConnect = QStringLiteral("Не удалось подключиться");
constexpr quint64 kLargestMessage = 16 * 1024 * 1024;
// A ping interval from the server is taken up to an hour.
constexpr int kLongestPingS = 3600;

bool loopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

// Built on first use and owned by the application object, so the first call must come after that
// object exists and none may come after it is destroyed.
GroupCall *GroupCall::get()
{
    static GroupCall *call = [] {
        auto *c = new GroupCall;
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return call;
}

GroupCall::GroupCall()
{
    // The hint and open timers fire once per start. The ping timer keeps repeating until finish()
    // stops it.
    hintTimer.setSingleShot(true);
    hintTimer.setInterval(kHintMs);
    openTimer.setSingleShot(true);
    connect(&hintTimer, &QTimer::timeout, this, [this] {
        if (hintText.isEmpty())
            return;
        hintText.clear();
        emit changed();
    });
    connect(&pingTimer, &QTimer::timeout, this, &GroupCall::pingTick);
    // A socket that never opens, or opens and never brings the join
    // response, would otherwise hold the session for good.
    connect(&openTimer, &QTimer::timeout, this, [this] { finish(kDropped); });
    // Connected once for the life of the object, not per session; onEngine() drops events that
    // arrive while no session is active.
    connect(CallEngine::get(), &CallEngine::event, this, &GroupCall::onEngine);
}

// Claims the session at once and does the rest asynchronously: the service's reply leads to
// enter(), and the server's join response to onJoin(). True therefore means only that an attempt
// began or already runs in that chat. A later failure arrives through finish(), as hintText and
// `closed`.
bool GroupCall::start(const QString &id, const QString &name, Mode how)
{
    if (active) {
        emit opened();
        return chatId == id;
    }
    if (Calls::get()->state != Calls::Idle)
        return false;
    CallEngine *engine = CallEngine::get();
    if (!engine->available()) {
        // No signal is emitted on this path; the false result is the caller's cue to read
        // hintText.
        hintText = engine->lastError;
        return false;
    }
    ++m_serial;
    active = true;
    mode = how;
    chatId = id;
    title = name;
    muted = camera = screen = negotiated = joined = false;
    // A timeout left from an earlier hint would wipe the connecting text, which is set directly
    // and has no timer of its own.
    hintTimer.stop();
    hintText = how == Call ? QStringLiteral("Подключаемся к звонку…") : QStringLiteral("Подключаемся к трансляции…");
    // finish() leaves the last session's tiles in place, so they are dropped here.
    tileMap.clear();
    order.clear();
    // A viewer publishes nothing and gets no own tile, which is why the setters look the tile up
    // and tolerate its absence.
    if (how != LiveWatch) {
        Tile own;
        own.id = kMe;
        own.userId = Store::get()->me();
        own.name = QStringLiteral("Вы");
        own.avatar = Store::get()->profile.avatarUrl;
        tileMap.insert(kMe, own);
        order.append(kMe);
    }
    emit opened();
    emit changed();

    const char *path = how == Call ? "/media/call/%1/join"
        : how == LiveStart         ? "/media/live/%1/start"
                                   : "/media/live/%1/watch";
    // Ties the reply to this attempt. If the first start takes serial 1, leaving makes it 2 and
    // the next start 3, so the first reply, still holding 1, is ignored even though a session is
    // active again.
    const quint64 serial = m_serial;
    Api::get()->authorized(QStringLiteral("POST"), QString::fromLatin1(path).arg(Api::seg(id)), QJsonObject(),
        [this, serial](const Reply &r) {
        if (serial != m_serial || !active)
            return;
        if (!r.ok()) {
            const QString text = r.error();
            finish(text.isEmpty() ? kNoConnect : text);
            return;
        }
        const QJsonObject o = r.data().toObject();
        // A missing or non-numeric value falls back to 360 lines here and 5 frames per second
        // below.
        videoHeight = o.value(QStringLiteral("videoHeight")).toInt(360);
        screenFps = o.value(QStringLiteral("screenFps")).toInt(5);
        enter(o.value(QStringLiteral("url")).toString(), o.value(QStringLiteral("token")).toString());
    });
    return true;
}

// The empty message marks the user's own exit: finish() then tells the server about it and leaves
// no hint behind.
void GroupCall::leave() { finish(QString()); }

QString GroupCall::signalUrl(const QString &raw, const QString &token)
{
    QString url = raw;
    // Otherwise the appended "/rtc" would follow a double slash.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (url.startsWith(QLatin1String("http://")))
        url.replace(0, 4, QStringLiteral("ws"));
    else if (url.startsWith(QLatin1String("https://")))
        url.replace(0, 5, QStringLiteral("wss"));
    // The path and query are appended as plain text below, so an address that already has a query
    // or fragment would swallow them.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || parsed.hasQuery() || parsed.hasFragment() ||
        !parsed.userInfo().isEmpty())
        return {};
    // The token travels in the query: in clear only to this machine.
    const bool secure = url.startsWith(QLatin1String("wss://"));
    if (!secure && !(url.startsWith(QLatin1String("ws://")) && loopbackHost(parsed.host())))
        return {};
    // Percent-encoding keeps a '&', '+' or '=' inside the token from being read as query syntax.
    return url + QStringLiteral("/rtc?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)) +
        QStringLiteral("&auto_subscribe=1&sdk=cpp&version=2.0.0&protocol=15");
}

void GroupCall::enter(const QString &url, const QString &token)
{
    const QString address = signalUrl(url, token);
    if (address.isEmpty()) {
        finish(kNoConnect);
        return;
    }
    auto *s = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    // Far above the largest offer of a full room, far below what would
    // hold the GUI thread; a bigger message or frame closes the socket.
    limitIncoming(*s, kLargestMessage);
    // The handlers below act only while their socket is still the current one. finish() clears
    // this pointer before closing, so a late message or disconnection from an old socket cannot
    // touch a newer session.
    socket = s;
    connect(s, &QWebSocket::binaryMessageReceived, this, [this, s](const QByteArray &message) {
        if (s != socket)
            return;
        heard.start();
        onSignal(livekit::parse(message));
    });
    connect(s, &QWebSocket::disconnected, this, [this, s] {
        if (s == socket)
            finish(kDropped);
    });
    // A refused or unreachable server ends the attempt without a disconnection.
    connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, s] {
        if (s == socket && s->state() == QAbstractSocket::UnconnectedState)
            finish(kDropped);
    });
    // Silence and the opening limit are both counted from here, not from start(). The limit keeps
    // running after the socket opens and is stopped only by the join response or finish().
    heard.start();
    openTimer.start(openLimitMs);
    QNetworkRequest request{QUrl(address, QUrl::StrictMode)};
    request.setRawHeader("User-Agent", Api::userAgentFor(request.url()).toUtf8());
    s->open(request);
}

// A message is dropped, not queued, when the socket is absent or not open, and the caller is not
// told.
void GroupCall::send(const QByteArray &message)
{
    if (socket && socket->isValid())
        socket->sendBinaryMessage(message);
}

// Checks for silence before sending the next ping. With a 10 s interval and kSilentPings of 3, the
// session ends at the first tick that finds more than 30 s since the last message.
void GroupCall::pingTick()
{
    if (!active)
        return;
    // Pongs count as traffic: a live server answers every ping.
    if (heard.isValid() && heard.elapsed() > qint64(kSilentPings) * pingTimer.interval()) {
        finish(kDropped);
        return;
    }
    send(livekit::ping(QDateTime::currentMSecsSinceEpoch()));
}

// Shows a passing text: it disappears after kHintMs, and a newer hint restarts the time. Texts
// written straight to hintText do not expire this way.
void GroupCall::hint(const QString &text)
{
    hintText = text;
    hintTimer.start();
    emit changed();
}

// Reads mode and chatId, so it must run before either is cleared. Broadcasts send nothing here.
void GroupCall::postLeft(const QString &token)
{
    if (mode != Call || chatId.isEmpty())
        return;
    // With the token of the account the call belonged to, never renewed:
    // the answer changes nothing.
    QNetworkReply *reply = Api::get()->start(QStringLiteral("POST"),
        QStringLiteral("/media/call/%1/left").arg(Api::seg(chatId)), QJsonObject(), token);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// Leaving, a lost socket, a timeout, the server's Leave and a failed join all end here. Clearing
// `active` first makes a second call return at once, so `closed` goes out once per session. Mode,
// chatId, title and the tiles survive until the next start() or leaveAccount().
void GroupCall::finish(const QString &message)
{
    if (!active)
        return;
    active = false;
    // Invalidates what is still pending: the join reply and the delayed camera start.
    ++m_serial;
    pingTimer.stop();
    openTimer.stop();
    hintTimer.stop();
    if (QWebSocket *s = socket) {
        socket = nullptr;
        // The leave message goes out only for the user's own exit over an open socket. Deletion is
        // deferred because finish() may be running inside one of this socket's own signals.
        if (message.isEmpty() && s->isValid())
            s->sendBinaryMessage(livekit::leave());
        s->close(QWebSocketProtocol::CloseCodeNormal, QString());
        s->deleteLater();
    }
    postLeft(Session::get()->access);
    CallEngine::get()->stop();
    // Set after the hint timer was stopped, so the reason for the end stays readable instead of
    // vanishing after four seconds.
    hintText = message;
    participants.clear();
    videos.clear();
    screens.clear();
    sizes.clear();
    asked.clear();
    pendingIce[0].clear();
    pendingIce[1].clear();
    selfSid.clear();
    audioSid.clear();
    cameraSid.clear();
    screenSid.clear();
    host.clear();
    remoteSet[0] = remoteSet[1] = false;
    joinedAt = 0;
    muted = camera = screen = negotiated = joined = false;
    emit changed();
    emit closed();
}

// The order matters: finish() still needs chatId and the current token to report the departure.
// With no session running it returns at once, and the clearing below still happens.
void GroupCall::leaveAccount()
{
    finish(QString());
    // A reply or timer of the account's session finds another serial.
    ++m_serial;
    chatId.clear();
    title.clear();
    hintText.clear();
    tileMap.clear();
    order.clear();
    emit changed();
}

// Also called from onSignal() when the server mutes the microphone. The server is told only once
// it has given the track a sid; the module and the own tile change regardless.
void GroupCall::setMuted(bool m)
{
    muted = m;
    CallEngine::get()->mute(m);
    if (!audioSid.isEmpty())
        send(livekit::mute(audioSid, m));
    auto own = tileMap.find(kMe);
    if (own != tileMap.end())
        own->muted = m;
    emit changed();
}

// Switches the already announced camera track by muting it, so no new offer is needed. If the
// module cannot open a camera, nothing but the hint changes.
void GroupCall::setCamera(bool on)
{
    if (!active || mode == LiveWatch)
        return;
    CallEngine *engine = CallEngine::get();
    if (!on) {
        engine->camera(false, QString());
    } else if (!engine->camera(true, QString())) {
        hint(QStringLiteral("Камера не найдена"));
        return;
    }
    camera = on;
    if (!cameraSid.isEmpty())
        send(livekit::mute(cameraSid, !on));
    auto own = tileMap.find(kMe);
    if (own != tileMap.end()) {
        own->video = on;
        own->videoTag = on ? QStringLiteral("local") : QString();
    }
    emit changed();
}

// Unlike the camera, each share is a new track. Turning it on only announces "screen0"; the offer
// follows in onSignal() when the server confirms that name. Turning it off makes a new offer at
// once, provided the first negotiation has begun.
void GroupCall::setScreen(bool on)
{
    CallEngine *engine = CallEngine::get();
    if (!active || mode == LiveWatch || !engine->running)
        return;
    if (on) {
        if (!engine->screen(true, screenFps, 1500)) {
            hint(QStringLiteral("Не удалось показать экран"));
            return;
        }
        screen = true;
        send(livekit::addTrack(QStringLiteral("screen0"), QStringLiteral("screen"), 1, 3, 1920, 1080, false, {}));
        emit changed();
        return;
    }
    engine->screen(false, 15, 2500);
    if (negotiated)
        engine->createOffer(0);
    screen = false;
    screenSid.clear();
    emit changed();
}

// Scales 1280x720 down to the given height, then halves and quarters it, with 15 and 40 percent of
// the bitrate for the smaller layers. For 360: s is 2 and the bitrate 350000, giving 160x90 at
// 52500, 320x180 at 140000 and 640x360 at 350000.
QList<livekit::Layer> GroupCall::cameraLayers(int height)
{
    const int bits = cameraKbps(height) * 1000;
    // Outside 1..719 the layers are those of 720 lines. The shares of the
    // bitrate in integers: 0.15 as a double would truncate 52500 to 52499.
    const double s = (height >= 1 && height <= 719) ? 720.0 / height : 1.0;
    return {
        {0, int(1280 / (4 * s)), int(720 / (4 * s)), int(qint64(bits) * 15 / 100)},
        {1, int(1280 / (2 * s)), int(720 / (2 * s)), int(qint64(bits) * 40 / 100)},
        {2, int(1280 / s), int(720 / s), bits},
    };
}

// Each bound is inclusive: 360 gives 350, while 361 already gives 700. Zero and negative heights
// take the lowest step.
int GroupCall::cameraKbps(int height)
{
    if (height <= 180)
        return 150;
    if (height <= 360)
        return 350;
    if (height <= 480)
        return 700;
    return 1500;
}

// Both tracks are announced even though the camera is still off, because onSignal() makes the
// first offer only when both have received a sid. It recognises them by the names "audio0" and
// "video0", so these must match there.
void GroupCall::publish()
{
    send(livekit::addTrack(QStringLiteral("audio0"), QStringLiteral("microphone"), 0, 2, 0, 0, false, {}));
    send(livekit::addTrack(
        QStringLiteral("video0"), QStringLiteral("camera"), 1, 1, 1280, 720, true, cameraLayers(videoHeight)));
}

void GroupCall::onJoin(const livekit::Response &r)
{
    // A repeated join response in the same session starts nothing again:
    // publishing twice would make the server hold two of every track. Only
    // the participants it lists are news.
    if (joined) {
        for (const livekit::Participant &p : r.participants) {
            if (remote(p))
                upsert(p);
        }
        pickHost(true);
        emit changed();
        return;
    }
    joined = true;
    openTimer.stop();
    // Must be set before the participant loop, since remote() uses it to leave out the user's own
    // record; joinedAt is likewise needed by pickHost().
    selfSid = r.me.sid;
    joinedAt = r.me.joinedAt;
    CallEngine *engine = CallEngine::get();
    if (!engine->start(true, 2, r.iceServers)) {
        finish(QStringLiteral("Не удалось включить звонок"));
        return;
    }
    engine->camera(false, QString());
    engine->videoLimit(720, videoHeight, cameraKbps(videoHeight));
    // Mutes the module directly, so a viewer's `muted` flag stays false.
    if (mode == LiveWatch)
        engine->mute(true);
    else
        publish();
    for (const livekit::Participant &p : r.participants) {
        if (remote(p))
            upsert(p);
    }
    // The first choice of host is no news, so it is not announced.
    pickHost(false);
    if (mode == LiveStart) {
        const quint64 serial = m_serial;
        // The serial keeps this timer from switching on the camera in a later session; the last
        // test skips it if the user was quicker.
        QTimer::singleShot(kLiveCameraMs, this, [this, serial] {
            if (serial == m_serial && active && !camera)
                setCamera(true);
        });
    }
    hintText.clear();
    // Without a positive interval no tick runs, so silence is not checked either. Capping before
    // multiplying keeps the milliseconds within int, which 2147484 seconds would already overflow.
    if (r.pingInterval > 0)
        pingTimer.start(std::min(r.pingInterval, kLongestPingS) * 1000);
    emit changed();
}
