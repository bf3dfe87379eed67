#pragma once
// The full-window story player: a child widget laid over the whole top-level
// window that plays the stories of a list of users frame by frame (a picture
// for the story's duration, a video to its end, with an optional looping
// music track), shows their progress, moves between frames and users by taps,
// arrows, side cards and keys, pauses on a hold or a tap, and likes.
//
// Its clock and timers come from the media engine, so tests move its time
// with a scripted engine instead of waiting. It works on its own copy of the
// users; the marks and counters it changes also go to the feed. It deletes
// itself when closed.
//
// Sources by concern: StoryViewer.cpp (opening, frames, media, timing,
// navigation, likes), StoryViewerInput.cpp (geometry, pointer, wheel, keys),
// StoryViewerPaint.cpp (painting), StoryViewerOverlay.cpp (comment bubbles
// over the card), StoryViewerComments.cpp (the comments sheet),
// StoryViewerViewers.cpp (the viewers list, the own-story menu, deleting).

#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "stories/Stories.h"
#include "stories/StoryMarkup.h"

class MediaEngine;
class MediaEnginePlayer;
class ReactionEffects;

class StoryViewer : public QWidget {
    Q_OBJECT
public:
    // One comment bubble floating over the story.
    struct Bubble {
        QString id;
        QString name;
        QString text;      // message-content text with custom-emoji tokens
        qint64 bornMs = 0; // wall-clock ms when a live bubble came; 0: static
    };
    // One row of the viewers list.
    struct Viewer {
        QString name;
        QString avatarUrl;
        QString userId;
        QDateTime viewedAt; // invalid when unknown
        Person person;
        bool liked = false;
    };

    // Opens a viewer over the parent's top-level window at the user's first
    // unviewed frame, or at storyId when that user has it; with no users it
    // closes at once. The returned viewer may already be closing.
    static StoryViewer *open(QWidget *parent, const QList<story::StoryUser> &users, const QString &userId, bool preview,
        const QString &storyId, bool openComments);
    // Loads the own archive and opens the viewer at storyId (any frame when
    // empty); opens nothing when the archive fails or lacks storyId. An
    // archive without frames opens as an empty archive, saying so.
    static void openOwn(QWidget *parent, const QString &storyId, bool openComments);

    ~StoryViewer() override;

    // Geometry, shared by painting and input.
    QRectF card() const;
    QRectF sideCard(int direction) const;
    QRectF arrow(int direction) const;
    QRectF heartBox() const;
    QRectF commentBox() const;
    QRectF trashBox() const;
    QRectF viewsBox() const;
    QRectF closeBox() const;
    QRectF viewersArea() const;

    void show(int user, int frame);
    void next();
    void prev();
    void switchUser(int step);
    void pause();
    void resume();
    qint64 elapsedMs() const;
    double progress() const;
    const story::Story *current() const;
    void like();
    void startMusic(const story::Story &story);
    void stopMedia();
    void close();
    // Whether the current frame's overlay is drawn and shown: read, and its
    // items layer in (for tests and benchmarks).
    bool overlayShown() const { return !m_overlayPending && (markup.items.isEmpty() || itemsDrawn()); }

    // Overlays over the card; each pauses playback while open.
    // Loads the bubbles of the story's publication unless they are loaded.
    void askOverlay(const story::Story &story);
    // Adds a comment as a bubble when key is the loaded one; a live one
    // rises into place and counts on every frame of the publication.
    void addBubble(const QString &key, const QJsonObject &comment, bool live);
    void openComments();
    // Sets the comment count of every frame of the publication.
    void setCommentCount(const QString &key, int count);
    void openViewers();
    // The rows the viewers list shows: all, or only the likers.
    QList<Viewer> viewerRows() const;
    void ownMenu();
    // Asks, then deletes the current frame or its whole publication.
    void removeCurrent(bool whole);

    QWidget *sheet = nullptr;
    ReactionEffects *effects = nullptr;
    QString bubbleKey;
    QList<Bubble> bubbles;
    QString expandedBubble;
    QList<QPair<QString, QRectF>> bubbleAreas;
    QList<story::StoryUser> users;
    int userIndex = 0;
    int frameIndex = 0;
    bool preview = false;
    // The own archive had nothing to show: the card says so, and only
    // closing works.
    bool emptyArchive = false;
    story::Markup markup;
    QImage still;
    QImage videoFrame;
    bool ready = false;
    bool failed = false;
    qint64 startMs = 0;
    qint64 pausedAt = -1;
    bool held = false;
    QTimer holdTimer;
    QTimer tick;
    QPointF pointer{-1, -1};
    // The players come from the media engine: each holds its own video sink
    // and audio output, the video's without sound when the story has music.
    MediaEnginePlayer *video = nullptr;
    MediaEnginePlayer *music = nullptr;
    QString musicUrl;
    bool viewersOpen = false;
    bool viewersLoading = false;
    QList<Viewer> viewers;
    double viewersScroll = 0;
    bool viewersToggle = false;
    QRectF toggleRect;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit StoryViewer(QWidget *parent);
    static void openEmptyArchive(QWidget *parent);

    // Milliseconds of the engine's monotonic clock.
    qint64 now() const;
    void onTick();
    void onImage(const QString &url);
    void onHold();
    void onHubEvent(const QString &target, const QJsonArray &arguments);
    // The result of deleting `deleted` (whole publication or one frame) of
    // the user with that id.
    void removed(const QString &userId, const story::Story &deleted, bool whole, bool ok);
    // The frame starts playing once its picture (or first video frame) and
    // its overlay are both in.
    void settle();
    // Reads the frame's overlay: at once when short, else on the thread pool.
    void readOverlay(const QString &text);
    // Reads a local picture of the preview on the thread pool.
    void decodeLocal(const QString &path);
    void showPicture(const story::Story &story);
    void showVideo(const story::Story &story);
    // Disconnects, stops and hands the player to deleteLater: its own
    // signal may be what is running.
    static void drop(MediaEnginePlayer *&player);

    void drawSide(QPainter &painter, int direction);
    void drawChrome(QPainter &painter, const QRectF &card);
    void drawOverlay(QPainter &painter, const QRectF &card, const story::Story &story);
    void drawViewers(QPainter &painter, const QRectF &card);
    void drawEmptyArchive(QPainter &painter, const QRectF &card);
    // What to draw for a picture drawn at `drawn` (logical pixels; moving:
    // an effect zooms it): a smooth copy when far larger, once it is made.
    QImage shownPicture(const QImage &picture, const QSizeF &drawn, bool moving);
    // The markup's items, from a layer drawn on the thread pool.
    void drawItemsLayer(QPainter &painter, const QRectF &card);
    bool itemsDrawn() const
    {
        return !m_itemsLayer.isNull() && m_layerKey.frame == m_showing && m_layerKey.items == m_itemsVersion;
    }
    // A new version of the items layer: the items or their pictures changed.
    void itemsChanged();

    // What one drawing of the items layer was made for.
    struct LayerKey {
        quint64 frame = 0; // m_showing
        quint64 items = 0; // m_itemsVersion
        QSize size;        // device pixels
        double dpr = 1;
        bool operator==(const LayerKey &) const = default;
    };

    MediaEngine *m_engine = nullptr;
    qint64 m_pressAt = -1;           // engine time of the press that may become a hold
    QHash<QString, QImage> m_smooth; // smooth copies by picture and size
    QSet<QString> m_smoothing;       // those being made
    // Counts the frames shown: work started for an earlier one is dropped.
    quint64 m_showing = 0;
    bool m_overlayPending = false; // the overlay is being read on the pool
    // The items layer: texts, stickers and strokes stand still while a frame
    // plays, so they are drawn once per card size on the pool and only
    // composed on each paint. A sticker's arrival and a theme change make a
    // new version; until it is in, the frame's older layer is shown (scaled
    // when the card's size changed).
    quint64 m_itemsVersion = 0;
    QSet<QString> m_stickerUrls;
    QImage m_itemsLayer;
    LayerKey m_layerKey;
    bool m_layerBusy = false;
};
