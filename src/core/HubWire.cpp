// The hub's wire: the endpoint URL, the record-separated JSON messages in
// both directions, and the client methods of the chat hub.

#include "core/Hub.h"

#include "core/Api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcHubWire, "tarvelo.hub.wire", QtWarningMsg)

const QChar kSeparator(0x1e);

// The message types onText acts on. Others, such as the type 6 ping, only count as traffic.
constexpr int kInvocation = 1;
constexpr int kClose = 7;

// JSON writes control characters as escapes, so a 0x1e inside a string cannot end the record
// early.
QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

QUrl Hub::endpoint(const QString &token)
{
    QString origin = Api::base();
    // Only the scheme's letters are replaced and the colon stays: "https:" becomes "wss:". An
    // origin with another scheme passes unchanged.
    if (origin.startsWith(QLatin1String("https:")))
        origin.replace(0, 5, QStringLiteral("wss"));
    else if (origin.startsWith(QLatin1String("http:")))
        origin.replace(0, 4, QStringLiteral("ws"));
    // toPercentEncoding leaves exactly the unreserved ASCII characters as they are.
    const QString url
        = origin + QStringLiteral("/hubs/chat?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    // A token "a+b" stands here as "a%2Bb", so none of its characters can be read as a space or as
    // the end of the parameter.
    return QUrl(url, QUrl::TolerantMode);
}

// Adds no separator and does not look at live: callers end the record themselves, and the
// handshake has to go out before live is set.
void Hub::sendText(const QString &text) { socket().sendTextMessage(text); }

// Cuts all complete records out of the buffer before handling the first, because a listener may
// restart the hub and connectNow clears the buffer. Until live is set, a record is taken as the
// handshake's answer.
void Hub::onText(const QString &text)
{
    if (!m_open)
        return; // the rest of a frame batch from a connection already ended
    lastTraffic = now();
    buffer += text;
    // Only the new text can hold a separator: the rest was searched when it
    // arrived, so a long message costs its length once, not once per frame.
    QStringList messages;
    qsizetype begin = 0;
    // With "ab" kept and m_scanned 2, the text "c", separator, "de" gives a hit at 3: "abc" is
    // taken, begin becomes 4, and "de" stays with m_scanned 2.
    for (qsizetype at = buffer.indexOf(kSeparator, m_scanned); at >= 0; at = buffer.indexOf(kSeparator, begin)) {
        messages.append(buffer.mid(begin, at - begin));
        begin = at + 1;
    }
    buffer.remove(0, begin);
    m_scanned = buffer.size();
    // Only the unfinished tail is measured; records completed by the same text are still delivered
    // before the connection ends.
    const bool overflow = buffer.size() > kBufferLimit;
    if (overflow) {
        buffer.clear();
        m_scanned = 0;
    }

    const quint64 gen = m_gen;
    for (const QString &message : std::as_const(messages)) {
        if (message.isEmpty())
            continue;
        // Text that does not parse gives an empty object: refused as a handshake answer, ignored
        // once live.
        const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
        const QJsonObject o = doc.object();
        if (!live) {
            // The protocol answers the handshake with an object, {} when it
            // accepts; anything else is not a hub speaking this protocol.
            if (!doc.isObject() || o.contains(QLatin1String("error"))) {
                qCDebug(lcHubWire) << "handshake refused";
                abortNow();
                return;
            }
            // The state is complete before the signal goes out, so a listener can already invoke
            // from its slot.
            watchdog.stop();
            attempts = 0;
            live = true;
            probed = false;
            arm(pingTimer, kPingMs);
            emit stateChanged(true);
            // Both tests are needed: drop bumps the generation, while a connection that ended by
            // itself only clears live.
            if (gen != m_gen || !live)
                return; // a listener ended or replaced this connection
            continue;
        }
        const int type = o.value(QLatin1String("type")).toInt(-1);
        if (type == kInvocation) {
            const QString target = o.value(QLatin1String("target")).toString();
            if (target.isEmpty())
                continue;
            emit event(target, o.value(QLatin1String("arguments")).toArray());
            if (gen != m_gen || !live)
                return;
        } else if (type == kClose) {
            // Ends in onGone, which schedules a reconnect through the back-off while the hub is
            // still wanted.
            abortNow();
            return;
        }
    }
    // The overflow belongs to the connection that sent the text, so one opened by a listener
    // meanwhile is left alone.
    if (overflow && gen == m_gen && m_open) {
        qCDebug(lcHubWire) << "no record separator within" << kBufferLimit << "characters";
        abortNow();
    }
}

// True means the text was handed to the socket, not that the server carried the call out.
bool Hub::invoke(const QString &target, const QJsonArray &arguments)
{
    if (!live)
        return false;
    const QJsonObject o{
        {QStringLiteral("type"), kInvocation},
        {QStringLiteral("target"), target},
        {QStringLiteral("arguments"), arguments},
    };
    sendText(compact(o) + kSeparator);
    emit sent(target);
    return true;
}

// ---------------------------------------------------------------- client methods

void Hub::markRead(const QString &chatId, const QString &messageId, const QString &sentAt)
{
    // The result is dropped here, as in typing and react: while not live, the call is lost without
    // notice.
    invoke(QStringLiteral("MarkRead"), {chatId, messageId, sentAt});
}

void Hub::typing(const QString &chatId, bool start)
{
    invoke(start ? QStringLiteral("StartTyping") : QStringLiteral("StopTyping"), {chatId});
}

void Hub::react(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &emoji, bool add)
{
    invoke(add ? QStringLiteral("AddReaction") : QStringLiteral("RemoveReaction"), {chatId, messageId, sentAt, emoji});
}

bool Hub::editMessage(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &content)
{
    return invoke(QStringLiteral("EditMessage"), {chatId, messageId, sentAt, content});
}

bool Hub::deleteMessage(const QString &chatId, const QString &messageId, const QString &sentAt, bool forAll)
{
    return invoke(QStringLiteral("DeleteMessageFor"), {chatId, messageId, sentAt, forAll});
}

bool Hub::pin(const QString &chatId, const QString &messageId, const QString &sentAt)
{
    return invoke(QStringLiteral("PinMessage"), {chatId, messageId, sentAt});
}

bool Hub::unpin(const QString &chatId, const QString &messageId)
{
    return invoke(QStringLiteral("UnpinOne"), {chatId, messageId});
}

bool Hub::sendMessage(const QString &chatId, const QString &content, bool silent, const QString &effect)
{
    // The fields travel as one object, the only element of the arguments array.
    QJsonObject o{
        {QStringLiteral("chatId"), chatId},
        {QStringLiteral("content"), content},
        {QStringLiteral("silent"), silent},
    };
    if (!effect.isEmpty())
        o.insert(QStringLiteral("effect"), effect);
    return invoke(QStringLiteral("SendMessage"), {o});
}

bool Hub::forward(const QString &chatId, const QString &content, const QString &forwardedFrom,
    const QString &forwardedName, const QString &forwardedChatId)
{
    // Calls the same server method as sendMessage, told apart by the forwarded fields.
    QJsonObject o{
        {QStringLiteral("chatId"), chatId},
        {QStringLiteral("content"), content},
        {QStringLiteral("forwardedFrom"), forwardedFrom},
        {QStringLiteral("forwardedName"), forwardedName},
    };
    // An empty id is left out rather than sent as an empty string.
    if (!forwardedChatId.isEmpty())
        o.insert(QStringLiteral("forwardedChatId"), forwardedChatId);
    return invoke(QStringLiteral("SendMessage"), {o});
}
