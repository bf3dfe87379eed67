// Sending: the pending local copy shown at once, the hand-over to the hub
// (REST only while the hub is down), the copy's confirmation or failure, and
// sending a failed copy again. A message the user wrote is never dropped
// silently: it ends confirmed, or marked failed with its text kept.

#include "core/Store.h"

#include "core/Hub.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

// Whether m, an own message of the service not seen before, is the stored
// version of the local copy: same content, sent no earlier than the copy
// was made (give or take the difference between the clocks).
constexpr qint64 kConfirmSlackMs = 60 * 1000;

bool confirms(const Message &m, const Message &copy)
{
    return m.content == copy.content && Store::timeKey(m.time) >= Store::timeKey(copy.time) - kConfirmSlackMs;
}

} // namespace

void Store::send(const QString &key, const QString &text, bool silent, const QString &effect)
{
    const QString content = text.trimmed();
    if (content.isEmpty() || !usableKey(key))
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

void Store::resend(const QString &key, const QString &localId)
{
    const auto list = messageLists.constFind(key);
    const qsizetype i = list == messageLists.cend() ? -1 : indexOf(*list, localId);
    if (i < 0 || !list->at(i).failed)
        return;
    if (!m_outbox.contains(localId))
        m_outbox.insert(localId, Outgoing{key, list->at(i).content, false, QString(), 0});
    const auto waiting = m_resending.find(key);
    if (waiting != m_resending.end()) {
        if (!waiting->contains(localId))
            waiting->append(localId);
        return; // the check under way covers it
    }
    m_resending.insert(key, {localId});
    checkResends(key, QString(), {}, kResendPages);
}

void Store::checkResends(const QString &key, const QString &before, QList<Message> found, int pagesLeft)
{
    QString chatId;
    QString postId;
    const bool thread = isComments(key, &chatId, &postId);
    QString path = QStringLiteral("/chats/") + Api::seg(thread ? chatId : key) + QStringLiteral("/messages");
    if (thread)
        path += QLatin1Char('/') + Api::seg(postId) + QStringLiteral("/comments"); // a thread comes whole
    else
        path += QStringLiteral("?limit=%1").arg(kPageSize)
            + (before.isEmpty() ? QString() : QStringLiteral("&before=") + Api::seg(before));
    Api::get()->authorized(QStringLiteral("GET"), path,
        current([this, key, thread, earlier = std::move(found), pagesLeft](const Reply &r) {
            QString const myId = me();
            QList<Message> found = earlier;
            QJsonArray const page = r.ok() ? r.data().toArray() : QJsonArray();
            // Pages come newest first: the last element is the oldest.
            QString oldest;
            qint64 oldestTime = std::numeric_limits<qint64>::max();
            for (QJsonValue const &v : page) {
                if (entryId(v).isEmpty())
                    continue;
                Message m = thread ? commentOf(v.toObject(), myId) : Message::parse(v.toObject(), myId);
                if (timeKey(m.time) < oldestTime) {
                    oldestTime = timeKey(m.time);
                    oldest = m.sentAt;
                }
                if (m.senderId == myId)
                    found.append(std::move(m));
            }
            // Further back while a waiting copy may be older than everything seen.
            qint64 earliestCopy = std::numeric_limits<qint64>::max();
            for (QString const &id : m_resending.value(key)) {
                qsizetype const at = indexOf(messages(key), id);
                if (at >= 0)
                    earliestCopy = std::min(earliestCopy, timeKey(messages(key).at(at).time));
            }
            if (!thread && r.ok() && page.size() >= kPageSize && pagesLeft > 1 && !oldest.isEmpty()
                && oldestTime > earliestCopy - kConfirmSlackMs) {
                checkResends(key, oldest, std::move(found), pagesLeft - 1);
                return;
            }

            QStringList const ids = m_resending.take(key);
            QSet<QString> known; // confirmed here already: no copy's lost confirmation
            for (Message const &m : messages(key)) {
                if (!m.pending)
                    known.insert(m.id);
            }
            found.removeIf([&known](Message const &m) { return known.contains(m.id); });
            // Whatever could not be checked is sent again all the same: the user asked.
            for (QString const &id : ids) {
                auto const list = messageLists.find(key);
                qsizetype const at = list == messageLists.end() ? -1 : indexOf(*list, id);
                if (at < 0 || !list->at(at).failed)
                    continue;
                Message const copy = list->at(at);
                auto const match
                    = std::find_if(found.begin(), found.end(), [&copy](Message const &m) { return confirms(m, copy); });
                if (match != found.end()) {
                    // It did arrive; only its confirmation was lost.
                    Message const m = *match;
                    found.erase(match);
                    m_outbox.remove(id);
                    list->removeAt(at);
                    upsertMessage(key, m, false);
                    continue;
                }
                (*list)[at].failed = false;
                emit messagesChanged(key);
                dispatch(id);
            }
        }));
}

void Store::dispatch(const QString &localId)
{
    const auto out = m_outbox.find(localId);
    if (out == m_outbox.end())
        return;
    out->deadline = now() + kSendTimeoutMs;
    const Outgoing o = *out;
    QString chatId;
    QString postId;
    if (isComments(o.key, &chatId, &postId)) {
        const QJsonObject body{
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
            const qsizetype i = indexOf(*list, localId);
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
    Api::get()->authorized(QStringLiteral("POST"),
        QStringLiteral("/chats/") + Api::seg(o.key) + QStringLiteral("/messages"),
        QJsonObject{{QStringLiteral("content"), o.content}, {QStringLiteral("silent"), o.silent}},
        current([this, key = o.key, localId](const Reply &r) {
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

void Store::failCopy(const QString &key, const QString &localId, const QString &notice)
{
    // The record stays while the copy does, so that resending keeps its options.
    const auto out = m_outbox.find(localId);
    if (out != m_outbox.end())
        out->deadline = 0;
    QList<Message> *list = messageLists.contains(key) ? &messageLists[key] : nullptr;
    const qsizetype i = list ? indexOf(*list, localId) : -1;
    if (i < 0 || list->at(i).failed)
        return; // gone, or already shown as failed (a late refusal after the time-out)
    (*list)[i].failed = true;
    emit messagesChanged(key);
    if (!notice.isEmpty())
        emit problem(notice);
}

void Store::expireSends()
{
    const qint64 t = now();
    QList<QPair<QString, QString>> overdue;
    bool waiting = false;
    for (auto it = m_outbox.begin(); it != m_outbox.end();) {
        // A copy that left its list was confirmed (or dropped): done with it.
        const auto list = messageLists.constFind(it->key);
        const qsizetype i = list == messageLists.cend() ? -1 : indexOf(*list, it.key());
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
    for (const auto &[key, localId] : overdue)
        failCopy(key, localId, QString());
    if (!overdue.isEmpty())
        emit problem(QStringLiteral("Сообщение не ушло"));
    if (!waiting)
        sendTimer.stop();
}

void Store::settleCopies(const QString &key, QList<Message> &fresh) const
{
    QSet<QString> known; // confirmed before this load: not the echo of a copy made since
    for (const Message &m : messages(key)) {
        if (!m.pending)
            known.insert(m.id);
    }
    const QString myId = me();
    QList<qsizetype> own;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        const Message &m = fresh.at(i);
        if (!m.pending && m.senderId == myId && !known.contains(m.id))
            own.append(i);
    }
    if (own.isEmpty())
        return;
    QSet<qsizetype> taken;
    QSet<QString> settled;
    for (const Message &copy : std::as_const(fresh)) {
        if (!copy.pending)
            continue;
        for (qsizetype i : std::as_const(own)) {
            if (!taken.contains(i) && confirms(fresh.at(i), copy)) {
                taken.insert(i);
                settled.insert(copy.id);
                break;
            }
        }
    }
    fresh.removeIf([&settled](const Message &m) { return m.pending && settled.contains(m.id); });
}
