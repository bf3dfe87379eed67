// Area-averaging shrink of 32-bit pictures on the calling thread alone.

#include "look/Shrink.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pictures {

namespace {

constexpr quint32 kWhole = 1 << 16;

// The pixels of a line `from` long that one pixel of a line `to` long
// covers, with the share of each (in 1/65536, summing to a whole exactly, so
// that an even area stays exactly even).
struct Cover {
    int first = 0;
    std::vector<quint32> shares;
};

std::vector<Cover> covers(int from, int to)
{
    std::vector<Cover> out(static_cast<size_t>(to));
    const double step = double(from) / to;
    for (int d = 0; d < to; ++d) {
        const double start = d * step;
        const double end = std::min(double(from), (d + 1) * step);
        Cover &c = out[size_t(d)];
        c.first = std::min(from - 1, int(start));
        const int last = std::clamp(int(std::ceil(end)), c.first + 1, from);
        quint32 given = 0;
        for (int i = c.first; i < last; ++i) {
            const double part = std::min(end, i + 1.0) - std::max(start, double(i));
            const auto share = quint32(std::lround(std::max(0.0, part) / step * kWhole));
            c.shares.push_back(share);
            given += share;
        }
        // What rounding left over or took too much goes to the largest share.
        auto largest = std::max_element(c.shares.begin(), c.shares.end());
        *largest = *largest + kWhole - given;
    }
    return out;
}

// Weighted sums of a pixel's four channels, two to a 64-bit word 32 bits
// apart, so that one multiplication weighs two channels: a channel's sum
// stays below 255 wholes, short of 2^24.
struct Pair {
    quint64 redBlue = 0;    // red from bit 32, blue from bit 0
    quint64 alphaGreen = 0; // alpha from bit 32, green from bit 0

    void add(QRgb c, quint64 share)
    {
        redBlue += ((quint64(c & 0xff0000) << 16) | (c & 0xff)) * share;
        alphaGreen += ((quint64(c >> 24) << 32) | ((c >> 8) & 0xff)) * share;
    }
    QRgb pixel() const
    {
        const auto channel
            = [](quint64 lanes, int at) { return QRgb((((lanes >> at) & 0xffffffff) + kWhole / 2) >> 16); };
        return channel(alphaGreen, 32) << 24 | channel(redBlue, 32) << 16 | channel(alphaGreen, 0) << 8
            | channel(redBlue, 0);
    }
};

} // namespace

QImage shrunk(const QImage &picture, const QSize &size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    if (size == picture.size())
        return picture;
    const QImage::Format format = picture.format();
    const bool ours = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
    if (!ours || size.width() > picture.width() || size.height() > picture.height())
        return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const int sw = picture.width();
    const std::vector<Cover> across = covers(sw, size.width());
    const std::vector<Cover> down = covers(picture.height(), size.height());
    QImage out(size, format);
    if (out.isNull())
        return {};
    // Rows first: each output row is the weighted sum of the source rows it
    // covers, per channel (premultiplied, so averaging is right for alpha);
    // then the same along that row.
    std::vector<Pair> sums(static_cast<size_t>(sw));
    std::vector<QRgb> line(static_cast<size_t>(sw));
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sums.begin(), sums.end(), Pair());
        const Cover &rows = down[size_t(y)];
        for (size_t k = 0; k < rows.shares.size(); ++k) {
            const quint64 share = rows.shares[k];
            if (share == 0)
                continue;
            const auto *src = reinterpret_cast<const QRgb *>(picture.constScanLine(rows.first + int(k)));
            Pair *sum = sums.data();
            for (int x = 0; x < sw; ++x)
                sum[x].add(src[x], share);
        }
        for (int x = 0; x < sw; ++x)
            line[size_t(x)] = sums[size_t(x)].pixel();
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const Cover &cols = across[size_t(x)];
            const QRgb *from = line.data() + cols.first;
            Pair sum;
            for (size_t k = 0; k < cols.shares.size(); ++k)
                sum.add(from[k], cols.shares[k]);
            dst[x] = sum.pixel();
        }
    }
    return out;
}

} // namespace pictures
