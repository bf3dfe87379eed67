#include "core/ChatsStream.h"

#include "core/ReadGate.h"

#include <QArrayDataPointer>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>

namespace {

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// The runs cut so far and the list they are read into. The list's room is
// taken once, from the stated length and the first run's density, and the
// runs fill their own slots of it in order, as chatsparse::parse does: no
// chat is moved again afterwards. Runs past a room that fell short get
// memory of their own and are moved in at the end.
struct ChatsStream::Runs {
    struct Run {
        QByteArrayView text; // the run, in the body
        qsizetype count = 0;
        Chat *into = nullptr;                   // its slots
        QTypedArrayData<Chat> *chunk = nullptr; // their memory, when not in the room
        bool ok = false;
    };

    QString myId;
    std::mutex lock;
    std::condition_variable idle;
    std::deque<Run> all; // in the list's order; a deque keeps their places
    std::deque<Run *> waiting;
    int scheduled = 0; // pool readers started and not yet out of work
    int busy = 0;      // runs being read right now
    QTypedArrayData<Chat> *header = nullptr;
    Chat *room = nullptr;
    qsizetype capacity = 0; // slots of the room that may still be given out
    qsizetype inRoom = 0;
    qsizetype total = 0;

    // The last owner: nobody reads any more.
    ~Runs()
    {
        abandon();
        (void)take();
    }

    // Reads waiting runs until there are none. A pool reader (pooled) leaves
    // the count of readers as it runs out of work, under the same lock a
    // new run is queued under: no run waits without a reader.
    void drain(bool pooled)
    {
        std::unique_lock l(lock);
        while (!waiting.empty()) {
            Run *run = waiting.front();
            waiting.pop_front();
            ++busy;
            l.unlock();
            run->ok = chatsparse::readRun(run->text, myId, run->into, run->count);
            l.lock();
            if (--busy == 0)
                idle.notify_all();
        }
        if (pooled)
            --scheduled;
    }

    // Runs nobody has read yet are left unread: their slots are made empty,
    // so that everything given out can be dropped as a whole.
    void abandon()
    {
        std::unique_lock l(lock);
        for (Run *run : waiting)
            std::uninitialized_default_construct_n(run->into, run->count);
        waiting.clear();
        idle.wait(l, [this] { return busy == 0; });
    }

    // The list made of every run, all read or abandoned; ok when each was
    // read as the JSON it had to be.
    QList<Chat> take(bool *ok = nullptr)
    {
        bool good = true;
        QList<Chat> list;
        if (header)
            list = QList<Chat>(QArrayDataPointer<Chat>(std::exchange(header, nullptr), room, inRoom));
        for (Run &run : all) {
            good = good && run.ok;
            if (!run.chunk)
                continue;
            QList<Chat> own(QArrayDataPointer<Chat>(std::exchange(run.chunk, nullptr), run.into, run.count));
            if (list.capacity() < total)
                list.reserve(total);
            std::move(own.begin(), own.end(), std::back_inserter(list));
        }
        all.clear();
        if (ok)
            *ok = good;
        return list;
    }
};

ChatsStream::ChatsStream(const QString &myId, int parts, qsizetype runBytes, qsizetype fromBytes, int afterMs)
    : m_myId(myId)
    , m_parts(std::max(1, parts))
    , m_runBytes(std::max<qsizetype>(1, runBytes))
    , m_fromBytes(fromBytes)
    , m_afterMs(afterMs)
    , m_runs(std::make_shared<Runs>())
{
    m_runs->myId = myId;
}

ChatsStream::~ChatsStream()
{
    m_runs->abandon();
    (void)m_runs->take();
}

void ChatsStream::showFirst(
    qsizetype count, std::function<void(QList<Chat>)> show, std::shared_ptr<ReadGate> rest, int holdMs)
{
    m_firstCount = std::max<qsizetype>(1, count);
    m_show = std::move(show);
    m_rest = std::move(rest);
    m_holdMs = holdMs;
}

bool ChatsStream::holding()
{
    if (!m_rest || !m_shownAt.isValid())
        return false;
    if (m_rest->isOpen() || m_shownAt.elapsed() >= m_holdMs) {
        m_rest.reset();
        return false;
    }
    return true;
}

void ChatsStream::arrived(const QByteArray &body, qint64 expected)
{
    if (!m_since.isValid())
        m_since.start();
    // Without a stated length, the scan starts once enough has come.
    if (m_parts < 2 || std::max<qint64>(expected, body.size()) < m_fromBytes)
        return;
    // A first screen is looked for from the first bytes on.
    if (m_show || (!holding() && m_since.elapsed() >= m_afterMs))
        scan(body, expected);
}

chatsparse::Parsed ChatsStream::finish(const QByteArray &body)
{
    const bool parallel = m_parts > 1 && body.size() >= m_fromBytes;
    if (parallel) {
        if (holding())
            m_rest->wait(m_holdMs - int(m_shownAt.elapsed()));
        m_rest.reset();
        scan(body, body.size());
    }
    Runs &r = *m_runs;
    if (m_off || m_close < 0 || r.all.empty()) {
        // Read whole, which also judges what made the scan stop.
        r.abandon();
        (void)r.take();
        return chatsparse::parse(body, m_myId, parallel ? m_parts : 1);
    }
    m_inRuns = true;
    r.drain(false);
    r.abandon(); // nothing waits now; this waits for the pool's last runs
    bool ok = false;
    QList<Chat> list = r.take(&ok);
    if (!ok)
        return {};
    list.removeIf([](const Chat &c) { return c.id.isEmpty(); });
    return {true, std::move(list)};
}

void ChatsStream::scan(const QByteArray &body, qint64 expected)
{
    const char *d = body.constData();
    const qsizetype n = body.size();
    m_paused = false;
    qsizetype i = m_pos;
    for (; i < n && !m_off && !m_paused; ++i) {
        const char c = d[i];
        if (m_close >= 0) {
            m_off = !space(c);
            continue;
        }
        if (m_runStart < 0) {
            if (c == '[')
                m_runStart = i + 1;
            else
                m_off = !space(c);
            continue;
        }
        if (m_inString) {
            // To the string's end: the next quote not escaped by an odd run
            // of backslashes, which all lie inside the string.
            const void *quote = std::memchr(d + i, '"', size_t(n - i));
            if (!quote) {
                i = n;
                break;
            }
            i = static_cast<const char *>(quote) - d;
            qsizetype slashes = 0;
            while (d[i - 1 - slashes] == '\\')
                ++slashes;
            m_inString = slashes % 2 != 0;
            continue;
        }
        switch (c) {
        case '"':
            m_inString = true;
            break;
        case '[':
        case '{':
            ++m_depth;
            break;
        case ']':
        case '}':
            if (m_depth > 0) {
                --m_depth;
            } else if (c == ']') {
                m_close = i;
                // The last run, once the list is being read in runs at all.
                if (!m_runs->all.empty())
                    cut(body, i, expected);
            } else {
                m_off = true;
            }
            break;
        case ',':
            if (m_depth != 0)
                break;
            // The first screen's run holds just its elements.
            if (m_show ? m_elements >= m_firstCount : i - m_runStart >= m_runBytes)
                cut(body, i, expected);
            else
                ++m_elements;
            break;
        default:
            break;
        }
    }
    // A pause after the first screen resumes past its cut.
    m_pos = std::min(i, n);
}

void ChatsStream::cut(const QByteArray &body, qsizetype end, qint64 expected)
{
    const QByteArrayView run(body.constData() + m_runStart, end - m_runStart);
    // A run without an element comes of a stray comma: no JSON.
    if (run.trimmed().isEmpty()) {
        m_off = true;
        return;
    }
    const qsizetype count = m_elements;
    const qsizetype runStart = std::exchange(m_runStart, end + 1);
    m_elements = 1;

    Runs &r = *m_runs;
    std::lock_guard l(r.lock);
    if (r.all.empty() && expected > 0) {
        // The first run's density, with a quarter to spare; the tail of the
        // room that stays unused is never touched.
        const double perElement = double(end - runStart + 1) / double(count);
        const qsizetype estimate = qsizetype(double(expected) / perElement * 1.25) + 16;
        const auto [header, room] = QTypedArrayData<Chat>::allocate(std::min<qsizetype>(estimate, expected));
        if (room) {
            r.header = header;
            r.room = room;
            r.capacity = header->allocatedCapacity();
        }
    }
    Runs::Run &x = r.all.emplace_back();
    x.count = count;
    if (r.inRoom + count <= r.capacity) {
        x.into = r.room + r.inRoom;
        r.inRoom += count;
    } else {
        r.capacity = r.inRoom; // the runs after it follow it in order
        const auto [chunk, into] = QTypedArrayData<Chat>::allocate(count);
        if (!into) {
            r.all.pop_back();
            m_off = true;
            return;
        }
        x.chunk = chunk;
        x.into = into;
    }
    x.text = run;
    r.total += count;
    if (m_show) {
        // No reader runs yet: the first screen is read here, now.
        x.ok = chatsparse::readRun(x.text, m_myId, x.into, x.count);
        const auto show = std::exchange(m_show, {});
        if (!x.ok) {
            m_rest.reset();
            return;
        }
        QList<Chat> first;
        first.reserve(x.count);
        std::copy_if(
            x.into, x.into + x.count, std::back_inserter(first), [](const Chat &c) { return !c.id.isEmpty(); });
        m_shownAt.start();
        m_paused = m_rest != nullptr;
        show(std::move(first));
        return;
    }
    r.waiting.push_back(&x);
    if (r.scheduled < m_parts) {
        ++r.scheduled;
        QThreadPool::globalInstance()->start([runs = m_runs] { runs->drain(true); });
    }
}
