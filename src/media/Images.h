#pragma once
// The process-wide loader of network pictures: avatars, photos, stickers,
// custom emoji, covers. Views ask on every paint; the call never blocks. It
// answers with the decoded picture when there is one, else with a null image
// while it downloads and decodes, and emits ready() once the picture is
// stored, on which the views repaint. A body is received, read, decoded,
// cached and freed away from the GUI thread (a network manager on a thread
// of its own, decoding on a pool); only the decoded picture comes back.
// Three layers keep the work small: a disk cache that keeps only bodies that
// decoded as pictures (the shared network manager reads the same folder), a
// least-recently-used table of decoded stills (those on screen are kept even
// past its budget, until they leave it), and for animated pictures the
// encoded body, decoded a frame at a time on the decoding pool, at the size
// the frames are drawn, and only while somebody keeps asking for frames.

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <memory>

class ApiReader;
class QPainter;
class QSizeF;
class ImagesCache;
class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;
class QTimer;

class Images : public QObject {
    Q_OBJECT
public:
    static Images *get();

    // The program uses get(); tests make their own. Each one installs a view
    // of its disk cache on the shared network manager, replacing the one
    // before.
    explicit Images(QObject *parent = nullptr);
    ~Images() override;

    // The decoded still of key, or a null image while it loads, after it
    // failed, or when the key may not be fetched. A key that begins with "/"
    // is on the service.
    QImage image(const QString &key);
    // The current frame of an animated picture; its still when it does not
    // move or animations are off; null while nothing is loaded. Frames are
    // decoded away from the GUI thread, no larger than it takes to cover box
    // (device pixels) when one is given; callers of one picture at several
    // sizes get frames for the largest.
    QImage frame(const QString &key, QSize box = QSize());
    // A size drawn with painter in its device pixels (at least one a side):
    // the box to ask frame() for.
    static QSize pixels(const QPainter &painter, const QSizeF &size);
    // Bytes held by the image disk cache and the video poster folder.
    qint64 diskUsage() const;
    // Empties the disk cache and the poster folder and forgets every still,
    // body and failure. Running animations and downloads are left alone.
    void clearAll();

    // The full URL of a key: "/..." gets the service origin in front.
    static QString full(const QString &key);
    // Whether a full URL may be downloaded: https anywhere, or a media path
    // of the service's own origin (never its REST or hub routes, judged on
    // the path as the server resolves it). Everything else (file:, qrc:,
    // data:, plain http elsewhere) named by outside data is refused.
    static bool fetchable(const QString &fullUrl);
    // The format of a picture body, told by its first bytes: "jpeg", "png",
    // "gif" or "webp", the formats pictures arrive in; empty for anything
    // else, which is never decoded whatever its name or type claims.
    static QByteArray rasterFormat(const QByteArray &body);
    // Has the calling worker thread (once for good) give way to the GUI
    // thread and the threads Qt paints with whenever they want a processor
    // at the same time: a burst of photos otherwise holds every core while
    // a paint waits its turn.
    static void yieldToPainting();

    // Multiplies every wait (retry spacing, failure hold, frame delays, the
    // sweep) so tests need not sit through real seconds.
    void setTimeScale(double scale);
    // The most bytes of decoded stills held before the oldest go.
    void setBudget(qint64 bytes);
    // The largest picture body downloaded; a larger one is given up at once.
    void setMaxBody(qint64 bytes) { maxBody = bytes; }

    // Read-only looks at the tables, for tests and diagnostics; none of them
    // counts as a use.
    bool holds(const QString &key) const;
    bool pending(const QString &key) const;
    // Whether key's still was asked for so lately that it counts as on
    // screen: such a still is not evicted to make room for another.
    bool shown(const QString &key) const;
    qint64 stillBytes() const { return bytes; }
    // The delay the running animation of key waits before its next frame,
    // -1 when it is not animating.
    int frameInterval(const QString &key) const;

    // Retry spacing, indexed by the attempt that failed; attempt 3 is the last.
    static constexpr std::array<int, 3> kRetryDelayMs{800, 3000, 10000};

signals:
    void ready(QString url);
    void frameChanged(QString url);

private:
    struct Entry {
        QImage image;
        qint64 used = 0;
        qint64 seen = 0; // uptime at the last ask
    };
    struct Frames;
    struct Anim {
        std::shared_ptr<Frames> frames; // the body's reader, used on the pool one frame at a time
        QTimer *timer = nullptr;
        QImage image; // the frame shown
        QImage next;  // the frame decoded ahead, null until it is there
        int nextDelay = 0;
        bool decoding = false; // a frame is being decoded
        bool due = false;      // the next frame is shown as soon as it is decoded
        QSize box;             // the largest box asked for since the last decode began
        QSize size;            // the box the frames are decoded for
        qint64 asked = 0;
    };

    struct Fetched;
    struct Job;

    void fetch(const QString &key, const QString &url, int attempt);
    // The fetcher thread's part of a request: sending it, and taking its
    // answer through decoding and the disk cache.
    static void send(QNetworkAccessManager *net, const Job &job);
    static void received(QNetworkReply *reply, const Job &job);
    void landed(const QString &key, const QString &url, int attempt, const Fetched &f);
    void failed(const QString &key, const QString &url, int attempt, int status, const QString &error);
    void store(const QString &key, const QString &url, QImage image);
    // Evicts stills until their bytes are within the budget, none on screen;
    // while those on screen keep them over it, again once one leaves it.
    void trim(qint64 now);
    void step(const QString &key, const QString &url);
    void decodeFrame(const QString &key, const QString &url);
    void frameDecoded(
        const QString &key, const QString &url, const std::shared_ptr<Frames> &frames, QImage image, int delay);
    void sweepAnimations();
    void dropAnim(Anim &anim);
    int scaled(qint64 ms) const;

    QHash<QString, QByteArray> raw;
    QHash<QString, Anim> anims;
    QTimer *sweep = nullptr;
    QHash<QString, Entry> decoded;
    qint64 clock = 0;
    QSet<QString> loading;
    QHash<QString, qint64> failedAt;
    QSet<QString> refused;
    qint64 bytes = 0;
    QElapsedTimer uptime;      // the clock of Entry::seen
    QTimer *trimmer = nullptr; // runs while stills on screen hold more than the budget
    qint64 budget = 402653184;
    qint64 maxBody = 67108864; // 64 MiB: no picture worth showing is larger
    double timeScale = 1.0;
    QThreadPool *pool = nullptr;  // decodes network pictures; made before fetcher, so it goes first
    ApiReader *fetcher = nullptr; // receives the pictures on a thread of its own
    QPointer<ImagesCache> cache;  // lives on the fetcher's thread, owned by its network manager
};
