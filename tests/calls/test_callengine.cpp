// The call module bridge against the module of this tree, which sits beside
// this program: what the module's texts become, how frames cross threads,
// which requests reach the module, and whole runs with their faults.
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <thread>

#include "calls/CallEngine.h"
#include "calls/CallTestKit.h"

using calltest::Events;
using calltest::remoteSdp;

namespace {

// Fake list exports for the size query: each answers one fixed text and
// records what it was asked.
struct ListCall {
    // Counts both queries, so a test can tell a refused length (one call) from a full read (two
    // calls).
    int calls = 0;
    int lastCapacity = -1;
};
// Shared by fakeList and listParsing, because the export is a plain function pointer and can carry
// no state. Each row resets all three variables before the query.
ListCall listCall;
QByteArray listText;
// Set apart from the size of `listText`, so a row can claim a negative, zero or huge length for a
// text that is short.
int answeredLength = 0;

// Answers `answeredLength` to the size query and writes as much of
// `listText` as the capacity allows, never a terminator of its own.
int fakeList(char *buffer, int capacity)
{
    ++listCall.calls;
    listCall.lastCapacity = capacity;
    if (!buffer)
        return answeredLength;
    // Copies the smaller of the text and the capacity. With a text of n bytes and a capacity of n
    // + 1, the last byte stays untouched, so the reader can't count on a terminator from here.
    std::memcpy(buffer, listText.constData(), size_t(qMin<qsizetype>(listText.size(), capacity)));
    return answeredLength;
}

// A file that can't be opened gives an empty array, the same as an empty file. Where that
// difference matters, the test asks QFile::exists instead.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Share of sample points (on a 32x32 grid) where two pictures differ.
double differingShare(const QImage &a, const QImage &b)
{
    // Scaling ignores the aspect ratio by default, so both pictures fill the same 32x32 grid
    // whatever their sizes were.
    const QImage sa = a.scaled(32, 32), sb = b.scaled(32, 32);
    int differing = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            differing += sa.pixel(x, y) != sb.pixel(x, y);
    }
    // 1024 is 32 * 32, so 0 means equal at every point and 1 means different at every point.
    return differing / 1024.0;
}

} // namespace

// All tests work on the one engine from CallEngine::get(), so what one test leaves behind reaches
// the next. init() and cleanup() reset the trace file, the run and the fault variables between
// them.
class CallEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString tracePath;

    // Stops first, because start() on a running engine returns true and changes nothing: without
    // the stop, a second startRun() would keep the old video flag and connection count.
    void startRun(bool video = true, int pcs = 1)
    {
        CallEngine *engine = CallEngine::get();
        engine->stop();
        QVERIFY(engine->start(video, pcs, CallEngine::p2pServers()));
        QVERIFY(engine->running);
    }

private slots:
    void initTestCase()
    {
        // The names and the format must be set before the first default-constructed QSettings,
        // which takes its storage place from them.
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
        QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY(dir.isValid());
        tracePath = dir.filePath(QStringLiteral("trace.txt"));
        // Set before any test touches the engine, so the module's calls are written to a file that
        // readFile() can check.
        qputenv("TARVCALL_TRACE", tracePath.toUtf8());
    }

    // Each test starts with no trace file. gatesBeforeStart relies on its absence and wholeRun on
    // its first line, and the stop() in cleanup() may have written to it after the previous test.
    void init() { QFile::remove(tracePath); }

    // Runs after a failed test too, so a test that returns early leaves neither a run going nor a
    // fault variable set for the next one.
    void cleanup()
    {
        CallEngine::get()->stop();
        qunsetenv("TARVCALL_FAIL_START");
        qunsetenv("TARVCALL_NO_CAMERA");
    }

    void eventParsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A separate flag is needed because constData() of a null QByteArray still returns a valid
        // pointer to an empty string, never nullptr.
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("remote, no line after") << QByteArray("remote") << false << "remote" << QStringList{};
        // The line break alone makes the difference: "remote" has no fields, while "remote\n" has
        // one empty field.
        QTest::newRow("remote, empty line after") << QByteArray("remote\n") << false << "remote" << QStringList{""};
        // The last field of a known kind takes the whole rest of the text. Here "0" and "offer"
        // are split off, and the description keeps its own line breaks, the final one included.
        QTest::newRow("sdp keeps CRLF lines") << QByteArray("sdp\n0\noffer\nv=0\r\ns=-\r\nm=audio 9\r\n") << false
                                              << "sdp" << QStringList{"0", "offer", "v=0\r\ns=-\r\nm=audio 9\r\n"};
        // For a kind the parser doesn't know, it can't tell how many fields to split, so
        // everything after the first line break stays together as "a\nb\nc".
        QTest::newRow("unknown kind: one field") << QByteArray("x-new\na\nb\nc") << false << "x-new"
                                                 << QStringList{"a\nb\nc"};
        QTest::newRow("empty text") << QByteArray("") << false << "" << QStringList{};
        QTest::newRow("null text") << QByteArray() << true << "" << QStringList{};
        QTest::newRow("ice, all four") << QByteArray("ice\n0\naudio\n1\ncandidate:1 1 udp") << false << "ice"
                                       << QStringList{"0", "audio", "1", "candidate:1 1 udp"};
        // A full track event has four fields, as wholeRun shows. A short text gives just the
        // fields that are there, with no empty ones added.
        QTest::newRow("fewer lines than fields") << QByteArray("track\n0\nvideo") << false << "track"
                                                 << QStringList{"0", "video"};
        // The message is one field, so "Нет\nсети" is not split at its line break.
        QTest::newRow("error keeps its breaks") << QByteArray("error\nНет\nсети") << false << "error"
                                                << QStringList{QStringLiteral("Нет\nсети")};
        QTest::newRow("state, two fields") << QByteArray("state\n1\nfailed") << false << "state"
                                           << QStringList{"1", "failed"};
    }

    void eventParsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, null);
        QFETCH(QString, kind);
        QFETCH(QStringList, fields);
        const CallEngine::Event e = CallEngine::Event::parse(null ? nullptr : text.constData());
        QCOMPARE(e.kind, kind);
        QCOMPARE(e.fields, fields);
    }

    void listParsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("devices"); // "kind|id|name" each
        QTest::addColumn<QStringList>("sources"); // "window|id|title" each
        QTest::addColumn<int>("calls");
        // Rows whose module answers the text's own length.
        const auto row = [](const char *name, const QByteArray &text, const QStringList &devices,
                             const QStringList &sources) {
            // The length is in UTF-8 bytes, not characters: "Окно" counts as 8. The final 2 stands
            // for the size query and the read that follows it.
            QTest::newRow(name) << text << int(text.size()) << devices << sources << 2;
        };
        // Every line is parsed both as a device and as a source. A kind other than "window" gives
        // a window flag of 0, so the microphone and the speaker show up as non-window sources.
        row("exactly n bytes, no terminator", "mic\t0\tМикрофон\nspeaker\t1\tДинамики",
            {"mic|0|Микрофон", "speaker|1|Динамики"}, {"0|0|Микрофон", "0|1|Динамики"});
        // Only the first two tabs separate parts. The id "cam1" is no number, so as a source it
        // becomes 0.
        row("name with tabs kept", "camera\tcam1\tUSB\tкамера\t\n", {"camera|cam1|USB\tкамера\t"},
            {"0|0|USB\tкамера\t"});
        // "broken\tline" has one tab and so only two parts, one short of the three a line needs.
        // The line is dropped without stopping the parse of those after it.
        row("two parts skipped, empty lines dropped", "\n\nbroken\tline\nwindow\t42\tОкно\n",
            {"window|42|Окно"}, {"1|42|Окно"});
        // An id that isn't a number becomes 0 and keeps its entry, while a negative number such as
        // -7 is passed on unchanged.
        row("source id x", "window\tx\tЗвонок\nscreen\t-7\tЭкран", {"window|x|Звонок", "screen|-7|Экран"},
            {"1|0|Звонок", "0|-7|Экран"});
        row("empty parts kept", "mic\t\t\n", {"mic||"}, {"0|0|"});
        // A negative length ends the query after the first call, so the list is empty and no
        // buffer is ever handed over.
        QTest::newRow("negative length") << QByteArray("mic\t0\tМикрофон\n") << -5 << QStringList{}
                                         << QStringList{} << 1;
        // The read asks for length + 1 bytes, which for INT_MAX would overflow an int, so this
        // length is refused like a negative one.
        QTest::newRow("length leaving no room") << QByteArray("mic\t0\tx") << INT_MAX << QStringList{}
                                                << QStringList{} << 1;
        // Zero is not refused. The second call comes with a capacity of 1 and the fake writes "m"
        // into it, yet the result is empty because the length decides, not the buffer.
        QTest::newRow("zero length") << QByteArray("mic\t0\tx") << 0 << QStringList{} << QStringList{} << 2;
    }

    void listParsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, length);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, sources);
        QFETCH(int, calls);
        // The text, the length and the counters must be in place before queryList(), since the
        // fake reads and changes them while it runs.
        listText = text;
        answeredLength = length;
        listCall = {};
        const QByteArray read = CallEngine::queryList(&fakeList);
        QCOMPARE(listCall.calls, calls);
        if (calls == 2)
            QCOMPARE(listCall.lastCapacity, length + 1);
        // A length of n reads the first n bytes; a refused length reads nothing.
        QCOMPARE(read, calls == 2 ? text.left(length) : QByteArray());

        // Both parsers get the same bytes, and their results are joined with "|" so that a failed
        // comparison prints readable text.
        QStringList gotDevices, gotSources;
        for (const CallEngine::Device &d : CallEngine::Device::parse(read))
            gotDevices << d.kind + "|" + d.id + "|" + d.name;
        for (const CallEngine::Source &s : CallEngine::Source::parse(read))
            gotSources << QString::number(s.window) + "|" + QString::number(s.id) + "|" + s.title;
        QCOMPARE(gotDevices, devices);
        QCOMPARE(gotSources, sources);
    }

    // Frames pushed from another thread before the GUI thread runs: one
    // notification per tag, and the store keeps only the newest frame.
    void framesCoalesce()
    {
        CallEngine *engine = CallEngine::get();
        // The spy must exist before the thread starts, or an early notification would go
        // uncounted.
        QSignalSpy ready(engine, &CallEngine::frameReady);
        std::thread module([engine] {
            for (int i = 1; i <= 3; ++i) {
                // Each picture dies at the end of its pass, while the test reads a pixel after the
                // thread has ended. The engine must therefore hold its own copy of the bytes.
                QImage img(64, 36, QImage::Format_RGB32);
                img.fill(QColor(i * 60, 0, 0));
                CallEngine::onFrame(engine, "local", img.constBits(), img.width(), img.height(), int(img.bytesPerLine()));
            }
            // In this format a line takes 8 * 4 = 32 bytes, so the stride of 16 passed for "bad"
            // covers only half of the width.
            QImage other(8, 8, QImage::Format_RGB32);
            other.fill(Qt::green);
            CallEngine::onFrame(engine, "p:t", other.constBits(), 8, 8, int(other.bytesPerLine()));
            // A frame whose lines are shorter than its width is refused.
            CallEngine::onFrame(engine, "bad", other.constBits(), 8, 8, 16);
        });
        // After the join all five calls have returned. A count of 0 then shows that notifications
        // are queued for the GUI thread and not sent from the calling one.
        module.join();
        QCOMPARE(ready.count(), 0); // nothing before the GUI thread runs
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 2);
        // Compared as a set, so the order in which the two tags are announced doesn't matter.
        QCOMPARE((QSet<QString>{ready.at(0).at(0).toString(), ready.at(1).at(0).toString()}),
            (QSet<QString>{QStringLiteral("local"), QStringLiteral("p:t")}));
        const QImage local = engine->frame(QStringLiteral("local"));
        QCOMPARE(local.size(), QSize(64, 36));
        QCOMPARE(local.format(), QImage::Format_RGB32);
        // The third frame was filled with 3 * 60 = 180. A value of 60 or 120 would mean an older
        // frame had been kept.
        QCOMPARE(local.pixel(5, 5), QColor(180, 0, 0).rgb());
        QVERIFY(engine->frame(QStringLiteral("bad")).isNull());
        QVERIFY(engine->frame(QStringLiteral("never")).isNull());
        // Delivered, so the next frame notifies again.
        CallEngine::onFrame(engine, "local", local.constBits(), 64, 36, int(local.bytesPerLine()));
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 3);
        {
            // Frames can arrive on other threads, so the store is changed only under its mutex. It
            // is emptied because wholeRun waits for a "local" frame and would otherwise take this
            // 64x36 one for the camera's.
            QMutexLocker lock(&engine->mutex);
            engine->frames.clear();
        }
    }

    // Before a run the gated requests answer false and never reach the module.
    void gatesBeforeStart()
    {
        CallEngine *engine = CallEngine::get();
        QVERIFY(engine->available());
        QVERIFY(engine->available()); // once loaded, loaded
        QVERIFY(engine->lastError.isEmpty());
        QVERIFY(!engine->running);
        // These three report the refusal through their result. The calls without a result, further
        // down, can only be judged by the trace file staying absent.
        QVERIFY(!engine->camera(true, QString()));
        QVERIFY(!engine->addVideo());
        QVERIFY(!engine->screen(true, 10, 2000));
        engine->createOffer(0);
        engine->setRemote(0, QStringLiteral("offer"), remoteSdp({}));
        engine->mute(true);
        engine->videoLimit(720, 360, 500);
        engine->stop();
        QVERIFY(!QFile::exists(tracePath));
        // Not gated by a run: the source choice and the lists.
        engine->setScreenSource(true, 4194307);
        QVERIFY(!engine->devices().isEmpty());
        // One devices() call shows up as two lines: the size query with capacity 0, then the read
        // with a real capacity. The anchors make sure that nothing else reached the module.
        QVERIFY(QRegularExpression(QStringLiteral("^screen_source 1 4194307\ndevices 0\ndevices [1-9][0-9]*\n$"))
                    .match(QString::fromUtf8(readFile(tracePath)))
                    .hasMatch());
    }

    void devicesAndSources()
    {
        CallEngine *engine = CallEngine::get();
        QStringList devices;
        for (const CallEngine::Device &d : engine->devices())
            devices << d.kind + "|" + d.id + "|" + d.name;
        // The headset's name contains a tab, so this also checks against real module output that a
        // name keeps its tabs.
        QCOMPARE(devices, (QStringList{"mic|0|Встроенный микрофон", "mic|1|Гарнитура\tUSB", "speaker|0|Динамики",
                              "speaker|1|HDMI — монитор", "camera|cam0|Встроенная камера", "camera|cam1|USB-камера"}));
        // Set after the list was already read once, so the check passes only if devices() asks the
        // module again each time. cleanup() removes the variable.
        qputenv("TARVCALL_NO_CAMERA", "1");
        for (const CallEngine::Device &d : engine->devices())
            QVERIFY(d.kind != QLatin1String("camera"));

        const QList<CallEngine::Source> sources = engine->screenSources();
        QCOMPARE(sources.size(), 5);
        // Screens first, then windows.
        QStringList kinds;
        for (const CallEngine::Source &s : sources)
            kinds << (s.window ? "window" : "screen");
        QCOMPARE(kinds, (QStringList{"screen", "screen", "window", "window", "window"}));
        QCOMPARE(sources.at(2).title, QStringLiteral("Звонок — Тарвело"));
        QCOMPARE(sources.at(2).id, 4194307);
    }

    void serverLines()
    {
        // Clears stored values first, so that the first half sees the built-in defaults.
        QSettings().clear();
        const QList<QString> lines = CallEngine::p2pServers();
        QCOMPARE(lines.size(), 3);
        const QRegularExpression stun(QStringLiteral("^stun:[^ |:]+:19302$"));
        QVERIFY2(stun.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
        QVERIFY2(stun.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
        QVERIFY(lines.at(0) != lines.at(1));
        // The \1 demands the same host in the udp and the tcp address. The line has the addresses
        // separated by a space, then the user and the credential, each after a "|".
        const QRegularExpression relay(
            QStringLiteral("^turn:([^ |:]+):3478\\?transport=udp turn:\\1:3478\\?transport=tcp\\|messenger\\|(.+)$"));
        const QRegularExpressionMatch m = relay.match(lines.at(2));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(2)));
        QCOMPARE(m.captured(2), QStringLiteral("wqmzx82hk+tyv"));
        // Reading writes nothing back.
        QVERIFY(QSettings().allKeys().isEmpty());

        QSettings s;
        s.setValue(QStringLiteral("calls/stunHost1"), QStringLiteral("stun.example.org"));
        s.setValue(QStringLiteral("calls/relayHost"), QStringLiteral("relay.example.org"));
        // The percent signs are deliberate: "%1" and "%2" are place markers to QString::arg(), and
        // the expected line has them unchanged.
        s.setValue(QStringLiteral("calls/relayUser"), QStringLiteral("u%1"));
        s.setValue(QStringLiteral("calls/relayCredential"), QStringLiteral("%2secret"));
        s.setValue(QStringLiteral("calls/stunHost2"), QStringLiteral("two words")); // unusable: the default stays
        s.sync();
        const QList<QString> set = CallEngine::p2pServers();
        QCOMPARE(set.at(0), QStringLiteral("stun:stun.example.org:19302"));
        // "two words" contains a space, which separates addresses within a server line, so the
        // second line must equal the default read earlier.
        QCOMPARE(set.at(1), lines.at(1));
        QCOMPARE(set.at(2),
            QStringLiteral("turn:relay.example.org:3478?transport=udp turn:relay.example.org:3478?transport=tcp"
                           "|u%1|%2secret"));
        // Later tests start their runs with p2pServers(), and wholeRun checks the default relay
        // user and credential length in its trace.
        s.clear();
    }

    // A whole run: the offer, candidates, the camera, the remote tracks and
    // their frames, the connection, a track going, the screen, and stop.
    void wholeRun()
    {
        CallEngine *engine = CallEngine::get();
        // Created before the run starts, so that no event of the run is missed.
        Events events;
        QSignalSpy ready(engine, &CallEngine::frameReady);
        startRun();
        QVERIFY(engine->start(false, 2, {})); // already running: nothing new
        // A failed camera request must not end the run: the next line asks for the default camera,
        // with an empty id, and succeeds.
        QVERIFY(!engine->camera(true, QStringLiteral("no-such-camera")));
        QVERIFY(engine->camera(true, QString()));
        engine->createOffer(0);
        // Events arrive while the event loop runs, so the test has to wait with the QTRY macros. A
        // plain comparison right after the request could come too early.
        QTRY_COMPARE(events.of("sdp").size(), 1);
        const QStringList sdp = events.of("sdp").constFirst();
        QCOMPARE(sdp.size(), 3);
        QCOMPARE(sdp.at(0), QStringLiteral("0"));
        QCOMPARE(sdp.at(1), QStringLiteral("offer"));
        const QString offer = sdp.at(2);
        QVERIFY(offer.contains(QStringLiteral("\r\nm=audio ")));
        QVERIFY(offer.contains(QStringLiteral("\r\nm=video ")));
        QVERIFY(offer.contains(QRegularExpression(QStringLiteral("a=msid:\\S+ audio0\r\n"))));
        QVERIFY(offer.contains(QRegularExpression(QStringLiteral("a=msid:\\S+ video0\r\n"))));
        QVERIFY(!offer.contains(QStringLiteral("screen0")));
        // Candidates come one by one, each as its own event, so the test waits for at least two
        // and not for an exact number.
        QTRY_VERIFY(events.of("ice").size() >= 2);
        for (const QStringList &ice : events.of("ice")) {
            QCOMPARE(ice.size(), 4);
            QVERIFY(ice.at(3).startsWith(QStringLiteral("candidate:")));
        }

        // The own picture: 1280x720 and not the same mirrored.
        QTRY_VERIFY(!engine->frame(QStringLiteral("local")).isNull());
        const QImage local = engine->frame(QStringLiteral("local"));
        QCOMPARE(local.size(), QSize(1280, 720));
        // The picture must differ from its mirror image, otherwise a flipped frame could not be
        // told from a correct one.
        QVERIFY(local != local.mirrored(true, false));

        // The answer brings two remote video tracks, told apart by their pictures.
        engine->setRemote(0, QStringLiteral("answer"),
            remoteSdp({{QStringLiteral("PA_anna"), QStringLiteral("TR_cam")}, {QStringLiteral("PA_boris"), QStringLiteral("TR_cam")}}));
        QTRY_COMPARE(events.of("track").size(), 2);
        // Not waited for: once both tracks have been announced, the event for the applied
        // description must already be there, and only once.
        QCOMPARE(events.of("remote"), (QList<QStringList>{{"0"}}));
        const QList<QStringList> tracks = events.of("track");
        // The last field is the tag under which the track's frames are stored, as the frame()
        // calls below use it. Both tracks are named TR_cam, so the part before it has to keep them
        // apart.
        QCOMPARE(tracks.at(0), (QStringList{"0", "video", "PA_anna|TR_cam", "PA_anna:TR_cam"}));
        QCOMPARE(tracks.at(1), (QStringList{"0", "video", "PA_boris|TR_cam", "PA_boris:TR_cam"}));
        QTRY_VERIFY(!engine->frame(QStringLiteral("PA_anna:TR_cam")).isNull());
        QTRY_VERIFY(!engine->frame(QStringLiteral("PA_boris:TR_cam")).isNull());
        // More than half of the points, over 512 of 1024, must differ. Frames stored under the
        // wrong tag would make the two pictures alike.
        const double share = differingShare(
            engine->frame(QStringLiteral("PA_anna:TR_cam")), engine->frame(QStringLiteral("PA_boris:TR_cam")));
        QVERIFY2(share > 0.5, qPrintable(QString::number(share)));
        QTRY_COMPARE(events.of("state"), (QList<QStringList>{{"0", "connected"}}));

        // A later description without Boris's section ends his track only.
        engine->setRemote(0, QStringLiteral("answer"), remoteSdp({{QStringLiteral("PA_anna"), QStringLiteral("TR_cam")}}));
        QTRY_COMPARE(events.of("trackgone"), (QList<QStringList>{{"0", "PA_boris:TR_cam"}}));
        // Still two: Anna's track stays in the new description and must not be announced a second
        // time.
        QCOMPARE(events.of("track").size(), 2);

        // Screen sharing replaces the camera's picture; the next offer carries it.
        QVERIFY(engine->screen(true, 10, 2000));
        // The store may still hold a 1280x720 camera frame right after the switch, so the test
        // waits for the size to change.
        QTRY_COMPARE(engine->frame(QStringLiteral("local")).size(), QSize(1920, 1080));
        engine->createOffer(0);
        QTRY_COMPARE(events.of("sdp").size(), 2);
        QVERIFY(events.of("sdp").at(1).at(2).contains(QRegularExpression(QStringLiteral("a=msid:\\S+ screen0\r\n"))));
        QVERIFY(engine->screen(false, 15, 2500));

        engine->stop();
        QVERIFY(!engine->running);
        // Runs whatever was still queued at the stop, so the checks below also prove that a late
        // delivery doesn't bring a frame back.
        QCoreApplication::processEvents(); // deliveries queued before the stop
        for (const QString &tag : {QStringLiteral("local"), QStringLiteral("PA_anna:TR_cam")})
            QVERIFY(engine->frame(tag).isNull());
        QVERIFY(engine->frames.isEmpty());
        QVERIFY(engine->pending.isEmpty());
        QVERIFY(ready.count() > 0);

        // The trace: every call in order, the relay credential as its length.
        const QByteArray trace = readFile(tracePath);
        // Read only after stop(), so the trace covers the whole run. Three server lines are
        // counted: two stun and one turn.
        QVERIFY(trace.startsWith("start video=1 pcs=1 servers=3\nserver stun:"));
        QVERIFY(trace.contains("|messenger|<13 bytes>\n"));
        QVERIFY(!trace.contains("wqmzx82hk"));
        // The refused camera request is in the trace as well: it passed the engine's gate, and the
        // module itself turned it down. The second start() left no line between these.
        QVERIFY(trace.contains("camera 1 \"no-such-camera\" 1280 720 30\ncamera 1 \"\" 1280 720 30\ncreate_offer 0\n"));
        QVERIFY(trace.endsWith("screen 0 15 2500\nstop\n"));
    }

    void answerFollowsTheOffer()
    {
        CallEngine *engine = CallEngine::get();
        Events events;
        startRun(false);
        engine->setRemote(0, QStringLiteral("offer"), remoteSdp({{QStringLiteral("peer"), QStringLiteral("video0")}}));
        // The offer has to be applied before an answer can be made, so the test waits for this
        // event and not merely for the call to return.
        QTRY_COMPARE(events.of("remote").size(), 1);
        // Video offered to an audio run: added on request, then answered.
        QVERIFY(engine->addVideo());
        engine->createAnswer(0);
        QTRY_COMPARE(events.of("sdp").size(), 1);
        const QStringList answer = events.of("sdp").constFirst();
        QCOMPARE(answer.at(1), QStringLiteral("answer"));
        const QString text = answer.at(2);
        // An answer must keep the offer's section order, audio before video.
        QVERIFY(text.indexOf(QStringLiteral("m=audio")) < text.indexOf(QStringLiteral("m=video")));
        // Section 1 is the video. "sendrecv" followed by an msid line shows that addVideo() made
        // this side send video too and not just receive it.
        QVERIFY(text.contains(QStringLiteral("a=mid:1\r\na=sendrecv\r\na=msid:")));
        QTRY_COMPARE(events.of("state"), (QList<QStringList>{{"0", "connected"}}));
        QCOMPARE(events.of("track"), (QList<QStringList>{{"0", "video", "peer|video0", "peer:video0"}}));
    }

    void faultsOnCue_data()
    {
        // Cues are extra lines placed in the remote description, which make the module play the
        // named fault once it is applied.
        QTest::addColumn<QStringList>("cues");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("errors");
        // A failed connection never reports "connected" first, so a single state is expected. The
        // disconnected row has two, in that order.
        QTest::newRow("failed") << QStringList{"a=x-stub:failed"} << QStringList{"failed"} << QStringList{};
        QTest::newRow("disconnected") << QStringList{"a=x-stub:disconnected"}
                                      << QStringList{"connected", "disconnected"} << QStringList{};
        // An error is reported beside the connection and doesn't change its state, which stays at
        // "connected".
        QTest::newRow("error") << QStringList{"a=x-stub:error=Кодек не поддерживается"} << QStringList{"connected"}
                               << QStringList{"Кодек не поддерживается"};
    }

    void faultsOnCue()
    {
        QFETCH(QStringList, cues);
        QFETCH(QStringList, states);
        QFETCH(QStringList, errors);
        CallEngine *engine = CallEngine::get();
        Events events;
        // Two connections are opened and only the second is used, so an event sent with a fixed
        // index of 0 would be caught by the check for "1" below.
        startRun(true, 2);
        engine->createOffer(1);
        engine->setRemote(1, QStringLiteral("answer"), remoteSdp({}, cues));
        QTRY_COMPARE(events.of("state").size(), states.size());
        QStringList got;
        for (const QStringList &s : events.of("state")) {
            QCOMPARE(s.at(0), QStringLiteral("1"));
            got << s.at(1);
        }
        QCOMPARE(got, states);
        QStringList gotErrors;
        for (const QStringList &e : events.of("error"))
            gotErrors << e.join(QLatin1Char('|'));
        QCOMPARE(gotErrors, errors);
    }

    void startAndCameraFaults()
    {
        CallEngine *engine = CallEngine::get();
        // The module refuses the start while this is set. The engine must then stay not running,
        // so the camera request after it is refused like one before any run.
        qputenv("TARVCALL_FAIL_START", "1");
        QVERIFY(!engine->start(true, 1, CallEngine::p2pServers()));
        QVERIFY(!engine->running);
        QVERIFY(!engine->camera(true, QString()));
        qunsetenv("TARVCALL_FAIL_START");

        qputenv("TARVCALL_NO_CAMERA", "1");
        // A missing camera is no reason for the start to fail. It shows only when the camera is
        // asked for.
        startRun();
        QVERIFY(!engine->camera(true, QString()));
        QVERIFY(engine->screen(true, 15, 2500)); // the screen needs no camera
        // An audio-only run has no picture to send.
        startRun(false);
        // The camera is made available again, so the two refusals below can come only from the run
        // having no video.
        qunsetenv("TARVCALL_NO_CAMERA");
        QVERIFY(!engine->camera(true, QString()));
        QVERIFY(!engine->screen(true, 15, 2500));
    }
};

// No GUI application is needed: the pictures are plain QImage data, so the test runs without a
// display. The event loop that delivers the queued notifications comes from QCoreApplication.
QTEST_GUILESS_MAIN(CallEngineTest)
#include "test_callengine.moc"
