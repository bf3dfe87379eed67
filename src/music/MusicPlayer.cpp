// The queue player: starting, stepping, the end of a song, the stall
// watchdog and the exclusion with the inline player.

#include "music/Music.h"

#include <QCoreApplication>
#include <QRandomGenerator64>
#include <QTimer>
#include <QUrl>

#include "core/Api.h"
#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"
#include "media/Player.h"

namespace music {

namespace {

constexpr int kWatchdogMs = 1500;
// Within this much of a song's start, going back means the previous song.
constexpr qint64 kBackWindowMs = 3000;
constexpr int kMaxNudges = 3;
constexpr qint64 kNudgeStepMs = 10;

} // namespace

Player *Player::get()
{
    static Player *player = [] {
        auto *p = new Player(MediaEngine::get(), ::Player::get());
        p->setParent(QCoreApplication::instance());
        return p;
    }();
    return player;
}

Player::Player(MediaEngine *engine, ::Player *attachments, QObject *parent)
    : QObject(parent)
    , media(engine->createPlayer(true, this))
    , attachments(attachments)
{
    connect(media, &MediaEnginePlayer::positionChanged, this, &Player::progress);
    connect(media, &MediaEnginePlayer::durationChanged, this, &Player::progress);
    connect(media, &MediaEnginePlayer::playbackStateChanged, this, &Player::changed);
    connect(media, &MediaEnginePlayer::mediaStatusChanged, this, &Player::mediaStatus);
    watchdog = new QTimer(this);
    watchdog->setSingleShot(true);
    watchdog->setInterval(engine->interval(kWatchdogMs));
    connect(watchdog, &QTimer::timeout, this, &Player::unstick);
    connect(attachments, &::Player::changed, this, &Player::keepOutOfTheWay);
}

void Player::play(const QList<Song> &list, int at)
{
    queue = list;
    index = at;
    start();
}

void Player::start()
{
    if (!hasCurrent())
        return;
    const Song song = queue.at(index);
    attachments->stop();
    watchdog->stop();
    nudges = 0;
    const QUrl url(Api::media(song.audioUrl), QUrl::TolerantMode);
    // Only a URL on the service (or another https host) is opened: a
    // reference from the service never makes the client read a local file.
    if (!MediaEngine::allowed(url.toString(QUrl::FullyEncoded))) {
        // Like a track that fails to load: it stays current and silent, and
        // nothing was played to count.
        media->setSource(QUrl());
        emit changed();
        return;
    }
    if (media->source() == url)
        media->setPosition(0); // the same source again would not start over
    else
        media->setSource(url);
    media->play();
    watchdog->start();
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/music/tracks/%1/play").arg(Api::seg(song.id)),
        QJsonObject(), [](const Reply &) {});
    emit changed();
}

void Player::next()
{
    // Without a current song (play was given an index outside the list) there
    // is nothing to step from.
    if (queue.isEmpty() || !hasCurrent())
        return;
    const int size = int(queue.size());
    int to = index + 1;
    if (shuffle && size > 1) {
        do
            to = int(QRandomGenerator64::global()->bounded(size));
        while (to == index);
    } else if (index >= size - 1) {
        if (repeat != 1)
            return;
        to = 0;
    }
    index = to;
    start();
}

void Player::prev()
{
    if (queue.isEmpty() || !hasCurrent())
        return;
    if (media->position() <= kBackWindowMs && index != 0) {
        --index;
        start();
        return;
    }
    media->setPosition(0);
}

void Player::mediaStatus(MediaPlayback::MediaStatus s)
{
    status = s;
    if (s == MediaPlayback::EndOfMedia)
        songEnded();
}

void Player::songEnded()
{
    if (!hasCurrent())
        return;
    if (repeat == 2) {
        media->setPosition(0);
        media->play();
        return;
    }
    // A shuffled queue of one song runs out like an unshuffled one.
    if ((shuffle && queue.size() > 1) || index < queue.size() - 1 || repeat == 1) {
        next();
        return;
    }
    emit changed(); // the queue ran out; the last song stays current, at its end
}

void Player::toggle()
{
    if (!hasCurrent())
        return;
    if (playing()) {
        media->pause();
        return;
    }
    // Resuming is starting as far as the inline player goes: left playing, it
    // would pause the music again at its next change.
    attachments->stop();
    if (status == MediaPlayback::EndOfMedia)
        media->setPosition(0);
    media->play();
}

void Player::stop()
{
    watchdog->stop();
    media->stop();
    queue.clear();
    index = -1;
    emit changed();
}

void Player::cycleRepeat()
{
    repeat = (repeat + 1) % 3;
    emit changed();
}

void Player::seek(qint64 ms) { media->setPosition(qMax<qint64>(0, ms)); }

void Player::unstick()
{
    // A pause, an error or a stop ends the watch.
    if (!playing())
        return;
    if (status == MediaPlayback::LoadingMedia || status == MediaPlayback::StalledMedia) {
        watchdog->start();
        return;
    }
    if (media->position() > 0)
        return;
    if (++nudges > kMaxNudges)
        return;
    media->setPosition(nudges * kNudgeStepMs);
    watchdog->start();
}

void Player::updateSong(const Song &song)
{
    for (Song &entry : queue) {
        if (entry.id == song.id) {
            entry.liked = song.liked;
            entry.likes = song.likes;
        }
    }
    emit changed();
}

qint64 Player::position() const { return media->position(); }

qint64 Player::duration() const
{
    const qint64 own = media->duration();
    if (own > 0)
        return own;
    return hasCurrent() ? queue.at(index).durationMs : 0;
}

bool Player::playing() const { return media->playbackState() == MediaPlayback::PlayingState; }

void Player::keepOutOfTheWay()
{
    if (attachments->busy() && playing())
        media->pause();
}

} // namespace music
