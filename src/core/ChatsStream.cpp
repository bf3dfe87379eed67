#include "core/ChatsStream.h"

#include "core/ReadGate.h"
#include "core/WorkPools.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

// The runs cut so far and the chats they are read into: each run makes its
// own chats, each in place in memory of its own, as chatsparse::parse does,
// and the list gathers their handles at the end; no chat moves again.
struct ChatsStream::Runs {
    struct Run {
        QByteArrayView text; // the run, in the body
        qsizetype count = 0;
        ChatVector chats;
        bool ok = false;
    };

    QString myId;
    std::mutex lock;
    std::condition_variable idle;
    std::deque<Run> all; // in the list's order; a deque keeps their places
    std::deque<Run *> waiting;
    int scheduled = 0; // pool readers started and not yet out of work
    int busy = 0;      // runs being read right now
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
            run->ok = chatsparse::readRun(run->text, myId, &run->chats, run->count);
            l.lock();
            if (--busy == 0)
                idle.notify_all();
        }
        if (pooled)
            --scheduled;
    }

    // Runs nobody has read yet are left unread.
    void abandon()
    {
        std::unique_lock l(lock);
        waiting.clear();
        idle.wait(l, [this] { return busy == 0; });
    }

    // The list made of every run, all read or abandoned; ok when each was
    // read as the JSON it had to be.
    ChatVector take(bool *ok = nullptr)
    {
        bool good = true;
        ChatVector list;
        list.reserve(total);
        for (Run &run : all) {
            good = good && run.ok;
            list.append(std::move(run.chats));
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
        scan(body);
}

chatsparse::Parsed ChatsStream::finish(const QByteArray &body)
{
    const bool parallel = m_parts > 1 && body.size() >= m_fromBytes;
    if (parallel) {
        if (holding())
            m_rest->wait(m_holdMs - int(m_shownAt.elapsed()));
        m_rest.reset();
        scan(body);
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
    chatsparse::Parsed out;
    out.chats = r.take(&out.ok);
    if (!out.ok)
        return {};
    return out;
}

void ChatsStream::scan(const QByteArray &body)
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
                    cut(body, i);
            } else {
                m_off = true;
            }
            break;
        case ',':
            if (m_depth != 0)
                break;
            // The first screen's run holds just its elements.
            if (m_show ? m_elements >= m_firstCount : i - m_runStart >= m_runBytes)
                cut(body, i);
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

void ChatsStream::cut(const QByteArray &body, qsizetype end)
{
    const QByteArrayView run(body.constData() + m_runStart, end - m_runStart);
    // A run without an element comes of a stray comma: no JSON.
    if (run.trimmed().isEmpty()) {
        m_off = true;
        return;
    }
    const qsizetype count = m_elements;
    m_runStart = end + 1;
    m_elements = 1;

    Runs &r = *m_runs;
    std::lock_guard l(r.lock);
    Runs::Run &x = r.all.emplace_back();
    x.count = count;
    x.text = run;
    r.total += count;
    if (m_show) {
        // No reader runs yet: the first screen is read here, now.
        x.ok = chatsparse::readRun(x.text, m_myId, &x.chats, x.count);
        const auto show = std::exchange(m_show, {});
        if (!x.ok) {
            m_rest.reset();
            return;
        }
        QList<Chat> first = x.chats.toList();
        m_shownAt.start();
        m_paused = m_rest != nullptr;
        show(std::move(first));
        return;
    }
    r.waiting.push_back(&x);
    if (r.scheduled < m_parts) {
        ++r.scheduled;
        workpools::errands()->start([runs = m_runs] { runs->drain(true); });
    }
}
