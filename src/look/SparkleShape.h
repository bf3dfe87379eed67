#pragma once
// One sparkle of an avatar's ring as the rows of pixels it covers need it:
// its centre in the picture's pixels and the fixed figures of its four
// layers (two coloured glows, the star, the white core).

#include <QtGlobal>

struct SparkleShape {
    // Pixels one vector of paintRow's loop holds (eight floats with AVX2):
    // rows of whole vectors skip the loop's costly scalar tail.
    static constexpr int kLanes = 8;

    float cx = 0, cy = 0;   // centre, in the picture's pixels
    float size = 0;         // s: the star reaches 2 s, the glows 1.9 s and 1.1 s, the core 0.32 s
    float glow = 0, mid = 0, star = 0, core = 0; // each layer's opacity, 0..1
    float cs = 1, sn = 0;   // cosine and sine of the star's turn
    float red = 0, green = 0, blue = 0; // the coloured layers' colour, 0..1

    // Lays the sparkle over the premultiplied pixels line[from..to] of the
    // picture's row y: the coloured layers, then the core, over what earlier
    // sparkles left. Every pixel is computed the same way, without branches,
    // so that the loop runs on vector registers; a pixel the sparkle does
    // not reach comes out as it was.
    void paintRow(quint32 *line, int from, int to, int y) const;
};
