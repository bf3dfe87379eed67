#include "core/ChatsParse.h"

#include "core/Api.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace chatsparse {

namespace {

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The chats of one run of elements, or nothing when the run is no JSON.
std::optional<QList<Chat>> readRun(QByteArrayView run, const QString &myId)
{
    // Every cut lies between two elements: a run without one comes of a
    // stray comma, which makes the whole text no JSON.
    if (run.trimmed().isEmpty())
        return std::nullopt;
    QByteArray text;
    text.reserve(run.size() + 2);
    text.append('[').append(run.data(), run.size()).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return chats(doc.array(), myId);
}

} // namespace

QList<Chat> chats(const QJsonArray &list, const QString &myId)
{
    QList<Chat> out;
    out.reserve(list.size());
    for (const QJsonValue &v : list) {
        if (!entryId(v).isEmpty())
            out.append(Chat::parse(v.toObject(), myId));
    }
    return out;
}

bool split(QByteArrayView body, int parts, QList<QByteArrayView> *runs)
{
    runs->clear();
    qsizetype begin = 0;
    qsizetype end = body.size();
    while (begin < end && space(body[begin]))
        ++begin;
    while (end > begin && space(body[end - 1]))
        --end;
    if (end - begin < 2 || body[begin] != '[' || body[end - 1] != ']')
        return false;
    ++begin;
    --end;
    // The commas between top-level elements, found with strings and their
    // escapes skipped; a cut goes at the first such comma past each share.
    const qsizetype share = std::max<qsizetype>(1, (end - begin) / std::max(1, parts));
    qsizetype runStart = begin;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = begin; i < end; ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth < 0)
                return false;
            break;
        case ',':
            if (depth == 0 && i - runStart >= share) {
                runs->append(body.sliced(runStart, i - runStart));
                runStart = i + 1;
            }
            break;
        default:
            break;
        }
    }
    if (inString || depth != 0)
        return false;
    runs->append(body.sliced(runStart, end - runStart));
    return true;
}

Parsed parse(const QByteArray &body, const QString &myId, int parts)
{
    QList<QByteArrayView> runs;
    if (!split(body, parts, &runs) || runs.size() < 2) {
        Reply whole;
        whole.status = 200;
        whole.body = body;
        const QJsonValue data = whole.data();
        if (!data.isArray())
            return {};
        return {true, chats(data.toArray(), myId)};
    }
    // An empty array splits into one empty run, which never gets here.
    QList<std::optional<QList<Chat>>> read = QtConcurrent::blockingMapped(
        runs, [&myId](QByteArrayView run) { return readRun(run, myId); });
    Parsed out;
    qsizetype total = 0;
    for (const auto &r : read) {
        if (!r)
            return {};
        total += r->size();
    }
    out.ok = true;
    out.chats.reserve(total);
    for (auto &r : read)
        out.chats.append(std::move(*r));
    return out;
}

void releaseFreed()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace chatsparse
