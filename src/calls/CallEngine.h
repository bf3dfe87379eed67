#pragma once

// The one object that talks to the native call module "tarvcall", a shared
// library beside the program, loaded on first need. Requests go to the
// module on the GUI thread; the module's two callbacks arrive on its own
// threads and come back as queued signals plus a locked store holding the
// newest frame of each tag.

#include <QHash>
#include <QImage>
#include <QLibrary>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

class CallEngine : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString kind; // "mic", "speaker" or "camera"
        QString id; // an index for setAudioDevices, or the text camera takes
        QString name;

        // The module's device list: "kind\tid\tname" lines; lines of fewer
        // than three parts are skipped, further tabs stay in the name.
        static QList<Device> parse(const QByteArray &list);
    };
    struct Source {
        bool window = false; // a window rather than a whole screen
        qint64 id = 0;
        QString title;

        // The module's capture list: screens first, then windows; an
        // unreadable id becomes 0.
        static QList<Source> parse(const QByteArray &list);
    };
    // One module event: the kind and as many fields as the kind has, the
    // last one taking the rest of the text.
    struct Event {
        QString kind;
        QStringList fields;

        static Event parse(const char *text);
    };

    // An export of the list kind: (null, 0) answers the length, otherwise
    // it fills at most `capacity` bytes.
    using ListQuery = int (*)(char *buffer, int capacity);
    // The list's text, asked for in two calls; empty when the length is unusable.
    static QByteArray queryList(ListQuery query);

    static CallEngine *get();
    ~CallEngine() override;

    // Loads the module on the first call only; lastError says why not.
    bool available();
    bool start(bool video, int peerConnections, const QList<QString> &servers);
    void stop();
    void createOffer(int pc);
    void createAnswer(int pc);
    void setRemote(int pc, const QString &type, const QString &sdp);
    void addIce(int pc, const QString &mid, int mline, const QString &candidate);
    void mute(bool muted);
    bool addVideo();
    // -2 leaves that side as it is.
    void setAudioDevices(int microphone, int speaker);
    void videoLimit(int maxHeight, int height, int kbps);
    bool screen(bool on, int fps, int kbps);
    bool camera(bool on, const QString &deviceId);
    // May be called before screen capture starts, with or without a run.
    void setScreenSource(bool window, qint64 id);
    QList<Device> devices();
    QList<Source> screenSources();
    // The newest frame of the tag ("local" is the own picture), or a null image.
    QImage frame(const QString &tag) const;
    // The server lines of one-to-one calls: two STUN servers and the relay,
    // from the settings, with the build's defaults.
    static QList<QString> p2pServers();

    // The module's callbacks; `context` is the engine.
    static void onEvent(void *context, const char *text);
    static void onFrame(void *context, const char *tag, const unsigned char *pixels, int width, int height,
        int stride);

    QLibrary lib;
    bool tried = false;
    bool ok = false;
    bool running = false;
    QString lastError;
    mutable QMutex mutex; // guards frames, pending and events
    QHash<QString, QImage> frames;
    QSet<QString> pending; // tags with a frameReady on its way

signals:
    // Named like QObject's event handler on purpose; the handler stays as it is.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    void event(const QString &kind, const QStringList &fields);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    void frameReady(const QString &tag);

private:
    CallEngine() = default;

    // The module's exports, resolved by name in this order.
    using EventFn = void (*)(void *, const char *);
    using FrameFn = void (*)(void *, const char *, const unsigned char *, int, int, int);
    struct Exports {
        int (*start)(const char *const *, int, bool, int, EventFn, FrameFn, void *) = nullptr;
        void (*stop)() = nullptr;
        void (*createOffer)(int) = nullptr;
        void (*createAnswer)(int) = nullptr;
        void (*setRemote)(int, const char *, const char *) = nullptr;
        void (*addIce)(int, const char *, int, const char *) = nullptr;
        void (*mute)(bool) = nullptr;
        int (*addVideo)() = nullptr;
        int (*devices)(char *, int) = nullptr;
        void (*audioDevices)(int, int) = nullptr;
        int (*camera)(bool, const char *, int, int, int) = nullptr;
        void (*videoLimit)(int, int, int) = nullptr;
        int (*screen)(bool, int, int) = nullptr;
        int (*screenSources)(char *, int) = nullptr;
        // The module's own 64-bit type, so the pointer has exactly its signature.
        void (*screenSource)(bool, std::int64_t) = nullptr;
    };
    bool resolve();
    // On the GUI thread, woken by the module's callbacks: emit what they queued.
    Q_INVOKABLE void deliverEvents();
    Q_INVOKABLE void deliverFrames();

    Exports fn;
    QList<Event> events; // parsed on the module's thread, not yet emitted
};
