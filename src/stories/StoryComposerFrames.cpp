// The composer's frames: reading photos and videos from local files, the
// geometry of the canvas and the strip, and choosing, removing and adding
// frames in the strip.

#include "stories/StoryComposer.h"

#include "core/Api.h"
#include "core/WorkPools.h"
#include "look/FilePicker.h"
#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"
#include "stories/StoryFrame.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kThumbW = 54;
constexpr int kThumbH = 96;
constexpr int kThumbGap = 10;
// The strip's pictures are kept at twice their size for sharp high-density screens.
constexpr int kThumbScale = 2;
constexpr int kMinDecodeHeight = 1920;
// How long a paused player may take to show the picture it stands on.
constexpr int kStillWaitMs = 5000;

QImage thumbnailOf(const QImage &image)
{
    if (image.isNull())
        return {};
    return image.scaled(
        kThumbW * kThumbScale, kThumbH * kThumbScale, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

// The image shrunk, never enlarged, until it just covers box.
QSize coverSize(QSize raw, QSize box)
{
    if (raw.isEmpty())
        return raw;
    const double k = std::min(1.0, std::max(double(box.width()) / raw.width(), double(box.height()) / raw.height()));
    return QSize(std::max(1, int(std::lround(raw.width() * k))), std::max(1, int(std::lround(raw.height() * k))));
}

} // namespace

QSize StoryComposer::decodeBox()
{
    int high = 0;
    if (const QScreen *s = QGuiApplication::primaryScreen())
        high = int(std::lround(s->size().height() * s->devicePixelRatio()));
    high = std::max(high, kMinDecodeHeight);
    return {high * 9 / 16, high};
}

QImage StoryComposer::decodePhoto(const QString &path, QSize box)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A scaled decode keeps a large photo under the reader's allocation limit
    // (a full 48-megapixel picture would be refused) and the memory small.
    const QSize raw = reader.size();
    if (raw.isValid()) {
        // The scale applies before the EXIF turn: a sideways photo covers the box turned.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            box.transpose();
        const QSize target = coverSize(raw, box);
        if (target != raw)
            reader.setScaledSize(target);
    }
    return reader.read();
}

void StoryComposer::addFiles()
{
    QPointer<StoryComposer> self(this);
    const QStringList paths
        = dialogs::openFiles(this, QStringLiteral("story"), QStringLiteral("Снимки и видео для истории"),
            QStringLiteral("Снимки и видео (*.jpg *.jpeg *.png *.webp *.heic *.bmp *.mp4 *.mov *.webm *.mkv *.m4v)"));
    if (!self)
        return;
    if (!paths.isEmpty())
        addPaths(paths);
    else if (frames.isEmpty())
        close();
}

void StoryComposer::addPaths(const QStringList &paths)
{
    const QMimeDatabase mime;
    for (const QString &path : paths) {
        Frame f;
        f.path = path;
        f.video = mime.mimeTypeForFile(path).name().startsWith(QLatin1String("video/"));
        // The user picked it: the preview's player may open it.
        Api::markLocal(path);
        frames.append(f);
        if (f.video)
            loadFrame(int(frames.size()) - 1);
        else
            decodeLater(path);
    }
    if (current < 0 && !frames.isEmpty())
        current = 0;
    refreshPanel();
    update();
}

void StoryComposer::decodeLater(const QString &path)
{
    // A large photo (a PNG cannot be shrunk while it is read) takes long
    // enough to freeze the window; the frame shows an empty card meanwhile.
    struct Decoded {
        QImage image;
        QImage thumbnail;
    };
    ++decoding;
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        const Decoded d = watcher->result();
        watcher->deleteLater();
        --decoding;
        placePicture(path, false, d.image, d.thumbnail, 0);
    });
    watcher->setFuture(QtConcurrent::run(workpools::errands(), [path, box = decodeBox()] {
        Decoded d;
        d.image = decodePhoto(path, box);
        d.thumbnail = thumbnailOf(d.image);
        return d;
    }));
}

void StoryComposer::loadFrame(int index)
{
    if (index < 0 || index >= frames.size() || !frames.at(index).video)
        return;
    const QString path = frames.at(index).path;
    // No sound: only the first picture and the length are wanted.
    MediaEnginePlayer *player = MediaEngine::get()->createPlayer(false, this);
    auto drop = [player] {
        QObject::disconnect(player, nullptr, nullptr, nullptr);
        player->stop();
        player->deleteLater();
    };
    connect(player, &MediaEnginePlayer::frameArrived, this, [this, player, path, drop](const QImage &image) {
        if (image.isNull())
            return;
        const qint64 duration = player->duration();
        setImage(path, image, duration);
        if (duration > 0) {
            drop();
            return;
        }
        // The first picture can come before the length is known (a busy
        // machine): the player stays until it tells the length, or for a
        // while, so the frame does not fall back to the unknown length.
        disconnect(player, &MediaEnginePlayer::frameArrived, this, nullptr);
        connect(player, &MediaEnginePlayer::durationChanged, this, [this, path, drop](qint64 ms) {
            if (ms <= 0)
                return;
            drop();
            setLength(path, ms);
        });
        QTimer::singleShot(MediaEngine::get()->interval(kStillWaitMs), player, drop);
    });
    connect(player, &MediaEnginePlayer::errorOccurred, this, drop);
    // A file that cannot be played gives no picture: let the player go. One
    // that plays out without a picture may have had every one dropped as
    // late, a short clip on a busy machine: a paused player shows the
    // picture it stands on whatever the clock says, so it is asked once
    // more, paused at the start. Sound alone gives nothing then either.
    auto retried = std::make_shared<bool>(false);
    connect(player, &MediaEnginePlayer::mediaStatusChanged, this,
        [player, drop, retried](MediaPlayback::MediaStatus s) {
        if (s == MediaPlayback::InvalidMedia || (s == MediaPlayback::EndOfMedia && *retried)) {
            drop();
            return;
        }
        if (s != MediaPlayback::EndOfMedia)
            return;
        *retried = true;
        player->setPosition(0);
        player->pause();
        QTimer::singleShot(MediaEngine::get()->interval(kStillWaitMs), player, drop);
    });
    player->setSource(QUrl::fromLocalFile(path));
    player->play();
}

void StoryComposer::setImage(const QString &path, const QImage &image, qint64 durationMs)
{
    const QSize size = coverSize(image.size(), decodeBox());
    const QImage shown
        = size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    placePicture(path, true, shown, thumbnailOf(shown), durationMs);
}

void StoryComposer::setLength(const QString &path, qint64 durationMs)
{
    bool changed = false;
    for (Frame &f : frames) {
        if (f.video && f.path == path && f.durationMs <= 0) {
            f.durationMs = durationMs;
            changed = true;
        }
    }
    if (changed)
        refreshPanel();
}

void StoryComposer::placePicture(
    const QString &path, bool video, const QImage &image, const QImage &thumbnail, qint64 durationMs)
{
    if (image.isNull())
        return;
    bool changed = false;
    for (Frame &f : frames) {
        if (f.video == video && f.path == path && f.image.isNull()) {
            f.image = image;
            f.thumbnail = thumbnail;
            f.durationMs = durationMs;
            changed = true;
        }
    }
    if (!changed)
        return;
    refreshPanel();
    update();
}

QRectF StoryComposer::card() const { return story::fitBox(QRectF(24, 24, width() - 448, height() - 166)); }

QRectF StoryComposer::thumb(int index) const
{
    const QRectF c = card();
    const qsizetype n = frames.size();
    const double strip = double(n + 1) * kThumbW + double(n) * kThumbGap;
    return {
        c.x() + c.width() / 2 - strip / 2 + index * (kThumbW + kThumbGap), c.y() + c.height() + 20, kThumbW, kThumbH};
}

QRectF StoryComposer::thumbClose(int index) const
{
    const QRectF t = thumb(index);
    return {t.x() + t.width() - 20, t.y() + 2, 18, 18};
}

QRectF StoryComposer::plusTile() const { return thumb(int(frames.size())); }

void StoryComposer::removeFrame(int index)
{
    frames.removeAt(index);
    // The index stays where it was rather than following its frame.
    current = frames.isEmpty() ? -1 : std::min(current, int(frames.size()) - 1);
    selected = -1;
    refreshPanel();
    update();
}

void StoryComposer::mousePressEvent(QMouseEvent *event)
{
    // A press anywhere outside the editor and its button only ends the editing.
    if (editingText()) {
        commitText(true);
        return;
    }
    const QPointF p = event->position();
    setFocus(Qt::OtherFocusReason);
    // While a run sends the first frame, the list stays as the run counted it.
    for (int i = 0; i < frames.size(); ++i) {
        if (thumbClose(i).contains(p)) {
            if (!publishing)
                removeFrame(i);
            return;
        }
        if (thumb(i).contains(p)) {
            current = i;
            selected = -1;
            refreshPanel();
            update();
            return;
        }
    }
    if (plusTile().contains(p)) {
        if (!publishing)
            addFiles();
        return;
    }
    // A press on the canvas of a frame belongs to the editing of its items.
    if (frame() && card().contains(p)) {
        pressCard(p, event->button());
        return;
    }
    selected = -1;
    update();
}
