/*
 * Plays one end of a call without any network: requests go in, and events and synthetic frames
 * come out. The public methods queue a task and return, except for the video flag, which they read
 * or set at once. The worker runs queued tasks in time order and sends frames when no task is due.
 * Describing a peer and applying a remote description each set one flag on it, and once both are
 * set the connection state follows after a delay. Peers and feeds are used without the lock, so
 * code that touches them has to run on the worker.
 */
#include "Run.h"

#include <algorithm>

namespace tarvcall {

namespace {

using namespace std::chrono_literals;

// How long a peer connection takes to "connect" once it holds both
// descriptions, and how long a cued drop takes after that.
constexpr auto kConnectDelay = 150ms;
constexpr auto kDropDelay = 300ms;
// The longest the worker sleeps when nothing is due, so a wake-up lost to
// a clock jump costs no more than this.
constexpr auto kIdleWake = 500ms;

// The screen's picture, as big as a common monitor.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Takes the lowest four bits each turn and puts the digit in front, so 0x2f gives "f", then "2f".
// Testing after the first turn makes zero come out as "0" instead of an empty string.
std::string hex(std::uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15u]);
        value >>= 4;
    } while (value);
    return out;
}

// The counter keeps two calls within one clock tick apart, as the constructor makes two in a row.
// The mask clears the top bits, so the number also fits a signed 64-bit field.
std::uint64_t sessionId()
{
    static std::atomic<std::uint64_t> counter{0};
    const auto now = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return (now ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull)) & 0x7fffffffffffffull;
}

} // namespace

Run::Run(const Options &options)
    : options(options)
    , video(options.video)
    , stream("tarv-" + hex(sessionId() & 0xffffffffull))
    , session(sessionId())
    , peers(std::size_t(std::max(options.peerConnections, 1)))
    , worker([this] { loop(); })
{
}

// Tasks still queued are dropped, because the loop looks at quit before it looks at them; a
// callback already running is waited for. It must not be called from a callback, since the worker
// cannot join itself.
Run::~Run()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

// May be called from the worker too, as the loop holds no lock while a task runs. The wake-up lets
// a sleeping worker work out its deadline again, in case this task is due sooner.
void Run::post(std::function<void()> task, Clock::duration delay)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Equal times keep their order: a multimap inserts after its equals.
        tasks.emplace(Clock::now() + delay, std::move(task));
    }
    wake.notify_all();
}

void Run::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                // Checked again after every wake-up, whether it came from a new task, the deadline
                // or nothing at all.
                if (quit)
                    return;
                const Clock::time_point now = Clock::now();
                if (!tasks.empty() && tasks.begin()->first <= now) {
                    task = std::move(tasks.begin()->second);
                    tasks.erase(tasks.begin());
                    break;
                }
                Clock::time_point until = nextFrame(now);
                // Leaves with an empty task, which is the sign below to send frames. Due tasks
                // were tried first, so they go ahead of frames.
                if (until <= now)
                    break;
                if (!tasks.empty())
                    until = std::min(until, tasks.begin()->first);
                wake.wait_until(guard, until);
            }
        }
        // Callbacks run with no lock held, so a request made meanwhile only waits for the queue.
        if (task)
            task();
        else
            sendFrames(Clock::now());
    }
}

Run::Clock::time_point Run::nextFrame(Clock::time_point now) const
{
    // With no feeds this cap is the answer. An overdue feed gives a time in the past, which the
    // loop takes as "send now".
    Clock::time_point next = now + kIdleWake;
    for (const auto &[tag, feed] : feeds)
        next = std::min(next, feed.due);
    return next;
}

void Run::sendFrames(Clock::time_point now)
{
    for (auto &[tag, feed] : feeds) {
        if (feed.due > now)
            continue;
        // The picture moves on and the due time advances even with no frame callback; otherwise
        // the feed would stay due and the loop would never sleep.
        const std::uint32_t *pixels = feed.picture.next();
        if (options.onFrame) {
            options.onFrame(options.context, tag.c_str(), reinterpret_cast<const unsigned char *>(pixels),
                feed.picture.width(), feed.picture.height(), feed.picture.stride());
        }
        // Counting from the planned time keeps small delays from adding up. With a 100 ms period,
        // a frame due at 0 and sent at 250 gets 100, which is past, so the next is set to 350.
        feed.due += feed.period;
        // Fallen behind (a slow receiver): skip the missed frames instead of bursting.
        if (feed.due < now)
            feed.due = now + feed.period;
    }
}

// An event is one text whose fields are split by line feeds, its kind first. The pointer is good
// only during the call, so a receiver that keeps the text has to copy it.
void Run::emit(const std::string &text)
{
    if (options.onEvent)
        options.onEvent(options.context, text.c_str());
}

// Gives null for an index out of range, which callers treat as nothing to do. The vector keeps its
// size after construction, so the pointer stays valid.
Run::Peer *Run::peer(int pc)
{
    if (pc < 0 || std::size_t(pc) >= peers.size())
        return nullptr;
    return &peers[std::size_t(pc)];
}

void Run::createOffer(int pc)
{
    post([this, pc] { describe(pc, "offer"); });
}

void Run::createAnswer(int pc)
{
    post([this, pc] { describe(pc, "answer"); });
}

void Run::setRemote(int pc, const std::string &type, const std::string &sdp)
{
    post([this, pc, type, sdp] {
        // Checked in the task, not in the caller, so the error arrives on the worker and in order
        // with other events. Past this check an offer and an answer are applied alike.
        if (type != "offer" && type != "answer") {
            emit("error\nНеизвестный тип описания: " + type);
            return;
        }
        applyRemote(pc, sdp);
    });
}

bool Run::addVideo()
{
    // Set at once instead of queued, so a camera or screen request made right after it is
    // accepted. No event is sent; the video section appears in the next description made.
    video = true;
    return true;
}

bool Run::camera(bool on, int width, int height, int fps)
{
    // Turning on without video is refused here, so the caller gets the answer directly. Turning
    // off is accepted either way.
    if (on && !video)
        return false;
    post([this, on, width, height, fps] {
        cameraOn = on;
        cameraWidth = width > 0 ? width : 1280;
        cameraHeight = height > 0 ? height : 720;
        cameraFps = fps > 0 ? fps : 30;
        showLocal();
    });
    return true;
}

bool Run::screen(bool on, int fps, const std::string &label)
{
    if (on && !video)
        return false;
    post([this, on, fps, label] {
        screenOn = on;
        screenFps = fps > 0 ? fps : 15;
        screenLabel = label;
        showLocal();
    });
    return true;
}

void Run::addFeed(const std::string &tag, Picture picture, int fps)
{
    // Converted to clock ticks before dividing: 15 fps gives about 66.7 ms, where whole seconds
    // would give 0. A rate below 1 counts as 1, which avoids dividing by zero.
    const auto period = std::chrono::duration_cast<Clock::duration>(1s) / std::max(fps, 1);
    // Replaces a feed that has the same tag, and is due at once so the first frame does not wait a
    // period.
    feeds.insert_or_assign(tag, Feed{std::move(picture), period, Clock::now()});
}

// Decides from both flags each time, so switching the screen off brings back a camera that is
// still on.
void Run::showLocal()
{
    // The shared screen replaces the camera while it is on.
    if (screenOn)
        addFeed("local", Picture(Picture::Kind::Screen, kScreenWidth, kScreenHeight, screenLabel), screenFps);
    else if (cameraOn)
        addFeed("local",
            Picture(Picture::Kind::Camera, cameraWidth, cameraHeight,
                std::to_string(cameraWidth) + "x" + std::to_string(cameraHeight)),
            cameraFps);
    else
        feeds.erase("local");
}

void Run::describe(int pc, const char *type)
{
    Peer *p = peer(pc);
    if (!p)
        return;
    const bool answer = std::string(type) == "answer";
    std::vector<sdp::Outgoing> sections;
    // An answer asked for before any remote description falls through to the offer's layout.
    if (answer && p->remote) {
        // One section for each offered one, in its order, sending the first
        // of each kind that this run has.
        bool audioSent = false, videoSent = false;
        for (const sdp::Section &offered : p->lastRemote.sections) {
            std::string track;
            if (!offered.rejected && offered.kind == "audio" && !audioSent) {
                track = "audio0";
                audioSent = true;
            } else if (!offered.rejected && offered.kind == "video" && video && !videoSent) {
                track = "video0";
                videoSent = true;
            }
            // Directions are seen from the other side and turned round: an offered "sendonly" is
            // answered "recvonly", and an offered "recvonly" becomes "sendonly" if there is a
            // track for it. A rejected section ends up "inactive".
            const bool receive = offered.sends();
            const bool send = !track.empty() && offered.direction != "sendonly" && offered.direction != "inactive";
            const char *direction = send ? (receive ? "sendrecv" : "sendonly") : (receive ? "recvonly" : "inactive");
            sections.push_back({offered.kind, offered.mid, direction, send ? track : std::string(), offered.rejected});
        }
    } else {
        sections.push_back({"audio", "0", "sendrecv", "audio0", false});
        if (video) {
            sections.push_back({"video", "1", "sendrecv", "video0", false});
            if (screenOn)
                sections.push_back({"video", "2", "sendonly", "screen0", false});
        }
    }
    p->local = true;
    // The version goes up before use, so a peer's first description carries 1 and each later one a
    // higher number.
    emit("sdp\n" + std::to_string(pc) + "\n" + type + "\n" + sdp::write(stream, session, ++p->version, sections));
    // A few candidates: a host one for each section and a reflexive one.
    const std::string host = "192.0.2." + std::to_string(10 + pc);
    // The index counts rejected sections too, since it stands for the section's place in the
    // description.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].rejected)
            continue;
        emit("ice\n" + std::to_string(pc) + "\n" + sections[i].mid + "\n" + std::to_string(i) + "\ncandidate:" +
            std::to_string(i + 1) + " 1 udp 2122260223 " + host + " " + std::to_string(50000 + i) + " typ host");
    }
    if (!sections.empty())
        emit("ice\n" + std::to_string(pc) + "\n" + sections[0].mid + "\n0\ncandidate:9 1 udp 1686052607 198.51.100." +
            std::to_string(20 + pc) + " 61000 typ srflx raddr " + host + " rport 50000");
    connectLater(pc);
}

void Run::applyRemote(int pc, const std::string &text)
{
    Peer *p = peer(pc);
    if (!p)
        return;
    p->remote = true;
    p->lastRemote = sdp::parse(text);
    emit("remote\n" + std::to_string(pc));
    for (const std::string &cue : p->lastRemote.cues) {
        if (cue.rfind("error=", 0) == 0)
            emit("error\n" + cue.substr(6));
    }
    // Maps the frame tag to the ids for the event: participant "u1" with track "cam" gives
    // "u1:cam" and "u1|cam". A repeated pair counts once. The colon keeps these tags apart from
    // "local".
    std::map<std::string, std::string> now;
    for (const sdp::Section &s : p->lastRemote.sections) {
        if (s.kind == "video" && s.sends() && !s.track.empty())
            now.emplace(s.participant + ":" + s.track, s.participant + "|" + s.track);
    }
    // Compares with the previous description: lost tracks are reported first, then new ones. A
    // track in both keeps its running feed and gets no second event.
    for (const auto &[tag, ids] : p->tracks) {
        if (!now.count(tag)) {
            feeds.erase(tag);
            emit("trackgone\n" + std::to_string(pc) + "\n" + tag);
        }
    }
    for (const auto &[tag, ids] : now) {
        if (p->tracks.count(tag))
            continue;
        emit("track\n" + std::to_string(pc) + "\nvideo\n" + ids + "\n" + tag);
        addFeed(tag, Picture(Picture::Kind::Remote, options.remoteWidth, options.remoteHeight, tag),
            options.remoteFps);
    }
    p->tracks = std::move(now);
    connectLater(pc);
}

// Called after either description is set, so their order does not matter; the call that completes
// the pair starts the timer.
void Run::connectLater(int pc)
{
    Peer *p = peer(pc);
    if (!p || !p->local || !p->remote || p->connecting)
        return;
    // Stays set, so later descriptions for this peer do not report the state again.
    p->connecting = true;
    post(
        [this, pc] {
            // Read when the timer fires, so a remote description that arrives during the delay
            // decides with its own cues.
            const std::vector<std::string> &cues = peers[std::size_t(pc)].lastRemote.cues;
            const auto cued = [&cues](const char *what) { return std::find(cues.begin(), cues.end(), what) != cues.end(); };
            const std::string prefix = "state\n" + std::to_string(pc) + "\n";
            if (cued("failed")) {
                emit(prefix + "failed");
                return;
            }
            emit(prefix + "connected");
            // The drop is timed from "connected", so it comes about 450 ms after the pair was
            // complete. The prefix is copied because this task ends before the next one runs.
            if (cued("disconnected"))
                post([this, prefix] { emit(prefix + "disconnected"); }, kDropDelay);
        },
        kConnectDelay);
}

} // namespace tarvcall
