/*
 * Turns a local path into the record of a file waiting to be sent, with a cheap step and a costly
 * one. describe() fills in the file's details and reads no more of an image than its header, while
 * thumbnail() does the decoding. make() runs one after the other, and recording() relabels a
 * plain-file description as a voice message. The one thing that changes between calls is the
 * ticket counter, which is atomic.
 */
#include "chat/PendingFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <atomic>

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

} // namespace

QImage PendingFile::thumbnail(const QString &path)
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
    // Expanding fits the shorter side to the square: 4000x3000 becomes 192x144, and a smaller
    // picture is scaled up the same way.
    QSize target = size.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatioByExpanding);
    if (turned)
        target.transpose();
    reader.setScaledSize(target);
    return reader.read();
}

PendingFile PendingFile::describe(const QString &path, bool asFile)
{
    const QFileInfo info(path);
    PendingFile f;
    f.path = path;
    f.name = info.fileName();
    f.size = info.size();
    f.asFile = asFile;
    static std::atomic<quint64> tickets{0};
    // Counting up first makes 1 the first ticket, so 0 stays the mark of an entry that never went
    // through here.
    f.ticket = ++tickets;
    // Leaving here keeps image, video and thumbDue false, so make() decodes nothing for a plain
    // file.
    if (asFile)
        return f;
    const QString suffix = info.suffix().toLower();
    f.image = imageSuffixes().contains(suffix);
    f.video = videoSuffixes().contains(suffix);
    // The header alone: a file the reader cannot even size (HEIC without a
    // plugin, garbage) is a plain file at once.
    f.thumbDue = f.image && QImageReader(path).size().isValid();
    return f;
}

PendingFile PendingFile::make(const QString &path, bool asFile)
{
    PendingFile f = describe(path, asFile);
    if (f.thumbDue)
        f.thumb = thumbnail(path);
    // Cleared even when decoding failed, so that media() then goes by the thumb alone.
    f.thumbDue = false;
    return f;
}

PendingFile PendingFile::recording(const QString &path)
{
    PendingFile f = describe(path, true);
    f.name = QStringLiteral("voice.m4a");
    f.voice = true;
    return f;
}
