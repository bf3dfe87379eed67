#include "media/Images.h"

#include "core/Api.h"
#include "media/ImagesCache.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

constexpr qint64 kDiskCacheBytes = 536870912; // 512 MiB
constexpr int kLongestSide = 1600;
constexpr qint64 kMaxAnimatedBody = 8388608; // 8 MiB, inclusive
constexpr int kLastAttempt = 3;
constexpr qint64 kFailureHoldMs = 59999; // asked again only after more than this

QString cacheRoot() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

// The folder the video posters are written to, counted and cleared with the
// pictures because the user sees one "media cache".
QString posterFolder() { return cacheRoot() + QStringLiteral("/posters"); }

// The service answers REST calls under "/api" and its hub under "/hubs";
// every other path on it is media. A path is judged as the server will
// resolve it, so anything that could resolve elsewhere is refused outright:
// dot segments (plain or percent-encoded), encoded separators, empty
// segments, back-slashes and control characters. The routing is taken to
// ignore case.
bool mediaPath(const QUrl &url)
{
    const QString encoded = url.path(QUrl::FullyEncoded);
    if (encoded.contains(QLatin1String("%2f"), Qt::CaseInsensitive)
        || encoded.contains(QLatin1String("%5c"), Qt::CaseInsensitive))
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (const QChar c : segment) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
                return false;
        }
    }
    const QString first = segments.first();
    return first.compare(QLatin1String("api"), Qt::CaseInsensitive) != 0
        && first.compare(QLatin1String("hubs"), Qt::CaseInsensitive) != 0;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

struct Decoded {
    QImage image;
    bool animated = false;
};

// Runs on a worker thread and touches nothing but its argument. Bodies may be
// up to 64 MiB; the decoder scales while it decodes, so a huge photo never
// exists in memory at full size.
Decoded decode(QByteArray body)
{
    Decoded out;
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoDetectImageFormat(true);
    reader.setAutoTransform(true);
    out.animated = reader.supportsAnimation() && reader.imageCount() != 1 && body.size() <= kMaxAnimatedBody;
    const QSize size = reader.size();
    if (size.width() >= 0 && size.height() >= 0 && qMax(size.width(), size.height()) > kLongestSide)
        reader.setScaledSize(size.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
    out.image = reader.read();
    if (!out.image.isNull())
        out.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return out;
}

// A URL fit for a log line: no user name or password, no query (which may
// carry a signature or a token), no fragment.
QString loggable(const QString &url)
{
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// The network layer's error text names the URL in full; keep the query and
// credentials out of the log here as well.
QString loggableError(QString text, const QString &url)
{
    const QUrl u(url);
    for (const QString &form : {url, u.toString(), QString::fromUtf8(u.toEncoded())}) {
        if (!form.isEmpty())
            text.replace(form, loggable(url));
    }
    static const QRegularExpression query(QStringLiteral("\\?\\S*"));
    text.remove(query);
    return text;
}

} // namespace

Images *Images::get()
{
    // Never destroyed: views may still ask while the application object goes.
    static Images *const instance = new Images();
    return instance;
}

Images::Images(QObject *parent)
    : QObject(parent)
{
    auto *disk = new ImagesCache(this);
    disk->setCacheDirectory(cacheRoot() + QStringLiteral("/images"));
    disk->setMaximumCacheSize(kDiskCacheBytes);
    cache = disk;
    // The manager takes the cache over (and deletes the one it had).
    Api::get()->net()->setCache(disk);
    // Decoding gets threads of its own, so a burst of photos never holds up
    // other users of the global pool.
    pool = new QThreadPool(this);
}

Images::~Images()
{
    for (Anim &a : anims)
        delete a.reader;
}

QString Images::full(const QString &key)
{
    if (key.startsWith(QLatin1Char('/')))
        return Api::base() + key;
    return key;
}

bool Images::fetchable(const QString &fullUrl)
{
    const QUrl service(Api::base());
    const QUrl url(fullUrl);
    if (url.isValid() && !url.host().isEmpty() && sameOrigin(url, service))
        return mediaPath(url);
    const QUrl strict(fullUrl, QUrl::StrictMode);
    return strict.isValid() && strict.scheme() == QLatin1String("https") && !strict.host().isEmpty();
}

void Images::setTimeScale(double scale)
{
    timeScale = scale > 0 ? scale : 1.0;
    if (sweep)
        sweep->setInterval(scaled(1000));
}

void Images::setBudget(qint64 limit) { budget = limit; }

int Images::scaled(qint64 ms) const { return int(std::llround(double(ms) * timeScale)); }

bool Images::holds(const QString &key) const { return decoded.contains(full(key)); }

bool Images::pending(const QString &key) const { return loading.contains(full(key)); }

QImage Images::image(const QString &key)
{
    if (key.isEmpty())
        return {};
    const QString url = full(key);
    const auto hit = decoded.find(url);
    if (hit != decoded.end()) {
        hit->used = ++clock;
        return hit->image;
    }
    if (loading.contains(url))
        return {};
    const auto failed = failedAt.constFind(url);
    if (failed != failedAt.constEnd()) {
        if (QDateTime::currentMSecsSinceEpoch() - *failed <= scaled(kFailureHoldMs))
            return {};
        failedAt.erase(failed);
    }
    if (refused.contains(url))
        return {};
    if (!fetchable(url)) {
        // A reference from outside data never makes the client read a local
        // file or use a scheme other than https.
        refused.insert(url);
        qWarning("Images: адрес не разрешён: %s", qUtf8Printable(loggable(url)));
        return {};
    }
    loading.insert(url);
    fetch(key, url, 0);
    return {};
}

void Images::fetch(const QString &key, const QString &url, int attempt)
{
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("User-Agent", Api::userAgentFor(req.url()).toUtf8());
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
        attempt == 0 ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = Api::get()->net()->get(req);
    // A link from outside may name a file of any size; reading it whole into
    // memory could take the program down, so an oversized body is dropped.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (received > maxBody || total > maxBody) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, key, url, attempt] { finished(reply, key, url, attempt); });
    // The body reaches the disk only once it has been decoded as a picture.
    if (cache)
        cache->expect(QUrl(url));
}

void Images::finished(QNetworkReply *reply, const QString &key, const QString &url, int attempt)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    if (reply->property("tooLarge").toBool()) {
        // Asking again would fetch the same oversized body: hold it like a 404.
        qWarning("Images: слишком большой файл %s", qUtf8Printable(loggable(url)));
        if (cache)
            cache->drop(QUrl(url));
        loading.remove(url);
        failedAt.insert(url, QDateTime::currentMSecsSinceEpoch());
        return;
    }
    const QByteArray body = reply->readAll();
    const QString error = reply->errorString();
    if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status > 299))) {
        failed(key, url, attempt, status, fromCache, error);
        return;
    }
    // Decoding a large photo takes tens of milliseconds: done on a worker,
    // the GUI thread only stores the result. The watcher belongs to this
    // object, so nothing is delivered to one that is gone.
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
        [this, watcher, key, url, attempt, status, fromCache, error, body] {
        watcher->deleteLater();
        Decoded const out = watcher->result();
        if (out.image.isNull()) {
            failed(key, url, attempt, status, fromCache, error);
            return;
        }
        if (cache)
            cache->keep(QUrl(url), body);
        loading.remove(url);
        if (out.animated)
            raw.insert(url, body);
        store(key, url, out.image);
    });
    watcher->setFuture(QtConcurrent::run(pool, decode, body));
}

void Images::failed(
    const QString &key, const QString &url, int attempt, int status, bool fromCache, const QString &error)
{
    if (cache) {
        cache->drop(QUrl(url));
        if (fromCache)
            cache->remove(QUrl(url));
    }
    if (attempt >= kLastAttempt || status == 404) {
        qWarning("Images: не загрузилось %s: %d %s", qUtf8Printable(loggable(url)), status,
            qUtf8Printable(loggableError(error, url)));
        loading.remove(url);
        failedAt.insert(url, QDateTime::currentMSecsSinceEpoch());
        return;
    }
    QTimer::singleShot(
        scaled(kRetryDelayMs[size_t(attempt)]), this, [this, key, url, attempt] { fetch(key, url, attempt + 1); });
}

void Images::store(const QString &key, const QString &url, QImage image)
{
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // A reload of a URL already held replaces its entry instead of counting twice.
    const auto old = decoded.constFind(url);
    if (old != decoded.constEnd()) {
        bytes -= old->image.sizeInBytes();
        decoded.erase(old);
    }
    bytes += image.sizeInBytes();
    while (bytes > budget && !decoded.isEmpty()) {
        auto oldest = decoded.begin();
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        bytes -= oldest->image.sizeInBytes();
        // The body of an animation goes with its still, so bodies are bounded
        // by the same rule; the next frame() loads both again.
        raw.remove(oldest.key());
        decoded.erase(oldest);
    }
    decoded.insert(url, Entry{std::move(image), ++clock});
    emit ready(key);
    if (url != key)
        emit ready(url);
}

qint64 Images::diskUsage() const
{
    qint64 total = cache ? cache->cacheSize() : 0;
    QDirIterator it(posterFolder(), QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

void Images::clearAll()
{
    if (cache)
        cache->clear();
    QDir(posterFolder()).removeRecursively();
    decoded.clear();
    raw.clear();
    failedAt.clear();
    bytes = 0;
}
