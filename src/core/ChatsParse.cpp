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

// One run of elements read into its own slots of the list being filled:
// slot i gets element i, or stays empty for an element without a usable id.
// False when the run is no JSON array of exactly that many elements.
bool readRun(QByteArrayView run, const QString &myId, Chat *into, qsizetype count)
{
    // Every cut lies between two elements: a run without one comes of a
    // stray comma, which makes the whole text no JSON.
    if (run.trimmed().isEmpty())
        return false;
    QByteArray text;
    text.reserve(run.size() + 2);
    text.append('[').append(run.data(), run.size()).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    const QJsonArray list = doc.array();
    if (list.size() != count)
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue v = list.at(i);
        if (!entryId(v).isEmpty())
            into[i] = Chat::parse(v.toObject(), myId);
    }
    return true;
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

bool split(QByteArrayView body, int parts, QList<QByteArrayView> *runs, QList<qsizetype> *counts)
{
    runs->clear();
    if (counts)
        counts->clear();
    qsizetype elements = 1; // in the run being cut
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
            if (depth != 0)
                break;
            if (i - runStart >= share) {
                runs->append(body.sliced(runStart, i - runStart));
                if (counts)
                    counts->append(elements);
                runStart = i + 1;
                elements = 1;
            } else {
                ++elements;
            }
            break;
        default:
            break;
        }
    }
    if (inString || depth != 0)
        return false;
    runs->append(body.sliced(runStart, end - runStart));
    if (counts)
        counts->append(elements);
    return true;
}

Parsed parse(const QByteArray &body, const QString &myId, int parts)
{
    QList<QByteArrayView> runs;
    QList<qsizetype> counts;
    if (!split(body, parts, &runs, &counts) || runs.size() < 2) {
        Reply whole;
        whole.status = 200;
        whole.body = body;
        const QJsonValue data = whole.data();
        if (!data.isArray())
            return {};
        return {true, chats(data.toArray(), myId)};
    }
    // The parts fill their own slots of one list: gathering lists of parts
    // afterwards would move every chat again, into memory touched anew.
    struct Job {
        QByteArrayView run;
        qsizetype first;
        qsizetype count;
    };
    QList<Job> jobs;
    qsizetype total = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        jobs.append({runs.at(i), total, counts.at(i)});
        total += counts.at(i);
    }
    Parsed out;
    out.chats.resize(total);
    Chat *const into = out.chats.data();
    const QList<bool> read = QtConcurrent::blockingMapped(
        jobs, [&myId, into](const Job &job) { return readRun(job.run, myId, into + job.first, job.count); });
    if (read.contains(false))
        return {};
    out.chats.removeIf([](const Chat &c) { return c.id.isEmpty(); });
    out.ok = true;
    return out;
}

void releaseFreed()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace chatsparse
