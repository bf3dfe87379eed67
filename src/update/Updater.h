#pragma once
// The process-wide self-updater: reads the update manifest, holds the newer
// version on offer and its state, downloads the package with resume,
// verifies it, installs it and starts the program again. The views read the
// public members directly and hear `changed`.

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class QNetworkReply;
class QThreadPool;
class QTimer;

class Updater : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, Checking = 1, Available = 2, Downloading = 3, Ready = 4, Failed = 5 };

    // The newer version on offer; empty (no version) when none is held.
    struct Offer {
        QString version;
        QString url;    // absolute URL of the package
        QString notes;  // release notes
        QString sha256; // lower-case hexadecimal digest of the package
        qint64 size = 0;
        bool required = false;
    };

    // Built on the first call; starts the six-hour check timer.
    static Updater *get();
    // The running version.
    static QString current();
    // -1 when a is older than b, 0 when they are equal, 1 when a is newer.
    // Only the dotted numbers count: "-..." and "+..." suffixes are ignored,
    // a missing position is 0 and a piece that is not a number reads as 0.
    static int compare(const QString &a, const QString &b);

    // Fetches the manifest unless a check runs already; an interactive call
    // makes a running silent check interactive, so the user who asked hears
    // its outcome. In Downloading and Ready an interactive caller only hears
    // `changed` again.
    void check(bool interactive);
    // Records that the user put the offered version off ("updateLater").
    void later();
    // Stores the state and emits `changed`, also when it stays the same.
    void setState(State value);
    // Ends in Failed with `text`; `duringInstall` tells the views that the
    // package was had but could not be installed.
    void fail(const QString &text, bool duringInstall = false);

    // Starts or resumes the download of the offered package. While a check
    // runs it is put off until the check ends, and then starts when an offer
    // is held (the check's, or a failed silent check's earlier one).
    // Nothing while a download runs or when the package is ready already.
    void download();
    // Aborts the running download; the part file stays for a resume.
    void cancel();
    // Ends a download: verifies the part file and makes it the package file.
    void finishDownload();
    // Installs the verified package while Ready; `installing` is set until
    // it has failed or was put off by the user.
    void install();
    // Starts the restart waiter for `program` and asks the application to quit.
    void relaunch(const QString &program);

    // The update folder (created on each call), the package file of the
    // offered version in it and the part file it is downloaded into.
    static QString dir();
    QString zipPath() const;
    QString partPath() const;

    State state = Idle;
    Offer offer;
    QString error; // text of the last failure
    qint64 received = 0; // bytes of the package in the part file
    qint64 total = 0;    // expected package size, 0 while unknown
    QPointer<QNetworkReply> reply; // the running download
    QFile file;                    // the part file being written
    QTimer *timer = nullptr;  // the six-hour silent check
    bool interactive = false; // the running or last check was asked for by the user
    bool sawFirstChunk = false;
    qint64 resumeBase = 0; // size of the part file when the running download began
    bool installing = false; // an install runs; the views disable their buttons
    bool installError = false; // the failure held in Failed came from an install
    bool downloadAfterCheck = false; // download() was asked for while a check ran

signals:
    void changed();
    void upToDate();
    void quitRequested();

private:
    Updater();
    ~Updater() override;

    // Ends a check: `reached` is false when the manifest could not be had
    // (no connection, HTTP error); `fresh` is the manifest's offer when it
    // was complete and safe to use, else an empty offer.
    void conclude(bool reached, const Offer &fresh);
    void manifestArrived(QNetworkReply *reply);

    void onChunk();
    void onProgress(qint64 bytesReceived, qint64 bytesTotal);
    // Verifies the part file and makes it the package file (Ready).
    void settle();
    void installAppImage(const QString &package);
    void installPackage(const QString &package);
    void runInstaller(const QString &package);
    void installFailed(const QString &text);

    // Tests size and digest of `path` against the offer on a worker thread,
    // then calls `done` on this thread.
    void verify(const QString &path, std::function<void(bool matches)> done);
    // Copies the package to `target` on a worker thread and verifies the
    // copy; `done` gets whether the copy could be written and whether it
    // matches the offer.
    void copyVerified(const QString &package, const QString &target, std::function<void(bool written, bool matches)> done);
    // Whether `path` is the very file last verified for the offered version.
    bool knownGood(const QString &path) const;
    void rememberGood(const QString &path);

    // Bytes taken from a download reply into the part file.
    void absorb(QNetworkReply *from);

    QThreadPool *pool = nullptr;     // verification, off the GUI thread
    std::atomic_bool stopping{false}; // the updater is going away
    bool cancelled = false;   // the running download was aborted by cancel()
    bool writeFailed = false; // the part file refused bytes
    bool oversized = false;   // the server sent more than the offer's size
    QString goodPath;                // the file last verified with its digest, and what it looked like
    qint64 goodSize = -1;
    qint64 goodStamp = 0;
    quint64 goodInode = 0;
};
