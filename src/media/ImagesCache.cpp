/*
 * Keeps a download's metadata and its body apart until the body has been judged. The network
 * layer's prepare() and insert() move the metadata from receiving to waiting, and keep() then
 * takes it out and posts it with the body to a second cache on the writer thread. The tables have
 * no lock and belong to the calling side; the posted write works only on its own copies.
 */
#include "media/ImagesCache.h"

#include "media/Images.h"

#include <QDirIterator>
#include <QIODevice>
#include <QNetworkRequest>
#include <QThread>

namespace {

// Where the network layer writes the body of an expected download: the body
// is read by the loader anyway, so a second copy is not kept here.
class Discard : public QIODevice {
public:
    explicit Discard(QObject *parent)
        : QIODevice(parent)
    {
        // QIODevice refuses writes until it is open.
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Claims the full length, since a smaller count would read as a failed write.
    qint64 writeData(const char *, qint64 len) override { return len; }
};

} // namespace

ImagesCache::ImagesCache(QObject *parent)
    : QNetworkDiskCache(parent)
    , writerThread(new QThread(this))
    , writer(new QNetworkDiskCache())
{
    // Possible only because the writer was made without a parent: Qt does not move an object that
    // has one.
    writer->moveToThread(writerThread);
    writerThread->setObjectName(QStringLiteral("ImagesCache writer"));
    writerThread->start();
}

ImagesCache::~ImagesCache()
{
    QNetworkDiskCache *const w = writer;
    // Runs behind the writes already queued, on the writer's own thread. It must come before
    // quit(), as a blocking call to a stopped event loop would never return.
    QMetaObject::invokeMethod(
        writer, [w] { delete w; }, Qt::BlockingQueuedConnection);
    writerThread->quit();
    writerThread->wait();
}

void ImagesCache::settleWrites() const
{
    // An empty call queued last returns only after the earlier ones; made from the writer thread
    // itself, it would deadlock.
    QMetaObject::invokeMethod(
        writer, [] {}, Qt::BlockingQueuedConnection);
}

qint64 ImagesCache::cacheSize() const
{
    settleWrites();
    qint64 total = 0;
    QDirIterator it(cacheDirectory(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

void ImagesCache::clear()
{
    settleWrites();
    QNetworkDiskCache::clear();
}

void ImagesCache::expect(const QUrl &url) { expected.insert(url); }

void ImagesCache::drop(const QUrl &url)
{
    expected.remove(url);
    waiting.remove(url);
}

void ImagesCache::keep(const QUrl &url, const QByteArray &body)
{
    // Copied out first, because drop() erases it. Without a finished download the record is
    // invalid and nothing is written.
    const QNetworkCacheMetaData record = waiting.value(url);
    drop(url);
    // A missing status reads as 0 and is turned away, like 304 or 404.
    const int status = record.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!record.isValid() || status < 200 || status > 299)
        return;
    const QString folder = cacheDirectory();
    const qint64 most = maximumCacheSize();
    QNetworkDiskCache *const w = writer;
    QMetaObject::invokeMethod(writer, [w, folder, most, record, body] {
        if (w->cacheDirectory() != folder)
            w->setCacheDirectory(folder);
        w->setMaximumCacheSize(most);
        QIODevice *device = w->prepare(record);
        if (!device)
            return;
        // A short write is removed, so no truncated body is stored.
        if (device->write(body) == body.size())
            w->insert(device);
        else
            w->remove(record.url());
    });
}

QIODevice *ImagesCache::prepare(const QNetworkCacheMetaData &metaData)
{
    const QUrl url = metaData.url();
    // Judged on the URL the answer came from, as the loader judges what it
    // fetches: a service path outside the media routes is never stored.
    if (!metaData.isValid() || !metaData.saveToDisk() || !expected.contains(url) || !Images::fetchable(url.toString()))
        return nullptr;
    auto *device = new Discard(this);
    receiving.insert(device, metaData);
    return device;
}

void ImagesCache::insert(QIODevice *device)
{
    const auto it = receiving.constFind(device);
    if (it == receiving.constEnd()) {
        QNetworkDiskCache::insert(device);
        return;
    }
    const QUrl url = it->url();
    // If drop() came during the download, the metadata ends here.
    if (expected.contains(url))
        waiting.insert(url, *it);
    receiving.erase(it);
    device->deleteLater();
}

bool ImagesCache::remove(const QUrl &url)
{
    // Leaves expected alone, so another download of url is still accepted.
    for (auto it = receiving.begin(); it != receiving.end();) {
        if (it->url() == url) {
            it.key()->deleteLater();
            it = receiving.erase(it);
        } else {
            ++it;
        }
    }
    waiting.remove(url);
    return QNetworkDiskCache::remove(url);
}
