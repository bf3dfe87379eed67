#include "look/SparkleShape.h"

#include <algorithm>
#include <cmath>

namespace {

// Coverage of a pixel whose centre lies `inside` pixels within an edge
// (negative: outside), over a one-pixel soft edge.
inline float edgeCover(float inside)
{
    const float c = inside + 0.5f;
    return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

// By value: the vectoriser turns these into selects, not branches.
inline float atLeast(float x, float low) { return x < low ? low : x; }
inline float least(float a, float b) { return b < a ? b : a; }

} // namespace

// Each pixel centre gets the coverage of the two glows, the star and the core
// with a one-pixel soft edge. The star's edges are quadratic curves through
// its centre, so that its outline is the curve sqrt|u| + sqrt|v| = sqrt(2 s)
// in its own turned axes; its coverage comes from that curve's distance,
// estimated by its gradient. Built for the processor's widest vectors where
// it has them (one function per kind, picked when the program is loaded;
// GCC on x86-64 only, the compiler of the program itself).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void SparkleShape::paintRow(quint32 *__restrict line, int from, int to, int y) const
{
    const float s = size;
    const float dy = float(y) + 0.5f - cy;
    const float tip = std::sqrt(2 * s);
    const float glowEdge = (1.9f * s + 0.5f) * (1.9f * s + 0.5f);
    // Past `arm` on both axes the star's soft edge is more than a pixel away.
    const float arm = (tip / 2 + 0.75f) * (tip / 2 + 0.75f);
    const float starReach = 2 * s + 1;
    for (int x = from; x <= to; ++x) {
        const float dx = float(x) + 0.5f - cx;
        const float d2 = dx * dx + dy * dy;
        const float u = std::abs(cs * dx + sn * dy);
        const float v = std::abs(cs * dy - sn * dx);
        const float su = std::sqrt(atLeast(u, 1e-6f));
        const float sv = std::sqrt(atLeast(v, 1e-6f));
        // The gradient's length 0.5 sqrt(1/u + 1/v), written as
        // 0.5 sqrt(u + v) / (su sv): one root and one division fewer.
        const float grad = 0.5f * std::sqrt(u + v) / (su * sv);
        // Everything is computed for every pixel and then chosen: the
        // vectoriser takes no branch, and no division only some pixels need.
        const bool nearStar = (u <= starReach) & (v <= starReach) & (least(u, v) <= arm);
        const float starEdge = edgeCover((tip - su - sv) / atLeast(grad, 1e-3f));
        const float starCover = nearStar ? starEdge : 0.0f;
        const bool inGlow = d2 < glowEdge;
        const float d = std::sqrt(d2);
        const float glows = (1 - glow * edgeCover(1.9f * s - d)) * (1 - mid * edgeCover(1.1f * s - d));
        const float coreCover = core * edgeCover(0.32f * s - d);
        // What the three coloured layers let through, and the core over them.
        const float coloured = (1 - star * starCover) * (inGlow ? glows : 1.0f);
        const float white = inGlow ? coreCover : 0.0f;
        const float a = 1 - coloured;
        const quint32 was = line[x];
        const float keep = (1 - a) * (1 - white);
        const float r = (red * a * (1 - white) + white) * 255 + float(int((was >> 16) & 0xffu)) * keep;
        const float g = (green * a * (1 - white) + white) * 255 + float(int((was >> 8) & 0xffu)) * keep;
        const float b = (blue * a * (1 - white) + white) * 255 + float(int(was & 0xffu)) * keep;
        const float al = (a * (1 - white) + white) * 255 + float(int(was >> 24)) * keep;
        line[x] = (quint32(int(al + 0.5f)) & 0xffu) << 24 | (quint32(int(r + 0.5f)) & 0xffu) << 16
            | (quint32(int(g + 0.5f)) & 0xffu) << 8 | (quint32(int(b + 0.5f)) & 0xffu);
    }
}
