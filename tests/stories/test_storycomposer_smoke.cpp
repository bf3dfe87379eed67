// The story composer on the real back ends: photos in JPEG, PNG and WebP,
// a 48-megapixel JPEG, videos of 2.5 s, 0.4 s and 50 s decoded by Qt
// Multimedia on GStreamer, a broken video, a file that is no picture and a
// .heic, all made by Debian's ffmpeg at test time. The videos' lengths are
// checked against ffprobe's.

#include <QtTest>

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include "media/MediaEnginePlayer.h"
#include "stories/ComposerHost.h"
#include "stories/StoryComposer.h"
#include "support/GuiFixture.h"
#include "support/MediaFixtures.h"
#include "support/Shot.h"

namespace {

// The container's duration in ms as ffprobe reads it; -1 when unknown.
qint64 probe(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of",
                                           "default=noprint_wrappers=1:nokey=1", path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double s = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? qint64(s * 1000 + 0.5) : -1;
}

QStringList video(double seconds)
{
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc=s=180x320:r=25:d=%1").arg(seconds), "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-g", "25"};
}

} // namespace

class TestStoryComposerSmoke : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    ComposerHost host;
    std::unique_ptr<QWidget> &window = host.window;
    QPointer<StoryComposer> &composer = host.composer;
    QHash<QString, QString> files;

    QString need(const QString &name, const QStringList &args)
    {
        QString why;
        const QString path = MediaFixtures::make(dir.path(), name, args, &why);
        if (path.isEmpty())
            qWarning("%s: %s", qPrintable(name), qPrintable(why));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const QStringList still{"-f", "lavfi", "-i", "testsrc=s=360x640", "-frames:v", "1"};
        files["jpg"] = need("photo.jpg", still);
        files["png"] = need("photo.png", still);
        files["webp"] = need("photo.webp", still);
        files["big"] = need("big.jpg", {"-f", "lavfi", "-i", "color=c=red:s=8000x6000", "-frames:v", "1"});
        files["v25"] = need("v25.mp4", video(2.5));
        files["v04"] = need("v04.mp4", video(0.4));
        files["v50"] = need("v50.mp4", {"-f", "lavfi", "-i", "testsrc=s=96x160:r=5:d=50", "-c:v", "libx264",
                                            "-pix_fmt", "yuv420p"});
        if (files.value("jpg").isEmpty() || files.value("v25").isEmpty())
            QSKIP("ffmpeg could not make the fixtures");
        for (const auto &[name, bytes] : {std::pair{"broken.mp4", QByteArray("no video in here")},
                 std::pair{"text.jpg", QByteArray("no picture either")},
                 std::pair{"photo.heic", QByteArray::fromHex("0000001866747970686569630000000068656963" "6d696631")}}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            files[name] = f.fileName();
        }
        QVERIFY(host.show({1280, 820}));
    }

    void cleanup()
    {
        if (composer)
            composer->close();
        QTRY_VERIFY(!composer);
    }

    // Each video's first picture and length come from its player, which is
    // dropped afterwards.
    void videoLengths()
    {
        composer = StoryComposer::openWith(window.get(),
            {files["v25"], files["v04"], files["v50"], files["broken.mp4"]});
        StoryComposer *c = composer;
        QVERIFY(c);
        for (int i = 0; i < 4; ++i)
            QVERIFY(c->frames.at(i).video);
        const auto unseen = [c] {
            QStringList names;
            for (int i = 0; i < 3; ++i) {
                if (c->frames.at(i).image.isNull())
                    names.append(QFileInfo(c->frames.at(i).path).fileName());
            }
            return names.join(QLatin1Char(' '));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(unseen().isEmpty(), qPrintable("no first picture: " + unseen()), 60000);
        c->maxVideoSeconds = 30;
        const QList<int> expected{2500, 1000, 30000};
        for (int i = 0; i < 3; ++i) {
            const qint64 truth = probe(c->frames.at(i).path);
            qInfo("%s: ffprobe %lld ms, player %lld ms, counted %d ms", qPrintable(QFileInfo(c->frames.at(i).path).fileName()),
                truth, c->frames.at(i).durationMs, c->lengthMs(c->frames.at(i)));
            QVERIFY2(qAbs(c->frames.at(i).durationMs - truth) <= 100, "the player's length is not the file's");
            QVERIFY(qAbs(c->lengthMs(c->frames.at(i)) - expected.at(i)) <= 100);
        }
        QCOMPARE(c->lengthMs(c->frames.at(1)), 1000);
        QCOMPARE(c->lengthMs(c->frames.at(2)), 30000);
        // The broken one never gives a picture and counts 5 s.
        QVERIFY(c->frames.at(3).image.isNull());
        QCOMPARE(c->lengthMs(c->frames.at(3)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(c->findChildren<MediaEnginePlayer *>().isEmpty(), 30000);
        QVERIFY(!shot(c, "videos").isEmpty());
    }

    // Every photo format the image plugins read becomes a picture; a file
    // that is none, and a .heic without a reader, become empty frames; the
    // 48-megapixel photo shows, decoded smaller.
    void photos()
    {
        composer = StoryComposer::openWith(window.get(),
            {files["jpg"], files["png"], files["webp"], files["text.jpg"], files["photo.heic"], files["big"]});
        StoryComposer *c = composer;
        QCOMPARE(c->frames.size(), 6);
        // Read on the thread pool, not while the window waits.
        QCOMPARE(c->decoding, 6);
        QVERIFY(c->frames.at(5).image.isNull());
        QVERIFY(host.decoded());
        for (int i = 0; i < 6; ++i)
            QVERIFY(!c->frames.at(i).video);
        QVERIFY(!c->frames.at(0).image.isNull());
        QVERIFY(!c->frames.at(1).image.isNull());
        if (!files["webp"].isEmpty())
            QVERIFY2(!c->frames.at(2).image.isNull(), "no WebP reader");
        QVERIFY(c->frames.at(3).image.isNull());
        QVERIFY(c->frames.at(4).image.isNull());
        const QImage big = c->frames.at(5).image;
        QVERIFY(!big.isNull());
        QVERIFY(big.height() <= StoryComposer::decodeBox().height() * 2);
        c->current = 5;
        c->refreshPanel();
        const QImage canvas = c->grab().toImage();
        const QPoint mid = c->card().center().toPoint() * canvas.devicePixelRatio();
        const QColor seen = canvas.pixelColor(mid);
        QVERIFY2(seen.red() > 200 && seen.green() < 60, qPrintable(seen.name()));
        QVERIFY(!shot(c, "photos").isEmpty());
    }

    void cleanupTestCase() { window.reset(); }
};

TARV_GUI_TEST_MAIN(TestStoryComposerSmoke)
#include "test_storycomposer_smoke.moc"
