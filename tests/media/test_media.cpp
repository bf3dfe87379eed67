// The poster maker, the inline player and the voice recorder on a scripted
// media engine: every state change is driven by the test.

#include "core/Api.h"
#include "media/Files.h"
#include "media/MediaEngine.h"
#include "media/Player.h"
#include "media/Posters.h"
#include "media/VoiceRecorder.h"

#include "support/ScriptedEngine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A frame of one grey level.
QImage grey(int level, QSize size = QSize(64, 36))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(level, level, level));
    return image;
}

// Bare names without the folder, looked up wherever QDir::tempPath() points now. initTestCase()
// moves that to a private folder, so files of other programs are not counted.
QStringList voiceFiles() { return QDir(QDir::tempPath()).entryList({QStringLiteral("tarv-voice-*")}, QDir::Files); }

// Answers of finish(): how many and the last one.
struct Answers {
    // The count tells an empty answer from no answer at all, since last is empty in both cases.
    int count = 0;
    QString last;
    std::function<void(QString)> callback()
    {
        // The lambda keeps this, so the Answers object must still exist when the recorder calls
        // back. The tests wait for a pending answer before they return.
        return [this](QString path) {
            ++count;
            last = path;
        };
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with the same name
// plus _data supplies the rows for its partner, each a run of its own. The tests that need a media
// engine build a fresh one, so what could leak from one to the next is the files on disk and the
// environment; init() clears the files.
class TestMedia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void isVideo_data();
    void isVideo();
    void dark_data();
    void dark();
    void allowed_data();
    void allowed();

    void posterSkipsDarkFrames_data();
    void posterSkipsDarkFrames();
    void posterJudgesTheFrameNotTheClock();
    void posterScaledAndStored_data();
    void posterScaledAndStored();
    void postersOneVideoAtATime();
    void failedPosterNotRetried_data();
    void failedPosterNotRetried();
    void relativeAndAbsoluteShareOnePoster();
    void posterReadFromDisk();

    void playerToggle();
    void playerSwitchesMedia();
    void playerSeek();
    void playerEndOfMedia();
    void playerFramesAndStop();
    void playerRelativeAndAbsolute();
    void playerRefusesUnsafeSources();

    void voiceShortestKept_data();
    void voiceShortestKept();
    void voicePauseResume();
    void voiceStartTwice();
    void voiceCancel();
    void voiceSecondFinish();
    void voiceStartWhileStopping();
    void voiceDeviceFailure();
    void voiceFailureWhileRecording();
    void voiceFileGoesAtQuit();

    void savedNames_data();
    void savedNames();
    void longNamesSave();

private:
    // TMPDIR points into this folder for the whole run, so it has to live as long as the test
    // object. It is deleted with its contents at the end.
    QTemporaryDir m_tmp;
};

// Runs once before everything else; if a check here fails, Qt Test skips the tests. That matters
// because init() deletes files from the folder that is set up here.
void TestMedia::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // Voice files go to the temporary folder; a private one shows what is left behind.
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    // The temporary folder may be reached through a symbolic link, so it is compared with the
    // resolved path.
    QCOMPARE(QDir::tempPath(), QDir(m_tmp.path()).canonicalPath());
    // The application name is part of the cache path, so the posters init() removes are those of
    // this test program alone.
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-media"));
}

// Runs before each test and each data row.
void TestMedia::init()
{
    // A poster left on disk would be returned at once and nothing would be decoded, so a test
    // waiting for the player to open a video would wait in vain.
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters"))
        .removeRecursively();
    // Several tests compare the exact list or number of voice files, so one left by a failed test
    // would spoil those after it.
    for (const QString &name : voiceFiles())
        QFile::remove(QDir::tempPath() + QLatin1Char('/') + name);
}

// ---- Posters: helpers ---------------------------------------------------

void TestMedia::isVideo_data()
{
    // The rows together give the rule: the extension of the name decides if there is one,
    // otherwise that of the last path segment of the URL. Case does not matter.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("video");
    QTest::newRow("name mp4") << "clip.mp4"
                              << "" << true;
    QTest::newRow("capitals") << "CLIP.MOV"
                              << "" << true;
    QTest::newRow("every extension") << "a.m4v"
                                     << "b.webm" << true;
    QTest::newRow("mkv by url") << ""
                                << "https://x.test/f/a.mkv" << true;
    QTest::newRow("ogv 3gp") << "a.OGV"
                             << "" << true;
    QTest::newRow("3gp") << "a.3gp"
                         << "" << true;
    // The path ends in .jpg; a search through the whole URL would find b.mp4 and wrongly call it a
    // video.
    QTest::newRow("query ignored") << ""
                                   << "https://x.test/a.jpg?name=b.mp4" << false;
    QTest::newRow("query after video") << ""
                                       << "https://x.test/a.mp4?x=1.jpg" << true;
    // The extension sits on a folder here, while the last segment, thumb, has none.
    QTest::newRow("last path segment") << ""
                                       << "https://x.test/v.mp4/thumb" << false;
    QTest::newRow("no dot: url decides") << "video"
                                         << "/media/7.webm" << true;
    QTest::newRow("name wins over url") << "a.mp4"
                                        << "/media/7.png" << true;
    QTest::newRow("image") << "a.png"
                           << "/media/7.png" << false;
    QTest::newRow("dot in folder only") << ""
                                        << "https://x.test/v.mp4/file" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestMedia::isVideo()
{
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(bool, video);
    QCOMPARE(Posters::isVideo(name, url), video);
}

void TestMedia::dark_data()
{
    // A picture is judged by 64 samples, 8 by 8, and is dark while their sum is below 64 × 20 =
    // 1280. The rows at 19, at 20 and at a sum of 1279 stand on either side of that limit.
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("dark");
    QTest::newRow("black") << grey(0) << true;
    QTest::newRow("mean 19") << grey(19) << true;
    QTest::newRow("mean 20") << grey(20) << false;
    // 63 samples at 20 and one at 19: a sum of 1279, still dark.
    QImage edge = grey(20, QSize(8, 8));
    edge.setPixel(3, 4, qRgb(19, 19, 19));
    QTest::newRow("sum 1279") << edge << true;
    // Luma is truncated: blue 175 gives 19.95, counted as 19.
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 175));
    QTest::newRow("blue 175 truncates") << blue << true;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QTest::newRow("red") << red << false;
    // Bright only between the sampled columns: unseen.
    QImage stripes = grey(0, QSize(71, 71));
    // Eight evenly spaced columns over 71 pixels fall at 0, 10, 20 and so on to 70, so the white
    // column 5 lies midway between the first two.
    for (int y = 0; y < 71; ++y)
        stripes.setPixel(5, y, qRgb(255, 255, 255));
    QTest::newRow("between samples") << stripes << true;
    QImage corner = grey(0, QSize(71, 71));
    corner.fill(Qt::black);
    for (int y = 0; y < 71; ++y)
        corner.setPixel(70, y, qRgb(255, 255, 255)); // the last sampled column
    // One white column is 8 of the 64 samples: 8 × 255 = 2040, which is over 1280, so the picture
    // is no longer dark.
    QTest::newRow("last column sampled") << corner << false;
    // All 64 samples have to land on the one pixel there is; a position worked out past the edge
    // would read outside the image.
    QTest::newRow("one pixel") << grey(200, QSize(1, 1)) << false;
}

void TestMedia::dark()
{
    QFETCH(QImage, image);
    QFETCH(bool, dark);
    QCOMPARE(Posters::dark(image), dark);
}

void TestMedia::allowed_data()
{
    QTest::addColumn<QString>("apiBase");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << ""
                           << "https://cdn.x.test/v/a.mp4" << true;
    // This URL is made while the rows are built, before allowed() changes TARV_API_BASE, so it
    // carries the base in force at that moment.
    QTest::newRow("service") << "" << Posters::full(QStringLiteral("/media/a.mp4")) << true;
    QTest::newRow("plain http") << ""
                                << "http://cdn.x.test/a.mp4" << false;
    QTest::newRow("local file") << ""
                                << "file:///etc/hostname" << false;
    QTest::newRow("ftp") << ""
                         << "ftp://x.test/a.mp4" << false;
    QTest::newRow("data") << ""
                          << "data:video/mp4;base64,AAAA" << false;
    QTest::newRow("no host") << ""
                             << "https:///a.mp4" << false;
    QTest::newRow("relative") << ""
                              << "a.mp4" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    // Plain http passes only for the configured service itself. The two rows after this one change
    // first the port and then the host, and either change is enough for a refusal.
    QTest::newRow("loopback service") << "http://127.0.0.1:5005"
                                      << "http://127.0.0.1:5005/media/a.mp4" << true;
    QTest::newRow("loopback other port") << "http://127.0.0.1:5005"
                                         << "http://127.0.0.1:6000/a.mp4" << false;
    QTest::newRow("loopback other host") << "http://127.0.0.1:5005"
                                         << "http://x.test:5005/a.mp4" << false;
}

void TestMedia::allowed()
{
    QFETCH(QString, apiBase);
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    qputenv("TARV_API_BASE", apiBase.toUtf8());
    const bool result = MediaEngine::allowed(url);
    // Cleared before the comparison, because a failing QCOMPARE returns from the function at once
    // and would leave the address set for the tests that follow.
    qunsetenv("TARV_API_BASE");
    QCOMPARE(result, allowed);
}

// ---- Posters: making them -----------------------------------------------

void TestMedia::posterSkipsDarkFrames_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("bright");   // position of a bright frame, -1 for none
    QTest::addColumn<qint64>("expected"); // position of the frame taken
    // With dark frames only, the frame taken is the first at or after half the length, and at the
    // latest 3000 ms. Thus 5999 / 2 gives 2999 in whole milliseconds, 6000 / 2 gives 3000, and
    // 60000 / 2 = 30000 is cut to 3000.
    QTest::newRow("4 s: half") << qint64(4000) << qint64(-1) << qint64(2000);
    QTest::newRow("1 s: half") << qint64(1000) << qint64(-1) << qint64(500);
    QTest::newRow("5999 ms: half") << qint64(5999) << qint64(-1) << qint64(2999);
    QTest::newRow("6 s: 3 s") << qint64(6000) << qint64(-1) << qint64(3000);
    QTest::newRow("60 s: 3 s") << qint64(60000) << qint64(-1) << qint64(3000);
    // A zero makes the test leave out load(), so the player never learns a length and the 3000 ms
    // limit applies alone.
    QTest::newRow("length unknown: 3 s") << qint64(0) << qint64(-1) << qint64(3000);
    // 1 / 2 is 0 in whole milliseconds, so the very first frame already counts as being at the
    // half.
    QTest::newRow("1 ms: first frame") << qint64(1) << qint64(-1) << qint64(0);
    // A frame that is not dark ends the search early, long before the 3000 ms limit.
    QTest::newRow("bright frame early") << qint64(60000) << qint64(1000) << qint64(1000);
}

void TestMedia::posterSkipsDarkFrames()
{
    QFETCH(qint64, duration);
    QFETCH(qint64, bright);
    QFETCH(qint64, expected);

    ScriptedEngine engine;
    Posters posters(&engine);
    ScriptedPlayer *player = engine.players.value(0);
    QVERIFY(player);
    // The poster player is made without sound; the inline player's is made with it, as
    // playerToggle() checks.
    QVERIFY(!engine.sounds.value(0));
    QSignalSpy ready(&posters, &Posters::ready);

    const QString url = QStringLiteral("https://cdn.x.test/dark.mp4");
    // The first request has no image to give, but it queues the video. The player opens it later
    // from the event loop, which is why the next check waits.
    QVERIFY(posters.poster(url).isNull());
    QTRY_COMPARE(player->opened.size(), 1);
    QCOMPARE(player->opened.first(), QUrl(url));
    QCOMPARE(player->playbackState(), MediaPlayback::PlayingState);
    if (duration > 0)
        player->load(duration);

    // Nearly black frames, each of its own level, so the poster shows which one was taken.
    const QList<qint64> positions = {0, 400, 499, 500, 1000, 1999, 2000, 2500, 2999, 3000, 3500};
    for (int i = 0; i < positions.size(); ++i) {
        // In the row of 4 s, the frames up to 1999 announce nothing. The one at 2000 has index 6
        // and so grey level 6, and it is taken. The levels run from 0 to 10, all below 20, so only
        // the position can decide, unless the row asks for a bright frame.
        player->show(grey(positions[i] == bright ? 200 : i), positions[i]);
        QCOMPARE(ready.size(), positions[i] < expected ? 0 : 1);
    }
    const int taken = positions.indexOf(expected);
    QCOMPARE(ready.size(), 1); // later frames are ignored
    const QImage poster = posters.poster(url);
    QVERIFY(!poster.isNull());
    QCOMPARE(qRed(poster.pixel(10, 10)), expected == bright ? 200 : taken);
    // The default of -1 tells a missing entry from a stored 0, which is what a video of unknown
    // length gets.
    QCOMPARE(posters.durations.value(url, -1), duration);
    // Once the poster is taken the player is stopped and emptied, so the rest of the video is not
    // decoded.
    QCOMPARE(player->playbackState(), MediaPlayback::StoppedState);
    QVERIFY(player->source().isEmpty());
}

// On a busy machine frames arrive late: the clock is past the half of a
// short video while the frame in hand is still from its dark start.
void TestMedia::posterJudgesTheFrameNotTheClock()
{
    ScriptedEngine engine;
    Posters posters(&engine);
    ScriptedPlayer *player = engine.players.value(0);
    QVERIFY(player);
    QSignalSpy ready(&posters, &Posters::ready);
    const QString url = QStringLiteral("https://cdn.x.test/late.mp4");
    QVERIFY(posters.poster(url).isNull());
    QTRY_COMPARE(player->opened.size(), 1);
    player->load(4000);

    // The stream's stamps start 80 ms in, as x264's often do.
    player->showLate(grey(1), 80, 0);
    // Counted from the first stamp, 80, the four frames stand at 0, 1920, 1960 and 2000 ms of a
    // 4000 ms video. The second has a raw stamp of 2000 and the third a clock of 2300, both at or
    // past the half, and yet neither may be taken.
    player->showLate(grey(2), 2000, 1990);
    QCOMPARE(ready.size(), 0);
    player->showLate(grey(3), 2040, 2300);
    QCOMPARE(ready.size(), 0);
    // At 2080 - 80 = 2000 ms this frame reaches the half, and it is bright as well, so it would be
    // taken on either ground.
    player->showLate(grey(200), 2080, 2400);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(qRed(posters.poster(url).pixel(10, 10)), 200);
}

void TestMedia::posterScaledAndStored_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("stored");
    // The longer side is brought down to 480 and the other follows in proportion: 1920 / 4 = 480
    // and 1080 / 4 = 270. A frame that already fits is not enlarged.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(480, 270);
    QTest::newRow("portrait") << QSize(1080, 1920) << QSize(270, 480);
    QTest::newRow("320x240 kept") << QSize(320, 240) << QSize(320, 240);
    QTest::newRow("480x480 kept") << QSize(480, 480) << QSize(480, 480);
}

void TestMedia::posterScaledAndStored()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, stored);

    ScriptedEngine engine;
    Posters posters(&engine);
    ScriptedPlayer *player = engine.players.value(0);
    QSignalSpy ready(&posters, &Posters::ready);
    const QString url = QStringLiteral("https://cdn.x.test/size.mp4");
    posters.poster(url);
    QTRY_COMPARE(player->opened.size(), 1);
    player->load(12345);
    // The frame comes with an alpha channel, while the poster is expected below as plain RGB32, so
    // this covers the conversion too.
    QImage picture(frame, QImage::Format_ARGB32);
    picture.fill(QColor(40, 160, 90));
    // The green is bright enough to be taken at 100 ms; a dark frame would have to wait for 3000
    // ms.
    player->show(picture, 100);
    QCOMPARE(ready.size(), 1);

    const QImage poster = posters.poster(url);
    QCOMPARE(poster.size(), stored);
    QCOMPARE(poster.format(), QImage::Format_RGB32);

    const QString base = posters.diskPath(url);
    // The folder the image loader counts and clears with its own cache.
    QCOMPARE(
        QFileInfo(base).absolutePath(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/posters");
    // The SHA-1 in hex gives 40 characters whatever the length or content of the URL, so any URL
    // makes a valid file name. Changing the hash or the ending means that posters already stored
    // are no longer found.
    QVERIFY(base.endsWith(
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) + "-2"));
    // The files are written on a worker after ready(); each appears whole.
    QTRY_VERIFY(QFile::exists(base + ".jpg") && QFile::exists(base + ".ms"));
    QFile jpg(base + ".jpg");
    QVERIFY(jpg.open(QIODevice::ReadOnly));
    const QByteArray written = jpg.readAll();
    QCOMPARE(QImage::fromData(written, "JPEG").size(), stored);
    // The very bytes of the poster encoded at quality 85.
    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    // The same pixels at the same quality give the same bytes within one Qt build, so the file can
    // be compared byte for byte. A different quality, or a second encoding of an already
    // compressed picture, would show up here.
    QVERIFY(poster.save(&buffer, "JPEG", 85));
    QCOMPARE(written, expected);
    QFile ms(base + ".ms");
    QVERIFY(ms.open(QIODevice::ReadOnly));
    // The length is stored as bare decimal digits in milliseconds, with no line end.
    QCOMPARE(ms.readAll(), QByteArray("12345"));
}

void TestMedia::postersOneVideoAtATime()
{
    ScriptedEngine engine;
    Posters posters(&engine);
    ScriptedPlayer *player = engine.players.value(0);
    QSignalSpy ready(&posters, &Posters::ready);
    const QStringList urls = {"https://x.test/1.mp4", "https://x.test/2.mp4", "https://x.test/3.mp4"};
    for (const QString &url : urls)
        QVERIFY(posters.poster(url).isNull()); // one paint asks for all three
    QCOMPARE(player->opened.size(), 0);        // decoding starts from the event loop, not in the paint
    QTRY_COMPARE(player->opened.size(), 1);
    for (int i = 0; i < urls.size(); ++i) {
        QCOMPARE(player->opened.size(), i + 1);
        QCOMPARE(player->opened.last(), QUrl(urls[i]));
        // Lets the event loop handle what is already queued, so that a second video started too
        // early would be seen by the next check.
        QTest::qWait(0);
        QCOMPARE(player->opened.size(), i + 1); // nothing else starts meanwhile
        // Level 120 is not dark, so a single frame completes this video and the next in the queue
        // may start.
        player->show(grey(120), 10);
        QCOMPARE(ready.size(), i + 1);
        // The last video has no successor to wait for.
        if (i + 1 < urls.size())
            QTRY_COMPARE(player->opened.size(), i + 2);
    }
    for (const QString &url : urls)
        QVERIFY(!posters.poster(url).isNull());
}

void TestMedia::failedPosterNotRetried_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("url");
    QTest::newRow("time-out") << "timeout"
                              << "https://x.test/slow.mp4";
    QTest::newRow("player error") << "error"
                                  << "https://x.test/broken.mp4";
    QTest::newRow("local file") << "refused"
                                << "file:///etc/hostname";
    QTest::newRow("plain http") << "refused"
                                << "http://x.test/a.mp4";
}

void TestMedia::failedPosterNotRetried()
{
    QFETCH(QString, how);
    QFETCH(QString, url);

    ScriptedEngine engine;
    Posters posters(&engine);
    ScriptedPlayer *player = engine.players.value(0);
    QSignalSpy ready(&posters, &Posters::ready);
    const QString after = QStringLiteral("https://x.test/after.mp4");

    // The second URL shows that the queue moves on after a failure, because it can only be opened
    // once the first has been given up.
    QVERIFY(posters.poster(url).isNull());
    QVERIFY(posters.poster(after).isNull());
    if (how == QLatin1String("refused")) {
        QTRY_COMPARE(player->opened.size(), 1);
        QCOMPARE(player->opened.first(), QUrl(after)); // never opened, the next one goes on
    } else {
        QTRY_COMPARE(player->opened.size(), 1);
        player->load(4000);
        if (how == QLatin1String("error"))
            player->fail();
        // The time-out runs a hundredth of its length here; dark frames do not stop it.
        for (int i = 0; i < 5 && player->opened.size() == 1; ++i) {
            // Positions 0 to 40 ms are far below the half of this 4000 ms video, so the black
            // frames are never taken and the poster cannot succeed by accident.
            player->show(grey(0), 10 * i);
            QTest::qWait(20);
        }
        QTRY_COMPARE(player->opened.size(), 2);
        QCOMPARE(player->opened.last(), QUrl(after));
    }
    QCOMPARE(ready.size(), 0);
    player->fail(); // an error of the next video must not count against the failed one
    // An empty source means the queue is finished. From here on the number of opened videos can
    // only grow if the failed one is tried again.
    QTRY_VERIFY(player->source().isEmpty());
    const int opened = player->opened.size();
    QVERIFY(posters.poster(url).isNull());
    QTest::qWait(0);
    QVERIFY(posters.poster(url).isNull());
    QCOMPARE(player->opened.size(), opened);
    // In the time-out and error rows the player did announce 4000 ms, but a failed video must not
    // leave a length behind.
    QVERIFY(!posters.durations.contains(url));
    QVERIFY(!QFile::exists(posters.diskPath(url) + ".jpg"));
}

void TestMedia::relativeAndAbsoluteShareOnePoster()
{
    ScriptedEngine engine;
    Posters posters(&engine);
    ScriptedPlayer *player = engine.players.value(0);
    const QString relative = QStringLiteral("/media/clip.mp4");
    const QString absolute = Api::base() + relative;
    QCOMPARE(Posters::full(relative), absolute);
    QCOMPARE(Posters::full(absolute), absolute);

    // Both spellings are asked for before decoding starts. A single opening then shows that they
    // are queued under one key, not merely found in the cache later.
    QVERIFY(posters.poster(relative).isNull());
    QVERIFY(posters.poster(absolute).isNull());
    QTRY_COMPARE(player->opened.size(), 1);
    QCOMPARE(player->opened.first(), QUrl(absolute));
    player->load(3000);
    player->show(grey(90), 0);
    QTest::qWait(0);
    QCOMPARE(player->opened.size(), 1);
    const QImage a = posters.poster(relative);
    QVERIFY(!a.isNull());
    QCOMPARE(posters.poster(absolute), a);
    QCOMPARE(posters.durations.value(absolute), qint64(3000));
    QCOMPARE(posters.diskPath(Posters::full(relative)), posters.diskPath(absolute));
    const QDir folder(QFileInfo(posters.diskPath(absolute)).absolutePath());
    // One .jpg and one .ms. If the two spellings had separate keys there would be four files, as
    // init() emptied the folder before.
    QTRY_COMPARE(folder.entryList(QDir::Files).size(), 2);
}

void TestMedia::posterReadFromDisk()
{
    const QString url = QStringLiteral("https://x.test/disk.mp4");
    {
        // The first run decodes the video and stores the poster. Nothing in this block waits for
        // the files, so the test relies on them being complete once posters has been destroyed; a
        // worker still writing at that point would break the next block.
        ScriptedEngine engine;
        Posters posters(&engine);
        posters.poster(url);
        QTRY_COMPARE(engine.players.value(0)->opened.size(), 1);
        engine.players.value(0)->load(7000);
        // Both sides are below 480, so the size stays 200 by 100 and can be recognised when it is
        // read back.
        engine.players.value(0)->show(grey(150, QSize(200, 100)), 0);
        QVERIFY(!posters.poster(url).isNull());
    }
    QString base;
    {
        // A later run: the files answer at once, nothing is decoded or announced.
        ScriptedEngine engine;
        Posters posters(&engine);
        QSignalSpy ready(&posters, &Posters::ready);
        const QImage poster = posters.poster(url);
        QCOMPARE(poster.size(), QSize(200, 100));
        QCOMPARE(poster.format(), QImage::Format_RGB32);
        QCOMPARE(posters.durations.value(url, -1), qint64(7000));
        // Gives a decode that poster() might have queued the chance to start before the checks.
        QTest::qWait(0);
        QCOMPARE(engine.players.value(0)->opened.size(), 0);
        QCOMPARE(ready.size(), 0);
        base = posters.diskPath(url);
    }
    {
        // Opening for writing empties the file, so the earlier 7000 is gone and only the bad text
        // remains.
        QFile ms(base + ".ms");
        QVERIFY(ms.open(QIODevice::WriteOnly));
        ms.write(" 12x\n");
    }
    {
        ScriptedEngine engine;
        Posters posters(&engine);
        QVERIFY(!posters.poster(url).isNull());
        // A length file that exists but holds no number gives an entry of 0, while a missing file,
        // tested next, gives no entry at all.
        QCOMPARE(posters.durations.value(url, -1), qint64(0)); // unreadable digits
    }
    QVERIFY(QFile::remove(base + ".ms"));
    {
        ScriptedEngine engine;
        Posters posters(&engine);
        QVERIFY(!posters.poster(url).isNull()); // still drawn
        QVERIFY(!posters.durations.contains(url));
    }
}

// ---- Player ---------------------------------------------------------------

void TestMedia::playerToggle()
{
    ScriptedEngine engine;
    Player player(&engine);
    ScriptedPlayer *media = engine.players.value(0);
    // Voice messages go through this player, so unlike the poster player it is made with sound.
    QVERIFY(engine.sounds.value(0));
    QSignalSpy changed(&player, &Player::changed);
    const QString voice = QStringLiteral("https://x.test/voice.ogg");

    player.toggle(voice);
    QVERIFY(player.playing(voice));
    QVERIFY(player.current(voice));
    QVERIFY(player.busy());
    QVERIFY(changed.size() >= 1);
    media->load(9000);
    media->advance(1500);

    // Counted only now, because loading and advancing may announce changes too; the check after
    // the next toggle is about the pause alone.
    const int before = changed.size();
    player.toggle(voice);
    QVERIFY(!player.playing(voice));
    QVERIFY(player.current(voice));
    QVERIFY(!player.busy());
    QVERIFY(changed.size() > before);

    player.toggle(voice);
    QVERIFY(player.playing(voice));
    QCOMPARE(player.position(), qint64(1500)); // resumed where it paused
    QCOMPARE(player.duration(), qint64(9000));
    // Three toggles and a single opening: pausing and resuming keep the loaded media, which is why
    // the position survives.
    QCOMPARE(media->opened.size(), 1);
}

void TestMedia::playerSwitchesMedia()
{
    ScriptedEngine engine;
    Player player(&engine);
    ScriptedPlayer *media = engine.players.value(0);
    const QString a = QStringLiteral("https://x.test/a.ogg");
    const QString b = QStringLiteral("https://x.test/b.ogg");
    player.toggle(a);
    media->load(5000);
    media->advance(2000);
    player.toggle(b);
    QVERIFY(!player.playing(a));
    QVERIFY(!player.current(a));
    QVERIFY(player.playing(b));
    // The 2000 ms reached in the first media must not show up as the position of the second.
    QCOMPARE(player.position(), qint64(0));
    // The outer parentheses are needed: QCOMPARE is a macro, and the comma inside the braces would
    // otherwise split the list into two arguments.
    QCOMPARE(media->opened, (QList<QUrl>{QUrl(a), QUrl(b)}));
}

void TestMedia::playerSeek()
{
    ScriptedEngine engine;
    Player player(&engine);
    ScriptedPlayer *media = engine.players.value(0);
    const QString a = QStringLiteral("https://x.test/a.mp4");
    const QString b = QStringLiteral("https://x.test/b.mp4");
    player.toggle(a);
    media->load(4000);
    // The place is a fraction of the length, so it needs the length to be known: 0.5 × 4000 =
    // 2000.
    player.seek(a, 0.5);
    QCOMPARE(player.position(), qint64(2000));
    QVERIFY(player.playing(a));
    player.seek(a, 0.3333);
    QCOMPARE(player.position(), qint64(1333)); // truncated

    // Not current: started from its beginning; its length is not known yet.
    player.seek(b, 0.5);
    QVERIFY(player.playing(b));
    QCOMPARE(player.position(), qint64(0));
    // Seeking in a media that is not current opens it just as toggle() does.
    QCOMPARE(media->opened.size(), 2);
}

void TestMedia::playerEndOfMedia()
{
    ScriptedEngine engine;
    Player player(&engine);
    ScriptedPlayer *media = engine.players.value(0);
    const QString video = QStringLiteral("https://x.test/v.mp4");
    player.toggle(video);
    media->load(1000);
    media->show(grey(100), 500);
    QVERIFY(!player.lastFrame.isNull());

    // Set up only here, so that what it holds comes from the end of the media and not from
    // starting it.
    QSignalSpy changed(&player, &Player::changed);
    // Unlike a pause, the end lets go of the media: it is no longer current and its position is
    // back to 0. The toggle below therefore opens it a second time instead of resuming.
    media->end();
    QVERIFY(!player.current(video));
    QVERIFY(!player.playing(video));
    QVERIFY(!player.busy());
    QVERIFY(player.lastFrame.isNull());
    QVERIFY(!changed.isEmpty());
    QCOMPARE(player.position(), qint64(0));

    player.toggle(video); // starts anew
    QVERIFY(player.playing(video));
    QCOMPARE(media->opened.size(), 2);
}

void TestMedia::playerFramesAndStop()
{
    ScriptedEngine engine;
    Player player(&engine);
    ScriptedPlayer *media = engine.players.value(0);
    const QString video = QStringLiteral("https://x.test/v.mp4");
    player.toggle(video);
    // Created after toggle(), so the exact count of 2 below holds nothing from the start of
    // playback.
    QSignalSpy changed(&player, &Player::changed);
    media->show(grey(70), 40);
    QCOMPARE(changed.size(), 2); // the position and the frame
    QCOMPARE(qRed(player.lastFrame.pixel(0, 0)), 70);

    player.stop();
    QVERIFY(!player.current(video));
    QVERIFY(!player.busy());
    QVERIFY(player.lastFrame.isNull());
    QCOMPARE(media->playbackState(), MediaPlayback::StoppedState);
    media->show(grey(80), 80); // a late frame of the stopped media
    QVERIFY(player.lastFrame.isNull());

    // An empty URL names nothing and does not restart what was left loaded.
    player.toggle(QString());
    QVERIFY(!player.busy());
    // With nothing loaded, a plain comparison of an empty URL with an empty current one would say
    // yes; the answer has to be no.
    QVERIFY(!player.current(QString()));
    QVERIFY(!player.playing(QString()));
}

void TestMedia::playerRelativeAndAbsolute()
{
    ScriptedEngine engine;
    Player player(&engine);
    ScriptedPlayer *media = engine.players.value(0);
    const QString relative = QStringLiteral("/media/voice.ogg");
    const QString absolute = Api::base() + relative;
    player.toggle(relative);
    // The engine needs a complete address, so the relative path is joined to the service's base
    // before opening.
    QCOMPARE(media->source(), QUrl(absolute));
    QVERIFY(player.current(absolute));
    QVERIFY(player.playing(absolute));
    player.toggle(absolute); // the same media: paused, not restarted
    QVERIFY(!player.playing(relative));
    QVERIFY(player.current(relative));
    // The length arrives while the player is paused, and seeking works in that state too: 0.25 ×
    // 2000 = 500.
    media->load(2000);
    player.seek(absolute, 0.25);
    QCOMPARE(player.position(), qint64(500));
    // Toggle, toggle and seek under two spellings share one opening; a second one would mean that
    // the spellings were taken for different media.
    QCOMPARE(media->opened.size(), 1);
}

void TestMedia::playerRefusesUnsafeSources()
{
    ScriptedEngine engine;
    Player player(&engine);
    ScriptedPlayer *media = engine.players.value(0);
    // An accepted media is playing first, so the loop also shows that a refused one ends it.
    player.toggle(QStringLiteral("https://x.test/a.ogg"));
    QVERIFY(player.busy());
    for (const QString &bad : {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://x.test/b.ogg")}) {
        player.toggle(bad);
        QVERIFY(player.current(bad)); // like a media that cannot be played
        QVERIFY(!player.playing(bad));
        QVERIFY(!player.busy());
        // The source is emptied, so the earlier media cannot go on sounding under the name of the
        // refused one.
        QVERIFY(media->source().isEmpty());
    }
    // Still only the first URL: the refused ones never reached the engine.
    QCOMPARE(media->opened.size(), 1);
}

// ---- Voice recorder -------------------------------------------------------

void TestMedia::voiceShortestKept_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("kept");
    // A recording is kept from 800 ms on, so 799 and 800 stand on either side of the limit.
    QTest::newRow("500 ms") << qint64(500) << QByteArray("audio") << false;
    QTest::newRow("799 ms") << qint64(799) << QByteArray("audio") << false;
    QTest::newRow("800 ms") << qint64(800) << QByteArray("audio") << true;
    // Long enough at 5000 ms, so it is only the missing content that gets this one thrown away.
    QTest::newRow("empty file") << qint64(5000) << QByteArray() << false;
}

void TestMedia::voiceShortestKept()
{
    QFETCH(qint64, ms);
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);

    ScriptedEngine engine;
    ScriptedRecorder *recorder = nullptr;
    // Called when the engine makes the recorder, which happens inside start(). The content is
    // therefore in place before anything is recorded. The lambda refers to locals of this
    // function, which last until the final recorder call below.
    engine.onRecorder = [&](ScriptedRecorder *made) {
        recorder = made;
        made->content = content;
    };
    VoiceRecorder voice(&engine);
    // The platform's recorder comes with the first recording, not with the
    // object every chat pane makes at start.
    QVERIFY(engine.recorders.isEmpty());
    QVERIFY(!voice.paused());
    QSignalSpy tick(&voice, &VoiceRecorder::tick);
    QVERIFY(voice.start());
    // One tick comes right at the start, so a display can show the new recording without waiting
    // for time to pass.
    QVERIFY(tick.size() >= 1);
    // Noted now, because the checks after finish() need the path even when the file has been
    // discarded.
    const QString file = recorder->actualLocation().toLocalFile();
    QVERIFY(QFile::exists(file));
    // Time here is the engine's scripted clock, which is why elapsed() can be compared exactly,
    // without a tolerance.
    engine.advance(ms);
    QCOMPARE(voice.elapsed(), ms);

    Answers answers;
    voice.finish(answers.callback());
    QCOMPARE(answers.count, 0); // only once the recorder has stopped
    QTRY_COMPARE(answers.count, 1);
    if (kept) {
        QCOMPARE(answers.last, file);
        const QFileInfo info(file);
        QVERIFY(info.exists());
        QCOMPARE(info.size(), qint64(content.size()));
        QCOMPARE(info.absolutePath(), QDir::tempPath());
        QVERIFY(
            QRegularExpression(QStringLiteral("^tarv-voice-[A-Za-z0-9]{6}\\.m4a$")).match(info.fileName()).hasMatch());
        // The mask leaves only the read and write bits of group and others, and the result must be
        // the empty set. The temporary folder may be shared, so other users must not be able to
        // open a recording.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
        // The finished file is the only one: recording leaves no second or partial file beside it.
        QCOMPARE(voiceFiles(), QStringList{info.fileName()});
        recorder->breakDown(QStringLiteral("late")); // a late error of the recorder
        QVERIFY(QFile::exists(file));                // leaves the caller's file alone
        // A file that has been handed over belongs to the caller, so the test has to remove it
        // itself.
        QVERIFY(QFile::remove(file));
    } else {
        // A discarded recording is still answered, with an empty path, so the caller is not left
        // waiting.
        QCOMPARE(answers.last, QString());
        QVERIFY(!QFile::exists(file));
        QVERIFY(voiceFiles().isEmpty());
    }
}

void TestMedia::voicePauseResume()
{
    ScriptedEngine engine;
    VoiceRecorder voice(&engine);
    QVERIFY(voice.start());
    engine.advance(3000);
    voice.pause();
    QVERIFY(voice.paused());
    // Ten seconds pass during the pause and must not count: the total is 3000 before it plus 2000
    // after it, 5000 in all.
    engine.advance(10000);
    QCOMPARE(voice.elapsed(), qint64(3000));
    voice.pause(); // already paused: nothing is counted twice
    QCOMPARE(voice.elapsed(), qint64(3000));
    voice.resume();
    QVERIFY(!voice.paused());
    engine.advance(2000);
    QCOMPARE(voice.elapsed(), qint64(5000));
    // The recorder's own length agrees, so the recorder was really paused too, not just the time
    // shown to the user.
    QCOMPARE(engine.recorders.value(0)->duration(), qint64(5000));

    Answers answers;
    voice.finish(answers.callback());
    QTRY_COMPARE(answers.count, 1);
    QVERIFY(!answers.last.isEmpty());
    QVERIFY(QFile::remove(answers.last));
}

void TestMedia::voiceStartTwice()
{
    ScriptedEngine engine;
    VoiceRecorder voice(&engine);
    QVERIFY(voice.start());
    engine.advance(700);
    // A second start() reports success but does not touch the recorder, as the single record call
    // and the 700 ms on the clock show.
    QVERIFY(voice.start());
    QCOMPARE(engine.recorders.value(0)->recordCalls, 1);
    QCOMPARE(voice.elapsed(), qint64(700)); // the running recording goes on
    QCOMPARE(voiceFiles().size(), 1);
    voice.cancel();
    // The file may only go once the recorder has stopped, and that happens from the event loop, so
    // the check waits.
    QTRY_VERIFY(voiceFiles().isEmpty());
}

void TestMedia::voiceCancel()
{
    ScriptedEngine engine;
    VoiceRecorder voice(&engine);
    QVERIFY(voice.start());
    const QString file = engine.recorders.value(0)->actualLocation().toLocalFile();
    engine.advance(2000);
    voice.cancel();
    // After this wait the file must already be gone: deleting it belongs to the stop and is not
    // put off any further.
    QTRY_COMPARE(engine.recorders.value(0)->recorderState(), MediaRecording::StoppedState);
    QVERIFY(!QFile::exists(file));
    QVERIFY(voiceFiles().isEmpty());

    Answers answers;
    // With no recording to wait for, the answer comes before finish() returns, so the count is
    // checked without running the event loop.
    voice.finish(answers.callback()); // nothing under way any more
    QCOMPARE(answers.count, 1);
    QCOMPARE(answers.last, QString());
}

void TestMedia::voiceSecondFinish()
{
    ScriptedEngine engine;
    VoiceRecorder voice(&engine);
    QVERIFY(voice.start());
    engine.advance(1000);
    Answers first;
    Answers second;
    voice.finish(first.callback());
    // The first call has already claimed the file. The second gets an empty path, since giving the
    // same file to both would leave it with two owners.
    voice.finish(second.callback());
    QCOMPARE(second.count, 1); // at once
    QCOMPARE(second.last, QString());
    // The refusal of the second call must neither answer the first one nor drop it.
    QCOMPARE(first.count, 0);
    QTRY_COMPARE(first.count, 1);
    QVERIFY(QFile::exists(first.last));
    // Checked again after the stop: the second callback is not called once more when the file is
    // ready.
    QCOMPARE(second.count, 1);
    QVERIFY(QFile::remove(first.last));
}

void TestMedia::voiceStartWhileStopping()
{
    ScriptedEngine engine;
    VoiceRecorder voice(&engine);
    QVERIFY(voice.start());
    engine.advance(1000);
    Answers first;
    voice.finish(first.callback());
    // Refused rather than queued. The caller may try again once the first answer has arrived, as
    // is done below.
    QVERIFY(!voice.start()); // the recorder is still closing the first file
    QTRY_COMPARE(first.count, 1);
    QVERIFY(!first.last.isEmpty());

    QVERIFY(voice.start());
    // The same recorder object is used again, so its location has to change; otherwise the second
    // recording would overwrite the file already handed over.
    const QString second = engine.recorders.value(0)->actualLocation().toLocalFile();
    QVERIFY(second != first.last);
    voice.cancel();
    QTRY_VERIFY(!QFile::exists(second));
    QVERIFY(QFile::exists(first.last)); // the handed-over file is the caller's, untouched
    QVERIFY(QFile::remove(first.last));
}

void TestMedia::voiceDeviceFailure()
{
    ScriptedEngine engine;
    ScriptedRecorder *recorder = nullptr;
    engine.onRecorder = [&](ScriptedRecorder *made) {
        recorder = made;
        // Armed as the recorder is made, so the very first attempt fails, and used up by it. A new
        // recorder would be armed again, so the success of the second start() below also shows
        // that this one is reused.
        made->failNext = QStringLiteral("нет устройства записи звука");
    };
    VoiceRecorder voice(&engine);
    QSignalSpy failed(&voice, &VoiceRecorder::failed);
    QVERIFY(!voice.start());
    QVERIFY(recorder); // made for the attempt, and it failed
    QCOMPARE(failed.size(), 1);
    // The listener gets one finished message: a fixed opening followed by the text of the engine's
    // error.
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Микрофон недоступен: нет устройства записи звука"));
    // The file made for the attempt is gone by the time start() returns, so no event loop is
    // needed here.
    QVERIFY(voiceFiles().isEmpty());
    QCOMPARE(voice.elapsed(), qint64(0));
    Answers answers;
    // After a failed start there is nothing to finish, and the answer is empty and immediate, as
    // after a cancel.
    voice.finish(answers.callback());
    QCOMPARE(answers.count, 1);
    QCOMPARE(answers.last, QString());

    // The microphone is back: the next attempt records.
    QVERIFY(voice.start());
    voice.cancel();
    QTRY_VERIFY(voiceFiles().isEmpty());
}

void TestMedia::voiceFailureWhileRecording()
{
    ScriptedEngine engine;
    VoiceRecorder voice(&engine);
    QSignalSpy failed(&voice, &VoiceRecorder::failed);
    QVERIFY(voice.start());
    ScriptedRecorder *recorder = engine.recorders.value(0);
    QVERIFY(recorder);
    engine.advance(1500);
    // The device fails in the middle of a recording. It is reported once and the 1500 ms recorded
    // so far are dropped, even though they would have been long enough to keep.
    recorder->breakDown(QStringLiteral("device gone"));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Микрофон недоступен: device gone"));
    QVERIFY(voiceFiles().isEmpty());
    Answers answers;
    voice.finish(answers.callback());
    QCOMPARE(answers.count, 1);
    QCOMPARE(answers.last, QString());
    QVERIFY(voice.start()); // and a new recording can begin
    // The second call goes to the same recorder: a failure does not leave it unusable.
    QCOMPARE(recorder->recordCalls, 2);
    voice.cancel();
    QTRY_VERIFY(voiceFiles().isEmpty());
}

void TestMedia::voiceFileGoesAtQuit()
{
    ScriptedEngine engine;
    VoiceRecorder voice(&engine);
    QVERIFY(voice.start());
    engine.advance(2000);
    QCOMPARE(voiceFiles().size(), 1);
    // What the application announces as it closes.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // Checked without waiting, because the signal was delivered directly. When the application
    // closes no event loop is left to delete the file later, so it has to go inside the handler.
    QVERIFY(voiceFiles().isEmpty());
    Answers answers;
    voice.finish(answers.callback());
    QCOMPARE(answers.last, QString());
}

// ---- Saved file names ----------------------------------------------------

// What a name from outside is saved under: no bidi trick, hidden file or
// directory survives, and a long name is cut to what can be saved, its
// extension kept.
void TestMedia::savedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // This letter takes two bytes in UTF-8 and the emoji below takes four. The limit is in bytes,
    // so the number of characters kept differs from row to row.
    const QString ya(QChar(0x044F));
    const QString smile = QString::fromUtf8("😀");
    // U+202E makes the text after it display from right to left, so this program would show up as
    // aexe.txt.
    QTest::newRow("right-to-left override") << QStringLiteral("a\u202Etxt.exe") << "atxt.exe";
    QTest::newRow("isolates and marks") << QStringLiteral("\u2067re\u200Fport\u2069\u061C.pdf") << "report.pdf";
    QTest::newRow("embedding and pop") << QStringLiteral("\u202Bx\u202C.txt") << "x.txt";
    // U+200D is an invisible character as well, but it binds several emoji into one picture, so
    // removing it would change the name that is seen.
    QTest::newRow("joiners stay") << QStringLiteral("👨\u200D👩\u200D👧.png") << QStringLiteral("👨\u200D👩\u200D👧.png");
    QTest::newRow("leading dot") << ".bashrc"
                                 << "bashrc";
    QTest::newRow("leading dots and spaces") << " ..  .profile "
                                             << "profile";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("path ending in dot dot") << "a/b/.."
                                            << "";
    // Only the last component is used, so the name cannot choose another folder.
    QTest::newRow("directories") << "../../.ssh/authorized_keys"
                                 << "authorized_keys";
    // Each refused character becomes one underscore, so the two in a row give two.
    QTest::newRow("refused characters") << "a:b?*.pdf"
                                        << "a_b__.pdf";
    QTest::newRow("inner dots stay") << "v1..2.tar.gz"
                                     << "v1..2.tar.gz";
    // 248 bytes: 255 less the 7 of the temporary name a save is written under.
    QTest::newRow("300 letters") << ya.repeated(300) + ".pdf" << ya.repeated(122) + ".pdf";
    // The extension takes 4 of the 248 bytes, and the remaining 244 hold 122 letters of two bytes.
    // The result is the same however long the name was.
    QTest::newRow("a million letters") << ya.repeated(1000000) + ".pdf" << ya.repeated(122) + ".pdf";
    QTest::newRow("300 latin, no suffix") << QString(300, 'x') << QString(248, 'x');
    QTest::newRow("248 bytes stay") << QString(244, 'x') + ".pdf" << QString(244, 'x') + ".pdf";
    // What follows the dot is longer than a whole name may be, so it is not kept as an extension.
    // The name is simply cut at 248 bytes: 2 for "a." and 246 more.
    QTest::newRow("long suffix is no suffix") << "a." + QString(298, 'y') << "a." + QString(246, 'y');
    // Of the 244 bytes before the extension the x takes one, and 243 / 4 gives 60 whole emoji. The
    // 3 bytes left over stay unused, because filling them would cut an emoji in half; the name
    // ends up at 245 bytes.
    QTest::newRow("emoji at the cut") << "x" + smile.repeated(70) + ".pdf"
                                      << "x" + smile.repeated(60) + ".pdf";
    // The marks are taken out before the length is measured; otherwise they would use up room and
    // fewer than 244 letters would be left.
    QTest::newRow("override in a long name")
        << QStringLiteral("\u202E") + QString(300, 'z') + QStringLiteral("\u202E.exe") << QString(244, 'z') + ".exe";
}

void TestMedia::savedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString got = files::cleanName(name);
    QCOMPARE(got, expected);
    // Measured in UTF-8 bytes, not characters, since that is how common file systems limit a name.
    QVERIFY(got.toUtf8().size() <= 248);
}

// A name too long for the file system is saved, twice: the second copy's
// " (2)" fits as well.
void TestMedia::longNamesSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'b'));
    }
    const QString target = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(target));
    // 200 letters of two bytes are 400 bytes, well over the limit, and the override before the
    // ending has to disappear as well.
    const QString name = QString(QChar(0x0444)).repeated(200) + QStringLiteral("\u202Efdp.exe");
    QNetworkAccessManager net;
    QStringList paths;
    for (int copy = 0; copy < 2; ++copy) {
        // The cleaned name fills all 248 bytes: 122 letters and .exe. In the second round that
        // name is taken, and adding " (2)" would make 252, which no longer leaves the 7 bytes for
        // the temporary name, so the stem has to be shortened again.
        const QString path = files::reserve(target, files::cleanName(name));
        QVERIFY2(!path.isEmpty(), "no name could be taken");
        // Empty until the callback has run, which tells a save still under way from one that ended
        // in whatever way. It is declared before the call because the lambda writes into it.
        std::optional<files::Saved> outcome;
        // The network manager reads file URLs too, so the whole download path runs without a
        // server.
        files::stream(net.get(QNetworkRequest(QUrl::fromLocalFile(source))), path,
            [&outcome](files::Saved saved) { outcome = saved; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(int(*outcome), int(files::Saved::Done));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // All 5000 bytes must be there, so a save reported as done but cut short is caught.
        QCOMPARE(saved.readAll(), QByteArray(5000, 'b'));
        paths.append(QFileInfo(path).fileName());
    }
    // Nothing else is left in the folder: no temporary, no empty reservation.
    QStringList expected = paths;
    // The names were collected in the order of saving, but the folder is listed by name. Hidden
    // files are listed too, so a leftover whose name starts with a dot would be noticed.
    expected.sort();
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QVERIFY(paths.at(0).endsWith(QLatin1String(".exe")));
    // The number goes before the extension, so the second copy still opens as the same type of
    // file.
    QVERIFY(paths.at(1).endsWith(QLatin1String(" (2).exe")));
    QVERIFY(!paths.at(0).contains(QChar(0x202E)));
}

// Supplies main(), which creates the application object and runs the slots. The class is declared
// in a source file, so its generated meta-object code has to be included at the end.
QTEST_MAIN(TestMedia)
#include "test_media.moc"
