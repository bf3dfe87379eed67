// The stories routes beside the feed itself (GET /api/stories, RoutesShell.cpp),
// answered from the data members:
//   "stories":      {viewerId: [story user with "stories": [frame, ...]]}
//   "storyArchive": {userId: [frame, ...]}: the user's own frames, expired ones too
//
//   GET    /api/stories/archive    the caller's archive
//   POST   /api/stories/{id}/view  marks the frame viewed in the caller's feed
//   POST   /api/stories/{id}/like  toggles the caller's like of the frame's
//                                  publication: {"likesCount", "isLiked"}
//   DELETE /api/stories/{id}       removes an own frame, or with ?whole=true
//                                  every frame of its publication, from every
//                                  feed and the archive; 403 for another's frame
// An id no feed holds gets 404.
//
// Comments and viewers, from the data members
//   "storyComments": {storyKey: [comment, ...]}: a publication's comments
//   "storyViewers":  {storyId: [viewer, ...]}
//   GET    /api/stories/{id}/comments        the comments of the frame's publication
//   POST   /api/stories/{id}/comments        {"text"}: stores and answers the comment
//                                            (the caller may delete it) and pushes it on
//                                            the hub as "StoryCommentAdded" {"storyKey", "comment"}
//   DELETE /api/stories/{id}/comments/{cid}  removes it and pushes "StoryCommentDeleted"
//                                            {"storyKey", "commentId"}; 404 when missing
//   GET    /api/stories/{id}/viewers         the frame's viewers
//
// The composer's music, from the data member
//   "storyMusic": [track, ...] (objects served as they stand)
//   GET    /api/stories/music        every track
//   GET    /api/stories/music?q=...  the tracks whose "title" or "artist" holds the
//                                    decoded text, in any letter case
// Delay or hold the route to reorder answers to successive searches.
//
// The composer's limits come from GET /api/limits (RoutesVip.cpp).
// A frame no feed or archive holds is its own publication.

#include "RouteHelpers.h"
#include "TestHub.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

QString keyOf(const QJsonObject &frame)
{
    const QString batch = text(frame, "batchId");
    return batch.isEmpty() ? text(frame, "id") : batch;
}

// Calls edit on every frame of a list of frames; edit returns false to drop
// the frame. Returns the list as edited.
using Edit = std::function<bool(QJsonObject &frame)>;
QJsonArray editFrames(const QJsonArray &frames, const Edit &edit)
{
    QJsonArray out;
    for (const QJsonValue &v : frames) {
        QJsonObject frame = v.toObject();
        if (edit(frame))
            out.append(frame);
    }
    return out;
}

// The same over one viewer's feed: the frames of each of its users.
QJsonArray editFeed(const QJsonArray &feed, const Edit &edit)
{
    QJsonArray out;
    for (const QJsonValue &v : feed) {
        QJsonObject user = v.toObject();
        user.insert(QStringLiteral("stories"), editFrames(user.value(QStringLiteral("stories")).toArray(), edit));
        out.append(user);
    }
    return out;
}

// The frame with that id in the caller's feed, or an empty object.
QJsonObject findInFeed(const Call &c, const QString &id)
{
    QJsonObject found;
    editFeed(member(c, "stories").value(c.userId).toArray(), [&](QJsonObject &f) {
        if (found.isEmpty() && text(f, "id") == id)
            found = f;
        return true;
    });
    return found;
}

// Applies edit to the caller's feed and stores it.
void editOwnFeed(const Call &c, const Edit &edit)
{
    QJsonObject all = member(c, "stories");
    all.insert(c.userId, editFeed(all.value(c.userId).toArray(), edit));
    c.service->data().insert(QStringLiteral("stories"), all);
}

// The publication key of the frame with that id in any feed or archive; the
// id itself for a frame none holds.
QString keyOfId(const Call &c, const QString &id)
{
    QString key;
    const Edit look = [&](QJsonObject &f) {
        if (key.isEmpty() && text(f, "id") == id)
            key = keyOf(f);
        return true;
    };
    const QJsonObject feeds = member(c, "stories");
    for (const QString &viewer : feeds.keys())
        editFeed(feeds.value(viewer).toArray(), look);
    const QJsonObject archives = member(c, "storyArchive");
    for (const QString &owner : archives.keys())
        editFrames(archives.value(owner).toArray(), look);
    return key.isEmpty() ? id : key;
}

void storeComments(const Call &c, const QString &key, const QJsonArray &list)
{
    QJsonObject all = member(c, "storyComments");
    all.insert(key, list);
    c.service->data().insert(QStringLiteral("storyComments"), all);
}

void pushEvent(const Call &c, const QString &target, const QJsonObject &payload)
{
    if (auto *hub = c.service->findChild<TestHub *>())
        hub->push(target, QJsonArray{payload});
}

void addCommentRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/stories/{id}/comments"), [](const Call &c) {
        return Response::json(member(c, "storyComments").value(keyOfId(c, c.args.value(0))).toArray());
    });

    service.route("POST", QStringLiteral("/api/stories/{id}/comments"), [](const Call &c) {
        const QString body = c.request.json().value(QStringLiteral("text")).toString();
        if (body.trimmed().isEmpty())
            return Response::error(400, QStringLiteral("Пустой комментарий"));
        const QString key = keyOfId(c, c.args.value(0));
        QJsonArray list = member(c, "storyComments").value(key).toArray();
        static int serial = 0;
        const QJsonObject author = c.service->user(c.userId);
        const QJsonObject comment{{QStringLiteral("id"), QStringLiteral("c-new-%1").arg(++serial)},
            {QStringLiteral("userId"), c.userId}, {QStringLiteral("displayName"), author.value("displayName")},
            {QStringLiteral("username"), author.value("username")}, {QStringLiteral("createdAt"), routes::nowIso()},
            {QStringLiteral("text"), body}, {QStringLiteral("canDelete"), true}};
        list.append(comment);
        storeComments(c, key, list);
        pushEvent(c, QStringLiteral("StoryCommentAdded"),
            {{QStringLiteral("storyKey"), key}, {QStringLiteral("comment"), comment}});
        return Response::json(comment);
    });

    service.route("DELETE", QStringLiteral("/api/stories/{id}/comments/{cid}"), [](const Call &c) {
        const QString key = keyOfId(c, c.args.value(0));
        const QString cid = c.args.value(1);
        const QJsonArray list = member(c, "storyComments").value(key).toArray();
        QJsonArray kept;
        for (const QJsonValue &v : list) {
            if (text(v.toObject(), "id") != cid)
                kept.append(v);
        }
        if (kept.size() == list.size())
            return Response::error(404, QStringLiteral("no such comment"));
        storeComments(c, key, kept);
        pushEvent(c, QStringLiteral("StoryCommentDeleted"),
            {{QStringLiteral("storyKey"), key}, {QStringLiteral("commentId"), cid}});
        return Response::empty();
    });

    service.route("GET", QStringLiteral("/api/stories/{id}/viewers"),
        [](const Call &c) { return Response::json(member(c, "storyViewers").value(c.args.value(0)).toArray()); });
}

} // namespace

void addStoryRoutes(TestService &service)
{
    addCommentRoutes(service);
    addStoryPublishRoute(service);
    service.route("GET", QStringLiteral("/api/stories/music"), [](const Call &c) {
        const QJsonArray all = c.service->data().value(QStringLiteral("storyMusic")).toArray();
        const QString q = c.request.queryValue(QStringLiteral("q"));
        if (q.isEmpty())
            return Response::json(all);
        QJsonArray found;
        for (const QJsonValue &v : all) {
            const QJsonObject track = v.toObject();
            if (text(track, "title").contains(q, Qt::CaseInsensitive)
                || text(track, "artist").contains(q, Qt::CaseInsensitive))
                found.append(v);
        }
        return Response::json(found);
    });
    service.route("GET", QStringLiteral("/api/stories/archive"),
        [](const Call &c) { return Response::json(member(c, "storyArchive").value(c.userId).toArray()); });

    service.route("POST", QStringLiteral("/api/stories/{id}/view"), [](const Call &c) {
        const QString id = c.args.value(0);
        if (findInFeed(c, id).isEmpty())
            return Response::error(404, QStringLiteral("no such story"));
        editOwnFeed(c, [&](QJsonObject &f) {
            if (text(f, "id") == id)
                f.insert(QStringLiteral("isViewed"), true);
            return true;
        });
        return Response::empty();
    });

    service.route("POST", QStringLiteral("/api/stories/{id}/like"), [](const Call &c) {
        const QJsonObject frame = findInFeed(c, c.args.value(0));
        if (frame.isEmpty())
            return Response::error(404, QStringLiteral("no such story"));
        // A like belongs to the whole publication.
        const QString key = keyOf(frame);
        const QString author = text(frame, "userId");
        const bool liked = !frame.value(QStringLiteral("isLiked")).toBool();
        const int count = qMax(0, frame.value(QStringLiteral("likesCount")).toInt() + (liked ? 1 : -1));
        editOwnFeed(c, [&](QJsonObject &f) {
            if (keyOf(f) == key && text(f, "userId") == author) {
                f.insert(QStringLiteral("isLiked"), liked);
                f.insert(QStringLiteral("likesCount"), count);
            }
            return true;
        });
        return Response::json(QJsonObject{{QStringLiteral("likesCount"), count}, {QStringLiteral("isLiked"), liked}});
    });

    service.route("DELETE", QStringLiteral("/api/stories/{id}"), [](const Call &c) {
        const QString id = c.args.value(0);
        const bool whole = c.request.queryValue(QStringLiteral("whole")) == QLatin1String("true");
        QJsonObject feeds = member(c, "stories");
        QJsonObject archives = member(c, "storyArchive");
        // The caller's own frame with that id, in any feed or the archive;
        // another's frame with it is refused.
        QJsonObject frame;
        bool someone = false;
        const Edit look = [&](QJsonObject &f) {
            if (text(f, "id") != id)
                return true;
            someone = true;
            if (frame.isEmpty() && text(f, "userId") == c.userId)
                frame = f;
            return true;
        };
        for (const QString &viewer : feeds.keys())
            editFeed(feeds.value(viewer).toArray(), look);
        editFrames(archives.value(c.userId).toArray(), look);
        if (frame.isEmpty())
            return someone ? Response::error(403, QStringLiteral("not your story"))
                           : Response::error(404, QStringLiteral("no such story"));
        const QString key = keyOf(frame);
        const Edit keep = [&](QJsonObject &f) {
            if (text(f, "userId") != c.userId)
                return true;
            return whole ? keyOf(f) != key : text(f, "id") != id;
        };
        for (const QString &viewer : feeds.keys())
            feeds.insert(viewer, editFeed(feeds.value(viewer).toArray(), keep));
        archives.insert(c.userId, editFrames(archives.value(c.userId).toArray(), keep));
        c.service->data().insert(QStringLiteral("stories"), feeds);
        c.service->data().insert(QStringLiteral("storyArchive"), archives);
        return Response::empty();
    });
}
