// The controller's side of the hub: the seven call events, the invocations
// it sends, and what a lost hub does to a running call.

#include "calls/Calls.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "calls/CallEngine.h"
#include "calls/GroupCall.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "model/Models.h"

namespace {

// A payload value as text whatever its JSON type.
QString textOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        const qint64 whole = qint64(d);
        return double(whole) == d ? QString::number(whole) : QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

QString member(const QJsonObject &o, const char *key) { return textOf(o.value(QLatin1String(key))); }

} // namespace

void Calls::onHub(const QString &target, const QJsonArray &arguments)
{
    if (target == QLatin1String("IncomingCall")) {
        onIncoming(arguments);
        return;
    }
    static const QStringList kEvents = {QStringLiteral("CallAnswered"), QStringLiteral("CallRejected"),
        QStringLiteral("CallEnded"), QStringLiteral("CallOffer"), QStringLiteral("CallAnswer"),
        QStringLiteral("IceCandidate")};
    if (state == Idle || !kEvents.contains(target))
        return;
    const QJsonValue first = arguments.isEmpty() ? QJsonValue() : arguments.at(0);
    const QJsonObject payload = first.toObject();
    QString sender;
    if (!arguments.isEmpty())
        sender = first.isObject() ? member(payload, "senderId") : textOf(first);
    // Another user's events never touch this call. The service stamps the
    // sender on everything it relays; an event without one is taken only
    // where a service that leaves it out must keep working.
    if (!sender.isEmpty() && sender != peer)
        return;
    const bool fromPeer = sender == peer;

    if (target == QLatin1String("CallAnswered")) {
        // Services that do not stamp this event leave the sender out; one
        // from someone else was already dropped above.
        if (state != Calling || !outgoing)
            return;
        ringTimer.stop();
        tone(QString());
        setState(Connecting);
        CallEngine::get()->createOffer(0);
    } else if (target == QLatin1String("CallRejected")) {
        finish(false, QStringLiteral("Звонок отклонён"));
    } else if (target == QLatin1String("CallEnded")) {
        finish(false, state == Ringing ? QString() : QStringLiteral("Звонок завершён"));
    } else if (target == QLatin1String("CallOffer")) {
        if (!fromPeer)
            return;
        const QString sdp = member(payload, "sdp");
        if (state == Ringing)
            storedOffer = sdp;
        else
            offer(sdp);
    } else if (target == QLatin1String("CallAnswer")) {
        if (!fromPeer)
            return;
        answerDue = false;
        CallEngine::get()->setRemote(0, QStringLiteral("answer"), member(payload, "sdp"));
    } else if (target == QLatin1String("IceCandidate")) {
        Ice ice;
        ice.candidate = member(payload, "candidate");
        if (ice.candidate.isEmpty())
            return;
        ice.mid = member(payload, "sdpMid");
        ice.mline = num(payload, "sdpMLineIndex", 0);
        if (remoteSet)
            CallEngine::get()->addIce(0, ice.mid, ice.mline, ice.candidate);
        else
            pendingIce.append(ice);
    }
}

void Calls::onIncoming(const QJsonArray &arguments)
{
    const QJsonObject p = arguments.isEmpty() ? QJsonObject() : arguments.at(0).toObject();
    const QString caller = member(p, "callerId");
    if (caller.isEmpty())
        return;
    // A refusal belongs to no running call: it is never held.
    if (GroupCall::get()->active) {
        Hub::get()->invoke(QStringLiteral("AnswerCall"), {caller, false});
        return;
    }
    if (state != Idle) {
        if (caller != peer)
            Hub::get()->invoke(QStringLiteral("AnswerCall"), {caller, false});
        return;
    }
    ++m_serial;
    peer = caller;
    name = member(p, "callerName");
    if (name.isEmpty())
        name = QStringLiteral("Кто-то");
    avatar = member(p, "callerAvatar");
    if (avatar == QLatin1String("null"))
        avatar.clear();
    chatId = member(p, "chatId");
    // A name the user saved for this person wins over the one the caller sent.
    const QString shown = Store::get()->shownName(peer, name);
    if (!shown.isEmpty() && shown != peer)
        name = shown;
    video = p.value(QLatin1String("isVideo")).toBool(false);
    outgoing = false;
    hintText.clear();
    pendingIce.clear();
    storedOffer.clear();
    setState(Ringing);
    tone(QStringLiteral("ring"));
    ringTimer.start();
    emit showAsked();
}

void Calls::send(const QString &target, const QJsonArray &arguments)
{
    if (held.isEmpty() && Hub::get()->invoke(target, arguments))
        return;
    held.append({target, arguments});
}

void Calls::flush()
{
    Hub *hub = Hub::get();
    while (!held.isEmpty() && hub->invoke(held.first().target, held.first().arguments))
        held.removeFirst();
}

void Calls::onHubState(bool live)
{
    if (live) {
        flush();
        lostTimer.stop();
        if (state != Idle && hintText == kLostText) {
            hintText.clear();
            emit changed();
        }
        return;
    }
    if (state == Idle)
        return;
    hintTimer.stop();
    hintText = kLostText;
    watchHub();
    emit changed();
}

void Calls::watchHub()
{
    // A call being set up has no timer of its own once it has left ringing:
    // without the hub it would wait for good.
    const bool settingUp = state == Calling || state == Connecting;
    if (settingUp && !Hub::get()->live) {
        if (!lostTimer.isActive())
            lostTimer.start();
    } else {
        lostTimer.stop();
    }
}
