// Stand-in until the group call session is built.
#pragma once

// Without the call module a session cannot start; start() refuses with the
// module's reason as the hint text, as the real controller does when the
// module is missing.

#include <QList>
#include <QObject>
#include <QString>

class GroupCall : public QObject {
    Q_OBJECT
public:
    enum Mode { Call = 0, LiveStart = 1, LiveWatch = 2 };

    // One participant tile.
    struct Tile {
        QString id;
        QString userId;
        QString name;
        QString avatar;
        QString videoTag;
        QString trackSid;
        bool video = false;
        bool screen = false;
        bool muted = false;
        bool speaking = false;
        bool host = false;
        qint64 joinedAt = 0;
    };

    static GroupCall *get();

    bool start(const QString &chatId, const QString &title, Mode mode);

    // What start() was asked, in order: the stand-in keeps it for the
    // callers' tests.
    struct Request {
        QString chatId;
        QString title;
        Mode mode = Call;
    };
    QList<Request> asked;
    void leave();
    QList<Tile> tiles() const;

    bool active = false;
    Mode mode = Call;
    QString chatId;
    QString title;
    QString hintText;
    bool muted = false;
    bool camera = false;
    bool screen = false;

signals:
    void changed();
    void opened();
    void closed();

private:
    GroupCall() = default;
};
