#include "media/Images.h"

#include "core/Api.h"
#include "core/ApiReader.h"
#include "core/WorkPools.h"
#include "media/ImagesCache.h"
#include "media/ImagesFit.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kDiskCacheBytes = 536870912; // 512 MiB
constexpr int kLongestSide = 1600;
constexpr qint64 kMaxAnimatedBody = 8388608; // 8 MiB, inclusive
// A canvas decoded whole (every format but JPEG) is refused past this many
// pixels: a 100 MB picture for a moment on a worker, and no sticker or
// photo worth showing is larger.
constexpr qint64 kMaxCanvasPixels = 25000000;
// An animation plays only on a canvas up to this (a 16 MB frame, decoded
// every few tens of milliseconds); a larger one shows its first frame.
constexpr qint64 kMaxAnimatedPixels = 2048 * 2048;
constexpr int kLastAttempt = 3;
constexpr qint64 kFailureHoldMs = 59999; // asked again only after more than this
// A still asked for within this long counts as on screen: views ask for what
// they show on every paint, and paint again when any picture arrives.
constexpr qint64 kShownMs = 1500;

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

// The size of the whole picture as its header declares it. A reader names
// the size of the first frame, which for an animation may be a speck on a
// canvas of thousands of pixels; every frame is drawn on the canvas.
QSize canvasOf(const QByteArray &body, const QByteArray &format, QSize first)
{
    const auto byte = [&body](int i) { return int(uchar(body.at(i))); };
    QSize canvas;
    if (format == "gif" && body.size() >= 10)
        canvas = QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
    else if (format == "webp" && body.size() >= 30 && body.mid(12, 4) == "VP8X")
        canvas
            = QSize((byte(24) | byte(25) << 8 | byte(26) << 16) + 1, (byte(27) | byte(28) << 8 | byte(29) << 16) + 1);
    return canvas.expandedTo(first);
}

// Runs on a worker thread and touches nothing but its argument. Bodies may be
// up to 64 MiB. Only the raster formats pictures come in are read, each with
// its own decoder named outright, so no body reaches another decoder (an SVG
// one would draw files it names). The JPEG and PNG decoders scale while they
// decode, so a huge photo never exists in memory at full size; the others
// decode the whole canvas first, which is why a canvas past a bound is
// refused before anything is decoded. Nothing here goes through Qt's own
// smooth scaling or conversion of a large picture (see ImagesFit.h).
Decoded decode(QByteArray body)
{
    Images::yieldToPainting();
    Decoded out;
    const QByteArray format = Images::rasterFormat(body);
    if (format.isEmpty())
        return out;
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize canvas = canvasOf(body, format, reader.size());
    const qint64 pixels = qint64(canvas.width()) * canvas.height();
    if (format != "jpeg" && pixels > kMaxCanvasPixels)
        return out;
    out.animated = reader.supportsAnimation() && reader.imageCount() != 1 && body.size() <= kMaxAnimatedBody
        && pixels <= kMaxAnimatedPixels;
    const bool large
        = canvas.width() >= 0 && canvas.height() >= 0 && qMax(canvas.width(), canvas.height()) > kLongestSide;
    if (large && format == "jpeg") {
        // The JPEG decoder halves the picture as it reads it, at no cost;
        // the rest of the way is done below.
        const QSize stored = reader.size();
        int halves = 1;
        while (halves < 8 && qMax(stored.width(), stored.height()) / (halves * 2) >= kLongestSide)
            halves *= 2;
        if (halves > 1)
            reader.setScaledSize(
                QSize((stored.width() + halves - 1) / halves, (stored.height() + halves - 1) / halves));
    } else if (large && format == "png") {
        // The PNG decoder scales with its own code; any other reader would
        // hand the scaling to Qt's. At least a pixel a side, however long
        // and thin the canvas.
        reader.setScaledSize(canvas.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    out.image = imagefit::fitted(reader.read(), QSize(kLongestSide, kLongestSide));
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

// What the fetcher's thread hands back for one request: the decoded
// picture (the body too when it moves), or what went wrong.
struct Images::Fetched {
    QImage image;
    QByteArray animation; // the body of an animated picture, else empty
    int status = 0;
    bool tooLarge = false;
    QString error;
};

Images *Images::get()
{
    // Never destroyed: views may still ask while the application object goes.
    static Images *const instance = [] {
        auto *images = new Images();
        // The fetcher's thread is stopped while the application still
        // stands, so nothing arrives into one that is gone; decodes in
        // flight finish first, as they hand their bodies to that thread.
        qAddPostRoutine([] {
            instance->pool->waitForDone();
            delete instance->fetcher;
            instance->fetcher = nullptr;
        });
        return images;
    }();
    return instance;
}

Images::Images(QObject *parent)
    : QObject(parent)
{
    uptime.start();
    // Decoding gets threads of its own, so a burst of photos never holds up
    // other users of the global pool; and not every core, so that the GUI
    // thread and the one receiving the pictures find a processor free
    // rather than wait their turn behind a dozen decodes.
    pool = workpools::make(this, QThread::idealThreadCount() - 2);
    fetcher = new ApiReader(this);
    // The cache is used by the fetcher's manager alone, on its thread; the
    // worker holds it until the manager takes it over.
    auto *disk = new ImagesCache();
    disk->setCacheDirectory(cacheRoot() + QStringLiteral("/images"));
    disk->setMaximumCacheSize(kDiskCacheBytes);
    disk->moveToThread(fetcher->worker()->thread());
    disk->setParent(fetcher->worker());
    cache = disk;
    fetcher->run([disk](QNetworkAccessManager *net) { net->setCache(disk); });
    // Other plain downloads read the same folder through a view of their
    // own, which never stores anything (it is told to expect nothing). The
    // shared manager takes it over and deletes the one it had.
    auto *view = new ImagesCache();
    view->setCacheDirectory(disk->cacheDirectory());
    view->setMaximumCacheSize(kDiskCacheBytes);
    Api::get()->net()->setCache(view);
}

// The decoder pool, a child, waits for the frames and stills in flight.
Images::~Images() = default;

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

void Images::yieldToPainting()
{
    // Qt's own thread priorities do nothing for ordinary threads on Linux,
    // where a thread's niceness is its own.
#ifdef Q_OS_LINUX
    static thread_local const bool done
        = [] { return setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10) == 0; }();
    Q_UNUSED(done);
#endif
}

QByteArray Images::rasterFormat(const QByteArray &body)
{
    if (body.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (body.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    if (body.startsWith("GIF87a") || body.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (body.size() >= 16 && body.startsWith("RIFF") && body.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return {};
}

void Images::setTimeScale(double scale)
{
    timeScale = scale > 0 ? scale : 1.0;
    if (sweep)
        sweep->setInterval(scaled(1000));
}

void Images::setBudget(qint64 limit)
{
    budget = limit;
    trim(uptime.elapsed());
}

void Images::trim(qint64 now)
{
    // The least recently asked go first, but never one on screen: evicting
    // it for another on screen would have its view ask for it again, and
    // the pictures of one screen would push each other out without end.
    const qint64 onScreen = scaled(kShownMs);
    while (bytes > budget) {
        auto oldest = decoded.end();
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
            if (now - it->seen >= onScreen && (oldest == decoded.end() || it->used < oldest->used))
                oldest = it;
        }
        if (oldest == decoded.end())
            break;
        bytes -= oldest->image.sizeInBytes();
        // The body of an animation goes with its still, so bodies are bounded
        // by the same rule; the next frame() loads both again.
        raw.remove(oldest.key());
        decoded.erase(oldest);
    }
    if (bytes <= budget) {
        if (trimmer)
            trimmer->stop();
        return;
    }
    // Over the budget with only pictures on screen left: after a fling
    // through a chat of photos most of them are gone from it moments later.
    // Looked at again when the first of them counts as off the screen, not
    // only when another picture arrives, which may be never.
    qint64 firstSeen = now; // a still being stored counts as seen now
    for (const Entry &e : std::as_const(decoded))
        firstSeen = std::min(firstSeen, e.seen);
    if (!trimmer) {
        trimmer = new QTimer(this);
        trimmer->setSingleShot(true);
        connect(trimmer, &QTimer::timeout, this, [this] { trim(uptime.elapsed()); });
    }
    trimmer->start(int(std::max<qint64>(1, firstSeen + onScreen - now)));
}

int Images::scaled(qint64 ms) const { return int(std::llround(double(ms) * timeScale)); }

bool Images::holds(const QString &key) const { return decoded.contains(full(key)); }

bool Images::pending(const QString &key) const { return loading.contains(full(key)); }

bool Images::shown(const QString &key) const
{
    const auto it = decoded.constFind(full(key));
    return it != decoded.constEnd() && uptime.elapsed() - it->seen < scaled(kShownMs);
}

QImage Images::image(const QString &key)
{
    if (key.isEmpty())
        return {};
    const QString url = full(key);
    const auto hit = decoded.find(url);
    if (hit != decoded.end()) {
        hit->used = ++clock;
        hit->seen = uptime.elapsed();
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

// One request as the fetcher's thread carries it out.
struct Images::Job {
    QNetworkRequest request;
    qint64 most = 0; // the largest body taken
    ImagesCache *disk = nullptr;
    QThreadPool *decoders = nullptr;
    ApiReader *reader = nullptr;
    std::function<void(Fetched)> deliver; // hands the outcome to the GUI thread
};

void Images::fetch(const QString &key, const QString &url, int attempt)
{
    if (!fetcher)
        return;
    Job job;
    job.request.setUrl(QUrl(url));
    job.request.setRawHeader("User-Agent", Api::userAgentFor(job.request.url()).toUtf8());
    job.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
        attempt == 0 ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork);
    job.most = maxBody;
    job.disk = cache;
    job.decoders = pool;
    job.reader = fetcher;
    job.deliver = [this, reader = fetcher, key, url, attempt](Fetched f) {
        reader->land([this, key, url, attempt, f = std::move(f)] { landed(key, url, attempt, f); });
    };
    // The body is received, read, decoded, written to the disk cache and
    // freed away from this thread; only the outcome lands here.
    fetcher->run([job = std::move(job)](QNetworkAccessManager *net) { send(net, job); });
}

void Images::send(QNetworkAccessManager *net, const Job &job)
{
    // The body reaches the disk only once it has been decoded as a picture.
    job.disk->expect(job.request.url());
    QNetworkReply *reply = net->get(job.request);
    // A link from outside may name a file of any size; reading it whole into
    // memory could take the program down, so an oversized body is dropped.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, most = job.most](qint64 received, qint64 total) {
        if (received > most || total > most) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, job] { received(reply, job); });
}

void Images::received(QNetworkReply *reply, const Job &job)
{
    reply->deleteLater();
    const QUrl url = job.request.url();
    Fetched f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->property("tooLarge").toBool()) {
        job.disk->drop(url);
        f.tooLarge = true;
        job.deliver(std::move(f));
        return;
    }
    // A body that gave no picture leaves nothing on the disk, and one that
    // came from there is removed, so that the next attempt asks the service.
    const bool fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    const auto forget = [disk = job.disk, url, fromCache] {
        disk->drop(url);
        if (fromCache)
            disk->remove(url);
    };
    const QByteArray body = reply->readAll();
    f.error = reply->errorString();
    if (reply->error() != QNetworkReply::NoError || (f.status != 0 && (f.status < 200 || f.status > 299))) {
        forget();
        job.deliver(std::move(f));
        return;
    }
    // Decoding a large photo takes tens of milliseconds: done on the pool,
    // so that it does not hold up the transfers behind it. The decoded
    // picture comes back here, where the cache is, and the body is let go
    // here or by the cache's writer, never on the GUI thread (unless it
    // moves, when the GUI thread keeps it to play it).
    QtConcurrent::run(job.decoders, decode, body)
        .then(job.reader->worker(),
            [f = std::move(f), body, url, disk = job.disk, forget, deliver = job.deliver](Decoded out) mutable {
        if (out.image.isNull()) {
            forget();
        } else {
            disk->keep(url, body);
            if (out.animated)
                f.animation = body;
            f.image = std::move(out.image);
        }
        deliver(std::move(f));
        });
}

void Images::landed(const QString &key, const QString &url, int attempt, const Fetched &f)
{
    if (f.tooLarge) {
        // Asking again would fetch the same oversized body: hold it like a 404.
        qWarning("Images: слишком большой файл %s", qUtf8Printable(loggable(url)));
        loading.remove(url);
        failedAt.insert(url, QDateTime::currentMSecsSinceEpoch());
        return;
    }
    if (f.image.isNull()) {
        failed(key, url, attempt, f.status, f.error);
        return;
    }
    loading.remove(url);
    if (!f.animation.isEmpty())
        raw.insert(url, f.animation);
    store(key, url, f.image);
}

void Images::failed(const QString &key, const QString &url, int attempt, int status, const QString &error)
{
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
    const qint64 now = uptime.elapsed();
    trim(now);
    decoded.insert(url, Entry{std::move(image), ++clock, now});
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
    // The cache is the fetcher thread's; it is cleared there, between two
    // of its answers, and settled before the usage is asked again.
    if (ImagesCache *disk = cache)
        QMetaObject::invokeMethod(
            disk, [disk] { disk->clear(); }, Qt::BlockingQueuedConnection);
    QDir(posterFolder()).removeRecursively();
    decoded.clear();
    raw.clear();
    failedAt.clear();
    bytes = 0;
}
