/*
 * Paints synthetic pictures into a buffer of 32-bit ARGB pixels and turns them into a moving
 * sequence. The constructor draws the base image once, in a layout chosen by kind and with the
 * label written on it. After that next() changes only a small inverted square, so frames differ
 * without a repaint. This works as long as marker names the square that is inverted at the moment
 * and nothing else paints between two calls. The drawing helpers clip to the picture, so layouts
 * may run over its edges.
 */
#include "Picture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tarvcall {

namespace {

// Alpha is always full, and each channel is masked to 8 bits so that a value out of range cannot
// spill into its neighbour; 256 becomes 0.
constexpr std::uint32_t rgb(int r, int g, int b)
{
    return 0xff000000u | std::uint32_t(r & 0xff) << 16 | std::uint32_t(g & 0xff) << 8 | std::uint32_t(b & 0xff);
}

// A 5x7 font for the labels: capitals, digits and a few signs; lower case
// is drawn as upper case, anything else as a gap.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};

constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};

// The cast matters because toupper is undefined for negative values other than EOF, which a plain
// char can hold. The result is null for characters not in the table, the space among them.
const Glyph *glyphOf(char c)
{
    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph &g : kFont) {
        if (g.c == upper)
            return &g;
    }
    return nullptr;
}

// Hue (0..359) at full saturation, scaled to the given brightness (0..255).
std::uint32_t hue(int degrees, int bright)
{
    // The second modulo brings negative angles into range: -30 gives 330.
    const int h = ((degrees % 360) + 360) % 360;
    // x is the channel that rises or falls between two pure colours. For 90 degrees at brightness
    // 230, h % 120 is 90, so x = 230 * 30 / 60 = 115, and case 1 gives rgb(115, 230, 0).
    const int x = bright * (60 - std::abs(h % 120 - 60)) / 60;
    switch (h / 60) {
    case 0: return rgb(bright, x, 0);
    case 1: return rgb(x, bright, 0);
    case 2: return rgb(0, bright, x);
    case 3: return rgb(0, x, bright);
    case 4: return rgb(x, 0, bright);
    default: return rgb(bright, 0, x);
    }
}

constexpr std::uint32_t kWhite = rgb(255, 255, 255);

} // namespace

// 32-bit FNV-1a; the multiplication is meant to wrap. The result depends on the bytes alone, so a
// label gives the same remote picture on every run.
std::uint32_t hashOf(const std::string &text)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// The minimum of 16 keeps the divisions by the width valid for zero or negative sizes. The buffer
// is sized from the members w and h, so the class has to declare them before pixels.
Picture::Picture(Kind kind, int width, int height, const std::string &label)
    : w(std::max(width, 16))
    , h(std::max(height, 16))
    , kind(kind)
    , pixels(std::size_t(w) * std::size_t(h), rgb(0, 0, 0))
{
    switch (kind) {
    case Kind::Camera: drawCamera(label); break;
    case Kind::Screen: drawScreen(label); break;
    case Kind::Remote: drawRemote(label); break;
    }
}

// Both edges are clamped, not the width: a box at x = -5 with width 20 covers columns 0 to 14. A
// box wholly outside becomes empty.
void Picture::fill(Box box, std::uint32_t colour)
{
    const int x0 = std::clamp(box.x, 0, w), x1 = std::clamp(box.x + box.w, 0, w);
    const int y0 = std::clamp(box.y, 0, h), y1 = std::clamp(box.y + box.h, 0, h);
    for (int y = y0; y < y1; ++y)
        std::fill(pixels.begin() + std::ptrdiff_t(y) * w + x0, pixels.begin() + std::ptrdiff_t(y) * w + x1, colour);
}

// The XOR leaves alpha alone and is its own inverse: 0xff000000 becomes 0xffffffff and a second
// call brings it back. next() relies on this.
void Picture::invert(Box box)
{
    const int x0 = std::clamp(box.x, 0, w), x1 = std::clamp(box.x + box.w, 0, w);
    const int y0 = std::clamp(box.y, 0, h), y1 = std::clamp(box.y + box.h, 0, h);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] ^= 0x00ffffffu;
    }
}

// Only the top-left corner of the box counts; its width and height are ignored, so callers pass 0
// for them.
void Picture::text(Box at, int scale, const std::string &line, std::uint32_t colour)
{
    int x = at.x;
    for (char c : line) {
        if (const Glyph *g = glyphOf(c)) {
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    // Bit 0x10 is the leftmost column and 0x01 the rightmost, so a row of 0x11
                    // sets columns 0 and 4. Each set bit becomes a square of scale pixels.
                    if (g->rows[std::size_t(row)] & (0x10 >> col))
                        fill({x + col * scale, at.y + row * scale, scale, scale}, colour);
                }
            }
        }
        // Five columns plus a blank one, advanced for unknown characters too. At scale 2 each
        // character takes 12 pixels.
        x += 6 * scale;
    }
}

// The loop bounds are clipped to the picture because the pixels are written directly, without
// going through fill.
void Picture::disc(int cx, int cy, int r, std::uint32_t colour)
{
    for (int y = std::max(cy - r, 0); y < std::min(cy + r, h); ++y) {
        for (int x = std::max(cx - r, 0); x < std::min(cx + r, w); ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = colour;
        }
    }
}

void Picture::drawCamera(const std::string &label)
{
    // Dark on the left, light on the right, the title in the top-left
    // corner and a sun low on the right: nothing here is symmetric.
    for (int x = 0; x < w; ++x) {
        // As x stays below w, t ends at 254 at most, which keeps the brightest column at rgb(83,
        // 167, 174). The gradient covers everything, so it has to come before the text and shapes.
        const int t = x * 255 / w;
        fill({x, 0, 1, h}, rgb(20 + t / 4, 40 + t / 2, 90 + t / 3));
    }
    const int scale = std::max(h / 60, 2);
    text({w / 20, h / 14, 0, 0}, scale, "CAMERA", kWhite);
    // The title is 7 * scale high, so starting 10 * scale lower leaves a gap of three font pixels.
    // For a height of 720, scale is 12 and the two lines start at 51 and 171.
    text({w / 20, h / 14 + 10 * scale, 0, 0}, std::max(scale / 2, 1), label, rgb(255, 220, 120));
    disc(w * 3 / 4, h * 2 / 3, h / 7, rgb(255, 200, 40));
    fill({0, h - h / 10, w / 3, h / 10}, rgb(40, 120, 60));
}

void Picture::drawScreen(const std::string &label)
{
    fill({0, 0, w, h}, rgb(58, 74, 90));
    const int bar = std::max(h / 30, 8);
    fill({0, 0, w, bar}, rgb(30, 30, 30));
    text({bar / 2, bar / 4, 0, 0}, std::max(bar / 14, 1), label, kWhite);
    // Two windows, the second over the first; each with a title bar.
    const Box one{w / 16, h / 8, w / 2, h / 2};
    // The windows overlap, so drawing order decides which is on top. At 1280 x 720 the first spans
    // 80 to 720 across and 90 to 450 down, and the second starts at 533, 270.
    const Box two{w * 5 / 12, h * 3 / 8, w * 7 / 16, h / 2};
    for (const Box &win : {one, two}) {
        fill(win, rgb(238, 238, 238));
        fill({win.x, win.y, win.w, bar}, rgb(43, 87, 151));
        // The grey bars standing for text lines cycle through 50, 60 and 70 percent of the
        // window's width.
        for (int line = 0; line < 6; ++line)
            fill({win.x + bar, win.y + 2 * bar + line * bar, win.w * (5 + line % 3) / 10, bar / 3},
                rgb(150, 150, 150));
    }
    text({one.x + bar / 2, one.y + bar / 4, 0, 0}, std::max(bar / 14, 1), "TARVELO", kWhite);
}

void Picture::drawRemote(const std::string &label)
{
    // Background, block colour and block layout all come from the tag.
    const std::uint32_t seed = hashOf(label);
    const int shade = int(seed % 360);
    fill({0, 0, w, h}, hue(shade, 110));
    // The sum may pass 359; hue() wraps it.
    const std::uint32_t block = hue(shade + 150, 230);
    // The 4 x 4 grid takes two thirds of the shorter side and is centred: at 1280 x 720 a cell is
    // 120 and the grid starts at 400, 120.
    const int cell = std::min(w, h) / 6;
    const int left = (w - 4 * cell) / 2, top = (h - 4 * cell) / 2;
    for (int i = 0; i < 16; ++i) {
        // Bits 8 to 23 of the hash switch the 16 cells on or off, row by row from the top left.
        if (seed >> (i + 8) & 1u)
            fill({left + (i % 4) * cell, top + (i / 4) * cell, cell, cell}, block);
    }
    const int scale = std::max(h / 90, 1);
    text({scale * 4, h - 11 * scale, 0, 0}, scale, label, kWhite);
}

Picture::Box Picture::markerAt(std::uint64_t step) const
{
    // A square sliding along an edge, clear of the labels.
    const int size = std::max(h / 24, 4);
    // In a tall, narrow picture the square can be wider than the picture; the minimum of 1 then
    // avoids a modulo by zero and holds x at 0.
    const int span = std::max(w - size, 1);
    // At 1280 x 720 the square is 30 wide and moves 14 pixels a step over a span of 1250: step 89
    // gives 1246, step 90 wraps to 10.
    const int x = int((step * std::uint64_t(std::max(w / 90, 2))) % std::uint64_t(span));
    const int y = kind == Kind::Camera ? h - 2 * size : kind == Kind::Screen ? h / 2 : size;
    return {x, y, size, size};
}

// The pointer leads into the picture's own buffer, which the following call changes in place, so a
// frame must be used or copied before then.
const std::uint32_t *Picture::next()
{
    // Inverting twice restores what the last marker covered.
    invert(marker);
    marker = markerAt(count++);
    invert(marker);
    return pixels.data();
}

} // namespace tarvcall
