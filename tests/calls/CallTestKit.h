// Shared by the call module tests and the frame benchmark: a remote
// description in the module's terms and a recorder of engine events.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include "calls/CallEngine.h"

namespace calltest {

// A user of the test service's fixtures, with an avatar under "/a/".
inline QJsonObject user(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("displayName"), name},
        {QStringLiteral("avatarUrl"), QStringLiteral("/a/%1.png").arg(id)}};
}

// The complete lines of a node script's output, each a JSON object, taken
// off the front of `buffer` after `more` was appended to it.
inline QList<QJsonObject> jsonLines(QByteArray &buffer, const QByteArray &more)
{
    buffer += more;
    QList<QJsonObject> out;
    qsizetype at;
    while ((at = buffer.indexOf('\n')) >= 0) {
        out.append(QJsonDocument::fromJson(buffer.left(at)).object());
        buffer.remove(0, at + 1);
    }
    return out;
}

// A remote description with an audio section and one two-way video section
// per (participant, track); `extra` lines go into the session part.
inline QString remoteSdp(const QList<QPair<QString, QString>> &videos, const QStringList &extra = {})
{
    QString sdp = QStringLiteral("v=0\r\no=- 7 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
    for (const QString &line : extra)
        sdp += line + QStringLiteral("\r\n");
    sdp += QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\n");
    int mid = 1;
    for (const auto &[participant, track] : videos) {
        sdp += QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:%1\r\na=sendrecv\r\na=msid:%2 %3\r\n")
                   .arg(mid++)
                   .arg(participant, track);
    }
    return sdp;
}

// Every event the engine emits, in order.
struct Events : QObject {
    QList<QPair<QString, QStringList>> seen;

    Events()
    {
        connect(CallEngine::get(), &CallEngine::event, this,
            [this](const QString &kind, const QStringList &fields) { seen.append({kind, fields}); });
    }

    // The fields of every event of this kind so far.
    QList<QStringList> of(const QString &kind) const
    {
        QList<QStringList> out;
        for (const auto &[k, fields] : seen) {
            if (k == kind)
                out.append(fields);
        }
        return out;
    }
};

} // namespace calltest
