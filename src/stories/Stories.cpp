/*
 * Reads stories from the service's JSON and keeps the signed-in user's feed of them. The free
 * functions are plain readers and groupers; Feed sends the requests, stores the result in `users`
 * and announces it with changed(). Replies arrive later, so most handlers are wrapped by
 * current(), which compares the generation at the time of the request with the present one.
 * clear() raises that generation, which keeps a reply for an earlier account out of the lists of
 * the next.
 */
#include "stories/Stories.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>

#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"

namespace story {

namespace {

// Frames are short clips or pictures shown for a few seconds: a duration
// outside this range from the service would stall or skip a frame.
constexpr int kMinDuration = 2;
// parseStory() clamps to this range: 0 becomes 2 and 90 becomes 60, while a missing duration takes
// the default of 5.
constexpr int kMaxDuration = 60;
constexpr int kDefaultDuration = 5;

bool flag(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)).toBool(false); }

QList<Story> framesWithMedia(const QJsonArray &list)
{
    QList<Story> out;
    out.reserve(list.size());
    for (const QJsonValue &v : list) {
        // A frame without a media reference has nothing to show and is dropped here, for the feed
        // and the archive alike.
        Story s = parseStory(v.toObject());
        if (!s.mediaUrl.isEmpty())
            out.append(std::move(s));
    }
    return out;
}

// Runs a reply handler only while the feed is still in the generation the
// request was made in; a reply for an earlier account runs `stale` instead.
template <typename F>
Api::Callback current(Feed *feed, F &&f, std::function<void()> stale = {})
{
    // The generation is captured when the handler is built, so current() has to be called while
    // making the request, not earlier or later.
    return [feed, gen = feed->generation(), fn = std::forward<F>(f), stale = std::move(stale)](const Reply &r) {
        if (gen == feed->generation())
            fn(r);
        else if (stale)
            stale();
    };
}

QString path(const Story &story, const char *tail = "")
{
    return QStringLiteral("/stories/") + Api::seg(story.id) + QLatin1String(tail);
}

} // namespace

// ---------------------------------------------------------------- records

bool Story::live() const { return !expiresAt.isValid() || expiresAt > QDateTime::currentDateTimeUtc(); }

bool StoryUser::unviewed() const
{
    return std::any_of(stories.cbegin(), stories.cend(), [](const Story &s) { return !s.isViewed; });
}

Story parseStory(const QJsonObject &o)
{
    Story s;
    s.id = str(o, "id");
    s.userId = str(o, "userId");
    s.mediaUrl = str(o, "mediaUrl");
    s.text = str(o, "text");
    s.overlaysJson = str(o, "overlaysJson");
    s.batchId = str(o, "batchId");
    s.isVideo = str(o, "mediaType") == QLatin1String("video");
    s.isViewed = flag(o, "isViewed");
    s.isOwn = flag(o, "isOwn");
    s.isLiked = flag(o, "isLiked");
    s.duration = qBound(kMinDuration, num(o, "duration", kDefaultDuration), kMaxDuration);
    s.likesCount = num(o, "likesCount");
    s.viewsCount = num(o, "viewsCount");
    s.musicStartMs = num(o, "musicStartMs");
    s.createdAt = parseIso(str(o, "createdAt"));
    const QJsonObject music = o.value(QLatin1String("music")).toObject();
    // Without a music object the audio reference, label and envelope stay empty.
    if (!music.isEmpty()) {
        s.audioUrl = str(music, "audioUrl");
        QStringList label;
        // Empty parts are left out, so the separator appears only when both artist and title are
        // set.
        for (const char *key : {"artist", "title"}) {
            const QString part = str(music, key);
            if (!part.isEmpty())
                label.append(part);
        }
        s.musicLabel = label.join(QStringLiteral(" — "));
        // Lenient: the service's encoder has been seen to leave off the padding.
        s.envelope = QByteArray::fromBase64(str(music, "envelopeB64").toLatin1());
    }
    s.commentsCount = num(o, "commentsCount");
    s.expiresAt = parseIso(str(o, "expiresAt"));
    return s;
}

QList<Run> batches(const StoryUser &user)
{
    QList<Run> runs;
    const QList<Story> &list = user.stories;
    const int n = int(list.size());
    int start = 0;
    // Runs one step past the last frame so that the final run is closed too; `i == n` is tested
    // first and keeps at(i) within the list. Keys A, A, B give (0, 2) and (2, 3), while A, B, A
    // give three runs, since only neighbours are joined. An empty list gives no runs.
    for (int i = 1; i <= n; ++i) {
        if (i == n || list.at(i).key() != list.at(start).key()) {
            runs.append({start, i});
            start = i;
        }
    }
    return runs;
}

QList<bool> segments(const StoryUser &user)
{
    QList<bool> out;
    for (const Run &run : batches(user)) {
        bool unseen = false;
        // Stops at the first frame that is not viewed, as one is enough to mark the whole run.
        for (int i = run.first; i < run.second && !unseen; ++i)
            unseen = !user.stories.at(i).isViewed;
        out.append(unseen);
    }
    return out;
}

QList<StoryUser> readUsers(const QJsonValue &data, const QHash<QString, QString> &contactNames)
{
    QList<StoryUser> out;
    for (const QJsonValue &v : data.toArray()) {
        const QJsonObject o = v.toObject();
        StoryUser u;
        u.userId = str(o, "userId");
        u.stories = framesWithMedia(o.value(QLatin1String("stories")).toArray());
        if (u.stories.isEmpty())
            continue;
        // Names are tried in order of preference, each only if the one before is empty.
        u.name = contactNames.value(u.userId);
        if (u.name.isEmpty())
            u.name = str(o, "displayName");
        if (u.name.isEmpty())
            u.name = str(o, "username");
        u.avatarUrl = str(o, "avatarUrl");
        u.isVip = flag(o, "isVip");
        u.person = Person::parse(o);
        out.append(std::move(u));
    }
    return out;
}

QList<Story> readArchive(const QJsonValue &data)
{
    QList<Story> frames = framesWithMedia(data.toArray());
    // A publication is as old as its first frame.
    QHash<QString, qint64> published;
    // The earliest time of each key must be complete before sorting, because the comparison below
    // looks it up.
    for (const Story &s : frames) {
        const qint64 t = Store::timeKey(s.createdAt);
        auto it = published.find(s.key());
        if (it == published.end())
            published.insert(s.key(), t);
        else if (t < *it)
            *it = t;
    }
    // With publication X made at 10 and 30 and Y at 20, X counts as 10, so the order is Y, then
    // X's 10 and 30. Frames that compare equal keep the order of the reply.
    std::stable_sort(frames.begin(), frames.end(), [&](const Story &a, const Story &b) {
        const qint64 pa = published.value(a.key());
        const qint64 pb = published.value(b.key());
        if (pa != pb)
            return pa > pb;
        return Store::timeKey(a.createdAt) < Store::timeKey(b.createdAt);
    });
    return frames;
}

// ---------------------------------------------------------------- feed

Feed *Feed::get()
{
    // Created and connected to the hub once, on the first call; the application object owns it
    // from then on.
    static Feed *feed = [] {
        auto *f = new Feed;
        f->setParent(QCoreApplication::instance());
        // Every story event may change what the feed holds; the service says
        // what changed only for some, so the whole list is asked again.
        connect(Hub::get(), &Hub::event, f, [f](const QString &target) {
            if (target.startsWith(QLatin1String("Story")))
                f->load();
        });
        return f;
    }();
    return feed;
}

void Feed::load()
{
    Api::get()->authorized(
        QStringLiteral("GET"), QStringLiteral("/stories"), QJsonObject(), current(this, [this](const Reply &r) {
            // A failed request leaves the previous users in place and emits nothing.
            if (!r.ok())
                return;
            // Replaces the whole list, so pointers obtained from user() are no longer valid after
            // this.
            users = readUsers(r.data(), Store::get()->contactNames);
            emit changed();
        }));
}

void Feed::archive(ArchiveCallback callback)
{
    // A reply for an earlier account must not show its frames to the next
    // one: it hands over the empty user like a failure.
    auto nothing = [callback] {
        if (callback)
            callback(StoryUser());
    };
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/stories/archive"), QJsonObject(),
        current(
            this,
            [callback](const Reply &r) {
        // Starts as the empty user and is filled only on success, so a failure passes on an empty
        // `userId`.
        StoryUser own;
        if (r.ok())
            own.stories = readArchive(r.data());
        // An archive that answered, even empty, names its owner; a failed
        // one hands over nobody.
        if (r.ok()) {
            const Person &me = Store::get()->profile;
            // With no frames to name the owner, the id comes from the store.
            own.userId = own.stories.isEmpty() ? Store::get()->me() : own.stories.first().userId;
            own.name = me.displayName;
            own.avatarUrl = me.avatarUrl;
            own.person = me;
        }
        if (callback)
            callback(own);
            },
            nothing));
}

void Feed::remove(const Story &story, bool whole, DoneCallback callback)
{
    QString target = path(story);
    if (whole)
        target += QLatin1String("?whole=true");
    // current() is not used here because the caller must hear the outcome even after an account
    // change; only the reload depends on the generation.
    const quint64 gen = m_gen;
    Api::get()->authorized(QStringLiteral("DELETE"), target, [this, gen, callback](const Reply &r) {
        if (callback)
            callback(r.ok());
        if (r.ok() && gen == m_gen)
            load();
    });
}

void Feed::like(const Story &story, LikeCallback callback)
{
    // Copied because `story` is a reference that may no longer be valid when the reply arrives,
    // for instance if it lies in a list that load() has replaced.
    const QString userId = story.userId;
    const QString key = story.key();
    Api::get()->authorized(
        QStringLiteral("POST"), path(story, "/like"), current(this, [this, userId, key, callback](const Reply &r) {
            // The callback runs only for a successful reply of the current generation, so a caller
            // must not rely on being called.
            if (!r.ok())
                return;
            const QJsonObject o = r.data().toObject();
            const int count = num(o, "likesCount");
            const bool liked = flag(o, "isLiked");
            for (StoryUser &u : users) {
                if (u.userId != userId)
                    continue;
                for (Story &s : u.stories) {
                    // Compares keys rather than ids, so the frames of one publication change
                    // together. changed() is not emitted; the callback is the notice.
                    if (s.key() == key) {
                        s.likesCount = count;
                        s.isLiked = liked;
                    }
                }
            }
            if (callback)
                callback(count, liked);
        }));
}

void Feed::markViewed(const QString &storyId)
{
    for (StoryUser &u : users) {
        for (Story &s : u.stories) {
            // Skipping viewed frames means that marking the same frame again sends no second
            // request.
            if (s.id != storyId || s.isViewed)
                continue;
            // Set at once, without waiting for the service, whose reply is ignored.
            s.isViewed = true;
            if (!s.isOwn)
                Api::get()->authorized(QStringLiteral("POST"), path(s, "/view"), [](const Reply &) {});
            emit changed();
            // Nothing may follow the signal: a slot could replace `users`, and both loops and `s`
            // refer into it.
            return;
        }
    }
}

StoryUser *Feed::user(const QString &userId)
{
    for (StoryUser &u : users) {
        if (u.userId == userId)
            return &u;
    }
    return nullptr;
}

void Feed::clear()
{
    // Raised before the signal, so a request that a slot makes in answer to changed() already
    // belongs to the new generation and its reply is kept.
    ++m_gen;
    users.clear();
    emit changed();
}

} // namespace story
