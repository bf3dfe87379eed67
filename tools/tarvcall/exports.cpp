// The fifteen functions the client resolves, in its order. Every call is
// written to the trace file first (when one is named), then handed to the
// run; arguments are copied before the call returns.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "Run.h"
#include "tarvcall.h"

namespace {

using tarvcall::Run;

// Names of the environment switches the tests use.
constexpr const char *kTraceVariable = "TARVCALL_TRACE";
constexpr const char *kFailStartVariable = "TARVCALL_FAIL_START";
constexpr const char *kNoCameraVariable = "TARVCALL_NO_CAMERA";
constexpr const char *kRemoteVideoVariable = "TARVCALL_REMOTE_VIDEO"; // "WIDTHxHEIGHT@FPS"

std::mutex runLock; // guards run and the screen choice
std::unique_ptr<Run> run;
bool chosenWindow = false;
long long chosenId = 1;

bool switchedOn(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

std::string text(const char *value) { return value ? std::string(value) : std::string(); }

// Appends one line to the trace file named by the environment, if any.
void trace(const std::string &line)
{
    static std::mutex fileLock;
    const char *path = std::getenv(kTraceVariable);
    if (!path || !*path)
        return;
    std::lock_guard<std::mutex> guard(fileLock);
    if (std::FILE *file = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

// A server line for the trace: the credential, the part after the second
// "|", is written as its length only.
std::string traced(const std::string &server)
{
    const std::size_t first = server.find('|');
    const std::size_t second = first == std::string::npos ? first : server.find('|', first + 1);
    if (second == std::string::npos)
        return server;
    return server.substr(0, second + 1) + "<" + std::to_string(server.size() - second - 1) + " bytes>";
}

std::string flag(bool value) { return value ? "1" : "0"; }

// The size-query convention of both lists: (null, 0) gives the length;
// otherwise at most `capacity` bytes are written, with a terminating zero
// when it fits.
int copyList(const std::string &list, char *buffer, int capacity)
{
    if (buffer && capacity > 0) {
        const std::size_t n = std::min(list.size(), std::size_t(capacity));
        std::memcpy(buffer, list.data(), n);
        if (n < std::size_t(capacity))
            buffer[n] = '\0';
    }
    return int(list.size());
}

void remoteVideo(tarvcall::Options &options)
{
    const char *value = std::getenv(kRemoteVideoVariable);
    int width = 0, height = 0, fps = 0;
    if (value && std::sscanf(value, "%dx%d@%d", &width, &height, &fps) == 3 && width > 0 && height > 0 && fps > 0
        && width <= 7680 && height <= 4320 && fps <= 240) {
        options.remoteWidth = width;
        options.remoteHeight = height;
        options.remoteFps = fps;
    }
}

} // namespace

int tarv_call_start(const char *const *servers, int count, bool video, int peerConnections,
    tarv_call_event_fn onEvent, tarv_call_frame_fn onFrame, void *context)
{
    trace("start video=" + flag(video) + " pcs=" + std::to_string(peerConnections) + " servers=" +
        std::to_string(count));
    for (int i = 0; servers && i < count; ++i)
        trace("server " + traced(text(servers[i])));
    std::lock_guard<std::mutex> guard(runLock);
    if (run)
        return 1;
    if (switchedOn(kFailStartVariable) || peerConnections < 1 || peerConnections > 16)
        return 0;
    tarvcall::Options options;
    options.video = video;
    options.peerConnections = peerConnections;
    options.onEvent = onEvent;
    options.onFrame = onFrame;
    options.context = context;
    remoteVideo(options);
    run = std::make_unique<Run>(options);
    return 1;
}

void tarv_call_stop()
{
    trace("stop");
    std::unique_ptr<Run> ending;
    {
        std::lock_guard<std::mutex> guard(runLock);
        ending = std::move(run);
    }
    // Joins the worker: no callback arrives after this returns.
    ending.reset();
}

void tarv_call_create_offer(int pc)
{
    trace("create_offer " + std::to_string(pc));
    std::lock_guard<std::mutex> guard(runLock);
    if (run)
        run->createOffer(pc);
}

void tarv_call_create_answer(int pc)
{
    trace("create_answer " + std::to_string(pc));
    std::lock_guard<std::mutex> guard(runLock);
    if (run)
        run->createAnswer(pc);
}

void tarv_call_set_remote(int pc, const char *type, const char *sdp)
{
    const std::string kind = text(type), description = text(sdp);
    trace("set_remote " + std::to_string(pc) + " " + kind + " " + std::to_string(description.size()) + " bytes");
    std::lock_guard<std::mutex> guard(runLock);
    if (run)
        run->setRemote(pc, kind, description);
}

void tarv_call_add_ice(int pc, const char *mid, int mline, const char *candidate)
{
    trace("add_ice " + std::to_string(pc) + " " + text(mid) + " " + std::to_string(mline) + " " + text(candidate));
}

void tarv_call_mute(bool muted) { trace("mute " + flag(muted)); }

int tarv_call_add_video()
{
    trace("add_video");
    std::lock_guard<std::mutex> guard(runLock);
    return run && run->addVideo() ? 1 : 0;
}

int tarv_call_devices(char *buffer, int capacity)
{
    trace("devices " + std::to_string(capacity));
    // A name with a tab in it, and a line of two parts that a reader skips.
    std::string list = "mic\t0\tВстроенный микрофон\n"
                       "mic\t1\tГарнитура\tUSB\n"
                       "speaker\t0\tДинамики\n"
                       "speaker\t1\tHDMI — монитор\n"
                       "broken\tline\n";
    if (!switchedOn(kNoCameraVariable))
        list += "camera\tcam0\tВстроенная камера\ncamera\tcam1\tUSB-камера\n";
    return copyList(list, buffer, capacity);
}

void tarv_call_audio_devices(int microphone, int speaker)
{
    trace("audio_devices " + std::to_string(microphone) + " " + std::to_string(speaker));
}

int tarv_call_camera(bool on, const char *device, int width, int height, int fps)
{
    const std::string id = text(device);
    trace("camera " + flag(on) + " \"" + id + "\" " + std::to_string(width) + " " + std::to_string(height) + " " +
        std::to_string(fps));
    if (on && (switchedOn(kNoCameraVariable) || !(id.empty() || id == "cam0" || id == "cam1")))
        return 0;
    std::lock_guard<std::mutex> guard(runLock);
    return run && run->camera(on, width, height, fps) ? 1 : 0;
}

void tarv_call_video_limit(int maxHeight, int height, int kbps)
{
    trace("video_limit " + std::to_string(maxHeight) + " " + std::to_string(height) + " " + std::to_string(kbps));
}

int tarv_call_screen(bool on, int fps, int kbps)
{
    trace("screen " + flag(on) + " " + std::to_string(fps) + " " + std::to_string(kbps));
    std::lock_guard<std::mutex> guard(runLock);
    const std::string label = (chosenWindow ? "WINDOW " : "SCREEN ") + std::to_string(chosenId);
    return run && run->screen(on, fps, label) ? 1 : 0;
}

int tarv_call_screen_sources(char *buffer, int capacity)
{
    trace("screen_sources " + std::to_string(capacity));
    // Screens first, in the system's order, then the windows.
    static const std::string list = "screen\t1\tЭкран 1\n"
                                    "screen\t2\tЭкран 2\n"
                                    "window\t4194307\tЗвонок — Тарвело\n"
                                    "window\t4194311\tДокументы — Файлы\n"
                                    "window\t4194315\tТерминал\n";
    return copyList(list, buffer, capacity);
}

#if !defined(TARVCALL_WITHOUT_SCREEN_SOURCE)
void tarv_call_screen_source(bool window, std::int64_t id)
{
    trace("screen_source " + flag(window) + " " + std::to_string(id));
    std::lock_guard<std::mutex> guard(runLock);
    chosenWindow = window;
    chosenId = id;
}
#endif
