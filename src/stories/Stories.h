#pragma once
// The data layer of stories: one frame (`Story`), one user with frames
// (`StoryUser`), their reader, the grouping of a user's frames into
// publications, and the process-wide feed of users who have stories.
//
// Frames posted together share a `batchId`; a frame's key is that batch id
// when set, else its own id. Likes, comment counts and ring segments work per
// key, while every request names one frame by its id.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

#include "model/Models.h"

namespace story {

// One frame.
struct Story {
    QString id;
    QString userId;
    QString mediaUrl;     // picture or video reference, resolved through Api::media
    QString text;         // caption
    QString overlaysJson; // the frame's markup as text (StoryMarkup.h)
    QString batchId;      // shared by the frames of one publication; may be empty
    bool isVideo = false;
    bool isViewed = false;
    bool isOwn = false; // the frame belongs to the signed-in user
    bool isLiked = false;
    int duration = 5; // seconds, 2..60
    int likesCount = 0;
    int viewsCount = 0;
    int musicStartMs = 0; // offset into the music track where the frame's music starts
    QDateTime createdAt;
    QString audioUrl;    // empty without music
    QString musicLabel;  // "artist — title", or whichever of the two is set
    QByteArray envelope; // one loudness byte (0..255) per 50 ms of the track
    int commentsCount = 0;
    QDateTime expiresAt; // invalid: never expires

    // The publication key: the batch id when set, else the id.
    QString key() const { return batchId.isEmpty() ? id : batchId; }
    // Not yet expired (a frame without an expiry always is).
    bool live() const;
};

// One user with frames.
struct StoryUser {
    QString userId;
    QString name; // the saved contact name, else the display name, else the user name
    QString avatarUrl;
    bool isVip = false;
    Person person;
    QList<Story> stories; // in the service's order

    bool unviewed() const;
};

// A publication run over a user's frames: first index, end index (exclusive).
using Run = QPair<int, int>;

Story parseStory(const QJsonObject &o);
// Maximal runs of consecutive frames with equal keys, in order.
QList<Run> batches(const StoryUser &user);
// Per run of batches(): whether any frame of it is not viewed yet.
QList<bool> segments(const StoryUser &user);

// The users of a feed reply: each element of the array with the frames that
// have media; users left without frames are dropped. A saved contact name
// (user id -> name) wins over the names in the reply. Anything but an array
// reads as an empty one.
QList<StoryUser> readUsers(const QJsonValue &data, const QHash<QString, QString> &contactNames);
// The frames of an archive reply that have media, newest publication first
// and the frames of one publication in the order they were made.
QList<Story> readArchive(const QJsonValue &data);

class Feed : public QObject {
    Q_OBJECT
public:
    using ArchiveCallback = std::function<void(const StoryUser &)>;
    using DoneCallback = std::function<void(bool)>;
    using LikeCallback = std::function<void(int likesCount, bool isLiked)>;

    static Feed *get();

    // Asks for the feed; a successful reply replaces `users` and emits changed().
    void load();
    // Asks for the own archive and calls back exactly once with the own user:
    // without frames when nothing has media, and without even a `userId` on
    // failure. `users` is not touched.
    void archive(ArchiveCallback callback);
    // Deletes the frame (or its whole publication); the callback hears whether
    // the service agreed, and the feed reloads after it did.
    void remove(const Story &story, bool whole, DoneCallback callback);
    // Likes or unlikes the frame, as the service decides; on success every
    // frame of its publication takes the new count and state.
    void like(const Story &story, LikeCallback callback);
    // Marks the first unviewed frame with that id viewed and tells the
    // service unless the frame is the user's own.
    void markViewed(const QString &storyId);
    // The user with that id, or null; valid until `users` is next replaced.
    StoryUser *user(const QString &userId);

    // Forgets the account's stories: empties `users` (emitting changed()) and
    // drops every reply to a request made before.
    void clear();

    // Bumped by clear(); a reply is applied only in the generation it was asked in.
    quint64 generation() const { return m_gen; }

    QList<StoryUser> users;

signals:
    void changed();

private:
    Feed() = default;

    quint64 m_gen = 0;
};

} // namespace story
