// Stand-in until the one-to-one call controller is built.
#pragma once

// It never places or takes a call; only the display-only preview state works,
// as the preview needs neither the call module nor the hub.

#include <QObject>
#include <QString>

class Calls : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, Calling = 1, Ringing = 2, Connecting = 3, Talking = 4 };

    static Calls *get();

    // Puts the controller into a display-only state: "ringing", "talking",
    // anything else the outgoing state; then asks for the call window.
    void preview(const QString &state, const QString &name, const QString &avatar);

    State state = Idle;
    QString peer;
    QString name;
    QString avatar;
    QString chatId;
    QString hintText;
    bool outgoing = false;
    bool video = false;

signals:
    void changed();
    void showAsked();
    void ended();

private:
    Calls() = default;
};
