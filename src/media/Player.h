#pragma once
// The one inline player of voice messages, audio files and videos in the
// message view and the media list. Starting one media replaces the other;
// views ask on every paint whether a URL is current or playing, draw
// lastFrame for a playing video and repaint on changed(). The music player
// and the video viewer keep out of its way through busy() and stop().

#include "media/MediaTypes.h"
#include <QImage>
#include <QObject>
#include <QString>

class MediaEngine;
class MediaEnginePlayer;

class Player : public QObject {
    Q_OBJECT
public:
    // Tests make their own on a scripted engine; the program uses get().
    explicit Player(MediaEngine *engine = nullptr, QObject *parent = nullptr);
    ~Player() override;

    static Player *get();

    // Plays or pauses the URL's media, replacing any other.
    void toggle(const QString &url);
    // Makes the URL current and jumps to the fraction (0 to 1) of its length.
    void seek(const QString &url, double fraction);
    bool playing(const QString &url) const;
    bool current(const QString &url) const;
    // Something plays, whatever it is.
    bool busy() const;
    // Stops and forgets the current media.
    void stop();
    qint64 position() const;
    // 0 until known.
    qint64 duration() const;

    // The last video frame of the current media; null when there is none.
    // Drawn by the message view in place of the poster.
    QImage lastFrame;

signals:
    void changed();

private:
    void frame(const QImage &image);
    void status(MediaPlayback::MediaStatus status);

    MediaEnginePlayer *player = nullptr;
    QString url;
};
