#pragma once
// The process-wide self-updater: reads the update manifest, holds the newer
// version on offer and its state. The views read the public members
// directly and hear `changed`.

#include <QObject>
#include <QString>

class QNetworkReply;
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

    // Fetches the manifest unless a check runs already. In Downloading and
    // Ready an interactive caller only hears `changed` again.
    void check(bool interactive);
    // Records that the user put the offered version off ("updateLater").
    void later();
    // Stores the state and emits `changed`, also when it stays the same.
    void setState(State value);
    void fail(const QString &text);

    // The update folder (created on each call) and the package file of the
    // offered version in it.
    static QString dir();
    QString zipPath() const;

    State state = Idle;
    Offer offer;
    QString error; // text of the last failure
    QTimer *timer = nullptr;  // the six-hour silent check
    bool interactive = false; // the running or last check was asked for by the user

signals:
    void changed();
    void upToDate();
    void quitRequested();

private:
    Updater();

    // Ends a check: `reached` is false when the manifest could not be had
    // (no connection, HTTP error); `fresh` is the manifest's offer when it
    // was complete and safe to use, else an empty offer.
    void conclude(bool reached, const Offer &fresh);
    void manifestArrived(QNetworkReply *reply);

    // The application folder the installation kind is judged by, in place of
    // the program's own; for tests only.
    static void setAppDir(const QString &folder);
    friend class UpdaterTest;
};
