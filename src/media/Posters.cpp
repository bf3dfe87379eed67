#include "media/Posters.h"

#include "core/Api.h"
#include "core/WorkPools.h"
#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const int kTimeoutMs = 20000;
const int kPosterBox = 480;
const int kJpegQuality = 85;
const qint64 kSkipLimitMs = 3000;
const qint64 kShortVideoMs = 6000; // below this, dark frames are skipped for half the video
const int kDarkSum = 1279;         // 64 samples with a mean luma below 20

const QStringList kVideoExtensions = {
    QStringLiteral("mp4"),
    QStringLiteral("mov"),
    QStringLiteral("m4v"),
    QStringLiteral("webm"),
    QStringLiteral("ogv"),
    QStringLiteral("3gp"),
    QStringLiteral("mkv"),
};

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters");
}

// The extension of the last path segment, before any query, in lower case.
QString extension(QString text)
{
    const int query = text.indexOf(QLatin1Char('?'));
    if (query >= 0)
        text.truncate(query);
    text = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : text.mid(dot + 1).toLower();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

// Runs on a worker thread and touches nothing but its arguments. Each file
// appears whole or not at all, so a reader never sees half a poster.
void writePoster(const QString &base, const QImage &image, qint64 duration)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (image.save(&buffer, "JPEG", kJpegQuality))
        writeFile(base + QStringLiteral(".jpg"), jpeg);
    writeFile(base + QStringLiteral(".ms"), QByteArray::number(duration));
}

} // namespace

Posters::Posters(MediaEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine ? engine : MediaEngine::get())
    , player(m_engine->createPlayer(false, this))
    , timeout(new QTimer(this))
{
    timeout->setSingleShot(true);
    timeout->setInterval(m_engine->interval(kTimeoutMs));
    connect(timeout, &QTimer::timeout, this, [this] { done(QImage()); });
    connect(player, &MediaEnginePlayer::frameArrived, this, &Posters::frame);
    connect(player, &MediaEnginePlayer::errorOccurred, this, [this] {
        if (!current.isEmpty())
            done(QImage());
    });
}

Posters::~Posters()
{
    // Posters still being written finish first, so a later run finds them.
    for (QFuture<void> &write : writes)
        write.waitForFinished();
}

Posters *Posters::get()
{
    static Posters *instance = new Posters(); // deliberately leaked: outlives QApplication
    return instance;
}

QString Posters::full(const QString &url)
{
    if (url.startsWith(QLatin1Char('/')))
        return Api::base() + url;
    return url;
}

bool Posters::isVideo(const QString &name, const QString &url)
{
    return kVideoExtensions.contains(extension(name)) || kVideoExtensions.contains(extension(url));
}

bool Posters::dark(const QImage &image)
{
    if (image.isNull())
        return true;
    const int w = image.width();
    const int h = image.height();
    int sum = 0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            const QRgb p = image.pixel(i * (w - 1) / 7, j * (h - 1) / 7);
            sum += (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
        }
    }
    return sum <= kDarkSum;
}

QString Posters::diskPath(const QString &fullUrl) const
{
    const QString dir = folder();
    QDir().mkpath(dir);
    const QByteArray digest = QCryptographicHash::hash(fullUrl.toUtf8(), QCryptographicHash::Sha1).toHex();
    return dir + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral("-2");
}

QImage Posters::poster(const QString &url)
{
    const QString key = full(url);
    if (key.isEmpty())
        return {};
    const auto known = posters.constFind(key);
    if (known != posters.constEnd())
        return *known;
    if (tried.contains(key))
        return {};
    tried.insert(key);

    const QString base = diskPath(key);
    QImage image(base + QStringLiteral(".jpg"));
    if (image.isNull()) {
        queue.append(key);
        if (current.isEmpty())
            QTimer::singleShot(0, this, &Posters::next);
        return {};
    }
    QFile ms(base + QStringLiteral(".ms"));
    if (ms.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 value = ms.readAll().trimmed().toLongLong(&ok);
        durations.insert(key, ok ? value : 0);
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    posters.insert(key, image);
    return image;
}

void Posters::next()
{
    if (!current.isEmpty() || queue.isEmpty())
        return;
    current = queue.takeFirst();
    firstFrameTime = -1;
    if (!MediaEngine::allowed(current)) {
        done(QImage());
        return;
    }
    player->setSource(QUrl(current));
    player->play();
    timeout->start();
}

void Posters::frame(const QImage &image)
{
    if (current.isEmpty() || image.isNull())
        return;
    const qint64 duration = player->duration();
    const qint64 limit = duration >= 1 && duration < kShortVideoMs ? duration / 2 : kSkipLimitMs;
    // The frame's own place in the video, not the playing clock: on a busy
    // machine frames arrive late, and a dark one from before the limit would
    // be taken because the clock has passed it.
    qint64 at = player->position();
    if (player->frameTime() >= 0) {
        if (firstFrameTime < 0)
            firstFrameTime = player->frameTime();
        at = player->frameTime() - firstFrameTime;
    }
    if (dark(image) && at < limit)
        return;
    done(image);
}

void Posters::done(QImage image)
{
    const QString key = current;
    current.clear();
    timeout->stop();
    const qint64 duration = player->duration();
    player->stop();
    player->setSource(QUrl());

    if (!image.isNull() && !key.isEmpty()) {
        if (image.width() > kPosterBox || image.height() > kPosterBox)
            image = image.scaled(kPosterBox, kPosterBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_RGB32);
        posters.insert(key, image);
        durations.insert(key, duration);

        // Encoding and writing the files would stall the GUI thread; the
        // poster is in memory already, so views need not wait for them.
        writes.removeIf([](const QFuture<void> &write) { return write.isFinished(); });
        writes.append(QtConcurrent::run(workpools::errands(), writePoster, diskPath(key), image, duration));
        emit ready();
    }
    QTimer::singleShot(0, this, &Posters::next);
}
