// Sending: the pending local copy shown at once, the hand-over to the hub
// (REST only while the hub is down), the copy's confirmation or failure, and
// sending a failed copy again. A message the user wrote is never dropped
// silently: it ends confirmed, or marked failed with its text kept.

#include "core/Store.h"

#include "core/Hub.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {

qsizetype indexOf(QList<Message> const &list, QString const &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace

void Store::send(QString const &key, QString const &text, bool silent, QString const &effect)
{
    QString const content = text.trimmed();
    if (content.isEmpty())
        return;
    Message copy;
    copy.id = QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    copy.chatId = key;
    copy.senderId = me();
    copy.content = content;
    copy.text = content;
    copy.time = QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC);
    copy.pending = true;
    messageLists[key].append(copy);
    emit messagesChanged(key);

    m_outbox.insert(copy.id, Outgoing{key, content, silent, effect, 0});
    dispatch(copy.id);
}

void Store::resend(QString const &key, QString const &localId)
{
    QList<Message> *list = messageLists.contains(key) ? &messageLists[key] : nullptr;
    qsizetype const i = list ? indexOf(*list, localId) : -1;
    if (i < 0 || !list->at(i).failed)
        return;
    Message &copy = (*list)[i];
    copy.failed = false;
    if (!m_outbox.contains(localId))
        m_outbox.insert(localId, Outgoing{key, copy.content, false, QString(), 0});
    emit messagesChanged(key);
    dispatch(localId);
}

void Store::dispatch(QString const &localId)
{
    auto const out = m_outbox.find(localId);
    if (out == m_outbox.end())
        return;
    out->deadline = now() + kSendTimeoutMs;
    Outgoing const o = *out;
    QString chatId;
    QString postId;
    if (isComments(o.key, &chatId, &postId)) {
        QJsonObject const body{
            {QStringLiteral("chatId"), chatId},
            {QStringLiteral("parentMessageId"), postId},
            {QStringLiteral("content"), o.content},
        };
        if (Hub::get()->invoke(QStringLiteral("SendComment"), {body})) {
            sendTimer.start();
            return;
        }
        // A comment has no other way: take the copy back and say so.
        m_outbox.erase(out);
        if (QList<Message> *list = messageLists.contains(o.key) ? &messageLists[o.key] : nullptr) {
            qsizetype const i = indexOf(*list, localId);
            if (i >= 0)
                list->removeAt(i);
        }
        emit messagesChanged(o.key);
        emit problem(QStringLiteral("Нет связи — комментарий не ушёл"));
        return;
    }
    sendTimer.start();
    if (Hub::get()->sendMessage(o.key, o.content, o.silent, o.effect))
        return; // the echo confirms it (or the timeout marks it failed)

    // The hub is down. The effect only travels over the hub.
    Api::get()->authorized(
        QStringLiteral("POST"), QStringLiteral("/chats/") + Api::seg(o.key) + QStringLiteral("/messages"),
        QJsonObject{{QStringLiteral("content"), o.content}, {QStringLiteral("silent"), o.silent}},
        current([this, key = o.key, localId](Reply const &r) {
            QList<Message> *list = messageLists.contains(key) ? &messageLists[key] : nullptr;
            qsizetype const i = list ? indexOf(*list, localId) : -1;
            if (i < 0)
                return; // confirmed by the echo already, or dropped
            if (!r.ok()) {
                failCopy(key, localId, r.error());
                return;
            }
            Message const m = Message::parse(r.data().toObject(), me());
            if (m.id.isEmpty()) {
                failCopy(key, localId, QStringLiteral("Сообщение не ушло"));
                return;
            }
            m_outbox.remove(localId);
            list->removeAt(i);
            // This reply stands for this copy alone: matching by content
            // would let it replace another copy of the same text, whose own
            // reply then finds nothing and its message never shows.
            upsertMessage(key, m, false);
        }));
}

void Store::failCopy(QString const &key, QString const &localId, QString const &notice)
{
    // The record stays while the copy does, so that resending keeps its options.
    auto const out = m_outbox.find(localId);
    if (out != m_outbox.end())
        out->deadline = 0;
    QList<Message> *list = messageLists.contains(key) ? &messageLists[key] : nullptr;
    qsizetype const i = list ? indexOf(*list, localId) : -1;
    if (i < 0)
        return;
    (*list)[i].failed = true;
    emit messagesChanged(key);
    if (!notice.isEmpty())
        emit problem(notice);
}

void Store::expireSends()
{
    qint64 const t = now();
    QList<QPair<QString, QString>> overdue;
    bool waiting = false;
    for (auto it = m_outbox.begin(); it != m_outbox.end();) {
        // A copy that left its list was confirmed (or dropped): done with it.
        auto const list = messageLists.constFind(it->key);
        qsizetype const i = list == messageLists.cend() ? -1 : indexOf(*list, it.key());
        if (i < 0) {
            it = m_outbox.erase(it);
            continue;
        }
        if (it->deadline != 0) {
            if (t > it->deadline)
                overdue.append({it->key, it.key()});
            else
                waiting = true;
        }
        ++it;
    }
    for (auto const &[key, localId] : overdue)
        failCopy(key, localId, QString());
    if (!overdue.isEmpty())
        emit problem(QStringLiteral("Сообщение не ушло"));
    if (!waiting)
        sendTimer.stop();
}
