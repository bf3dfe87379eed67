#pragma once
// Header-only: where two pictures differ, for a failed comparison of what a
// window holds to say where, beyond an allowance in levels of a channel
// (none unless given).

#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>

// The box of the pixels of a and b whose channels differ by more than
// `levels`; empty when none does. Pictures of two sizes differ everywhere.
inline QRect differingBox(const QImage &a, const QImage &b, int levels = 0)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    if (x.size() != y.size())
        return x.rect() | y.rect();
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = qMax(qMax(qAbs(qRed(p[col]) - qRed(q[col])), qAbs(qGreen(p[col]) - qGreen(q[col]))),
                qMax(qAbs(qBlue(p[col]) - qBlue(q[col])), qAbs(qAlpha(p[col]) - qAlpha(q[col]))));
            if (d > levels)
                box |= QRect(col, row, 1, 1);
        }
    }
    return box;
}

// The same as words: where a and b differ, empty when they are alike.
inline QString whereDiffers(const QImage &a, const QImage &b, int levels = 0)
{
    const QRect box = differingBox(a, b, levels);
    if (box.isEmpty())
        return QString();
    return QStringLiteral("differs in %1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}
