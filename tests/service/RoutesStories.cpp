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

#include "RouteHelpers.h"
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

} // namespace

void addStoryRoutes(TestService &service)
{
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
