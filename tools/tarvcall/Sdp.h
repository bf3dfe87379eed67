// The small part of SDP the module reads and writes: media sections with
// their mid, direction and msid, plus the module's own cue attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvcall::sdp {

struct Section {
    std::string kind; // "audio", "video", "application", ...
    std::string mid;
    std::string direction = "sendrecv";
    bool rejected = false; // port 0
    std::string participant; // from "a=msid:<participant> <track>"
    std::string track;

    // Whether the other side sends on this section.
    bool sends() const { return !rejected && direction != "inactive" && direction != "recvonly"; }
};

struct Description {
    std::vector<Section> sections;
    // Values of "a=x-stub:" lines anywhere in the text ("failed",
    // "disconnected", "error=...").
    std::vector<std::string> cues;
};

Description parse(const std::string &text);

// One section of a description the module writes; an empty track sends nothing.
struct Outgoing {
    std::string kind;
    std::string mid;
    std::string direction;
    std::string track;
    bool rejected = false;
};

std::string write(const std::string &stream, std::uint64_t session, int version, const std::vector<Outgoing> &sections);

} // namespace tarvcall::sdp
