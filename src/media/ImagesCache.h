#pragma once
// The image loader's disk cache, installed on the loader's own network
// manager, with a second one on the shared manager reading the same folder.
// It keeps only what a loader asked for and then found good: the download of
// a URL it was told to expect leaves just its cache record here (the body
// stays with the loader), and the body is written only when the loader,
// having decoded it as a picture, hands it back with keep(). Anything else
// fetched through a manager (REST answers, saved attachments, a page served
// where a picture was promised) never reaches the disk. Bodies are written on
// a thread of their own, so a slow disk never holds up the one receiving.

#include <QHash>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QSet>
#include <QUrl>

class QThread;

class ImagesCache : public QNetworkDiskCache {
    Q_OBJECT
public:
    explicit ImagesCache(QObject *parent = nullptr);
    ~ImagesCache() override;

    // The next download of url belongs to the caller, who settles it with
    // keep() or drop() once it has looked at the body.
    void expect(const QUrl &url);
    // Has body written under url with the record its download brought (a
    // 2xx answer of a URL that may be fetched), then forgets url as drop()
    // does. The write happens soon after, off the GUI thread.
    void keep(const QUrl &url, const QByteArray &body);
    // Forgets that url was expected and any record waiting for it.
    void drop(const QUrl &url);

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
    void insert(QIODevice *device) override;
    bool remove(const QUrl &url) override;
    // Both count and clear what the writes handed over so far left behind.
    qint64 cacheSize() const override;
    void clear() override;

private:
    // Returns once every write handed to the writer thread is done.
    void settleWrites() const;

    QThread *writerThread = nullptr;
    QNetworkDiskCache *writer = nullptr; // lives in writerThread, on the same folder
    QSet<QUrl> expected;
    QHash<QIODevice *, QNetworkCacheMetaData> receiving; // handed out by prepare(), not yet inserted
    QHash<QUrl, QNetworkCacheMetaData> waiting;          // complete downloads waiting for keep() or drop()
};
