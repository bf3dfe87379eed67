#include "core/ChatsParse.h"

#include "core/Api.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace chatsparse {

namespace {

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

bool readRun(QByteArrayView run, const QString &myId, ChatVector *into, qsizetype count)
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
    into->reserve(into->size() + count);
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue v = list.at(i);
        if (!entryId(v).isEmpty())
            into->emplaceBack([&] { return Chat::parse(v.toObject(), myId); });
    }
    return true;
}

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
    const int runCount = int(std::max<qsizetype>(parts, body.size() / kRunBytes));
    if (parts < 2 || !split(body, runCount, &runs, &counts) || runs.size() < 2) {
        Reply whole;
        whole.status = 200;
        whole.body = body;
        const QJsonValue data = whole.data();
        if (!data.isArray())
            return {};
        return {true, chats(data.toArray(), myId)};
    }
    // Each part makes its chats in place, each in memory of its own, so that
    // gathering the parts' lists moves only handles. Each part reads its
    // share in short runs, one after the other: the JSON
    // of a short run stays under the allocator's mapping threshold and its
    // memory is reused by the next run, where one document per part would
    // fault in megabytes of fresh pages, which is most of what a program
    // that has just started pays for reading its list.
    struct Job {
        qsizetype firstRun;
        qsizetype endRun;
    };
    qsizetype total = 0;
    for (qsizetype count : counts)
        total += count;
    const qsizetype jobCount = std::min<qsizetype>(std::max(1, parts), runs.size());
    QList<Job> jobs;
    for (qsizetype j = 0; j < jobCount; ++j)
        jobs.append({runs.size() * j / jobCount, runs.size() * (j + 1) / jobCount});
    std::vector<ChatVector> made(size_t(runs.size())); // each run's chats
    const QList<bool> read = QtConcurrent::blockingMapped(jobs, [&](const Job &job) {
        bool ok = true;
        for (qsizetype r = job.firstRun; r < job.endRun && ok; ++r)
            ok = readRun(runs.at(r), myId, &made[size_t(r)], counts.at(r));
        return ok;
    });
    if (read.contains(false))
        return {};
    Parsed out{true, {}};
    out.chats.reserve(total);
    for (ChatVector &part : made)
        out.chats.append(std::move(part));
    return out;
}

void releaseFreed()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace chatsparse
