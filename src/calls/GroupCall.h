#pragma once
// The one group session the client runs at a time: a group call, a live
// broadcast the user hosts, or one the user watches. It asks the service for
// a media server and a token, speaks the LiveKit signal protocol to that
// server over a WebSocket, and drives the call module with two peer
// connections (0 publishes the user's microphone, camera and screen; 1
// receives everyone else). It also keeps the participants and the tiles the
// group call window draws, picks the host and asks for video sized to each
// tile.
//
// Session and signalling: GroupCall.cpp; the server's and the module's
// messages: GroupCallSignal.cpp; participants and tiles: GroupCallTiles.cpp.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "calls/LiveKit.h"

class QWebSocket;

class GroupCall : public QObject {
    Q_OBJECT
public:
    enum Mode { Call = 0, LiveStart = 1, LiveWatch = 2 };

    // A remote candidate waiting until its peer connection has its remote description.
    struct Ice {
        QString mid;
        int mline = 0;
        QString candidate;
    };

    // One participant tile.
    struct Tile {
        QString id; // participant sid; "me" for the own tile
        QString userId;
        QString name;
        QString avatar;
        QString videoTag; // frame tag of the shown video; "local" for the own camera
        QString trackSid; // remote track bound to the tile
        bool video = false;
        bool screen = false;
        bool muted = false;
        bool speaking = false;
        bool host = false;
        qint64 joinedAt = 0;
    };

    static GroupCall *get();

    // Starts a session; true when it started, or when one already runs in
    // that chat (then only `opened` is emitted).
    bool start(const QString &chatId, const QString &title, Mode mode);
    void leave();
    void setMuted(bool m);
    void setCamera(bool on);
    void setScreen(bool on);
    QList<Tile> tiles() const;
    // The drawn size of each remote tile, after each layout of the window.
    void tileSizes(const QHash<QString, QSize> &map);

    // The signed-in account is about to change: a running session ends at
    // once, its leave and "left" going out with that account's token, and
    // nothing of the account stays shown (tiles, title, hint).
    void leaveAccount();

    // The signalling URL for a media-server address from the service, or
    // empty when the address may not carry the token: only "wss://" and
    // "https://", or "ws://" and "http://" to a loopback host.
    static QString signalUrl(const QString &url, const QString &token);
    // The camera's three simulcast layers (low, medium, high) and the
    // bitrate limit in kbps, for a video height from the service.
    static QList<livekit::Layer> cameraLayers(int videoHeight);
    static int cameraKbps(int videoHeight);

    bool active = false;
    Mode mode = Call;
    QString chatId;
    QString title;
    QString hintText;
    int videoHeight = 360;
    int screenFps = 5;
    QWebSocket *socket = nullptr;
    QTimer pingTimer;
    QTimer hintTimer;
    bool muted = false;
    bool camera = false;
    bool screen = false;
    bool negotiated = false;
    bool joined = false; // the session's join response was taken: the module runs, the tracks are published
    QString selfSid;
    QString audioSid;
    QString cameraSid;
    QString screenSid;
    qint64 joinedAt = 0;
    QString host;
    bool remoteSet[2] = {false, false};
    QList<Ice> pendingIce[2];
    QHash<QString, livekit::Participant> participants;
    QHash<QString, Tile> tileMap;
    QStringList order;
    QHash<QString, QPair<QString, QString>> videos;  // participant sid -> (frame tag, track sid)
    QHash<QString, QPair<QString, QString>> screens; // participant sid -> (frame tag, track sid)
    QHash<QString, QSize> sizes;
    QHash<QString, QSize> asked;

    // How long the socket may take to open and bring the join response, and
    // how many ping intervals the server may stay silent (its pongs count);
    // tests shorten the first.
    int openLimitMs = 30000;
    static constexpr int kSilentPings = 3;
    QTimer openTimer;
    QElapsedTimer heard; // since the server's last message

signals:
    void changed();
    void opened();
    void closed();

private:
    GroupCall();

    void enter(const QString &url, const QString &token);
    void send(const QByteArray &message);
    void onSignal(const livekit::Response &response);
    void onJoin(const livekit::Response &response);
    void onEngine(const QString &kind, const QStringList &fields);
    void finish(const QString &message);
    void hint(const QString &text);
    void publish();
    void pingTick();
    void postLeft(const QString &token);

    // Whether a participant of the server's lists is someone else with a usable sid.
    bool remote(const livekit::Participant &p) const;
    void upsert(const livekit::Participant &p);
    void remove(const QString &sid);
    void pickHost(bool announce);
    void attach(const QString &sid);
    void askQuality(const QString &id);
    void onTrack(const QString &ids, const QString &tag);
    void onTrackGone(const QString &tag);
    void onSpeakers(const QList<QPair<QString, bool>> &speakers);

    quint64 m_serial = 0; // one per session: late replies and timers of an earlier one do nothing
};
