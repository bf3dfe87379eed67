#pragma once
// The one-to-one audio and video call of the signed-in user: the state
// machine between the hub (call requests, session descriptions and
// candidates exchanged with the other client), the call module (the media,
// on peer connection 0) and the call window, which reads the public state
// and calls the operations. It also plays the call tones.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class MediaEngineSound;

class Calls : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, Calling = 1, Ringing = 2, Connecting = 3, Talking = 4 };

    struct Ice {
        QString mid;
        int mline = 0;
        QString candidate;
    };

    static Calls *get();

    // Places a call; false (with hintText set and no signal) when it cannot
    // start. While a call runs it only asks for the window again.
    bool start(
        const QString &peerId, const QString &chat, const QString &shownName, const QString &avatarUrl, bool withVideo);
    void accept(bool withCamera);
    void decline();
    void hangup();
    void setMuted(bool m);
    void setCamera(bool on);
    void setScreen(bool on);

    // Puts the controller into a display-only state: "ringing", "talking",
    // anything else the outgoing state; then asks for the call window. The
    // module and the hub are not touched.
    void preview(const QString &state, const QString &name, const QString &avatar);

    // The signed-in account is about to change: a running call ends at once
    // (its "EndCall" goes out only on the connection that still exists), and
    // nothing of the account stays behind, neither the other party nor an
    // invocation waiting for the hub.
    void leaveAccount();

    // Plays one of the tones ("ring", "ringback", "connect", "end"); an
    // empty name stops whatever sounds.
    void tone(const QString &name);
    // Silences the tone and waits until a tone still loading has loaded:
    // Qt's sample cache, torn down after the application, would otherwise
    // wait forever for its loader. Runs on aboutToQuit; a program that ends
    // without an event loop calls it itself.
    void quietForExit();

    State state = Idle;
    QString peer;
    QString name;
    QString avatar;
    QString chatId;
    QString hintText;
    QString remoteTag;
    bool outgoing = false;
    bool video = false;
    bool hasVideo = false;
    bool acceptVideo = false;
    bool muted = false;
    bool camera = false;
    bool screen = false;
    bool remoteVideo = false;
    bool remoteSet = false;
    bool answerDue = false;
    bool offerVideo = false;
    QTimer hintTimer;
    QList<Ice> pendingIce;
    QString storedOffer;
    QElapsedTimer talkTimer;
    QTimer ringTimer;
    QTimer tickTimer;
    MediaEngineSound *sound = nullptr;

    // How long a "failed" connection is shown before the call ends, and how
    // long a call that is still being set up waits for a lost hub; tests
    // shorten them.
    int failDelayMs = 1500;
    QTimer lostTimer;

    // Invocations of the running call that found the hub down, in order;
    // they go out when it is back.
    struct Invocation {
        QString target;
        QJsonArray arguments;
    };
    QList<Invocation> held;

    // Whether a remote offer's video section is active (present, not
    // receive-only, not inactive, port not 0).
    static bool activeVideo(const QString &sdp);

signals:
    void changed();
    void showAsked();
    void ended();
    // The account the call belonged to was left; nothing of it stays shown.
    void leftAccount();
    // A tone was asked for (empty: silence).
    void toned(const QString &name);

private:
    Calls();

    // Shown while the media or the hub are lost and may come back.
    static inline const QString kLostText = QStringLiteral("Связь прервалась, восстанавливаем…");

    void setState(State s);
    void hint(const QString &text);
    void offer(const QString &sdp);
    bool beginMedia(bool withVideo);
    // Ends the call; `last` is the call's closing answer, which like its
    // "EndCall" still goes out when the hub is back.
    void finish(bool sendEnd, const QString &message, const Invocation &last = {});
    void onHub(const QString &target, const QJsonArray &arguments);
    void onEngine(const QString &kind, const QStringList &fields);
    void onHubState(bool live);
    void onIncoming(const QJsonArray &arguments);
    void onRingTimeout();
    // Sends now when the hub is live and nothing waits before it; holds it otherwise.
    void send(const QString &target, const QJsonArray &arguments);
    // Sends what waits, in order, while the hub takes it.
    void flush();
    void watchHub();

    quint64 m_serial = 0; // one per call, so late timers of an earlier call do nothing
};
