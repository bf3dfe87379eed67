/*
 * Turns SDP text into sections and cues, and builds such text from a list of outgoing sections.
 * Reading goes line by line: an "m=" line opens a section and the attributes after it belong to
 * that section until the next one. Lines it does not know are skipped and nothing is reported as
 * an error, so missing parts keep their defaults.
 */
#include "Sdp.h"

namespace tarvcall::sdp {

namespace {

// A text shorter than the prefix simply compares unequal.
bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Accepts both line endings, drops empty lines and keeps a last line that has no ending. For
// "a\r\nb" the first piece ends at 2 and loses its "\r"; the second starts at 3, and the position
// then moves to 5, past the size, which stops the loop.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

} // namespace

Description parse(const std::string &text)
{
    Description d;
    for (const std::string &line : lines(text)) {
        // Tested before the section cases, so a cue counts even ahead of the first "m=" line.
        if (startsWith(line, "a=x-stub:")) {
            d.cues.push_back(line.substr(9));
        } else if (startsWith(line, "m=")) {
            // "m=<kind> <port> <proto> ..."
            Section s;
            // In "m=video 9 UDP" the first space is at 7, so the kind is the five characters from
            // 2 and the port is "9". Only a port of exactly "0" marks the section rejected.
            const std::size_t space = line.find(' ', 2);
            s.kind = line.substr(2, space == std::string::npos ? std::string::npos : space - 2);
            if (space != std::string::npos) {
                const std::size_t next = line.find(' ', space + 1);
                s.rejected = line.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1)
                    == "0";
            }
            // Other attributes ahead of the first section are ignored, as there is nothing to
            // attach them to.
            d.sections.push_back(std::move(s));
        } else if (!d.sections.empty()) {
            Section &s = d.sections.back();
            if (startsWith(line, "a=mid:")) {
                s.mid = line.substr(6);
            } else if (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" || line == "a=inactive") {
                s.direction = line.substr(2);
            } else if (startsWith(line, "a=msid:")) {
                const std::string value = line.substr(7);
                const std::size_t space = value.find(' ');
                // Both parts must be present, otherwise both stay empty and the run makes no track
                // of the section. Further spaces stay in the track.
                if (space != std::string::npos && space > 0 && space + 1 < value.size()) {
                    s.participant = value.substr(0, space);
                    s.track = value.substr(space + 1);
                }
            }
        }
    }
    return d;
}

std::string write(const std::string &stream, std::uint64_t session, int version, const std::vector<Outgoing> &sections)
{
    std::string out = "v=0\r\no=- " + std::to_string(session) + " " + std::to_string(version)
        + " IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE";
    // The group names every section by its mid, in the order the sections follow below.
    for (const Outgoing &s : sections)
        out += " " + s.mid;
    out += "\r\na=msid-semantic: WMS " + stream + "\r\n";
    for (const Outgoing &s : sections) {
        const bool audio = s.kind == "audio";
        const char *payload = audio ? "111" : "96";
        // Port 0 marks a rejected section, the same sign that parse looks for.
        out += "m=" + s.kind + (s.rejected ? " 0 " : " 9 ") + "UDP/TLS/RTP/SAVPF " + payload + "\r\n";
        out += "c=IN IP4 0.0.0.0\r\n";
        out += "a=mid:" + s.mid + "\r\n";
        out += "a=" + s.direction + "\r\n";
        if (!s.track.empty())
            out += "a=msid:" + stream + " " + s.track + "\r\n";
        // The payload number has to match the one on the "m=" line, so both come from the same
        // variable.
        out += std::string("a=rtpmap:") + payload + (audio ? " opus/48000/2" : " VP8/90000") + "\r\n";
    }
    return out;
}

} // namespace tarvcall::sdp
