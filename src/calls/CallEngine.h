// Stand-in until the call module bridge is built.
#pragma once

// This build has no call module, so the facade reports it unavailable with
// that reason, runs nothing, lists no devices and holds no frames.

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class CallEngine : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString kind; // "mic", "speaker" or "camera"
        QString id;
        QString name;
    };

    static CallEngine *get();

    // Whether the call module loaded; false here, with the reason in lastError.
    bool available();
    bool start(bool video, int peerConnections, const QList<QString> &servers);
    void stop();
    void createOffer(int pc);
    bool camera(bool on, const QString &deviceId);
    bool screen(bool on, int fps, int kbps);
    QList<Device> devices();
    QImage frame(const QString &tag) const;
    // The server lines of one-to-one calls; none without the call module.
    static QList<QString> p2pServers();

    bool tried = false;
    bool ok = false;
    bool running = false;
    QString lastError;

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
};
