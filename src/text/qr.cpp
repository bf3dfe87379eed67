// A fixed-size QR encoder (Model 2, version 3, level M, byte mode).
#include "text/qr.h"
#include "text/qr_internal.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tarv {

namespace qr_detail {

namespace {

// Turns a byte string into a square grid of dark and light modules. The data becomes codewords,
// error-correction codewords follow them, and the bits are laid around the function patterns;
// qr_encode then tries all eight masks and keeps the one with the lowest score. An empty codeword
// vector means the input was too long and ends as a default QrCode. is_function_module must cover
// every cell that function_patterns and draw_format write, because bit placement and masking skip
// exactly the cells it names.
constexpr int N = kSize;

// GF(256) with the reducing polynomial 0x11D and generator element 2: the
// exponent table (doubled, so a sum of two logarithms indexes it directly)
// and the logarithm table, 768 integers built once.
struct Field {
    // The largest sum of two logarithms is 254 + 254 = 508, which still falls inside the 512
    // entries.
    std::array<int, 512> exp{};
    // Entry 0 is never filled in, as zero has no logarithm; gf_mul therefore handles zero before
    // it looks here.
    std::array<int, 256> log{};
};

const Field &field()
{
    static const Field f = [] {
        Field t;
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            t.exp[i] = x;
            t.log[x] = i;
            // Doubling multiplies by the generator element, and a result that overflows eight bits
            // is reduced: 128 becomes 256, and 256 ^ 0x11D is 29, so exp[8] is 29.
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        // Must run upwards, since entry 510 copies entry 255, which this same loop has filled.
        for (int i = 255; i < 512; ++i)
            t.exp[i] = t.exp[i - 255];
        return t;
    }();
    return f;
}

// Multiplies by adding logarithms: 2 times 128 is exp[1 + 7] = exp[8] = 29.
int gf_mul(int a, int b)
{
    if (a == 0 || b == 0)
        return 0;
    const Field &f = field();
    return f.exp[f.log[a] + f.log[b]];
}

// Coefficients of the product of (x − α^i), i = 0..25, without the leading
// 1, highest power first.
std::array<int, kEccCodewords> generator()
{
    std::array<int, kEccCodewords + 1> g{};
    g[0] = 1; // g[j] is the coefficient of x^(degree − j)
    int degree = 0;
    // Each round multiplies the polynomial by one more factor; addition and subtraction are both
    // XOR here. The inner loop goes downwards so that g[j - 1] still holds the old value. Roots 1
    // and 2 give x + 1, then x² + 3x + 2.
    for (int i = 0; i < kEccCodewords; ++i) {
        const int root = field().exp[i];
        // multiply by (x + root)
        for (int j = degree + 1; j >= 1; --j)
            g[j] ^= gf_mul(g[j - 1], root);
        ++degree;
    }
    // g[0] stays 1 throughout, so it can be left out and is implied in the division in
    // codewords().
    std::array<int, kEccCodewords> out{};
    for (int j = 0; j < kEccCodewords; ++j)
        out[j] = g[j + 1];
    return out;
}

using Grid = std::array<bool, N * N>;

// The 5 × 5 alignment pattern centred on (22, 22).
bool alignment_area(int r, int c) { return r >= 20 && r <= 24 && c >= 20 && c <= 24; }

bool finder_area(int r, int c)
{
    // finder pattern with its separator: 8 × 8 in three corners
    return (r < 8 && c < 8) || (r < 8 && c >= N - 8) || (r >= N - 8 && c < 8);
}

bool format_area(int r, int c)
{
    if (r == 8 && (c <= 8 || c >= N - 8))
        return true;
    if (c == 8 && (r <= 8 || r >= N - 8)) // includes the dark module at (21, 8)
        return true;
    return false;
}

// Function patterns drawn onto a light grid.
Grid function_patterns()
{
    Grid g{};
    auto set = [&g](int r, int c, bool dark) { g[r * N + c] = dark; };
    auto finder = [&](int top, int left) {
        for (int dr = 0; dr < 7; ++dr)
            for (int dc = 0; dc < 7; ++dc) {
                // Distance from the centre, counted in square rings: 0 and 1 form the dark core, 2
                // the light ring, 3 the dark border. The cell dr = 1, dc = 3 has distance 2 and is
                // light.
                const int d = std::max(std::abs(dr - 3), std::abs(dc - 3));
                set(top + dr, left + dc, d != 2);
            }
    };
    finder(0, 0);
    finder(0, N - 7);
    finder(N - 7, 0);
    // The timing lines between the finders alternate, dark on even positions, so they begin at 8
    // and end at 20 with a dark module.
    for (int i = 8; i < N - 8; ++i) {
        set(6, i, i % 2 == 0);
        set(i, 6, i % 2 == 0);
    }
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
            set(22 + dr, 22 + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
    set(N - 8, 8, true); // the dark module
    return g;
}

// Writes the 15 format bits twice, with bit 0 as the lowest. It must run after masking, because a
// reader needs these bits unmasked to learn which mask to undo.
void draw_format(Grid &g, int mask)
{
    const int bits = format_bits(mask);
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    auto set = [&g](int r, int c, bool dark) { g[r * N + c] = dark; };
    // first copy, around the top-left finder
    for (int i = 0; i <= 5; ++i)
        set(i, 8, bit(i));
    set(7, 8, bit(6));
    set(8, 8, bit(7));
    set(8, 7, bit(8));
    // Bits 9 to 14 go to columns 5 down to 0. Column 6 is passed over, as is row 6 in the steps
    // above, since both belong to the timing lines.
    for (int i = 9; i < 15; ++i)
        set(8, 14 - i, bit(i));
    // second copy, split between the top-right and bottom-left finders
    for (int i = 0; i < 8; ++i)
        set(8, N - 1 - i, bit(i));
    // Bits 8 to 14 fill rows 22 to 28, which leaves row 21 to the dark module.
    for (int i = 8; i < 15; ++i)
        set(N - 15 + i, 8, bit(i));
    set(N - 8, 8, true);
}

// True means the module at that place is flipped. The formulas count rows and columns from 0 at
// the top left.
bool mask_bit(int mask, int r, int c)
{
    switch (mask) {
    case 0:
        return (r + c) % 2 == 0;
    case 1:
        return r % 2 == 0;
    case 2:
        return c % 3 == 0;
    case 3:
        return (r + c) % 3 == 0;
    case 4:
        return (r / 2 + c / 3) % 2 == 0;
    case 5:
        return (r * c) % 2 + (r * c) % 3 == 0;
    case 6:
        return ((r * c) % 2 + (r * c) % 3) % 2 == 0;
    // Stands for mask 7. Callers must keep to 0..7: format_bits uses only the low three bits, so 8
    // would be drawn with this pattern but announced as mask 0.
    default:
        return ((r + c) % 2 + (r * c) % 3) % 2 == 0;
    }
}

// The unmasked symbol: function patterns plus the 560 codeword bits in the
// zigzag, remainder modules light.
Grid unmasked(const std::vector<std::uint8_t> &cw)
{
    Grid g = function_patterns();
    const std::size_t total = cw.size() * 8;
    std::size_t i = 0;
    // Walks column pairs from the right: 28 and 27, then 26 and 25, down to 8 and 7. The change to
    // 5 carries on into the loop, so the last pairs are 5/4, 3/2 and 1/0.
    for (int right = N - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5; // column 6 (vertical timing) is skipped entirely
        // The direction alternates from pair to pair, also across the skipped column: 28 goes up,
        // 26 down, 8 up, 5 down.
        const bool upward = ((right + 1) & 2) == 0;
        for (int v = 0; v < N; ++v) {
            const int r = upward ? N - 1 - v : v;
            for (int j = 0; j < 2; ++j) {
                const int c = right - j;
                if (is_function_module(r, c))
                    continue;
                bool dark = false;
                if (i < total) {
                    // Bits leave each codeword highest first: i = 0 reads bit 7 of cw[0], i = 9
                    // reads bit 6 of cw[1].
                    dark = ((cw[i >> 3] >> (7 - (i & 7))) & 1) != 0;
                    ++i;
                }
                g[r * N + c] = dark;
            }
        }
    }
    return g;
}

QrCode masked(const Grid &base, int mask)
{
    // Works on a copy, so one unmasked grid can serve all eight masks.
    Grid g = base;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            if (!is_function_module(r, c) && mask_bit(mask, r, c))
                g[r * N + c] = !g[r * N + c];
    draw_format(g, mask);
    QrCode q;
    q.size = N;
    q.modules.assign(g.begin(), g.end());
    return q;
}

} // namespace

bool is_function_module(int row, int col)
{
    return finder_area(row, col) || row == 6 || col == 6 || alignment_area(row, col) || format_area(row, col);
}

// Packs a 4-bit mode, an 8-bit length and the bytes, then fills up to kDataCodewords. "A" gives
// 0x40, 0x14, 0x10 and then padding. Empty data still yields a full set, so an empty result means
// only that the input exceeds kCapacity.
std::vector<std::uint8_t> data_codewords(const std::string &data)
{
    if (data.size() > static_cast<std::size_t>(kCapacity))
        return {};
    std::vector<bool> bits;
    bits.reserve(kDataCodewords * 8);
    auto put = [&bits](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(((value >> i) & 1) != 0);
    };
    put(0x4, 4);
    put(static_cast<unsigned>(data.size()), 8);
    for (unsigned char b : data)
        put(b, 8);
    const std::size_t capacity = kDataCodewords * 8;
    // The terminator is at most four zero bits and is cut short if less room is left.
    const std::size_t terminator = std::min<std::size_t>(4, capacity - bits.size());
    put(0, static_cast<int>(terminator));
    while (bits.size() % 8)
        bits.push_back(false);
    std::vector<std::uint8_t> out;
    out.reserve(kDataCodewords);
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t b = 0;
        for (int j = 0; j < 8; ++j)
            b = static_cast<std::uint8_t>((b << 1) | (bits[i + j] ? 1 : 0));
        out.push_back(b);
    }
    // Fills the rest with 0xEC and 0x11 in turn, starting with 0xEC.
    for (bool ec = true; out.size() < static_cast<std::size_t>(kDataCodewords); ec = !ec)
        out.push_back(ec ? 0xEC : 0x11);
    return out;
}

std::vector<std::uint8_t> codewords(const std::string &data)
{
    std::vector<std::uint8_t> cw = data_codewords(data);
    if (cw.empty())
        return cw;
    static const std::array<int, kEccCodewords> gen = generator();
    std::array<int, kEccCodewords> rem{};
    // Polynomial division done one codeword at a time: the factor cancels the leading term, the
    // remainder shifts by one place, and the generator times the factor is added. What is left
    // after the last data codeword is the error correction, highest power first.
    for (std::uint8_t d : cw) {
        const int factor = d ^ rem[0];
        for (int j = 0; j + 1 < kEccCodewords; ++j)
            rem[j] = rem[j + 1];
        rem[kEccCodewords - 1] = 0;
        for (int j = 0; j < kEccCodewords; ++j)
            rem[j] ^= gf_mul(gen[j], factor);
    }
    for (int r : rem)
        cw.push_back(static_cast<std::uint8_t>(r));
    return cw;
}

int format_bits(int mask)
{
    const int data = (0 << 3) | (mask & 7); // level M: 00
    // Ten division steps by 0x537 leave a 10-bit remainder as check bits. Mask 1 leaves 0x137, so
    // the word is 0x537, and the final XOR makes it 0x5125. That XOR also keeps mask 0, whose word
    // is 0, from being all light.
    int rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return ((data << 10) | rem) ^ 0x5412;
}

QrCode encode_with_mask(const std::string &data, int mask)
{
    const std::vector<std::uint8_t> cw = codewords(data);
    if (cw.empty())
        return {};
    return masked(unmasked(cw), mask);
}

// Adds up penalties for long runs, for one-coloured blocks and for an uneven share of dark
// modules; lower is better.
int score(const QrCode &code)
{
    const int n = code.size;
    if (n == 0)
        return 0;
    auto at = [&code, n](int r, int c) { return static_cast<bool>(code.modules[r * n + c]); };
    int total = 0;
    // runs of 5 or more in rows and columns
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            int run = 0;
            bool colour = false;
            for (int b = 0; b < n; ++b) {
                const bool m = pass == 0 ? at(a, b) : at(b, a);
                if (b > 0 && m == colour) {
                    ++run;
                } else {
                    // A run of 5 costs 3 and each further module 1 more, so 7 costs 5. The check
                    // after the loop closes the run that reaches the edge.
                    if (run >= 5)
                        total += run - 2;
                    colour = m;
                    run = 1;
                }
            }
            if (run >= 5)
                total += run - 2;
        }
    }
    // 2 × 2 blocks of one colour
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            // Overlapping blocks count separately: a 3 × 3 area of one colour holds four of them
            // and costs 12.
            const bool m = at(r, c);
            if (at(r, c + 1) == m && at(r + 1, c) == m && at(r + 1, c + 1) == m)
                total += 3;
        }
    // balance of dark and light
    int dark = 0;
    for (bool m : code.modules)
        dark += m ? 1 : 0;
    // The dark share in whole steps of 5%, rounded down. Of 841 modules, 421 dark give k = 10 and
    // no penalty, while 400 give k = 9 and cost 10.
    const int k = 20 * dark / (n * n);
    total += 10 * std::abs(k - 10);
    return total;
}

} // namespace qr_detail

QrCode qr_encode(const std::string &data)
{
    using namespace qr_detail;
    const std::vector<std::uint8_t> cw = codewords(data);
    if (cw.empty())
        return {};
    const auto base = unmasked(cw);
    QrCode best;
    int bestScore = 0;
    for (int mask = 0; mask < 8; ++mask) {
        QrCode q = masked(base, mask);
        const int s = score(q);
        // Mask 0 is taken whatever its score, because bestScore holds no real score until then.
        if (mask == 0 || s < bestScore) { // ties keep the lower mask number
            best = std::move(q);
            bestScore = s;
        }
    }
    return best;
}

} // namespace tarv
