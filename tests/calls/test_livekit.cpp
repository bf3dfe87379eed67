// The LiveKit signal codec on its own: the exact bytes of every request, the
// reader's limits against hostile lengths and wire types, what the parser
// takes from odd messages, and the candidate-init JSON.
#include "calls/LiveKit.h"

#include <QTest>

using namespace livekit;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// "number=value" for a varint field, "number:hex" for a delimited one.
QString render(const QList<Field> &fields)
{
    QStringList parts;
    // Delimited data prints as hex and a varint as a signed 64-bit number, so a varint of all ones
    // shows as -1. An empty delimited field still leaves its mark, as in "2:".
    for (const Field &f : fields)
        parts.append(f.delimited ? QStringLiteral("%1:%2").arg(f.number).arg(QString::fromLatin1(f.data.toHex()))
                                 : QStringLiteral("%1=%2").arg(f.number).arg(f.value));
    return parts.join(QLatin1Char(' '));
}

// One ParticipantInfo inside a ParticipantUpdate response.
QByteArray updateWith(const QByteArray &participantInfo)
{
    // Field 5 of the envelope is the update, and field 1 inside it is one entry of the participant
    // list.
    return Writer().bytes(5, Writer().bytes(1, participantInfo).data).data;
}

} // namespace

// Qt Test calls each private slot as a test. Where a slot has a partner ending in _data, the
// partner runs first and the slot then runs once per row, fetching the columns by the names given
// there.
class LiveKitTest : public QObject {
    Q_OBJECT

private slots:
    // The expected bytes can be checked by hand: a tag is the field number << 3 | wire type, with
    // 0 for a varint and 2 for delimited data. So 42 is field 8, delimited, and 70 is field 14,
    // varint.
    void requestBytes_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        const QList<Layer> layers{{0, 320, 180, 150000}, {1, 640, 360, 500000}, {2, 1280, 720, 1700000}};

        // The message has no content, but its tag and zero length must still be written, since
        // they alone say which request this is.
        QTest::newRow("leave") << leave() << hex("4200");
        // 1000 is 7 * 128 + 104. The low seven bits go first with the continuation bit set, e8,
        // then 07.
        QTest::newRow("ping 1000") << ping(1000) << hex("70e807");
        // Ping is a bare varint in the envelope, not a message, so leaving out the zero leaves
        // nothing at all.
        QTest::newRow("ping 0 is empty") << ping(0) << QByteArray();
        // This value needs more than 32 bits and fills six varint bytes; a builder that narrowed
        // it would fail here.
        QTest::newRow("ping, a real clock") << ping(1700000000000) << hex("7080d095ffbc31");
        // A negative number is extended to 64 bits: nine bytes of ff carry 63 ones and the last 01
        // carries bit 63.
        QTest::newRow("negative integer: ten bytes") << Writer().integer(1, -1).data << hex("08ffffffffffffffffff01");
        QTest::newRow("integer 0 is left out") << Writer().integer(1, 0).data << QByteArray();
        // Empty bytes and empty strings differ on purpose: an empty nested message still tells the
        // reader that it is present, while an empty string is the default and is dropped.
        QTest::newRow("empty bytes still written") << Writer().bytes(3, {}).data << hex("1a00");
        QTest::newRow("empty string left out") << Writer().string(3, {}).data << QByteArray();
        // The length counts UTF-8 bytes, not characters: one Cyrillic letter gives 02.
        QTest::newRow("string is UTF-8") << Writer().string(2, QStringLiteral("Я")).data << hex("1202d0af");
        QTest::newRow("varint 300") << Writer().varint(300).data << hex("ac02");
        // Target 0 is the default and is omitted, so the inner length is 3; target 1 in the next
        // row adds 10 01 and makes it 5.
        QTest::newRow("trickle target 0") << trickle(QStringLiteral("x"), 0) << hex("1a030a0178");
        QTest::newRow("trickle target 1") << trickle(QStringLiteral("x"), 1) << hex("1a050a01781001");
        QTest::newRow("mute false: sid only") << mute(QStringLiteral("TR_a"), false) << hex("2a060a0454525f61");
        QTest::newRow("mute, empty sid") << mute(QString(), true) << hex("2a021001");
        QTest::newRow("offer, empty sdp") << offer(QString()) << hex("0a070a056f66666572");
        // The outer length 0d is 13: 8 bytes for the type "answer" with its tag and length, and 5
        // for the sdp.
        QTest::newRow("answer") << answer(QStringLiteral("v=0")) << hex("120d0a06616e737765721203763d30");
        // The name, type, width and height are all empty or zero here, so only the cid (field 1),
        // muted (field 6) and source (field 8) remain: 7 + 2 + 2 = 11 bytes, 0b.
        QTest::newRow("addTrack, no layers")
            << addTrack(QStringLiteral("mic-1"), QString(), 0, 2, 0, 0, true, {}) << hex("220b0a056d69632d3130014002");
        // Source (8) after muted and before the layers; the low layer has no quality field.
        QTest::newRow("addTrack, three layers")
            << addTrack(QStringLiteral("cam-1"), QStringLiteral("camera"), 1, 1, 1280, 720, false, layers)
            << hex("22410a0563616d2d31120663616d657261180120800a28d0054001"
                   "4a0a10c00218b40120f09309"
                   "4a0c080110800518e80220a0c21e"
                   "4a0c080210800a18d00520a0e167");
        QTest::newRow("trackSettings") << trackSettings({QStringLiteral("TR_a")}, 2, 1280, 720, false)
                                       << hex("3a0e0a0454525f61200228800a30d005");
        // The empty sid is dropped from the list rather than written as a blank entry. What
        // remains is TR_b and the disabled flag, 18 01.
        QTest::newRow("trackSettings, empty sid, disabled")
            << trackSettings({QString(), QStringLiteral("TR_b")}, 0, 0, 0, true) << hex("3a080a0454525f621801");
        QTest::newRow("trackSettings, nothing") << trackSettings({}, 0, 0, 0, false) << hex("3a00");
    }

    void requestBytes()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        // Both sides are compared as hex so that a failure prints readable bytes.
        QCOMPARE(payload.toHex(), expected.toHex());
    }

    // Server bytes are hostile: every limit ends the level and keeps what came before.
    void readerLimits_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("fields");
        const QByteArray a = hex("0a0161"); // field 1, "a"
        // Most rows put this good field before a bad one; it must survive while the bad one and
        // whatever follows are dropped.
        const QString onlyA = QStringLiteral("1:61");

        QTest::newRow("length fits exactly") << a + hex("12026263") << QStringLiteral("1:61 2:6263");
        // Narrowed to a signed 32-bit number this length becomes -1, which would pass a plain "not
        // more than what is left" check.
        QTest::newRow("length 0xFFFFFFFF") << a + hex("12ffffffff0f6263") << onlyA;
        QTest::newRow("length 0x80000000") << a + hex("12808080800862") << onlyA;
        // The largest signed 32-bit value: adding it to a 32-bit read position would overflow, so
        // the length has to be compared with the bytes left.
        QTest::newRow("length 0x7FFFFFFF") << a + hex("12ffffffff0762") << onlyA;
        // The low 32 bits of 2^40 are all zero, so a narrowed length would pass as an empty field
        // 2.
        QTest::newRow("length 2^40") << a + hex("12808080808020") << onlyA;
        QTest::newRow("length with bit 63") << a + hex("1280808080808080808001") << onlyA;
        QTest::newRow("length 0xFFFFFFFFFFFFFFFF") << a + hex("12ffffffffffffffffff01") << onlyA;
        // 0c declares 12 bytes and two are there. The field is dropped whole, not shortened to
        // what is left.
        QTest::newRow("10 past the end") << a + hex("120c6263") << onlyA;
        QTest::newRow("100 declared, 10 left") << a + hex("1264") + QByteArray(10, 'z') << onlyA;
        // A missing length reads as 0, so field 2 appears as empty instead of being dropped.
        QTest::newRow("length cut off") << a + hex("12") << onlyA + QStringLiteral(" 2:");
        // A varint cut by the end keeps the bits read so far: two groups of seven ones are 2^14 -
        // 1 = 16383.
        QTest::newRow("varint cut by the end") << hex("08ffff") << QStringLiteral("1=16383");
        // f8 without its continuation bit is 78, which is field 15 as a varint; the missing value
        // then reads as 0.
        QTest::newRow("tag cut by the end") << hex("f8") << QStringLiteral("15=0");
        QTest::newRow("ten-byte varint") << hex("08ffffffffffffffffff01") << QStringLiteral("1=-1");
        // Nine bytes fill bits 0 to 62, so just one bit of the tenth has room. The other six bits
        // of 7f are discarded, leaving bit 63 alone, the smallest signed 64-bit number.
        QTest::newRow("tenth byte: lowest bit only") << hex("088080808080808080807f")
                                                     << QStringLiteral("1=-9223372036854775808");
        // The tag holds 42 bits, and shifted right by 3 it leaves 39 ones. Kept in 32 bits that
        // number is -1, which matches no real field.
        QTest::newRow("field number above 32 bits") << hex("f8ffffffff7f05") << QStringLiteral("-1=5");
        // Wire type 1 takes eight bytes and type 5 in the next row four. They are stepped over
        // without a record, and reading resumes at the tag 10.
        QTest::newRow("wire type 1 skipped") << hex("090102030405060708") + hex("1005") << QStringLiteral("2=5");
        QTest::newRow("wire type 5 skipped") << hex("0d01020304") + hex("1005") << QStringLiteral("2=5");
        QTest::newRow("wire type 1 past the end") << hex("080109010203") << QStringLiteral("1=1");
        // Group marks (3 and 4) and the undefined types 6 and 7 give no length to step over, so
        // reading ends there. 0x10 | wire is a tag of field 2, and the good field 3 behind it must
        // not appear.
        for (int wire : {3, 4, 6, 7})
            QTest::addRow("wire type %d stops", wire) << hex("0801") + QByteArray(1, char(0x10 | wire)) + hex("1805")
                                                      << QStringLiteral("1=1");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void readerLimits()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, fields);
        QCOMPARE(render(read(input)), fields);
    }

    void lookups()
    {
        // In wire order the fields are 1:61, 1=7, 2:62, 1=9 and 3 empty. Field 1 repeats with
        // different wire types, so first must return the earliest and all must keep the order
        // whatever the type.
        const QList<Field> fields = read(hex("0a0161080712016208091a00"));
        QCOMPARE(first(fields, 1)->data, QByteArray("a"));
        QCOMPARE(first(fields, 2)->data, QByteArray("b"));
        QVERIFY(!first(fields, 4).has_value());
        QCOMPARE(render(all(fields, 1)), QStringLiteral("1:61 1=7 1=9"));
        QVERIFY(all(fields, 5).isEmpty());
    }

    void parseKinds_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("kind");
        QTest::newRow("empty") << QByteArray() << int(Response::Other);
        // The first field of the envelope settles the kind: 62 is field 12, and the join after it
        // is not looked at.
        QTest::newRow("connection quality, then a join") << hex("62000a00") << int(Response::Other);
        // These include 0, which protobuf does not allow as a field number, and 536870911, which
        // is 2^29 - 1, the largest it does.
        for (int n : {0, 7, 11, 12, 13, 14, 15, 16, 19, 21, 536870911})
            QTest::addRow("field %d", n) << Writer().bytes(n, {}).data << int(Response::Other);
        QTest::newRow("pong, a varint") << hex("9001e807") << int(Response::Pong);
        QTest::newRow("pong_resp") << hex("a20100") << int(Response::Pong);
        QTest::newRow("join as a varint") << hex("0801") << int(Response::Join);
        QTest::newRow("leave") << hex("4200") << int(Response::Leave);
        // 0b is field 1, the join's number, but as a group start. The reader stops before
        // recording it, so the parser has no field to go by.
        QTest::newRow("group wire type only") << hex("0b") << int(Response::Other);
    }

    void parseKinds()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, kind);
        const Response r = parse(input);
        QCOMPARE(int(r.kind), kind);
        // No row carries usable content, so recognising a kind must not by itself fill in records.
        QVERIFY(r.me.sid.isEmpty() && r.participants.isEmpty() && r.iceServers.isEmpty() && r.sdp.isEmpty());
    }

    void parseOddFields()
    {
        // A ParticipantInfo naming its sid twice: the first one holds.
        const QByteArray twice = Writer().string(1, QStringLiteral("PA_1")).string(1, QStringLiteral("PA_2")).data;
        Response r = parse(updateWith(twice));
        QCOMPARE(int(r.kind), int(Response::Update));
        QCOMPARE(r.participants.size(), 1);
        QCOMPARE(r.participants.first().sid, QStringLiteral("PA_1"));

        // An ICEServer without a username: the two bars meet.
        const QByteArray ice = Writer()
                                   .string(1, QStringLiteral("url1"))
                                   .string(1, QStringLiteral("url2"))
                                   .string(3, QStringLiteral("cred"))
                                   .data;
        r = parse(Writer().bytes(1, Writer().bytes(5, ice).data).data);
        QCOMPARE(int(r.kind), int(Response::Join));
        // The URLs of one server are joined by spaces, then come the username and the credential,
        // each after a bar.
        QCOMPARE(r.iceServers, QStringList{QStringLiteral("url1 url2||cred")});

        // Wrong wire types read as empty: a varint sid, a delimited state.
        const QByteArray wrong = Writer().integer(1, 5).bytes(3, "x").integer(6, -2).data;
        r = parse(updateWith(wrong));
        QCOMPARE(r.participants.size(), 1);
        QVERIFY(r.participants.first().sid.isEmpty());
        // The state is field 3, sent here as bytes, so it falls back to 0; field 6 is a proper
        // varint and keeps its sign.
        QCOMPARE(r.participants.first().state, 0);
        QCOMPARE(r.participants.first().joinedAt, qint64(-2));

        // A cut inner message keeps what came before the cut.
        const QByteArray cut = Writer().string(1, QStringLiteral("PA_9")).data + hex("12ffffffff07");
        r = parse(updateWith(cut));
        QCOMPARE(r.participants.first().sid, QStringLiteral("PA_9"));
        QVERIFY(r.participants.first().identity.isEmpty());
    }

    // Lists from the server are bounded: up to the bound they are read,
    // one more refuses the message whole, and a million reads no further
    // than the bound.
    void listCaps_data()
    {
        QTest::addColumn<int>("kind");   // the envelope's field: 1 join, 5 update, 10 speakers
        QTest::addColumn<int>("items");  // participants or speakers listed
        QTest::addColumn<int>("tracks"); // tracks of each participant
        QTest::addColumn<int>("expected");
        QTest::newRow("join of 1000") << 1 << 1000 << 1 << int(Response::Join);
        QTest::newRow("join of 1001") << 1 << 1001 << 1 << int(Response::Other);
        QTest::newRow("update of 1000") << 5 << 1000 << 2 << int(Response::Update);
        QTest::newRow("update of 1001") << 5 << 1001 << 0 << int(Response::Other);
        QTest::newRow("update of a million") << 5 << 1000000 << 0 << int(Response::Other);
        QTest::newRow("64 tracks") << 5 << 1 << 64 << int(Response::Update);
        // Two participants of 65 tracks each: going over the inner bound refuses the whole
        // message, not just the participant concerned.
        QTest::newRow("65 tracks") << 5 << 2 << 65 << int(Response::Other);
        QTest::newRow("speakers of 1000") << 10 << 1000 << 0 << int(Response::Speakers);
        QTest::newRow("speakers of 1001") << 10 << 1001 << 0 << int(Response::Other);
    }

    void listCaps()
    {
        QFETCH(int, kind);
        QFETCH(int, items);
        QFETCH(int, tracks);
        QFETCH(int, expected);
        Writer one;
        one.string(1, QStringLiteral("PA_x")).integer(3, 1);
        for (int t = 0; t < tracks; ++t)
            one.bytes(4, Writer().string(1, QStringLiteral("TR_%1").arg(t)).integer(2, 1).data);
        // A join keeps field 2 for the local participant and lists the others in field 3; updates
        // and speaker lists use field 1.
        const int field = kind == 1 ? 3 : 1;
        Writer list;
        if (kind == 1)
            list.bytes(2, Writer().string(1, QStringLiteral("PA_me")).data);
        for (int i = 0; i < items; ++i)
            list.bytes(field, one.data);
        const Response r = parse(Writer().bytes(kind, list.data).data);
        QCOMPARE(int(r.kind), expected);
        const qsizetype got = kind == 10 ? r.speakers.size() : r.participants.size();
        // A refused message must come out with an empty list, not with the first 1000 entries.
        QCOMPARE(got, expected == int(Response::Other) ? 0 : items);
        if (expected == int(Response::Update))
            QCOMPARE(r.participants.last().tracks.size(), tracks);
        // The local participant was readable, yet a refused join must drop it too.
        if (kind == 1)
            QCOMPARE(r.me.sid, expected == int(Response::Join) ? QStringLiteral("PA_me") : QString());
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("mid");
        QTest::addColumn<int>("line");
        QTest::newRow("host") << QStringLiteral("candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host")
                              << QStringLiteral("0") << 0;
        QTest::newRow("relay, line 2") << QStringLiteral("candidate:9 1 udp 41885439 203.0.113.5 3478 typ relay")
                                       << QStringLiteral("video") << 2;
        // These characters need escaping in JSON and must come back unchanged. The empty mid shows
        // that only the candidate has to be non-empty.
        QTest::newRow("quotes and backslashes") << QStringLiteral("a \"b\" \\c") << QString() << 7;
    }

    void candidates()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, mid);
        QFETCH(int, line);
        const QString json = candidateInit(candidate, mid, line);
        QString c, m;
        int l = -1;
        QVERIFY(parseCandidate(json, c, m, l));
        QCOMPARE(c, candidate);
        QCOMPARE(m, mid);
        QCOMPARE(l, line);
    }

    void candidateOddities()
    {
        // Compact: no whitespace between the members.
        QCOMPARE(candidateInit(QStringLiteral("c"), QStringLiteral("0"), 1),
                 QStringLiteral("{\"candidate\":\"c\",\"sdpMLineIndex\":1,\"sdpMid\":\"0\"}"));

        // Marker values no input below contains, so a write by the parser shows up.
        QString c = QStringLiteral("old"), m = QStringLiteral("old");
        int l = 9;
        // Not JSON, or no "candidate" member: false, outputs untouched.
        for (const char *text : {"candidate:1 1 udp", "", "[1]", "{\"sdpMid\":\"0\",\"sdpMLineIndex\":1}"}) {
            QVERIFY2(!parseCandidate(QString::fromUtf8(text), c, m, l), text);
            QCOMPARE(c, QStringLiteral("old"));
            QCOMPARE(l, 9);
        }
        // An empty candidate: false, but the outputs are set.
        QVERIFY(!parseCandidate(QStringLiteral("{\"candidate\":\"\"}"), c, m, l));
        QCOMPARE(c, QString());
        QCOMPARE(m, QString());
        QCOMPARE(l, 0);
        // No line index, or one that is not a number: line 0.
        QVERIFY(parseCandidate(QStringLiteral("{\"candidate\":\"x\",\"sdpMid\":\"1\"}"), c, m, l));
        QCOMPARE(m, QStringLiteral("1"));
        QCOMPARE(l, 0);
        // The call before left 0 here, so without this reset the check below could not tell a
        // write from no write.
        l = 9;
        QVERIFY(parseCandidate(QStringLiteral("{\"candidate\":\"x\",\"sdpMLineIndex\":\"3\"}"), c, m, l));
        // The string "3" is not converted to a number.
        QCOMPARE(l, 0);
    }
};

QTEST_GUILESS_MAIN(LiveKitTest)
#include "test_livekit.moc"
