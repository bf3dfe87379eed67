#include "core/ChatsParse.h"

#include "core/Api.h"

#include <QJsonDocument>
#include <QArrayDataPointer>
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

bool readRun(QByteArrayView run, const QString &myId, Chat *into, qsizetype count)
{
    const auto fail = [into, count] {
        std::uninitialized_default_construct_n(into, count);
        return false;
    };
    // Every cut lies between two elements: a run without one comes of a
    // stray comma, which makes the whole text no JSON.
    if (run.trimmed().isEmpty())
        return fail();
    QByteArray text;
    text.reserve(run.size() + 2);
    text.append('[').append(run.data(), run.size()).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return fail();
    const QJsonArray list = doc.array();
    if (list.size() != count)
        return fail();
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue v = list.at(i);
        if (!entryId(v).isEmpty())
            new (into + i) Chat(Chat::parse(v.toObject(), myId));
        else
            new (into + i) Chat;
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
    // The parts fill their own slots of one list: gathering lists of parts
    // afterwards would move every chat again, into memory touched anew.
    // Each part reads its share in short runs, one after the other: the JSON
    // of a short run stays under the allocator's mapping threshold and its
    // memory is reused by the next run, where one document per part would
    // fault in megabytes of fresh pages, which is most of what a program
    // that has just started pays for reading its list.
    struct Job {
        qsizetype firstRun;
        qsizetype endRun;
    };
    QList<qsizetype> firsts; // of each run's chats in the list
    qsizetype total = 0;
    for (qsizetype count : counts) {
        firsts.append(total);
        total += count;
    }
    const qsizetype jobCount = std::min<qsizetype>(std::max(1, parts), runs.size());
    QList<Job> jobs;
    for (qsizetype j = 0; j < jobCount; ++j)
        jobs.append({runs.size() * j / jobCount, runs.size() * (j + 1) / jobCount});
    // The list's memory is taken here and its chats are made by the parts,
    // each in its own slots: making empty ones first would touch every page
    // of it on this one thread before the parts could start. The list owns
    // its chats once every slot is made.
    const auto [header, room] = QTypedArrayData<Chat>::allocate(total);
    if (total > 0 && !room)
        return {};
    const QList<bool> read = QtConcurrent::blockingMapped(jobs, [&, room = room](const Job &job) {
        bool ok = true;
        for (qsizetype r = job.firstRun; r < job.endRun; ++r)
            ok = readRun(runs.at(r), myId, room + firsts.at(r), counts.at(r)) && ok;
        return ok;
    });
    QList<Chat> list(QArrayDataPointer<Chat>(header, room, total));
    if (read.contains(false))
        return {};
    list.removeIf([](const Chat &c) { return c.id.isEmpty(); });
    return {true, std::move(list)};
}

void releaseFreed()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace chatsparse
