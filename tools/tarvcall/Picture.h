// Synthetic pictures for the module's video: a still background drawn once
// and a small marker that moves on it every frame, so each frame differs
// while costing only the marker's area. The marker inverts what it covers,
// so moving it needs no second copy of the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvcall {

// FNV-1a of the text: the seed that makes each remote tile look its own.
std::uint32_t hashOf(const std::string &text);

class Picture {
public:
    enum class Kind {
        Camera, // the own camera: lopsided on purpose, so a mirrored view shows
        Screen, // a desktop with windows, titled with the chosen source
        Remote, // a remote track: colours and blocks derived from its tag
    };

    Picture(Kind kind, int width, int height, const std::string &label);

    // Moves the marker one step and returns the frame's pixels (0xffRRGGBB).
    const std::uint32_t *next();

    int width() const { return w; }
    int height() const { return h; }
    int stride() const { return w * 4; }

private:
    struct Box {
        int x = 0, y = 0, w = 0, h = 0;
    };

    void fill(Box box, std::uint32_t colour);
    void invert(Box box);
    void text(Box at, int scale, const std::string &line, std::uint32_t colour);
    void disc(int cx, int cy, int r, std::uint32_t colour);
    void drawCamera(const std::string &label);
    void drawScreen(const std::string &label);
    void drawRemote(const std::string &label);
    Box markerAt(std::uint64_t step) const;

    int w;
    int h;
    Kind kind;
    std::vector<std::uint32_t> pixels;
    std::uint64_t count = 0;
    Box marker; // where the marker is drawn now; empty before the first frame
};

} // namespace tarvcall
