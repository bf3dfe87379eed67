// POST /api/stories: one story frame as a multipart form. Every part is kept
// with its headers and bytes (TestService::storyForms), and the frame joins
// the poster's own entry of the poster's feed ("stories": {userId: [user]}),
// so a reload shows it. Answers {"id"}; 400 when the form cannot be read or
// has no "file" part.

#include "FormReader.h"
#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;
using Upload = TestService::Upload;

// Takes the first part of that name that carries no file name, so an upload sharing the name is
// passed over. A missing part gives an empty string, which the numeric fields below turn into 0.
QString field(const QList<Upload> &parts, const QString &name)
{
    for (const Upload &p : parts) {
        if (p.field == name && p.fileName.isEmpty())
            return QString::fromUtf8(p.bytes);
    }
    return {};
}

} // namespace

void addStoryPublishRoute(TestService &service)
{
    service.route("POST", QStringLiteral("/api/stories"), [](const Call &c) {
        QList<Upload> parts;
        QString problem;
        if (!form::parts(c.request, parts, &problem))
            return Response::error(400, problem);
        // Kept before the check for a file, so a readable form refused with 400 is still recorded
        // and still uses up a number.
        c.service->storyForms().append(parts);
        const Upload *file = nullptr;
        // There is no break, so the last matching part wins. The pointer stays good because parts
        // is not changed after this.
        for (const Upload &p : parts) {
            if (p.field == QLatin1String("file") && !p.fileName.isEmpty())
                file = &p;
        }
        if (!file)
            return Response::error(400, QStringLiteral("no file in the form"));

        // The count already includes this form: the first one gives "st-pub-1" and
        // "/media/stories/1/cat.jpg" for a file named cat.jpg.
        const int n = int(c.service->storyForms().size());
        const QString id = QStringLiteral("st-pub-%1").arg(n);
        const QString media = QStringLiteral("/media/stories/%1/%2").arg(n).arg(file->fileName);
        c.service->putFile(media, file->bytes, file->contentType);
        // The file is stored under the plain path, while mediaUrl is percent-encoded with its
        // slashes kept: "my cat.jpg" becomes "my%20cat.jpg".
        QJsonObject frame{{"id", id}, {"userId", c.userId},
            {"mediaUrl", QString::fromLatin1(QUrl::toPercentEncoding(media, "/"))},
            {"mediaType", file->contentType.startsWith("video/") ? "video" : "image"},
            {"text", field(parts, "text")}, {"overlaysJson", field(parts, "overlaysJson")},
            {"batchId", field(parts, "batchId")}, {"duration", field(parts, "duration").toInt()},
            {"musicStartMs", field(parts, "musicStartMs").toInt()}, {"isOwn", true}, {"isViewed", true},
            {"createdAt", routes::nowIso()}};

        // The JSON objects and arrays read here are copies, so each changed level has to be put
        // back into its parent, ending with the service's data.
        QJsonObject feeds = routes::member(c, "stories");
        QJsonArray feed = feeds.value(c.userId).toArray();
        int at = -1;
        for (int i = 0; i < feed.size(); ++i) {
            if (feed.at(i).toObject().value(QStringLiteral("userId")).toString() == c.userId)
                at = i;
        }
        QJsonObject own = at < 0 ? c.service->user(c.userId) : feed.at(at).toObject();
        own.insert(QStringLiteral("userId"), c.userId);
        QJsonArray frames = own.value(QStringLiteral("stories")).toArray();
        frames.append(frame);
        own.insert(QStringLiteral("stories"), frames);
        // A new entry, built from the user's record, goes to the front; an existing one keeps its
        // place and its earlier frames.
        if (at < 0)
            feed.prepend(own);
        else
            feed.replace(at, own);
        feeds.insert(c.userId, feed);
        c.service->data().insert(QStringLiteral("stories"), feeds);
        return Response::json(QJsonObject{{"id", id}});
    });
}
