#include "chat/PendingFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSet>

namespace {

const QSet<QString> &imageSuffixes()
{
    static const QSet<QString> s{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("heic")};
    return s;
}

const QSet<QString> &videoSuffixes()
{
    static const QSet<QString> s{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"),
        QStringLiteral("mkv"), QStringLiteral("avi"), QStringLiteral("m4v")};
    return s;
}

constexpr int kThumbSide = 144;

QImage thumbnail(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // The reader scales before it turns the picture, so a quarter turn swaps
    // the sides it is asked for.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned)
        size.transpose();
    QSize target = size.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatioByExpanding);
    if (turned)
        target.transpose();
    reader.setScaledSize(target);
    return reader.read();
}

} // namespace

PendingFile PendingFile::make(const QString &path, bool asFile)
{
    const QFileInfo info(path);
    PendingFile f;
    f.path = path;
    f.name = info.fileName();
    f.size = info.size();
    f.asFile = asFile;
    if (asFile)
        return f;
    const QString suffix = info.suffix().toLower();
    f.image = imageSuffixes().contains(suffix);
    f.video = videoSuffixes().contains(suffix);
    if (f.image)
        f.thumb = thumbnail(path);
    return f;
}
