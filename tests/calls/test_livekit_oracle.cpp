// The LiveKit codec against the protocol's own package (npm @livekit/protocol
// run by node): it decodes every request the builders make and encodes the
// responses the parser must read, so the hand-written codec and the real
// protocol cannot drift apart unnoticed.
#include "calls/LiveKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace livekit;

namespace {

// Both paths are macros set by the build. The first directory holds codec.cjs and its
// node_modules, the second the kept .bin encodings and their .txt dumps.
const QString kDir = QStringLiteral(TARV_LIVEKIT_DIR);
const QString kFixtures = QStringLiteral(TARV_LIVEKIT_FIXTURES);

// One request as asked for (builder and args) next to the bytes our builder made for it (payload).
// The oracle compares the two. Verdicts are looked up by name, so names must be unique within a
// list.
struct Case {
    QString name;
    QString builder;
    QJsonObject args;
    QByteArray payload;
};

// Each layer is written out with its zeros, unlike in the payload, where a quality of 0 is left
// out.
QJsonArray layerArgs(const QList<Layer> &layers)
{
    QJsonArray out;
    for (const Layer &l : layers)
        out.append(QJsonObject{{"quality", l.quality}, {"width", l.width}, {"height", l.height}, {"bitrate", l.bitrate}});
    return out;
}

// The same parameters go both into the JSON description and into the builder, so a case cannot
// describe one request and encode another. The two int pairs, type and source, width and height,
// are easy to swap without an error from the compiler.
Case addTrackCase(const QString &name, const QString &cid, const QString &trackName, int type, int source, int width,
                  int height, bool muted, const QList<Layer> &layers)
{
    return {name, "addTrack",
            QJsonObject{{"cid", cid}, {"name", trackName}, {"type", type}, {"source", source}, {"width", width},
                        {"height", height}, {"muted", muted}, {"layers", layerArgs(layers)}},
            addTrack(cid, trackName, type, source, width, height, muted, layers)};
}

// The sids are described as given, empty ones included, although the builder drops those; the
// oracle has to allow for that.
Case settingsCase(const QString &name, const QStringList &sids, int quality, int width, int height, bool disabled)
{
    return {name, "trackSettings",
            QJsonObject{{"sids", QJsonArray::fromStringList(sids)}, {"quality", quality}, {"width", width},
                        {"height", height}, {"disabled", disabled}},
            trackSettings(sids, quality, width, height, disabled)};
}

// The time travels as a string because JSON numbers are commonly read as doubles, which are exact
// only up to 2^53, while this is a 64-bit integer.
Case pingCase(const QString &name, qint64 ms) { return {name, "ping", {{"ms", QString::number(ms)}}, ping(ms)}; }

// Every builder, with the edge cases of each: zeros and empty strings left
// out, Cyrillic text, 64-bit times.
QList<Case> requestCases()
{
    const QString sdp = QStringLiteral("v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
    const QString candidate = candidateInit(QStringLiteral("candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host"),
                                            QStringLiteral("0"), 0);
    const QList<Layer> three{{0, 320, 180, 150000}, {1, 640, 360, 500000}, {2, 1280, 720, 1700000}};
    return {
        {"offer", "offer", {{"sdp", sdp}}, offer(sdp)},
        {"offer, empty sdp", "offer", {{"sdp", ""}}, offer({})},
        {"answer", "answer", {{"sdp", sdp}}, answer(sdp)},
        {"trickle, publisher", "trickle", {{"candidateInit", candidate}, {"target", 0}}, trickle(candidate, 0)},
        {"trickle, subscriber", "trickle", {{"candidateInit", candidate}, {"target", 1}}, trickle(candidate, 1)},
        addTrackCase("addTrack, microphone", "mic-1", QString(), 0, 2, 0, 0, true, {}),
        addTrackCase("addTrack, camera with three layers", "cam-1", QStringLiteral("камера"), 1, 1, 1280, 720, false,
                     three),
        addTrackCase("addTrack, screen", "screen-1", QStringLiteral("screen"), 1, 3, 1920, 1080, false,
                     {{2, 1920, 1080, 3000000}}),
        {"mute", "mute", {{"sid", "TR_cam"}, {"muted", true}}, mute(QStringLiteral("TR_cam"), true)},
        {"mute false", "mute", {{"sid", "TR_cam"}, {"muted", false}}, mute(QStringLiteral("TR_cam"), false)},
        {"mute, empty sid", "mute", {{"sid", ""}, {"muted", true}}, mute(QString(), true)},
        settingsCase("trackSettings, high", {QStringLiteral("TR_a"), QStringLiteral("TR_b")}, 2, 1280, 720, false),
        settingsCase("trackSettings, empty sid, disabled", {QString(), QStringLiteral("TR_b")}, 0, 0, 0, true),
        settingsCase("trackSettings, low", {QStringLiteral("TR_a")}, 0, 320, 180, false),
        {"leave", "leave", {}, leave()},
        pingCase("ping", 1000),
        pingCase("ping, now", 1700000000000),
        pingCase("ping 0", 0),
    };
}

// Runs the package's script; its stdout, or a failure text in `error`.
QByteArray runOracle(const QStringList &args, QString &error)
{
    QProcess proc;
    proc.setProgram(QStandardPaths::findExecutable(QStringLiteral("node")));
    // The first argument picks the script's mode: "requests" with a file of cases to judge, or
    // "responses" with a directory to fill.
    proc.setArguments(QStringList{kDir + QStringLiteral("/codec.cjs")} + args);
    proc.setWorkingDirectory(kDir);
    proc.start();
    // Both waits block, up to 10 seconds for the start and 60 for the end. On a timeout the
    // QProcess destructor kills the child as the function returns.
    if (!proc.waitForStarted(10000) || !proc.waitForFinished(60000)) {
        error = proc.errorString();
        return {};
    }
    const QByteArray out = proc.readAllStandardOutput();
    // A failed run puts both output streams into the error but still returns its stdout, so
    // callers must look at the error before they use the result.
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        error = QString::fromUtf8(out + proc.readAllStandardError());
    return out;
}

// The verdicts on the cases, by name: the oracle's problems joined by "; ".
QMap<QString, QString> judge(const QList<Case> &cases, QString &error)
{
    // The directory is deleted when this function returns. That is late enough, because runOracle
    // waits for the script to end.
    QTemporaryDir tmp;
    QJsonArray list;
    for (const Case &c : cases)
        list.append(QJsonObject{{"name", c.name}, {"builder", c.builder}, {"args", c.args},
                                {"hex", QString::fromLatin1(c.payload.toHex())}});
    QFile file(tmp.filePath(QStringLiteral("cases.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(list).toJson()) < 0) {
        error = file.errorString();
        return {};
    }
    // Closing flushes the buffered bytes; without it the script could read a file that is cut
    // short.
    file.close();
    QMap<QString, QString> verdicts;
    // The script answers with one JSON object per line. The piece after the last newline is empty,
    // parses to an empty object and is skipped below, as is any line that is not a JSON object.
    for (const QByteArray &line : runOracle({QStringLiteral("requests"), file.fileName()}, error).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        QStringList problems;
        for (const QJsonValue &p : o.value("problems").toArray())
            problems.append(p.toString());
        // An accepted case is still entered, with an empty string, so that a missing verdict can
        // be told from a good one.
        verdicts.insert(o.value("name").toString(), problems.join(QStringLiteral("; ")));
    }
    return verdicts;
}

// Every member of a Response as text, so one comparison names what differs.
QString describe(const Participant &p)
{
    QStringList tracks;
    for (const Track &t : p.tracks)
        tracks.append(QStringLiteral("%1/%2/%3/%4").arg(t.sid).arg(t.type).arg(t.muted).arg(t.source));
    return QStringLiteral("{%1 %2 %3 state=%4 joined=%5 tracks=[%6]}")
        .arg(p.sid, p.identity, p.name)
        .arg(p.state)
        .arg(p.joinedAt)
        .arg(tracks.join(QLatin1Char(' ')));
}

// Members are printed whatever the kind is, so a value set where it does not belong, such as an
// sdp in a mute, also breaks the comparison.
QString describe(const Response &r)
{
    QStringList lines{QStringLiteral("kind=%1").arg(int(r.kind)), QStringLiteral("me=") + describe(r.me)};
    for (const Participant &p : r.participants)
        lines.append(QStringLiteral("participant=") + describe(p));
    for (const QString &s : r.iceServers)
        lines.append(QStringLiteral("ice=") + s);
    lines.append(QStringLiteral("ping=%1 sdp=%2 candidate=%3 target=%4").arg(r.pingInterval).arg(r.sdp, r.candidate).arg(r.target));
    lines.append(QStringLiteral("cid=%1 track=%2 muted=%3").arg(r.cid, r.trackSid).arg(r.muted));
    for (const auto &s : r.speakers)
        lines.append(QStringLiteral("speaker=%1 %2").arg(s.first).arg(s.second));
    return lines.join(QLatin1Char('\n'));
}

// The other members keep their defaults, and these are part of the expectation, since describe
// prints them too.
Response of(Response::Kind kind)
{
    Response r;
    r.kind = kind;
    return r;
}

// Ids are plain ASCII and come as char pointers, while the name is a QString because it may be
// Cyrillic. The order in the braces below must follow the members of Participant.
Participant person(const char *sid, const char *identity, const QString &name, int state, qint64 joinedAt,
                   const QList<Track> &tracks = {})
{
    return {QString::fromLatin1(sid), QString::fromLatin1(identity), name, state, joinedAt, tracks};
}

// What the parser must make of each of the package's encodings.
QList<QPair<QString, Response>> expectedResponses()
{
    // The first of each pair is the base name of the file the script writes and of the kept
    // fixture, so renaming one here means renaming it there as well.
    QList<QPair<QString, Response>> out;
    Response join = of(Response::Join);
    join.me = person("PA_me", "u-1", QStringLiteral("Я сам"), 1, 1700000000);
    // Anna's join time 4294967301 is 2^32 + 5; a parser that kept only 32 bits would give 5. Boris
    // has neither a name nor tracks, which covers the defaults.
    join.participants = {
        person("PA_anna", "u-2", QStringLiteral("Анна"), 2, 4294967301,
               {{"TR_mic", 0, true, 2}, {"TR_cam", 1, false, 1}, {"TR_screen", 1, false, 3}}),
        person("PA_boris", "u-3", QString(), 2, 1),
    };
    // One string per server: URLs separated by spaces, then the username and the credential after
    // bars. The second server has no username, hence the two bars together.
    join.iceServers = {QStringLiteral("turn:turn.example:3478?transport=udp turns:turn.example:443|alice|c1"),
                       QStringLiteral("turn:b.example:3478 turn:b.example:3479?transport=tcp||c2")};
    join.pingInterval = 5;
    out.append({"join", join});

    Response update = of(Response::Update);
    // Anna comes back with another state and no tracks. The record expected is just what this
    // message says, with nothing carried over from the join.
    update.participants = {person("PA_anna", "u-2", QStringLiteral("Анна"), 3, 4294967301),
                           person("PA_vera", "u-4", QStringLiteral("Вера"), 2, 1700000100, {{"TR_v_mic", 0, false, 2}})};
    out.append({"update", update});

    Response published = of(Response::Published);
    published.cid = QStringLiteral("camera-1");
    published.trackSid = QStringLiteral("TR_mine");
    out.append({"track_published", published});

    Response unpublished = of(Response::Unpublished);
    unpublished.trackSid = QStringLiteral("TR_screen");
    out.append({"track_unpublished", unpublished});

    Response muted = of(Response::Mute);
    muted.trackSid = QStringLiteral("TR_cam");
    muted.muted = true;
    out.append({"mute", muted});

    out.append({"leave", of(Response::Leave)});

    Response speakers = of(Response::Speakers);
    speakers.speakers = {{QStringLiteral("PA_anna"), true}, {QStringLiteral("PA_boris"), false}};
    out.append({"speakers_changed", speakers});

    // Two different messages of the protocol that the parser reports as the same kind, with no
    // detail kept from either.
    out.append({"pong", of(Response::Pong)});
    out.append({"pong_resp", of(Response::Pong)});
    // A message the client makes no use of must come out as Other with the rest at its defaults,
    // not as an error.
    out.append({"connection_quality", of(Response::Other)});

    Response offered = of(Response::Offer);
    offered.sdp = QStringLiteral("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n");
    out.append({"offer", offered});

    Response answered = of(Response::Answer);
    answered.sdp = QStringLiteral("v=0\r\ns=-\r\n");
    out.append({"answer", answered});

    Response trickled = of(Response::Trickle);
    // The candidate is expected as the very text that was sent. Here sdpMid stands before
    // sdpMLineIndex, the reverse of what candidateInit writes, so a parser that rebuilt the JSON
    // would be noticed.
    trickled.candidate = QStringLiteral(
        "{\"candidate\":\"candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}");
    trickled.target = 1;
    out.append({"trickle", trickled});
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty one, so callers that
    // need the content have to check for it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs initTestCase before the other slots; a skip or a failure there keeps all of them
// from running, dumps included, although that one needs protoc and not node.
class LiveKitOracle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A machine without node skips the tests, but node without the package is a failure,
        // because then the build's install step did not do its work.
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            QSKIP("node is not installed");
        QVERIFY2(QFileInfo::exists(kDir + QStringLiteral("/node_modules/@livekit/protocol/package.json")),
                 "the protocol package is not installed: `npm ci` in the build failed (see the build log)");
    }

    // Each builder's payload, decoded by the package, is the request it was
    // asked for: same fields, no unknown field, the same bytes re-encoded.
    void requests()
    {
        const QList<Case> cases = requestCases();
        QString error;
        const QMap<QString, QString> verdicts = judge(cases, error);
        // Checked before the verdicts, because a script that failed would otherwise show up only
        // as a wrong count.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Two cases sharing a name would fall together in the map and make the count too small.
        QCOMPARE(verdicts.size(), cases.size());
        for (const Case &c : cases) {
            // QMap::value returns an empty string for an unknown name, which is also what an
            // accepted case has, so presence is checked first.
            QVERIFY2(verdicts.contains(c.name), qPrintable(c.name));
            QVERIFY2(verdicts.value(c.name).isEmpty(),
                     qPrintable(c.name + QStringLiteral(": ") + verdicts.value(c.name)));
        }
    }

    // The judge is not lenient: wrong payloads are told apart.
    void requestsJudgedStrictly()
    {
        // Each row breaks one thing: another request's bytes, a flag that was lost, a field 31
        // that leave does not have, and a length of 5 with nothing behind it. In "zero written"
        // the bytes 10 00 spell out a false that should be left out; the decoded values are right,
        // so only encoding them again shows it.
        const QList<Case> wrong{
            {"ping as leave", "ping", {{"ms", "1000"}}, leave()},
            {"muted lost", "mute", {{"sid", "TR_a"}, {"muted", true}}, mute(QStringLiteral("TR_a"), false)},
            {"unknown field", "leave", {}, Writer().bytes(8, Writer().integer(31, 1).data).data},
            {"zero written", "mute", {{"sid", "TR_a"}, {"muted", false}},
             Writer().bytes(5, Writer().string(1, QStringLiteral("TR_a")).data + QByteArray::fromHex("1000")).data},
            {"cut", "leave", {}, QByteArray::fromHex("4205")},
        };
        QString error;
        const QMap<QString, QString> verdicts = judge(wrong, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(verdicts.size(), wrong.size());
        // Here an empty verdict is the failure: it would mean that the oracle accepted wrong
        // bytes.
        for (const Case &c : wrong)
            QVERIFY2(!verdicts.value(c.name).isEmpty(), qPrintable(c.name));
    }

    // The package encodes what the server sends; the parser reads each into
    // the expected record, fields it does not use around the ones it does.
    void responses()
    {
        QTemporaryDir tmp;
        QString error;
        // The returned stdout is not needed, as the result is the set of .bin files the script
        // leaves in the directory.
        runOracle({QStringLiteral("responses"), tmp.path()}, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QList<QPair<QString, Response>> expected = expectedResponses();
        QStringList written = QDir(tmp.path()).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
        // With equal counts and each expected name found below, the script cannot write a message
        // that has no expectation here.
        QCOMPARE(written.size(), expected.size());
        for (const auto &[name, want] : expected) {
            const QByteArray bytes = readFile(tmp.filePath(name + QStringLiteral(".bin")));
            // Without this check a missing file would be parsed as an empty message, and the
            // failure would point at the parser.
            QVERIFY2(!bytes.isEmpty(), qPrintable(name));
            // Compared as text, so a mismatch prints the differing members.
            QCOMPARE(describe(parse(bytes)), describe(want));
            // The kept fixtures (the fuzzer's seeds and their dumps) are this encoding.
            QVERIFY2(readFile(kFixtures + QLatin1Char('/') + name + QStringLiteral(".bin")) == bytes,
                     qPrintable(name + QStringLiteral(": the kept fixture is stale; run tests/service/livekit/refresh-fixtures.sh")));
        }
    }

    // The kept dumps are protoc's reading of the kept fixtures.
    void dumps()
    {
        const QString protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
        if (protoc.isEmpty())
            QSKIP("protoc is not installed (make deps)");
        // Only the names are used here; the bytes come from the kept fixtures, so this test does
        // not depend on what the script writes.
        for (const auto &entry : expectedResponses()) {
            const QString fixture = kFixtures + QLatin1Char('/') + entry.first + QStringLiteral(".bin");
            QVERIFY2(QFileInfo::exists(fixture), qPrintable(fixture));
            QProcess proc;
            // protoc reads the message from standard input. With --decode_raw it needs no schema
            // and prints field numbers instead of names.
            proc.setStandardInputFile(fixture);
            proc.start(protoc, {QStringLiteral("--decode_raw")});
            // This is false both when protoc did not start and when it ran longer than 30 seconds.
            QVERIFY(proc.waitForFinished(30000));
            QCOMPARE(proc.exitCode(), 0);
            // The whole text has to match, so a fixture and its dump must be renewed together.
            QCOMPARE(QString::fromUtf8(proc.readAllStandardOutput()),
                     QString::fromUtf8(readFile(kFixtures + QLatin1Char('/') + entry.first + QStringLiteral(".txt"))));
        }
    }
};

// The main made here creates a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(LiveKitOracle)
#include "test_livekit_oracle.moc"
