// The hub's wire: the endpoint URL, the record-separated JSON messages in
// both directions, and the client methods of the chat hub.

#include "core/Hub.h"

#include "core/Api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcHubWire, "tarvelo.hub.wire", QtWarningMsg)

QChar const kSeparator(0x1e);

constexpr int kInvocation = 1;
constexpr int kClose = 7;

QString compact(QJsonObject const &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

QUrl Hub::endpoint(QString const &token)
{
    QString origin = Api::base();
    if (origin.startsWith(QLatin1String("https:")))
        origin.replace(0, 5, QStringLiteral("wss"));
    else if (origin.startsWith(QLatin1String("http:")))
        origin.replace(0, 4, QStringLiteral("ws"));
    // toPercentEncoding leaves exactly the unreserved ASCII characters as they are.
    QString const url = origin + QStringLiteral("/hubs/chat?access_token=")
        + QString::fromLatin1(QUrl::toPercentEncoding(token));
    return QUrl(url, QUrl::TolerantMode);
}

void Hub::sendText(QString const &text)
{
    socket.sendTextMessage(text);
}

void Hub::onText(QString const &text)
{
    if (!m_open)
        return; // the rest of a frame batch from a connection already ended
    lastTraffic = now();
    buffer += text;
    // Only the new text can hold a separator: the rest was searched when it
    // arrived, so a long message costs its length once, not once per frame.
    QStringList messages;
    qsizetype begin = 0;
    for (qsizetype at = buffer.indexOf(kSeparator, m_scanned); at >= 0; at = buffer.indexOf(kSeparator, begin)) {
        messages.append(buffer.mid(begin, at - begin));
        begin = at + 1;
    }
    buffer.remove(0, begin);
    m_scanned = buffer.size();
    bool const overflow = buffer.size() > kBufferLimit;
    if (overflow) {
        buffer.clear();
        m_scanned = 0;
    }

    quint64 const gen = m_gen;
    for (QString const &message : std::as_const(messages)) {
        if (message.isEmpty())
            continue;
        QJsonDocument const doc = QJsonDocument::fromJson(message.toUtf8());
        QJsonObject const o = doc.object();
        if (!live) {
            // The protocol answers the handshake with an object, {} when it
            // accepts; anything else is not a hub speaking this protocol.
            if (!doc.isObject() || o.contains(QLatin1String("error"))) {
                qCDebug(lcHubWire) << "handshake refused";
                abortNow();
                return;
            }
            watchdog.stop();
            attempts = 0;
            live = true;
            probed = false;
            arm(pingTimer, kPingMs);
            emit stateChanged(true);
            if (gen != m_gen || !live)
                return; // a listener ended or replaced this connection
            continue;
        }
        int const type = o.value(QLatin1String("type")).toInt(-1);
        if (type == kInvocation) {
            QString const target = o.value(QLatin1String("target")).toString();
            if (target.isEmpty())
                continue;
            emit event(target, o.value(QLatin1String("arguments")).toArray());
            if (gen != m_gen || !live)
                return;
        } else if (type == kClose) {
            abortNow();
            return;
        }
    }
    if (overflow && gen == m_gen && m_open) {
        qCDebug(lcHubWire) << "no record separator within" << kBufferLimit << "characters";
        abortNow();
    }
}

bool Hub::invoke(QString const &target, QJsonArray const &arguments)
{
    if (!live)
        return false;
    QJsonObject const o{
        {QStringLiteral("type"), kInvocation},
        {QStringLiteral("target"), target},
        {QStringLiteral("arguments"), arguments},
    };
    sendText(compact(o) + kSeparator);
    return true;
}

// ---------------------------------------------------------------- client methods

void Hub::markRead(QString const &chatId, QString const &messageId, QString const &sentAt)
{
    invoke(QStringLiteral("MarkRead"), {chatId, messageId, sentAt});
}

void Hub::typing(QString const &chatId, bool start)
{
    invoke(start ? QStringLiteral("StartTyping") : QStringLiteral("StopTyping"), {chatId});
}

void Hub::react(QString const &chatId, QString const &messageId, QString const &sentAt, QString const &emoji, bool add)
{
    invoke(add ? QStringLiteral("AddReaction") : QStringLiteral("RemoveReaction"), {chatId, messageId, sentAt, emoji});
}

bool Hub::editMessage(QString const &chatId, QString const &messageId, QString const &sentAt, QString const &content)
{
    return invoke(QStringLiteral("EditMessage"), {chatId, messageId, sentAt, content});
}

bool Hub::deleteMessage(QString const &chatId, QString const &messageId, QString const &sentAt, bool forAll)
{
    return invoke(QStringLiteral("DeleteMessageFor"), {chatId, messageId, sentAt, forAll});
}

bool Hub::pin(QString const &chatId, QString const &messageId, QString const &sentAt)
{
    return invoke(QStringLiteral("PinMessage"), {chatId, messageId, sentAt});
}

bool Hub::unpin(QString const &chatId, QString const &messageId)
{
    return invoke(QStringLiteral("UnpinOne"), {chatId, messageId});
}

bool Hub::sendMessage(QString const &chatId, QString const &content, bool silent, QString const &effect)
{
    QJsonObject o{
        {QStringLiteral("chatId"), chatId},
        {QStringLiteral("content"), content},
        {QStringLiteral("silent"), silent},
    };
    if (!effect.isEmpty())
        o.insert(QStringLiteral("effect"), effect);
    return invoke(QStringLiteral("SendMessage"), {o});
}

bool Hub::forward(QString const &chatId, QString const &content, QString const &forwardedFrom,
                  QString const &forwardedName, QString const &forwardedChatId)
{
    QJsonObject o{
        {QStringLiteral("chatId"), chatId},
        {QStringLiteral("content"), content},
        {QStringLiteral("forwardedFrom"), forwardedFrom},
        {QStringLiteral("forwardedName"), forwardedName},
    };
    if (!forwardedChatId.isEmpty())
        o.insert(QStringLiteral("forwardedChatId"), forwardedChatId);
    return invoke(QStringLiteral("SendMessage"), {o});
}
