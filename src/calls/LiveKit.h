#pragma once
// The LiveKit signal protocol, written by hand: every binary WebSocket
// message to the media server is one SignalRequest, every one from it a
// SignalResponse, both in protobuf binary encoding. The builders cover exactly
// the requests the group call sends; the reader and `parse` take from a
// response only what the client uses. Pure functions: no I/O, no state.
//
// Server data is never trusted: a length running past the end, a group wire
// type or a cut varint ends the reading of that level and keeps what came
// before it; wrong wire types read as empty values.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace livekit {

// Appends protobuf fields; every method returns the writer so calls chain.
struct Writer {
    QByteArray data;

    // A base-128 varint of the unsigned value.
    Writer &varint(quint64 value);
    // A varint field; nothing for 0 (proto3 leaves defaults out). A negative
    // value becomes a ten-byte varint.
    Writer &integer(int number, qint64 value);
    // A length-delimited field, written even when empty.
    Writer &bytes(int number, const QByteArray &content);
    // The UTF-8 bytes as a length-delimited field; nothing when empty.
    Writer &string(int number, const QString &text);
};

// One field of one message level.
struct Field {
    qint32 number = 0;
    qint64 value = 0;      // a varint field's value; 0 when delimited
    QByteArray data;       // a delimited field's bytes; empty for a varint
    bool delimited = false;
};

// One simulcast layer of a published video track.
struct Layer {
    int quality = 0; // 0 low, 1 medium, 2 high
    int width = 0;
    int height = 0;
    int bitrate = 0; // bits per second
};

struct Track {
    QString sid;
    int type = 0;   // 0 audio, 1 video
    bool muted = false;
    int source = 0; // 1 camera, 2 microphone, 3 screen share
};

struct Participant {
    QString sid;
    QString identity; // the service's user id
    QString name;
    int state = 0;    // 3: disconnected
    qint64 joinedAt = 0;
    QList<Track> tracks;
};

// One server message, flattened; members not used by its kind stay empty.
struct Response {
    enum Kind { Join, Offer, Answer, Trickle, Update, Published, Unpublished, Mute, Leave, Speakers, Pong, Other };

    Kind kind = Other;
    Participant me;
    QList<Participant> participants;
    QStringList iceServers; // "url url|username|credential"
    int pingInterval = 0;   // seconds
    QString sdp;
    QString candidate; // candidate-init JSON
    int target = 0;    // 0 publisher, 1 subscriber
    QString cid;
    QString trackSid;
    bool muted = false;
    QList<QPair<QString, bool>> speakers; // participant sid, active
};

// Requests: each returns the whole binary WebSocket payload.
QByteArray offer(const QString &sdp);
QByteArray answer(const QString &sdp);
QByteArray trickle(const QString &candidateInit, int target);
QByteArray addTrack(const QString &cid, const QString &name, int type, int source, int width, int height, bool muted,
                    const QList<Layer> &layers);
QByteArray mute(const QString &trackSid, bool muted);
// Empty sids are left out.
QByteArray trackSettings(const QStringList &trackSids, int quality, int width, int height, bool disabled);
QByteArray leave();
QByteArray ping(qint64 msecsSinceEpoch);

// The fields of one message level in message order; nested messages are
// read by calling it again on a field's data.
QList<Field> read(const QByteArray &message);
// The first field with that number: a repeated singular field keeps its first value.
std::optional<Field> first(const QList<Field> &fields, int number);
QList<Field> all(const QList<Field> &fields, int number);

// A message listing more than 1000 participants or speakers, or a
// participant with more than 64 tracks, reads as `Other`: refused whole,
// after reading no more of it than the bound.
Response parse(const QByteArray &message);

// The protocol's candidate-init JSON for one ICE candidate, compact.
QString candidateInit(const QString &candidate, const QString &sdpMid, int sdpMLineIndex);
// Reads candidate-init JSON. Without a "candidate" member the outputs stay
// untouched; the result is true only for a non-empty candidate.
bool parseCandidate(const QString &text, QString &candidate, QString &sdpMid, int &sdpMLineIndex);

} // namespace livekit
