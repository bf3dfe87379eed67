// What crosses from the module's threads: events and frames, and the text
// lists the module answers.

#include <QMetaObject>
#include <QMutexLocker>

#include <climits>

#include "calls/CallEngine.h"

namespace {

// Field counts of the known event kinds; any other kind has one field.
int fieldCount(const QString &kind)
{
    static const QHash<QString, int> counts{
        {QStringLiteral("sdp"), 3},
        {QStringLiteral("ice"), 4},
        {QStringLiteral("state"), 2},
        {QStringLiteral("remote"), 1},
        {QStringLiteral("track"), 4},
        {QStringLiteral("trackgone"), 2},
        {QStringLiteral("vsize"), 3},
        {QStringLiteral("error"), 1},
    };
    return counts.value(kind, 1);
}

// Lines of "kind\tid\trest", the rest joined back with its tabs.
QList<QStringList> triples(const QByteArray &list)
{
    QList<QStringList> out;
    const QString text = QString::fromUtf8(list);
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        out.append({parts.at(0), parts.at(1), parts.mid(2).join(QLatin1Char('\t'))});
    }
    return out;
}

} // namespace

CallEngine::Event CallEngine::Event::parse(const char *text)
{
    Event e;
    const QString all = QString::fromUtf8(text ? text : "");
    const qsizetype firstBreak = all.indexOf(QLatin1Char('\n'));
    e.kind = firstBreak < 0 ? all : all.left(firstBreak);
    const int n = fieldCount(e.kind);
    qsizetype pos = e.kind.size() + 1;
    while (e.fields.size() < n && pos <= all.size()) {
        const qsizetype lineEnd = e.fields.size() + 1 < n ? all.indexOf(QLatin1Char('\n'), pos) : -1;
        if (lineEnd < 0) {
            e.fields.append(all.mid(pos));
            break;
        }
        e.fields.append(all.mid(pos, lineEnd - pos));
        pos = lineEnd + 1;
    }
    return e;
}

QByteArray CallEngine::queryList(ListQuery query)
{
    if (!query)
        return {};
    const int n = query(nullptr, 0);
    // A negative length, or one that leaves no room for the terminator, is
    // an answer to ignore, not a size to allocate.
    if (n < 0 || n == INT_MAX)
        return {};
    QByteArray buffer(qsizetype(n) + 1, '\0');
    query(buffer.data(), n + 1);
    // Up to the first zero, and never past the n bytes the module announced:
    // a list of exactly n bytes needs no terminator of its own.
    return buffer.left(qsizetype(qstrnlen(buffer.constData(), uint(n))));
}

QList<CallEngine::Device> CallEngine::Device::parse(const QByteArray &list)
{
    QList<Device> out;
    for (const QStringList &t : triples(list))
        out.append({t.at(0), t.at(1), t.at(2)});
    return out;
}

QList<CallEngine::Source> CallEngine::Source::parse(const QByteArray &list)
{
    QList<Source> out;
    for (const QStringList &t : triples(list)) {
        bool number = false;
        const qint64 id = t.at(1).toLongLong(&number);
        out.append({t.at(0) == QLatin1String("window"), number ? id : 0, t.at(2)});
    }
    return out;
}

// Both callbacks hand over only under the mutex: the queued call that wakes
// the GUI thread carries nothing, so nothing made on the module's thread is
// read on the GUI thread without the lock having passed between them.

void CallEngine::onEvent(void *context, const char *text)
{
    auto *engine = static_cast<CallEngine *>(context);
    if (!engine)
        return;
    Event e = Event::parse(text);
    {
        QMutexLocker lock(&engine->mutex);
        engine->events.append(std::move(e));
    }
    QMetaObject::invokeMethod(engine, "deliverEvents", Qt::QueuedConnection);
}

void CallEngine::deliverEvents()
{
    QList<Event> taken;
    {
        QMutexLocker lock(&mutex);
        taken.swap(events);
    }
    // In the module's order; an earlier wake-up may have taken them all.
    for (const Event &e : std::as_const(taken))
        emit event(e.kind, e.fields);
}

void CallEngine::onFrame(void *context, const char *tag, const unsigned char *pixels, int width, int height,
    int stride)
{
    auto *engine = static_cast<CallEngine *>(context);
    // A frame whose lines would not hold its width is not read at all.
    if (!engine || !pixels || width <= 0 || height <= 0 || qint64(stride) < qint64(width) * 4)
        return;
    const QString name = QString::fromUtf8(tag ? tag : "");
    // The copy is made before the lock, so the lock only covers the hash updates.
    QImage copy = QImage(pixels, width, height, stride, QImage::Format_RGB32).copy();
    if (copy.isNull())
        return;
    QImage previous; // released after the lock
    {
        QMutexLocker lock(&engine->mutex);
        QImage &slot = engine->frames[name];
        previous = std::exchange(slot, std::move(copy));
        if (engine->pending.contains(name))
            return; // a frameReady for it is already on its way
        engine->pending.insert(name);
    }
    QMetaObject::invokeMethod(engine, "deliverFrames", Qt::QueuedConnection);
}

void CallEngine::deliverFrames()
{
    QList<QString> tags;
    {
        QMutexLocker lock(&mutex);
        tags = pending.values();
        pending.clear();
    }
    for (const QString &tag : std::as_const(tags))
        emit frameReady(tag);
}

QImage CallEngine::frame(const QString &tag) const
{
    QMutexLocker lock(&mutex);
    return frames.value(tag);
}
