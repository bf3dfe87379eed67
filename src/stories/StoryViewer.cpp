/*
 * Runs through users' story frames in a widget laid over the parent window, with their overlay,
 * music and timing. show(user, frame) is the hub: it resets the per-frame state, then starts the
 * overlay, the music and the media, which may finish in any order. settle() starts the frame's
 * clock once both media and overlay are in, and onTick or the video's end of media calls next().
 * Each show and close raises m_showing, which background work compares to discard results for a
 * frame that is gone. startMs and pausedAt are on the engine's clock, and pausedAt is -1 while not
 * paused.
 */
#include "stories/StoryViewer.h"

#include "core/Api.h"
#include "core/Hub.h"
#include "core/WorkPools.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"
#include "media/Resolver.h"
#include "stickers/ReactionEffects.h"
#include "stickers/SendEffects.h"
#include "stories/StoryComposer.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace {

constexpr int kTickMs = 16;
constexpr int kHoldMs = 250;
// A continuing track is left alone while it is this close to where the frame wants it.
constexpr qint64 kMusicSlackMs = 1500;

// Whether the frame plays as a video: flagged so, or named like one.
bool playsAsVideo(const story::Story &s)
{
    if (s.isVideo)
        return true;
    // The query is cut off and the case folded first, so "a/clip.MP4?x=1" is compared as
    // "a/clip.mp4".
    const QString path = s.mediaUrl.section(QLatin1Char('?'), 0, 0).toLower();
    static const std::array<const char *, 7> kExtensions{".mp4", ".mov", ".webm", ".mkv", ".m4v", ".3gp", ".avi"};
    for (const char *ext : kExtensions) {
        if (path.endsWith(QLatin1String(ext)))
            return true;
    }
    return false;
}

// The full URL a player may open for a media reference, or empty when it
// may not be opened at all.
QUrl playable(const QString &ref)
{
    // The check is made on the completed URL, the same one the player gets. Callers must test for
    // an empty result.
    const QString full = Api::media(ref);
    return MediaEngine::allowed(full) ? QUrl(full) : QUrl();
}

} // namespace

// The parent must not be null: its rectangle is read and it gets an event filter. The viewer
// deletes itself on close, so it has to be created with new.
StoryViewer::StoryViewer(QWidget *parent)
    : QWidget(parent)
    , m_engine(MediaEngine::get())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(parent->rect());
    parent->installEventFilter(this);

    holdTimer.setSingleShot(true);
    // Kept at 1 ms or more, because a QTimer with a zero interval fires on every pass of the event
    // loop.
    holdTimer.setInterval(qMax(1, m_engine->interval(kHoldMs)));
    connect(&holdTimer, &QTimer::timeout, this, &StoryViewer::onHold);

    connect(Hub::get(), &Hub::event, this, &StoryViewer::onHubEvent);
    connect(Resolver::get(), &Resolver::resolved, this, qOverload<>(&QWidget::update));
    connect(Images::get(), &Images::ready, this, &StoryViewer::onImage);
    connect(Theme::get(), &Theme::changed, this, &StoryViewer::itemsChanged);
    tick.setInterval(qMax(1, m_engine->interval(kTickMs)));
    connect(&tick, &QTimer::timeout, this, &StoryViewer::onTick);
    tick.start();
}

StoryViewer::~StoryViewer()
{
    // Needed here as well, since a viewer destroyed along with its parent does not pass through
    // close().
    stopMedia();
    delete effects;
}

// Returns null without a window. An unknown userId falls back to the first user. The start is the
// named story if that user has it, else the first frame not yet viewed, else frame 0: for viewed,
// viewed, new it is 2. With no frame at all, show() closes the viewer, and the returned pointer
// lasts only until its deferred deletion.
StoryViewer *StoryViewer::open(QWidget *parent, const QList<story::StoryUser> &users, const QString &userId,
    bool preview, const QString &storyId, bool openComments)
{
    QWidget *window = parent ? parent->window() : nullptr;
    if (!window)
        return nullptr;
    // One story run at a time per window: a new one replaces the one open.
    for (StoryViewer *old : window->findChildren<StoryViewer *>(QString(), Qt::FindDirectChildrenOnly))
        old->close();

    auto *v = new StoryViewer(window);
    v->users = users;
    v->preview = preview;
    int u = 0;
    for (int i = 0; i < users.size(); ++i) {
        if (users.at(i).userId == userId)
            u = i;
    }
    int f = 0;
    if (u < users.size()) {
        const QList<story::Story> &stories = users.at(u).stories;
        for (int i = 0; i < stories.size(); ++i) {
            if (!stories.at(i).isViewed) {
                f = i;
                break;
            }
        }
        if (!storyId.isEmpty()) {
            for (int i = 0; i < stories.size(); ++i) {
                if (stories.at(i).id == storyId) {
                    f = i;
                    break;
                }
            }
        }
    }
    // Qualified because show(int, int) hides QWidget's show() without arguments.
    v->QWidget::show();
    v->raise();
    v->setFocus(Qt::OtherFocusReason);
    v->show(u, f);
    if (openComments) {
        // Runs on a later pass of the event loop; with v as context, the call is dropped if the
        // viewer is destroyed first.
        QTimer::singleShot(0, v, [v] { v->openComments(); });
    }
    return v;
}

void StoryViewer::openOwn(QWidget *parent, const QString &storyId, bool openComments)
{
    // The archive may answer after the parent widget is gone, so it is held weakly and tested in
    // the callback.
    const QPointer<QWidget> owner(parent);
    story::Feed::get()->archive([owner, storyId, openComments](const story::StoryUser &own) {
        if (!owner || own.userId.isEmpty())
            return;
        if (own.stories.isEmpty()) {
            // The empty view is only for a request without a story id; asking for a particular
            // story then opens nothing.
            if (storyId.isEmpty())
                openEmptyArchive(owner);
            return;
        }
        if (!storyId.isEmpty()) {
            // Checked here because open() would fall back to another frame when the id is not
            // found.
            const bool has = std::any_of(
                own.stories.cbegin(), own.stories.cend(), [&](const story::Story &s) { return s.id == storyId; });
            if (!has)
                return;
        }
        open(owner, {own}, own.userId, false, storyId, openComments);
    });
}

void StoryViewer::openEmptyArchive(QWidget *parent)
{
    QWidget *window = parent->window();
    for (StoryViewer *old : window->findChildren<StoryViewer *>(QString(), Qt::FindDirectChildrenOnly))
        old->close();
    auto *v = new StoryViewer(window);
    // users stays empty here, so current() is null and a call of show(user, frame) would close the
    // viewer.
    v->emptyArchive = true;
    // Nothing plays: no frame, no clock to advance.
    v->tick.stop();
    v->QWidget::show();
    v->raise();
    v->setFocus(Qt::OtherFocusReason);
}

qint64 StoryViewer::now() const { return m_engine->now(); }

// The pointer leads into users: do not keep it across a change to that list. Null when either
// index is out of range.
const story::Story *StoryViewer::current() const
{
    if (userIndex < 0 || userIndex >= users.size())
        return nullptr;
    const QList<story::Story> &stories = users.at(userIndex).stories;
    if (frameIndex < 0 || frameIndex >= stories.size())
        return nullptr;
    return &stories.at(frameIndex);
}

void StoryViewer::show(int user, int frame)
{
    userIndex = user;
    frameIndex = frame;
    if (!current()) {
        close();
        return;
    }
    // A copy, because the write to users below can detach the list and move the story current()
    // pointed at.
    const story::Story s = *current();
    // Raised before the overlay and the media are started, since their background work captures
    // the new number.
    ++m_showing;
    m_itemsLayer = QImage();
    readOverlay(s.overlaysJson);
    still = QImage();
    videoFrame = QImage();
    ready = false;
    failed = false;
    pausedAt = -1;
    held = false;
    viewersOpen = false;
    askOverlay(s);
    // Provisional: settle() sets it again when the frame is ready. A failed video keeps counting
    // from here.
    startMs = now();
    // Frames the old player already queued must not reach the new frame.
    drop(video);
    // Reads pausedAt, so it must come after the reset above.
    startMusic(s);
    if (playsAsVideo(s))
        showVideo(s);
    else
        showPicture(s);
    if (!s.isViewed && !preview) {
        story::Feed::get()->markViewed(s.id);
        // Also marked in the local copy, so that switchUser() and open() rules for the first
        // unviewed frame see it at once.
        users[user].stories[frame].isViewed = true;
    }
    update();
}

void StoryViewer::readOverlay(const QString &text)
{
    // Most overlays read in well under a millisecond; a long one (up to the
    // bounds of the reader) would hold the window for several frames.
    constexpr qsizetype kReadAtOnce = 32 * 1024;
    // Counted in UTF-16 units: 32768 are still read at once, 32769 go to a worker. While this is
    // set, settle() does not let the frame start.
    m_overlayPending = text.size() > kReadAtOnce;
    if (!m_overlayPending) {
        markup = story::parse(text);
        itemsChanged();
        return;
    }
    markup = story::Markup();
    itemsChanged();
    auto *watcher = new QFutureWatcher<story::Markup>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, shown = m_showing] {
        watcher->deleteLater();
        // A later show() or close() has changed the number, so this result belongs to another
        // frame. The watcher is released before the test, in either case.
        if (shown != m_showing)
            return;
        markup = watcher->result();
        m_overlayPending = false;
        itemsChanged();
        // If the media arrived first, its own settle() was held back by the pending overlay, and
        // this call is what starts the frame.
        settle();
    });
    watcher->setFuture(QtConcurrent::run(workpools::errands(), [text] { return story::parse(text); }));
}

// Must follow every change of markup: it raises the items' version and rebuilds the set of sticker
// URLs that onImage() checks.
void StoryViewer::itemsChanged()
{
    ++m_itemsVersion;
    m_stickerUrls.clear();
    for (const story::Item &item : std::as_const(markup.items)) {
        if (item.kind == story::Item::Sticker)
            m_stickerUrls.insert(item.url);
    }
    update();
}

// Called whenever a part of the frame arrives; the last one to arrive makes it ready. The clock
// restarts at that moment, so loading time does not use up the story's duration. While something
// is missing it only repaints.
void StoryViewer::settle()
{
    const bool media = video ? !videoFrame.isNull() : !still.isNull();
    if (!ready && media && !m_overlayPending) {
        ready = true;
        startMs = now();
        if (music && !video && pausedAt < 0)
            music->play();
    }
    update();
}

void StoryViewer::decodeLocal(const QString &path)
{
    // A camera photo takes a tenth of a second and more to decode: the
    // spinner turns meanwhile.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, shown = m_showing] {
        watcher->deleteLater();
        // Also dropped when a picture is already in place.
        if (shown != m_showing || !still.isNull())
            return;
        still = watcher->result();
        settle();
    });
    // The box is worked out here on the calling thread; only the decoding runs on the worker, with
    // its own copies of path and box.
    watcher->setFuture(QtConcurrent::run(workpools::errands(),
        [path, box = StoryComposer::decodeBox()] { return StoryComposer::decodePhoto(path, box); }));
}

void StoryViewer::showPicture(const story::Story &s)
{
    // Only the composer's own files (registered as local) are read from
    // disk, and only in its preview; every other reference is a URL.
    if (preview) {
        const QUrl url(Api::media(s.mediaUrl));
        if (url.isLocalFile()) {
            decodeLocal(url.toLocalFile());
            return;
        }
    }
    // Null while the picture is still loading; onImage() then fills it in and settles the frame.
    still = Images::get()->image(s.mediaUrl);
    settle();
}

void StoryViewer::showVideo(const story::Story &s)
{
    video = m_engine->createPlayer(s.audioUrl.isEmpty(), this);
    connect(video, &MediaEnginePlayer::frameArrived, this, [this](const QImage &image) {
        if (image.isNull())
            return;
        videoFrame = image;
        // Only the first frame has to settle; later ones are painted by the repaint on each tick.
        if (!ready)
            settle();
    });
    connect(video, &MediaEnginePlayer::errorOccurred, this, [this] {
        // A failed video counts as ready so that progress() runs on the story's duration and the
        // viewer moves on.
        ready = true;
        failed = true;
        update();
    });
    connect(video, &MediaEnginePlayer::mediaStatusChanged, this, [this](MediaPlayback::MediaStatus status) {
        if (status == MediaPlayback::EndOfMedia)
            next();
    });
    const QUrl url = playable(s.mediaUrl);
    // Without a source no player signal would report the failure, so it is set by hand.
    if (url.isEmpty()) {
        ready = true;
        failed = true;
        return;
    }
    video->setSource(url);
    video->play();
}

void StoryViewer::startMusic(const story::Story &story)
{
    // Frames in a row with the same track share one player, so the music runs on across them. With
    // a start of 30000 ms, a position of 31200 is within the slack and left alone, while 40000 is
    // set back to 30000.
    if (music && !story.audioUrl.isEmpty() && story.audioUrl == musicUrl) {
        if (qAbs(music->position() - story.musicStartMs) > kMusicSlackMs)
            music->setPosition(story.musicStartMs);
        if (pausedAt < 0)
            music->play();
        return;
    }
    drop(music);
    musicUrl.clear();
    if (story.audioUrl.isEmpty())
        return;
    music = m_engine->createPlayer(true, this);
    music->setLoops(MediaPlayback::Infinite);
    musicUrl = story.audioUrl;
    const qint64 startAt = story.musicStartMs;
    MediaEnginePlayer *player = music;
    // The start position is set once the track reports it is loaded. drop() disconnects the
    // player, so the captured pointer is not used after it is replaced. A viewer paused meanwhile
    // stays silent.
    connect(music, &MediaEnginePlayer::mediaStatusChanged, this, [this, player, startAt](MediaPlayback::MediaStatus s) {
        if (s != MediaPlayback::LoadedMedia)
            return;
        player->setPosition(startAt);
        if (pausedAt < 0)
            player->play();
    });
    const QUrl url = playable(story.audioUrl);
    if (url.isEmpty())
        return;
    music->setSource(url);
    music->play();
}

// The order matters. The caller's pointer is cleared first, so code reached from here finds no
// player; disconnecting before stop() keeps status changes from calling next(). Deletion is
// deferred because this can run inside the player's own signal, as when the end of media leads
// through next() to show().
void StoryViewer::drop(MediaEnginePlayer *&player)
{
    if (!player)
        return;
    MediaEnginePlayer *old = player;
    player = nullptr;
    old->disconnect();
    old->stop();
    old->deleteLater();
}

void StoryViewer::stopMedia()
{
    drop(video);
    drop(music);
    musicUrl.clear();
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer would skip this
// cleanup.
void StoryViewer::close()
{
    stopMedia();
    holdTimer.stop();
    // Until its deferred deletion a closed viewer must not move on and
    // start players again.
    tick.stop();
    // Overlay and photo results still on their way are now discarded.
    ++m_showing;
    QWidget::close();
}

void StoryViewer::onImage(const QString &url)
{
    // One URL can be both a sticker and the frame's picture, so both are checked.
    if (m_stickerUrls.contains(url))
        itemsChanged();
    const story::Story *s = current();
    if (s && !playsAsVideo(*s) && s->mediaUrl == url && still.isNull()) {
        still = Images::get()->image(url);
        settle();
    }
    update();
}

qint64 StoryViewer::elapsedMs() const
{
    if (current() && video && ready && !failed)
        return video->position();
    // While paused the time stands still at pausedAt. The result is never below 0.
    const qint64 e = (pausedAt >= 0 ? pausedAt : now()) - startMs;
    return qMax<qint64>(0, e);
}

double StoryViewer::progress() const
{
    const story::Story *s = current();
    if (!s || !ready)
        return 0;
    double p = 0;
    if (video && !failed) {
        const qint64 duration = video->duration();
        // An unknown length gives 0, which avoids dividing by zero and keeps the frame from ending
        // early.
        p = duration < 1 ? 0 : double(video->position()) / double(duration);
    } else {
        // The duration is in seconds, at least 1: with 5, an elapsed 2500 ms gives 0.5.
        p = double(elapsedMs()) / (qMax(1, s->duration) * 1000.0);
    }
    return qBound(0.0, p, 1.0);
}

void StoryViewer::onTick()
{
    const story::Story *s = current();
    if (s && ready && pausedAt < 0 && !viewersOpen && progress() >= 1) {
        // A playing video moves on at its end of media instead.
        if (!s->isVideo || failed || !video) {
            // next() may have closed the viewer or changed the frame, so nothing more is done with
            // s.
            next();
            return;
        }
    }
    update();
}

void StoryViewer::pause()
{
    // A second pause must not overwrite the first moment, or resume() would count part of the
    // break as playing time.
    if (pausedAt >= 0)
        return;
    pausedAt = now();
    if (video)
        video->pause();
    if (music)
        music->pause();
    update();
}

void StoryViewer::resume()
{
    if (pausedAt < 0)
        return;
    // Moves the start by the length of the break. Started at 1000, paused at 4000 and resumed at
    // 9000, it becomes 6000, so the elapsed time is 3000 both before and after.
    startMs += now() - pausedAt;
    pausedAt = -1;
    if (video)
        video->play();
    if (music)
        music->play();
    update();
}

void StoryViewer::onHold()
{
    // The timer runs on the engine's scale; the hold is measured on its clock.
    const qint64 waited = now() - m_pressAt;
    if (m_pressAt >= 0 && waited < kHoldMs) {
        // Waits only for what is left: after 180 ms on the engine's clock, another 70.
        holdTimer.start(qMax(1, m_engine->interval(int(kHoldMs - waited))));
        return;
    }
    held = true;
    pause();
}

// Goes to the user's next frame, then to the next user, and closes after the last one.
void StoryViewer::next()
{
    if (userIndex >= 0 && userIndex < users.size()) {
        if (frameIndex + 1 < users.at(userIndex).stories.size()) {
            show(userIndex, frameIndex + 1);
            return;
        }
        if (userIndex + 1 < users.size()) {
            switchUser(1);
            return;
        }
    }
    close();
}

// On a user's first frame it goes to the previous user, at the frame switchUser() picks, which
// need not be the last. The very first frame starts over.
void StoryViewer::prev()
{
    if (frameIndex > 0)
        show(userIndex, frameIndex - 1);
    else if (userIndex == 0)
        show(userIndex, frameIndex);
    else
        switchUser(-1);
}

void StoryViewer::switchUser(int step)
{
    const int target = userIndex + step;
    if (target < 0 || target >= users.size())
        return;
    const QList<story::Story> &stories = users.at(target).stories;
    // Stays 0 when every frame has been viewed. A user without stories also gets 0, and show()
    // then closes the viewer.
    int frame = 0;
    for (int i = 0; i < stories.size(); ++i) {
        if (!stories.at(i).isViewed) {
            frame = i;
            break;
        }
    }
    show(target, frame);
}

void StoryViewer::like()
{
    const story::Story *s = current();
    if (!s)
        return;
    // The key and the new state are taken before users is written to, as that can leave s
    // dangling.
    const QString key = s->key();
    const bool liked = !s->isLiked;
    if (liked && prefs::flag("animations", true)) {
        if (!effects)
            effects = new ReactionEffects(this);
        const QString heart = QStringLiteral("\u2764\uFE0F");
        const QPointF c = heartBox().center();
        effects->start(QStringLiteral("story-like"), heart, QString(), true, false, c);
        // The burst starts 96 px above the heart but not above y = 70: a centre at 150 gives 70,
        // one at 600 gives 504.
        const QPoint from(qRound(c.x()), qMax(70, qRound(c.y() - 96)));
        sendfx::scatter(this, heart, QImage(), mapToGlobal(from));
    }
    // Shown at once, before the answer, on every frame of this user with the same key. The count
    // does not drop below 0.
    for (story::Story &f : users[userIndex].stories) {
        if (f.key() == key) {
            f.likesCount = qMax(0, f.likesCount + (liked ? 1 : -1));
            f.isLiked = liked;
        }
    }
    const QPointer<StoryViewer> self(this);
    const int user = userIndex;
    // The story is fetched again and already carries the new isLiked. By the time of the answer
    // the viewer may be gone or on another user, hence the weak pointer and the saved index and
    // key; the answer's values replace the local guess.
    story::Feed::get()->like(*current(), [self, user, key](int count, bool isLiked) {
        if (!self || user >= self->users.size())
            return;
        for (story::Story &f : self->users[user].stories) {
            if (f.key() == key) {
                f.likesCount = count;
                f.isLiked = isLiked;
            }
        }
        self->update();
    });
    update();
}
