#pragma once
// Still pictures and running times of video attachments. A video is played
// without sound until a frame that is not nearly black shows up (or the
// skip limit passes); that frame, shrunk, is the poster. Posters and times
// are written to the cache folder (on a worker thread) so later runs never
// decode the video again. One video is decoded at a time; the others wait in
// a queue.
// Views ask on every paint and repaint on ready().

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class MediaEngine;
class MediaEnginePlayer;
class QTimer;

class Posters : public QObject {
    Q_OBJECT
public:
    // Tests make their own on a scripted engine; the program uses get().
    explicit Posters(MediaEngine *engine = nullptr, QObject *parent = nullptr);
    ~Posters() override;

    static Posters *get();

    // The poster from memory or disk; a null image while it is being made or
    // after it failed in this run.
    QImage poster(const QString &url);

    // A video by the extension of the file name, or else of the URL's path.
    static bool isVideo(const QString &name, const QString &url);
    // "/..." is on the service: the API base URL goes in front.
    static QString full(const QString &url);
    // Mean luma of 8 x 8 samples below 20.
    static bool dark(const QImage &image);
    // The two poster files of a full URL without their extensions; creates
    // the folder.
    QString diskPath(const QString &fullUrl) const;

    // Running time in ms of every video with a poster, by full URL. Read
    // directly by the views that print it.
    QHash<QString, qint64> durations;

signals:
    void ready();

private:
    void next();
    void done(QImage image);
    void frame(const QImage &image);

    MediaEngine *m_engine = nullptr;
    MediaEnginePlayer *player = nullptr;
    QTimer *timeout = nullptr;
    QStringList queue;
    QString current;
    // The stamp of the current video's first frame: streams often start a
    // few frames past zero, and the stamps count from there.
    qint64 firstFrameTime = -1;
    QHash<QString, QImage> posters;
    QSet<QString> tried;
    QList<QFuture<void>> writes; // poster files being written on a worker
};
