#pragma once
// The music catalogue's records, the user's own music account and the queue
// player that every music view reads and drives.
//
// The queue player and the inline player of chat attachments exclude each
// other one way round only: starting or resuming a track stops the inline
// player, and the music pauses whenever the inline player starts; the inline
// player never looks at the music.

#include "media/MediaTypes.h"
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class MediaEngine;
class MediaEnginePlayer;
class Player;
class QTimer;

namespace music {

// One published track. Plain and copyable: views keep their own copies.
struct Song {
    QString id;
    QString title;
    QString genre;
    QString audioUrl;
    QString coverUrl;
    QString coverTallUrl;
    QString description;
    int durationMs = 0; // as the service knows it
    int likes = 0;
    int kbps = 0;
    qint64 plays = 0;
    bool liked = false;
    bool hidden = false; // by moderation
    bool canDownload = false;
    QString hiddenReason;
    QDateTime createdAt;
    QString composerId;
    QString composerName;
    QString composerAvatar;
    // 1 or 0 as the composer set it for this track; -1: the composer's
    // profile default applies.
    int allowDownload = -1;

    // Never fails: missing or mistyped values give the defaults above.
    static Song parse(const QJsonObject &o);
    // The signed-in user published it.
    bool own() const;
};

// The user's music account as "/music/me" tells it.
struct Me {
    bool loaded = false;
    bool isComposer = false;
    QString composerName;
    // The composer application.
    QString status;
    QString pseudonym;
    QString rejectReason;
    // The composer profile.
    QString avatarUrl;
    QString about;
    QString links;
    QString pendingName; // a stage-name change not yet approved
    bool ownAvatar = false;
    bool downloads = false; // the default for letting listeners download

    static Me parse(const QJsonObject &o);
};

class Account : public QObject {
    Q_OBJECT
public:
    static Account *get();

    // Asks the service; a successful answer replaces `me` and emits changed
    // once, a failure changes nothing.
    void load();
    // Forgets the account on an account switch: `me` is emptied and answers
    // to requests made before are dropped.
    void reset();
    // Bumped by reset(); a reply counts only in the generation it was asked in.
    quint64 generation() const { return m_gen; }

    Me me;

signals:
    void changed();

private:
    Account() = default;

    quint64 m_gen = 0;
};

// The songs of a JSON array; anything else is no songs, and an element that
// is not an object is a default song.
QList<Song> songs(const QJsonValue &value);
// "m:ss" of a length in milliseconds, minutes unbounded ("60:00").
QString mmss(int ms);
// Toggles the user's like of the song on the service and reports the state
// the service answered; a failure is shown as a toast and `done` is not
// called. `done` may be empty.
void like(const Song &song, std::function<void(bool liked, int likes)> done);

// Plays the queue one song after another, with shuffle and repeat, and
// nudges a start that does not get going.
class Player : public QObject {
    Q_OBJECT
public:
    static Player *get();
    // Tests make their own on a scripted engine, next to an inline player of
    // their own; the program uses get().
    Player(MediaEngine *engine, ::Player *attachments, QObject *parent = nullptr);

    // Replaces the queue and starts the song at index; an index outside the
    // list starts nothing.
    void play(const QList<Song> &songs, int index);
    // Starts the current song from its beginning and counts a play.
    void start();
    void next();
    // Steps back within the first three seconds of a song, else rewinds it.
    void prev();
    void toggle();
    void stop();
    // Off, the whole queue, the current song.
    void cycleRepeat();
    void seek(qint64 ms);
    // One check of the watchdog that follows a start.
    void unstick();
    // Every queued copy of the song takes over its like.
    void updateSong(const Song &song);

    qint64 position() const;
    // The media's own length once it knows it, the song's until then.
    qint64 duration() const;
    bool playing() const;

    QList<Song> queue;
    int index = -1;
    bool shuffle = false;
    int repeat = 0; // 0 off, 1 the queue, 2 the current song

signals:
    // The queue, the current song, a mode or the playback state changed.
    void changed();
    // The position or the length changed.
    void progress();

private:
    bool hasCurrent() const { return index >= 0 && index < queue.size(); }
    void mediaStatus(MediaPlayback::MediaStatus status);
    void songEnded();
    void keepOutOfTheWay();

    MediaEnginePlayer *media = nullptr;
    QTimer *watchdog = nullptr;
    int nudges = 0;
    ::Player *attachments = nullptr;
    MediaPlayback::MediaStatus status = MediaPlayback::NoMedia;
};

} // namespace music
