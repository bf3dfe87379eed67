// The preview: the composed frames as the feed would deliver them, played by
// the story viewer in preview mode over the composer, which stays as it is.

#include "stories/StoryComposer.h"

#include "core/Api.h"
#include "core/Store.h"
#include "stories/Stories.h"
#include "stories/StoryViewer.h"

#include <QDateTime>
#include <QLineEdit>

void StoryComposer::preview()
{
    if (frames.isEmpty())
        return;
    const Store *store = Store::get();
    story::StoryUser user;
    user.userId = store->me();
    user.name = store->profile.displayName;
    user.avatarUrl = store->profile.avatarUrl;

    const bool hasTrack = !track.id.isEmpty();
    const QString label = track.artist.isEmpty() ? track.title : track.artist + QStringLiteral(" — ") + track.title;
    const QString caption = captionEdit->text().trimmed();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 offset = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames.at(i);
        story::Story s;
        s.id = QStringLiteral("preview-%1").arg(i);
        s.userId = user.userId;
        s.mediaUrl = f.path;
        // The viewer reads only files the client registered as its own.
        Api::markLocal(f.path);
        s.isVideo = f.video;
        s.text = caption;
        s.overlaysJson = story::toJson(story::Markup{f.items, f.effect, f.fit});
        s.batchId = QStringLiteral("preview");
        s.isViewed = true;
        s.isOwn = true;
        s.duration = std::max(1, lengthMs(f) / 1000);
        s.createdAt = now;
        if (hasTrack) {
            s.audioUrl = track.audioUrl;
            s.musicLabel = label;
            s.musicStartMs = int(musicStartMs + offset);
        }
        offset += lengthMs(f);
        user.stories << s;
    }
    StoryViewer::open(this, {user}, user.userId, true, QString(), false);
}
