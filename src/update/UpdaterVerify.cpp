// Verification of a package against the offer, on a worker thread: a
// package of hundreds of megabytes is hashed without stalling the window.

#include "update/Updater.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kPiece = 1 << 20;

// Whether the file has the size and SHA-256 digest of the offer (a size of
// 0 or an empty digest is not tested). A file that cannot be read does not
// match: nothing unproven is installed.
bool matchesOffer(const QString &path, qint64 size, const QString &sha256, const std::atomic_bool &stop)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    if (size > 0 && in.size() != size)
        return false;
    if (sha256.isEmpty())
        return true;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (;;) {
        if (stop)
            return false;
        const qint64 n = in.read(piece.data(), piece.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex()) == sha256;
}

// Copies `from` to a new file `to`, flushed to disk; false when any of it
// could not be written.
bool copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(piece.data(), piece.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(piece.constData(), n) != n)
            return false;
    }
    return out.flush() && ::fsync(out.handle()) == 0;
}

struct Stamp {
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds
    quint64 inode = 0;
};

Stamp stampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

} // namespace

void Updater::verify(const QString &path, std::function<void(bool matches)> done)
{
    const qint64 size = offer.size;
    const QString sha256 = offer.sha256;
    pool->start([this, path, size, sha256, done = std::move(done)] {
        const bool matches = matchesOffer(path, size, sha256, stopping);
        if (stopping)
            return;
        QMetaObject::invokeMethod(this, [done, matches] { done(matches); }, Qt::QueuedConnection);
    });
}

void Updater::copyVerified(const QString &package, const QString &target, std::function<void(bool written, bool matches)> done)
{
    const qint64 size = offer.size;
    const QString sha256 = offer.sha256;
    pool->start([this, package, target, size, sha256, done = std::move(done)] {
        QFile::remove(target);
        const bool written = copyFile(package, target)
            && QFile::setPermissions(target,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                    | QFile::ReadOther | QFile::ExeOther);
        // The copy itself is what will run, so it is the copy that is tested.
        const bool matches = written && matchesOffer(target, size, sha256, stopping);
        if (stopping)
            return;
        QMetaObject::invokeMethod(this, [done, written, matches] { done(written, matches); }, Qt::QueuedConnection);
    });
}

bool Updater::knownGood(const QString &path) const
{
    // The same file name can come with another digest in a later manifest.
    if (path + QLatin1Char('\n') + offer.sha256 != goodPath)
        return false;
    const Stamp now = stampOf(path);
    return now.size >= 0 && now.size == goodSize && now.modified == goodStamp && now.inode == goodInode;
}

void Updater::rememberGood(const QString &path)
{
    const Stamp now = stampOf(path);
    goodPath = path + QLatin1Char('\n') + offer.sha256;
    goodSize = now.size;
    goodStamp = now.modified;
    goodInode = now.inode;
}
