// Animated pictures: frames are decoded one at a time from the kept body,
// each after the delay the picture gives, and only while somebody asks.

#include "media/Images.h"

#include "look/Prefs.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QTimer>

namespace {

constexpr int kSweepMs = 1000;
constexpr qint64 kIdleMs = 1501;    // an animation unasked this long is dropped
constexpr int kFastestFrameMs = 10; // delays up to this play at kSlowFrameMs
constexpr int kSlowFrameMs = 100;

} // namespace

QImage Images::frame(const QString &key)
{
    const QImage still = image(key);
    if (still.isNull())
        return still;
    const QString url = full(key);
    const auto body = raw.constFind(url);
    if (body == raw.constEnd())
        return still;

    auto it = anims.find(url);
    if (it == anims.end()) {
        if (!prefs::cachedFlag("animations", true))
            return still;
        Anim anim;
        anim.buffer = new QBuffer(this);
        anim.buffer->setData(*body);
        anim.buffer->open(QIODevice::ReadOnly);
        anim.timer = new QTimer(this);
        anim.timer->setSingleShot(true);
        anim.timer->setTimerType(Qt::PreciseTimer);
        connect(anim.timer, &QTimer::timeout, this, [this, key, url] { step(key, url); });
        anims.insert(url, anim);
        step(key, url);
        if (!sweep) {
            sweep = new QTimer(this);
            sweep->setInterval(scaled(kSweepMs));
            connect(sweep, &QTimer::timeout, this, &Images::sweepAnimations);
        }
        sweep->start();
        it = anims.find(url);
        if (it == anims.end())
            return still;
    }
    it->asked = QDateTime::currentMSecsSinceEpoch();
    return it->image.isNull() ? still : it->image;
}

void Images::step(const QString &key, const QString &url)
{
    auto it = anims.find(url);
    if (it == anims.end())
        return;
    Anim &anim = *it;
    if (!anim.reader || !anim.reader->canRead()) {
        // Past the last frame: start over from the first, without end.
        delete anim.reader;
        anim.buffer->seek(0);
        anim.reader = new QImageReader(anim.buffer);
        anim.reader->setAutoDetectImageFormat(true);
    }
    QImage next = anim.reader->read();
    if (next.isNull())
        return; // stands still until it is swept and made anew
    next.convertTo(QImage::Format_ARGB32_Premultiplied);
    anim.image = std::move(next);
    int delay = anim.reader->nextImageDelay();
    if (delay <= kFastestFrameMs)
        delay = kSlowFrameMs;
    anim.timer->start(qMax(1, scaled(delay)));
    emit frameChanged(key);
}

void Images::dropAnim(Anim &anim)
{
    anim.timer->stop();
    anim.timer->deleteLater();
    delete anim.reader;
    anim.reader = nullptr;
    anim.buffer->deleteLater();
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
