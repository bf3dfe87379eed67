// Animated pictures: frames are decoded one at a time from the kept body,
// each after the delay the picture gives, and only while somebody asks. The
// decoding and the scaling to the size the frames are drawn at happen on the
// decoder pool, one frame ahead of the one shown; the GUI thread only swaps
// the frame in when its time comes.

#include "media/Images.h"

#include "look/Prefs.h"
#include "media/ImagesFit.h"

#include <QBuffer>
#include <QDateTime>
#include <QFuture>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <mutex>

namespace {

constexpr int kSweepMs = 1000;
constexpr qint64 kIdleMs = 1501;    // an animation unasked this long is dropped
constexpr int kFastestFrameMs = 10; // delays up to this play at kSlowFrameMs
constexpr int kSlowFrameMs = 100;

} // namespace

// The reader of one animation's body. It is used by one decode at a time
// (the next is started only once the last has landed), on whichever pool
// thread runs it; the lock only makes that hand-over plain to see.
struct Images::Frames {
    QByteArray body;
    QByteArray format;
    QSize still; // the size of the still: frames are never decoded larger
    std::mutex lock;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QImageReader> reader;

    // The next frame, no larger than it takes to cover box (the still's
    // size when box is empty), and the delay it gives; a null frame when
    // the body reads no further.
    QImage read(QSize box, int *delay)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (!reader || !reader->canRead()) {
            // Past the last frame: start over from the first, without end.
            reader.reset();
            buffer = std::make_unique<QBuffer>(&body);
            buffer->open(QIODevice::ReadOnly);
            reader = std::make_unique<QImageReader>(buffer.get(), format);
            reader->setAutoDetectImageFormat(false);
        }
        QImage image = reader->read();
        *delay = reader->nextImageDelay();
        if (image.isNull())
            return image;
        QSize target = still;
        if (box.isValid() && !box.isEmpty())
            target = image.size().scaled(box, Qt::KeepAspectRatioByExpanding).boundedTo(still);
        return imagefit::fitted(image, target.expandedTo(QSize(1, 1)));
    }
};

QImage Images::frame(const QString &key, QSize box)
{
    const QImage still = image(key);
    if (still.isNull())
        return still;
    const QString url = full(key);
    const auto body = raw.constFind(url);
    if (body == raw.constEnd())
        return still;
    // A caller naming no box gets frames the size of the still.
    if (!box.isValid() || box.isEmpty())
        box = still.size();

    auto it = anims.find(url);
    if (it == anims.end()) {
        if (!prefs::cachedFlag("animations", true))
            return still;
        Anim anim;
        anim.frames = std::make_shared<Frames>();
        anim.frames->body = *body;
        anim.frames->format = rasterFormat(*body);
        anim.frames->still = still.size();
        anim.timer = new QTimer(this);
        anim.timer->setSingleShot(true);
        anim.timer->setTimerType(Qt::PreciseTimer);
        connect(anim.timer, &QTimer::timeout, this, [this, key, url] { step(key, url); });
        // The first frame shows as soon as it is decoded.
        anim.due = true;
        anim.box = box;
        it = anims.insert(url, anim);
        decodeFrame(key, url);
        if (!sweep) {
            sweep = new QTimer(this);
            sweep->setInterval(scaled(kSweepMs));
            connect(sweep, &QTimer::timeout, this, &Images::sweepAnimations);
        }
        sweep->start();
    } else {
        it->box = it->box.expandedTo(box);
    }
    it->asked = QDateTime::currentMSecsSinceEpoch();
    return it->image.isNull() ? still : it->image;
}

QSize Images::pixels(const QPainter &painter, const QSizeF &size)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return QSize(
        std::max(1, int(std::lround(size.width() * ratio))), std::max(1, int(std::lround(size.height() * ratio))));
}

void Images::decodeFrame(const QString &key, const QString &url)
{
    auto it = anims.find(url);
    if (it == anims.end() || it->decoding)
        return;
    Anim &anim = *it;
    // Frames follow the largest box asked for since the last one; with
    // nobody asking in between they stay as they were.
    if (anim.box.isValid())
        anim.size = anim.box;
    anim.box = QSize();
    anim.decoding = true;
    const std::shared_ptr<Frames> frames = anim.frames;
    const QSize size = anim.size;
    QtConcurrent::run(pool, [frames, size] {
        yieldToPainting();
        int delay = 0;
        QImage image = frames->read(size, &delay);
        return std::make_pair(std::move(image), delay);
    }).then(this, [this, key, url, frames](std::pair<QImage, int> out) {
        frameDecoded(key, url, frames, std::move(out.first), out.second);
    });
}

void Images::frameDecoded(
    const QString &key, const QString &url, const std::shared_ptr<Frames> &frames, QImage image, int delay)
{
    auto it = anims.find(url);
    // An animation swept meanwhile, perhaps made anew, ignores it.
    if (it == anims.end() || it->frames != frames)
        return;
    Anim &anim = *it;
    anim.decoding = false;
    if (image.isNull())
        return; // stands still until it is swept and made anew
    anim.next = std::move(image);
    anim.nextDelay = delay;
    if (anim.due)
        step(key, url);
}

void Images::step(const QString &key, const QString &url)
{
    auto it = anims.find(url);
    if (it == anims.end())
        return;
    Anim &anim = *it;
    if (anim.next.isNull()) {
        // The frame is late: it shows the moment it is decoded.
        anim.due = true;
        return;
    }
    anim.due = false;
    anim.image = std::move(anim.next);
    anim.next = QImage();
    int delay = anim.nextDelay;
    if (delay <= kFastestFrameMs)
        delay = kSlowFrameMs;
    anim.timer->start(qMax(1, scaled(delay)));
    decodeFrame(key, url);
    emit frameChanged(key);
}

void Images::dropAnim(Anim &anim)
{
    anim.timer->stop();
    anim.timer->deleteLater();
    // A decode in flight keeps the reader until it lands.
    anim.frames.reset();
}

void Images::sweepAnimations()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = anims.begin(); it != anims.end();) {
        if (now - it->asked >= scaled(kIdleMs)) {
            dropAnim(*it);
            it = anims.erase(it);
        } else {
            ++it;
        }
    }
    if (anims.isEmpty() && sweep)
        sweep->stop();
}

int Images::frameInterval(const QString &key) const
{
    const auto it = anims.constFind(full(key));
    if (it == anims.constEnd() || !it->timer->isActive())
        return -1;
    return it->timer->interval();
}
