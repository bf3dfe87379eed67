/*
 * Plays one media at a time, with url naming the current one and an empty url meaning none.
 * toggle() sets url and starts the engine's player, whose signals come back through frame(),
 * status() or straight out as changed(). stop() and the end of the media both clear url and
 * lastFrame.
 */
#include "media/Player.h"

#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"
#include "media/Posters.h"

#include <QUrl>

Player::Player(MediaEngine *engine, QObject *parent)
    : QObject(parent)
    , player((engine ? engine : MediaEngine::get())->createPlayer(true, this))
{
    connect(player, &MediaEnginePlayer::playbackStateChanged, this, &Player::changed);
    connect(player, &MediaEnginePlayer::positionChanged, this, &Player::changed);
    connect(player, &MediaEnginePlayer::durationChanged, this, &Player::changed);
    connect(player, &MediaEnginePlayer::mediaStatusChanged, this, &Player::status);
    connect(player, &MediaEnginePlayer::frameArrived, this, &Player::frame);
}

Player::~Player() = default;

Player *Player::get()
{
    static Player *instance = new Player(); // deliberately leaked: outlives QApplication
    return instance;
}

void Player::toggle(const QString &target)
{
    // Expanding first makes a path starting with a slash and its full URL count as the same media.
    const QString key = Posters::full(target);
    // An empty URL names nothing; it must not restart the media left loaded
    // after stop() or the end.
    if (key.isEmpty())
        return;
    if (key == url) {
        // Paused and stopped media both take the play() branch.
        if (player->playbackState() == MediaPlayback::PlayingState)
            player->pause();
        else
            player->play();
        return;
    }
    url = key;
    // The old picture must go before changed(), or views would draw it for the new media.
    lastFrame = QImage();
    if (MediaEngine::allowed(key)) {
        player->setSource(QUrl(key));
        player->play();
    } else {
        // Never opened; like a media that fails, it stays current and silent.
        player->setSource(QUrl());
    }
    emit changed();
}

void Player::seek(const QString &target, double fraction)
{
    if (Posters::full(target) != url)
        toggle(target);
    const qint64 length = player->duration();
    // A length of 60000 ms and a fraction of 0.25 give 15000; an unknown length is 0 and moves
    // nothing.
    if (length > 0)
        player->setPosition(static_cast<qint64>(static_cast<double>(length) * fraction));
}

bool Player::playing(const QString &target) const
{
    return current(target) && player->playbackState() == MediaPlayback::PlayingState;
}

bool Player::current(const QString &target) const
{
    const QString key = Posters::full(target);
    // Without the empty check an empty target would match the cleared url.
    return !key.isEmpty() && key == url;
}

bool Player::busy() const { return player->playbackState() == MediaPlayback::PlayingState; }

void Player::stop()
{
    player->stop();
    url.clear();
    lastFrame = QImage();
    emit changed();
}

qint64 Player::position() const { return player->position(); }

qint64 Player::duration() const { return player->duration(); }

void Player::frame(const QImage &image)
{
    // A frame arriving after stop() or the end would otherwise bring back a picture for no media.
    if (url.isEmpty())
        return;
    lastFrame = image;
    emit changed();
}

void Player::status(MediaPlayback::MediaStatus status)
{
    if (status != MediaPlayback::EndOfMedia)
        return;
    // Rewinds but leaves the source loaded; with url cleared, the next toggle() sets the source
    // again.
    player->setPosition(0);
    url.clear();
    lastFrame = QImage();
    emit changed();
}
