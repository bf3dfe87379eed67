// Stand-in until the self-updater is built.
#pragma once

// It has no manifest to fetch, so it stays idle with no offer and never asks
// to quit.

#include <QObject>
#include <QString>

class Updater : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, Checking = 1, Available = 2, Downloading = 3, Ready = 4, Failed = 5 };

    // The newer version on offer; empty (no version) when none is held.
    struct Offer {
        QString version;
        QString url;
        QString notes;
        QString sha256;
        qint64 size = 0;
        bool required = false;
    };

    static Updater *get();

    // Would fetch the update manifest unless a check is running.
    void check(bool interactive);

    State state = Idle;
    Offer offer;
    QString error;

signals:
    void changed();
    void upToDate();
    void quitRequested();

private:
    Updater() = default;
};
