// One run of the module: a worker thread that answers requests in order,
// makes the events and pushes the pictures. Both callbacks are called on
// this thread only, and never after the destructor has returned.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Picture.h"
#include "Sdp.h"
#include "tarvcall.h"

namespace tarvcall {

struct Options {
    bool video = false;
    int peerConnections = 1;
    tarv_call_event_fn onEvent = nullptr;
    tarv_call_frame_fn onFrame = nullptr;
    void *context = nullptr;
    // Remote tracks: picture size and frames per second.
    int remoteWidth = 640;
    int remoteHeight = 360;
    int remoteFps = 15;
};

class Run {
public:
    explicit Run(const Options &options);
    ~Run();
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    void createOffer(int pc);
    void createAnswer(int pc);
    void setRemote(int pc, const std::string &type, const std::string &sdp);
    bool addVideo();
    bool camera(bool on, int width, int height, int fps);
    bool screen(bool on, int fps, const std::string &label);

private:
    using Clock = std::chrono::steady_clock;

    struct Peer {
        bool local = false;
        bool remote = false;
        bool connecting = false;
        int version = 0;
        sdp::Description lastRemote;
        std::map<std::string, std::string> tracks; // frame tag -> "participant|track"
    };
    struct Feed {
        Picture picture;
        Clock::duration period;
        Clock::time_point due;
    };

    void post(std::function<void()> task, Clock::duration delay = Clock::duration::zero());
    void loop();
    Clock::time_point nextFrame(Clock::time_point now) const;
    void sendFrames(Clock::time_point now);
    void emit(const std::string &text);
    Peer *peer(int pc);
    void describe(int pc, const char *type);
    void applyRemote(int pc, const std::string &sdp);
    void connectLater(int pc);
    void showLocal();
    void addFeed(const std::string &tag, Picture picture, int fps);

    const Options options;
    std::atomic<bool> video;
    const std::string stream;
    const std::uint64_t session;

    std::mutex lock; // guards tasks and quit
    std::condition_variable wake;
    std::multimap<Clock::time_point, std::function<void()>> tasks;
    bool quit = false;

    // Worker thread only.
    std::vector<Peer> peers;
    std::map<std::string, Feed> feeds;
    bool cameraOn = false;
    int cameraWidth = 1280, cameraHeight = 720, cameraFps = 30;
    bool screenOn = false;
    int screenFps = 15;
    std::string screenLabel;

    std::thread worker; // last: started once everything above exists
};

} // namespace tarvcall
