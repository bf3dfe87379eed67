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
    std::vector<quint32> sums(size_t(sw) * 4);
    std::vector<QRgb> line(static_cast<size_t>(sw));
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const Cover &rows = down[size_t(y)];
        for (size_t k = 0; k < rows.shares.size(); ++k) {
            const quint32 share = rows.shares[k];
            if (share == 0)
                continue;
            const auto *src = reinterpret_cast<const QRgb *>(picture.constScanLine(rows.first + int(k)));
            quint32 *sum = sums.data();
            for (int x = 0; x < sw; ++x, sum += 4) {
                const QRgb c = src[x];
                sum[0] += share * (c >> 24);
                sum[1] += share * ((c >> 16) & 0xff);
                sum[2] += share * ((c >> 8) & 0xff);
                sum[3] += share * (c & 0xff);
            }
        }
        for (int x = 0; x < sw; ++x) {
            const quint32 *sum = sums.data() + size_t(x) * 4;
            line[size_t(x)] = ((sum[0] + kWhole / 2) >> 16) << 24 | ((sum[1] + kWhole / 2) >> 16) << 16
                | ((sum[2] + kWhole / 2) >> 16) << 8 | ((sum[3] + kWhole / 2) >> 16);
        }
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const Cover &cols = across[size_t(x)];
            quint32 a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < cols.shares.size(); ++k) {
                const quint32 share = cols.shares[k];
                const QRgb c = line[size_t(cols.first) + k];
                a += share * (c >> 24);
                r += share * ((c >> 16) & 0xff);
                g += share * ((c >> 8) & 0xff);
                b += share * (c & 0xff);
            }
            dst[x] = ((a + kWhole / 2) >> 16) << 24 | ((r + kWhole / 2) >> 16) << 16 | ((g + kWhole / 2) >> 16) << 8
                | ((b + kWhole / 2) >> 16);
        }
    }
    return out;
}

} // namespace pictures
