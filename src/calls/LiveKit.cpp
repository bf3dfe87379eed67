#include "calls/LiveKit.h"

#include "model/Models.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace livekit {

namespace {

// The most participants, or speakers, one message may list: more than any
// room of the service holds. A longer list is the sign of a broken or hostile
// server, and the whole message is refused before it costs the GUI thread.
constexpr qsizetype kMaxParticipants = 1000;
// The most tracks one participant may list.
constexpr qsizetype kMaxTracks = 64;
// Room in one level for what is not a list: the singular fields a server
// sends, ICE servers and their addresses.
constexpr qsizetype kOtherFields = 64;

quint64 tag(int number, int wireType) { return (quint64(quint32(number)) << 3) | quint64(wireType); }

// The envelope: the inner message as one length-delimited SignalRequest field.
QByteArray request(int number, const Writer &inner) { return Writer().bytes(number, inner.data).data; }

QByteArray description(const char *type, const QString &sdp)
{
    return Writer().string(1, QString::fromLatin1(type)).string(2, sdp).data;
}

// A varint starting at pos; at most ten bytes, the tenth contributing only its
// lowest bit. The end of the data inside a varint keeps the bits read so far.
quint64 varintAt(const QByteArray &in, qsizetype &pos)
{
    quint64 value = 0;
    for (int i = 0; i < 10 && pos < in.size(); ++i) {
        const quint8 b = quint8(in[pos++]);
        if (i == 9)
            return value | (quint64(b) << 63);
        value |= quint64(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    return value;
}

QString asText(const std::optional<Field> &f) { return f ? QString::fromUtf8(f->data) : QString(); }
qint64 asInt64(const std::optional<Field> &f) { return f ? f->value : 0; }
int asInt(const std::optional<Field> &f) { return int(quint32(quint64(asInt64(f)))); }
bool asBool(const std::optional<Field> &f) { return asInt64(f) != 0; }

qsizetype count(const QList<Field> &fields, int number)
{
    return std::count_if(fields.begin(), fields.end(), [number](const Field &f) { return f.number == number; });
}

// The fields of one level, or nothing with `over` set when there are more
// than `limit`: a hostile list is refused after limit + 1 fields, not read whole.
QList<Field> readAtMost(const QByteArray &message, qsizetype limit, bool &over);

// Sets `over` when the participant lists more tracks than any client publishes.
Participant participant(const QByteArray &data, bool &over)
{
    const QList<Field> fields = readAtMost(data, kMaxTracks + kOtherFields, over);
    if (over || count(fields, 4) > kMaxTracks) {
        over = true;
        return {};
    }
    Participant p;
    p.sid = asText(first(fields, 1));
    p.identity = asText(first(fields, 2));
    p.name = asText(first(fields, 9));
    p.state = asInt(first(fields, 3));
    p.joinedAt = asInt64(first(fields, 6));
    for (const Field &t : all(fields, 4)) {
        const QList<Field> inner = read(t.data);
        p.tracks.append(Track{asText(first(inner, 1)), asInt(first(inner, 2)), asBool(first(inner, 4)),
                              asInt(first(inner, 9))});
    }
    return p;
}

QString iceServer(const QList<Field> &fields)
{
    QStringList urls;
    for (const Field &u : all(fields, 1))
        urls.append(QString::fromUtf8(u.data));
    return urls.join(QLatin1Char(' ')) + QLatin1Char('|') + asText(first(fields, 2)) + QLatin1Char('|') +
           asText(first(fields, 3));
}

} // namespace

Writer &Writer::varint(quint64 value)
{
    while (value > 127) {
        data.append(char(quint8(value | 0x80)));
        value >>= 7;
    }
    data.append(char(quint8(value)));
    return *this;
}

Writer &Writer::integer(int number, qint64 value)
{
    if (value != 0)
        varint(tag(number, 0)).varint(quint64(value));
    return *this;
}

Writer &Writer::bytes(int number, const QByteArray &content)
{
    varint(tag(number, 2)).varint(quint64(content.size()));
    data.append(content);
    return *this;
}

Writer &Writer::string(int number, const QString &text)
{
    if (!text.isEmpty())
        bytes(number, text.toUtf8());
    return *this;
}

QByteArray offer(const QString &sdp) { return Writer().bytes(1, description("offer", sdp)).data; }

QByteArray answer(const QString &sdp) { return Writer().bytes(2, description("answer", sdp)).data; }

QByteArray trickle(const QString &candidateInit, int target)
{
    return request(3, Writer().string(1, candidateInit).integer(2, target));
}

QByteArray addTrack(const QString &cid, const QString &name, int type, int source, int width, int height, bool muted,
                    const QList<Layer> &layers)
{
    // Source (8) goes after muted (6) and before the layers, in field order.
    Writer w;
    w.string(1, cid).string(2, name).integer(3, type).integer(4, width).integer(5, height).integer(6, muted);
    w.integer(8, source);
    for (const Layer &l : layers)
        w.bytes(9, Writer().integer(1, l.quality).integer(2, l.width).integer(3, l.height).integer(4, l.bitrate).data);
    return request(4, w);
}

QByteArray mute(const QString &trackSid, bool muted) { return request(5, Writer().string(1, trackSid).integer(2, muted)); }

QByteArray trackSettings(const QStringList &trackSids, int quality, int width, int height, bool disabled)
{
    Writer w;
    for (const QString &sid : trackSids)
        w.string(1, sid);
    w.integer(3, disabled).integer(4, quality).integer(5, width).integer(6, height);
    return request(7, w);
}

QByteArray leave() { return request(8, Writer()); }

QByteArray ping(qint64 msecsSinceEpoch) { return Writer().integer(14, msecsSinceEpoch).data; }

QList<Field> read(const QByteArray &message)
{
    bool over = false;
    return readAtMost(message, std::numeric_limits<qsizetype>::max(), over);
}

namespace {

QList<Field> readAtMost(const QByteArray &message, qsizetype limit, bool &over)
{
    QList<Field> fields;
    const qsizetype size = message.size();
    qsizetype pos = 0;
    while (pos < size) {
        if (fields.size() >= limit) {
            over = true;
            return {};
        }
        const quint64 key = varintAt(message, pos);
        Field f;
        f.number = qint32(quint32(key >> 3));
        switch (key & 7) {
        case 0:
            f.value = qint64(varintAt(message, pos));
            fields.append(f);
            break;
        case 1:
            pos += 8;
            break;
        case 5:
            pos += 4;
            break;
        case 2: {
            // The bound is unsigned and 64-bit: a hostile length can neither
            // wrap the position nor reach past the data.
            const quint64 length = varintAt(message, pos);
            if (length > quint64(size - pos))
                return fields;
            f.delimited = true;
            f.data = message.mid(pos, qsizetype(length));
            pos += qsizetype(length);
            fields.append(f);
            break;
        }
        default: // groups (3, 4) and the unused 6 and 7
            return fields;
        }
    }
    return fields;
}

} // namespace

std::optional<Field> first(const QList<Field> &fields, int number)
{
    for (const Field &f : fields)
        if (f.number == number)
            return f;
    return std::nullopt;
}

QList<Field> all(const QList<Field> &fields, int number)
{
    QList<Field> out;
    for (const Field &f : fields)
        if (f.number == number)
            out.append(f);
    return out;
}

Response parse(const QByteArray &message)
{
    Response r;
    bool over = false;
    const QList<Field> top = readAtMost(message, kOtherFields, over);
    if (top.isEmpty())
        return r;
    const Field &head = top.first();
    switch (head.number) {
    case 1: r.kind = Response::Join; break;
    case 2: r.kind = Response::Answer; break;
    case 3: r.kind = Response::Offer; break;
    case 4: r.kind = Response::Trickle; break;
    case 5: r.kind = Response::Update; break;
    case 6: r.kind = Response::Published; break;
    case 8: r.kind = Response::Leave; break;
    case 9: r.kind = Response::Mute; break;
    case 10: r.kind = Response::Speakers; break;
    case 17: r.kind = Response::Unpublished; break;
    case 18:
    case 20: r.kind = Response::Pong; break;
    default: return r;
    }
    const QList<Field> inner = readAtMost(head.data, kMaxParticipants + kOtherFields, over);
    if (over)
        return Response();
    switch (r.kind) {
    case Response::Join:
        if (count(inner, 3) > kMaxParticipants)
            return Response();
        r.me = participant(first(inner, 2).value_or(Field()).data, over);
        for (const Field &p : all(inner, 3))
            r.participants.append(participant(p.data, over));
        for (const Field &s : all(inner, 5))
            r.iceServers.append(iceServer(read(s.data)));
        r.pingInterval = asInt(first(inner, 11));
        break;
    case Response::Offer:
    case Response::Answer:
        r.sdp = asText(first(inner, 2));
        break;
    case Response::Trickle:
        r.candidate = asText(first(inner, 1));
        r.target = asInt(first(inner, 2));
        break;
    case Response::Update:
        if (count(inner, 1) > kMaxParticipants)
            return Response();
        for (const Field &p : all(inner, 1))
            r.participants.append(participant(p.data, over));
        break;
    case Response::Published:
        r.cid = asText(first(inner, 1));
        r.trackSid = asText(first(read(first(inner, 2).value_or(Field()).data), 1));
        break;
    case Response::Unpublished:
        r.trackSid = asText(first(inner, 1));
        break;
    case Response::Mute:
        r.trackSid = asText(first(inner, 1));
        r.muted = asBool(first(inner, 2));
        break;
    case Response::Speakers:
        if (count(inner, 1) > kMaxParticipants)
            return Response();
        for (const Field &s : all(inner, 1)) {
            const QList<Field> info = read(s.data);
            r.speakers.append({asText(first(info, 1)), asBool(first(info, 3))});
        }
        break;
    default:
        break;
    }
    // A participant with too many tracks spoils the whole list.
    return over ? Response() : r;
}

QString candidateInit(const QString &candidate, const QString &sdpMid, int sdpMLineIndex)
{
    const QJsonObject o{{QStringLiteral("candidate"), candidate},
                        {QStringLiteral("sdpMid"), sdpMid},
                        {QStringLiteral("sdpMLineIndex"), sdpMLineIndex}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool parseCandidate(const QString &text, QString &candidate, QString &sdpMid, int &sdpMLineIndex)
{
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!o.contains(QLatin1String("candidate")))
        return false;
    candidate = str(o, "candidate");
    sdpMid = str(o, "sdpMid");
    sdpMLineIndex = num(o, "sdpMLineIndex");
    return !candidate.isEmpty();
}

} // namespace livekit
