#pragma once
// Header-only: where two pictures of one moment differ by more than
// rounding. A view's kept picture gets an avatar's sparkles written straight
// in, a widget painted with a clip gets them through a layer of their own:
// the two round apart by a level or two where sparkles are faint, while a
// stale or missing piece is off by far more.

#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>

inline constexpr int kRoundingLevels = 2;

// The box of the pixels of a and b whose channels differ by more than
// `levels`; empty when none does. Pictures of two sizes differ everywhere.
inline QRect differsBeyondRounding(const QImage &a, const QImage &b, int levels = kRoundingLevels)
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

// The same for a failed check to say: where a and b differ beyond rounding,
// empty when they are alike.
inline QString whereDiffers(const QImage &a, const QImage &b, int levels = kRoundingLevels)
{
    const QRect box = differsBeyondRounding(a, b, levels);
    if (box.isEmpty())
        return QString();
    return QStringLiteral("differs in %1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}
