/*
 * Converts pictures to premultiplied ARGB and shrinks those that exceed a bound. fitted() runs
 * premultiplied() first, so the size check and the scaling work on the converted picture.
 */
#include "media/ImagesFit.h"

#include "look/Shrink.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>

namespace imagefit {

namespace {

// Qt converts a picture of fewer pixels than this in one piece, on the
// calling thread.
constexpr qint64 kWholePixels = 65536;

} // namespace

QImage premultiplied(const QImage &picture)
{
    constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;
    // A null picture leaves here, which also keeps the division by width below from meeting zero.
    if (picture.isNull() || picture.format() == kFormat)
        return picture;
    const int width = picture.width();
    // A width of 4000 gives 16 rows, 64000 pixels a band; a width above 65536 still gets one row.
    const int rows = int(std::max<qint64>(1, kWholePixels / width));
    if (picture.height() <= rows)
        return picture.convertToFormat(kFormat);
    QImage out(picture.size(), kFormat);
    if (out.isNull())
        return {};
    // The bands are built over bare bytes and carry no colour space, so it is copied from the
    // picture.
    out.setColorSpace(picture.colorSpace());
    const qsizetype lineBytes = qsizetype(width) * 4;
    for (int y = 0; y < picture.height(); y += rows) {
        const int count = std::min(rows, picture.height() - y);
        // The band reads the picture's own rows, in place.
        QImage band(picture.constScanLine(y), width, count, picture.bytesPerLine(), picture.format());
        // Indexed pixels mean nothing without their table.
        band.setColorTable(picture.colorTable());
        const QImage done = band.convertToFormat(kFormat);
        if (done.isNull())
            return {};
        for (int r = 0; r < count; ++r)
            std::memcpy(out.scanLine(y + r), done.constScanLine(r), size_t(lineBytes));
    }
    return out;
}

QImage fitted(const QImage &picture, QSize bound)
{
    QImage out = premultiplied(picture);
    if (out.width() <= bound.width() && out.height() <= bound.height())
        return out;
    // 4000x10 into 100x100 scales to 100x0, which expandedTo raises to 100x1.
    return pictures::shrunk(out, out.size().scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
}

} // namespace imagefit
