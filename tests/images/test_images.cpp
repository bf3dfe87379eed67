// The image loader against the local test service, with its waits scaled down.

#include "core/Api.h"
#include "look/Shrink.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "service/ThreadedService.h"
#include "support/Encoded.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"

#include <QAbstractNetworkCache>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <ctime>

namespace {

constexpr double kScale = 0.02; // 800 ms waits become 16 ms

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
    if (g_previous)
        g_previous(type, context, text);
}

// Little-endian fields of picture headers.
void putLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A GIF whose frames are single pixels on a canvas (its logical screen) of
// the given size: a few dozen bytes that decode as canvas-sized pictures.
QByteArray gifOnCanvas(QSize canvas, int frames)
{
    QByteArray out("GIF89a");
    putLe(out, quint32(canvas.width()), 2);
    putLe(out, quint32(canvas.height()), 2);
    out.append("\x80\x00\x00", 3);             // a global table of two colours
    out.append("\x00\x00\x00\xff\x00\x00", 6); // black, red
    if (frames > 1)
        out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (int i = 0; i < frames; ++i) {
        out.append("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8); // 100 ms
        out.append("\x2c", 1);
        putLe(out, quint32(i % 2), 2); // frames at different places
        putLe(out, 0, 2);
        putLe(out, 1, 2);
        putLe(out, 1, 2);
        out.append("\x00\x02\x02\x44\x01\x00", 6); // one pixel
    }
    out.append(';');
    return out;
}

// An animated WebP of single-pixel frames on a canvas of the given size.
QByteArray webpOnCanvas(QSize canvas, int frames)
{
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::red);
    const QByteArray still = encoded(pixel, "WEBP", 100);
    const QByteArray bitstream = still.mid(12); // the VP8 or VP8L chunk, header and all
    QByteArray chunks("VP8X");
    putLe(chunks, 10, 4);
    chunks.append("\x12\x00\x00\x00", 4); // animation and alpha
    putLe(chunks, quint32(canvas.width() - 1), 3);
    putLe(chunks, quint32(canvas.height() - 1), 3);
    chunks.append("ANIM");
    putLe(chunks, 6, 4);
    putLe(chunks, 0, 4); // background
    putLe(chunks, 0, 2); // loop for ever
    for (int i = 0; i < frames; ++i) {
        chunks.append("ANMF");
        putLe(chunks, quint32(16 + bitstream.size()), 4);
        putLe(chunks, quint32(i % 2), 3); // x / 2
        putLe(chunks, 0, 3);
        putLe(chunks, 0, 3); // width - 1
        putLe(chunks, 0, 3); // height - 1
        putLe(chunks, 100, 3);
        chunks.append('\0');
        chunks.append(bitstream);
        if (bitstream.size() % 2)
            chunks.append('\0');
    }
    QByteArray out("RIFF");
    putLe(out, quint32(4 + chunks.size()), 4);
    out.append("WEBP");
    out.append(chunks);
    return out;
}

// The processor time the calling thread has used, in microseconds.
qint64 threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Watches the GUI thread's event loop from its construction on: a 0 ms
// timer turns with every pass of the loop, and the longest stretch the
// thread spent busy between two turns is noted. Processor time, not wall
// time, so that a busy machine handing the processor to others counts as
// no stop of ours.
class LoopWatch {
public:
    LoopWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 cpu = threadCpuUs();
            const qint64 gap = since.restart();
            if (cpu - last > longestBusyUs) {
                longestBusyUs = cpu - last;
                longestGapMs = gap;
            }
            last = cpu;
        });
        since.start();
        last = threadCpuUs();
        timer.start(0);
    }
    qint64 longestBusyUs = 0;
    qint64 longestGapMs = 0; // the wall time of that stretch

private:
    QTimer timer;
    QElapsedTimer since;
    qint64 last = 0;
};

// Paints the current frame of one picture into a box, as a sticker is shown.
class FrameView : public QWidget {
public:
    FrameView(Images *images, QString key, QSize box)
        : images(images)
        , key(std::move(key))
        , box(box)
    {
        resize(box);
        QObject::connect(images, &Images::frameChanged, this, qOverload<>(&QWidget::update));
        QObject::connect(images, &Images::ready, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage frame = images->frame(key, box);
        if (!frame.isNull())
            p.drawImage(QRect(QPoint(0, 0), box), frame);
    }

private:
    Images *images;
    QString key;
    QSize box;
};

// Holds every thread of Qt's global pool from its making until it goes.
class HeldPool {
public:
    HeldPool()
    {
        for (int i = 0; i < held; ++i)
            qts->start([this] { gate.acquire(); });
    }
    ~HeldPool()
    {
        gate.release(held);
        qts->waitForDone();
    }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;
    // Whether every thread has taken its share of the hold.
    bool full() const { return qts->activeThreadCount() == held; }

private:
    QThreadPool *const qts = QThreadPool::globalInstance();
    const int held = qts->maxThreadCount();
    QSemaphore gate;
};

} // namespace

class TestImages : public QObject {
    Q_OBJECT

private:
    TestService service;
    QTemporaryDir work;
    Images *images = nullptr;
    int serial = 0;

    QString unique(const QString &ext, const QString &query = QString())
    {
        return QStringLiteral("/media/p%1.%2%3").arg(++serial).arg(ext, query);
    }

    QString put(const QImage &image, const char *format = "PNG")
    {
        const QString ext = QString::fromLatin1(format).toLower();
        const QString path = unique(ext);
        service.putFile(path, encoded(image, format), "image/" + ext.toLatin1());
        return path;
    }

    // Returns once the disk cache has written what it was handed so far:
    // its size is counted only after the writes in progress.
    static void cacheSettled() { Api::get()->net()->cache()->cacheSize(); }

    int requestsFor(const QString &path) const { return int(service.requests("GET", path).size()); }

    // Loads key and waits until its still is there.
    // jpeg marked as recorded sideways: orientation 6 ("turn 90 degrees
    // clockwise") in an EXIF block right after the start marker.
    static QByteArray sideways(QByteArray jpeg)
    {
        const QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8)      // big-endian, IFD at 8
            + QByteArray("\x00\x01", 2)                                          // one entry
            + QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12) // Orientation = 6
            + QByteArray("\x00\x00\x00\x00", 4);                                 // no next IFD
        const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
        QByteArray app1("\xff\xe1", 2);
        app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xff)).append(payload);
        jpeg.insert(2, app1);
        return jpeg;
    }

    QImage load(const QString &key)
    {
        QImage out = images->image(key);
        if (!out.isNull())
            return out;
        // Asked for again the moment it lands: over a small budget a still
        // goes once it no longer counts as on screen, which under the tests'
        // time scale is a few milliseconds later.
        QSignalSpy ready(images, &Images::ready);
        QElapsedTimer clock;
        clock.start();
        while (images->pending(key) && clock.elapsed() < 20000)
            ready.wait(10);
        [&] { QVERIFY2(!images->pending(key), qPrintable(key + QStringLiteral(" still loading after 20 s"))); }();
        return images->image(key);
    }

    // An animated picture made by ImageMagick from frames; delay as its
    // -delay argument ("5" is 5/100 s, "11x1000" is 11 ms).
    QByteArray animated(const QList<QImage> &frames, const QString &delay, const QString &ext)
    {
        QStringList args{QStringLiteral("-delay"), delay, QStringLiteral("-loop"), QStringLiteral("0")};
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QString file = work.filePath(QStringLiteral("f%1-%2.png").arg(serial).arg(i));
            if (!frames.at(i).save(file))
                return {};
            args << file;
        }
        const QString out = work.filePath(QStringLiteral("anim%1.%2").arg(++serial).arg(ext));
        args << out;
        QProcess convert;
        convert.start(QStringLiteral("convert"), args);
        if (!convert.waitForFinished(120000) || convert.exitCode() != 0)
            return {};
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QList<QImage> colouredFrames(int count, int side)
    {
        QList<QImage> frames;
        for (int i = 0; i < count; ++i) {
            QImage f(side, side, QImage::Format_RGB32);
            f.fill(QColor::fromHsv(i * 360 / count, 255, 255));
            frames << f;
        }
        return frames;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
        QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-images"));
        QVERIFY(work.isValid());
        QVERIFY(ServiceLogin::start(service));
        QCOMPARE(Api::base(), service.origin());
        g_previous = qInstallMessageHandler(captureWarnings);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void init()
    {
        service.clearFaults();
        service.release();
        service.clearLog();
        g_warnings.clear();
        QSettings().remove(QStringLiteral("animations"));
        images = new Images(this);
        images->setTimeScale(kScale);
    }

    void cleanup()
    {
        delete images;
        images = nullptr;
    }

    // ---------------------------------------------------------------- keys

    void emptyKeyStartsNothing()
    {
        QVERIFY(images->image(QString()).isNull());
        QVERIFY(images->frame(QString()).isNull());
        QVERIFY(!images->pending(QString()));
    }

    void relativeKeyAndFullUrlShareOneDownload()
    {
        const QString path = put(picture(64, 48));
        const QString fullUrl = service.origin() + path;
        QSignalSpy ready(images, &Images::ready);
        QVERIFY(images->image(path).isNull());
        QVERIFY(images->image(fullUrl).isNull());
        QVERIFY(images->pending(path));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
        QCOMPARE(ready.at(0).at(0).toString(), path);
        QCOMPARE(ready.at(1).at(0).toString(), fullUrl);
        QCOMPARE(requestsFor(path), 1);
        const QImage a = images->image(path);
        const QImage b = images->image(fullUrl);
        QCOMPARE(a.size(), QSize(64, 48));
        QCOMPARE(a, b);
        QCOMPARE(a.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(images->stillBytes(), a.sizeInBytes());
        QCOMPARE(requestsFor(path), 1);
        // The request carries the program's own agent.
        QCOMPARE(service.requests("GET", path).at(0).header("User-Agent"), Api::userAgent().toUtf8());
    }

    // Outside data names these; none may be fetched, and none makes the
    // client read a local file.
    void refusedReferences_data()
    {
        QTest::addColumn<QString>("key");
        const QTemporaryDir &dir = work;
        const QString local = dir.filePath(QStringLiteral("local.png"));
        picture(20, 20).save(local);
        QTest::newRow("local file URL") << QUrl::fromLocalFile(local).toString();
        QTest::newRow("resource URL") << QStringLiteral("qrc:/doodles.png");
        QTest::newRow("resource path") << QStringLiteral(":/doodles.png");
        QTest::newRow("bare local path") << QStringLiteral("file:") + local;
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://example.com/a.png");
        QTest::newRow("loopback, other port") << QStringLiteral("http://127.0.0.1:1/a.png");
        QTest::newRow("data URL") << QStringLiteral("data:image/png;base64,")
                + QString::fromLatin1(encoded(picture(4, 4), "PNG").toBase64());
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/a.png");
        QTest::newRow("origin as a user name") << service.origin() + QStringLiteral("@example.com/a.png");
    }

    void refusedReferences()
    {
        QFETCH(QString, key);
        QSignalSpy ready(images, &Images::ready);
        QVERIFY(!Images::fetchable(Images::full(key)));
        QVERIFY(images->image(key).isNull());
        QVERIFY(!images->pending(key));
        // Anything it might have started would be done by the time a real
        // download is, and it must not have produced a picture.
        QVERIFY(!load(put(picture(8, 8))).isNull());
        for (const auto &args : ready)
            QVERIFY(args.at(0).toString() != key);
        QVERIFY(images->image(key).isNull());
        QVERIFY(!images->holds(key));
    }

    void allowedReferences()
    {
        QVERIFY(Images::fetchable(QStringLiteral("https://cdn.example.com/a.png?x=1")));
        QVERIFY(Images::fetchable(service.origin() + QStringLiteral("/media/a.png")));
        QVERIFY(Images::fetchable(Images::full(QStringLiteral("/media/a.png"))));
        QVERIFY(!Images::fetchable(QStringLiteral("https:///nohost.png")));
        // Dots inside a name and encoded letters are no path tricks.
        QVERIFY(Images::fetchable(Images::full(QStringLiteral("/media/a..b.png"))));
        QVERIFY(Images::fetchable(Images::full(QStringLiteral("/media/%D0%B0.png"))));
        QVERIFY(Images::fetchable(Images::full(QStringLiteral("/demo/logo.png?v=2"))));
    }

    // Picture references name service paths; one that resolves to the REST
    // API, the hub or anywhere by way of dot segments is neither fetched nor
    // kept, however it is written.
    void servicePathsOutsideMediaAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("dot segments") << QStringLiteral("/../control/log");
        QTest::newRow("dot segments into REST") << QStringLiteral("/media/../api/users/me");
        QTest::newRow("single dot") << QStringLiteral("/./api/users/me");
        QTest::newRow("encoded dots") << QStringLiteral("/media/%2e%2e/%2E%2E/control/log");
        QTest::newRow("encoded slash") << QStringLiteral("/media%2f..%2fapi%2fusers%2fme");
        QTest::newRow("back-slash") << QStringLiteral("/media/..\\api/users/me");
        QTest::newRow("REST") << QStringLiteral("/api/users/me");
        QTest::newRow("REST in capitals") << QStringLiteral("/API/users/me");
        QTest::newRow("REST, encoded letter") << QStringLiteral("/%61pi/users/me");
        QTest::newRow("hub") << QStringLiteral("/hubs/chat");
        QTest::newRow("empty segment") << QStringLiteral("//api/users/me");
        QTest::newRow("absolute REST URL") << service.origin() + QStringLiteral("/api/users/me");
        QTest::newRow("absolute, dot segments") << service.origin() + QStringLiteral("/media/../../control/log");
    }

    void servicePathsOutsideMediaAreRefused()
    {
        QFETCH(QString, key);
        const QString full = Images::full(key);
        QVERIFY(!Images::fetchable(full));
        const qsizetype logged = service.log().size();
        QVERIFY(images->image(key).isNull());
        QVERIFY(!images->pending(key));
        // A real download is done after anything the refused key might have
        // started; the service saw that one request alone.
        const QString fence = put(picture(8, 8));
        QVERIFY(!load(fence).isNull());
        QCOMPARE(service.log().size(), logged + 1);
        QCOMPARE(service.log().last().path, fence.toLatin1());
        QVERIFY(!images->holds(key));
        QAbstractNetworkCache *cache = Api::get()->net()->cache();
        cacheSettled();
        QVERIFY(!cache->metaData(QUrl(full)).isValid());
        QVERIFY(!cache->metaData(QUrl(full).adjusted(QUrl::NormalizePathSegments)).isValid());
    }

    // ---------------------------------------------------------------- failures

    void notFoundIsHeldThenAskedAgain()
    {
        const QString path = unique(QStringLiteral("png"));
        const QString key = path + QStringLiteral("?sig=SECRET123");
        QElapsedTimer sinceStart;
        sinceStart.start();
        QVERIFY(images->image(key).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!images->pending(key), 10000);
        QCOMPARE(requestsFor(path), 1);
        // Within the hold the loader neither asks nor tries.
        QVERIFY(sinceStart.elapsed() < 59999 * kScale);
        QVERIFY(images->image(key).isNull());
        QVERIFY(!images->pending(key));
        QCOMPARE(requestsFor(path), 1);

        // Asked again only once more than the hold has passed.
        QTRY_VERIFY_WITH_TIMEOUT((images->image(key), images->pending(key)), 10000);
        QVERIFY2(sinceStart.elapsed() > 59999 * kScale, qPrintable(QString::number(sinceStart.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(path), 2, 10000);

        const QString warning = g_warnings.filter(QStringLiteral("Images: не загрузилось")).value(0);
        QVERIFY2(warning.contains(path) && warning.contains(QStringLiteral(": 404 ")), qPrintable(warning));
        for (const QString &w : std::as_const(g_warnings))
            QVERIFY2(!w.contains(QStringLiteral("SECRET123")), qPrintable(w));
    }

    // A body over the limit is dropped as it arrives and not asked for again.
    void oversizedBodyIsGivenUp()
    {
        const QString path = unique(QStringLiteral("png"));
        QImage big(1200, 1200, QImage::Format_ARGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgba((x * 7919 + y * 104729) & 255, (x * y) & 255, (x ^ y) & 255, 255));
        const QByteArray bytes = encoded(big, "PNG");
        QVERIFY(bytes.size() > 200000);
        service.putFile(path, bytes, "image/png");
        images->setMaxBody(100000);
        QVERIFY(images->image(path).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!images->pending(path), 10000);
        images->setMaxBody(67108864);
        QVERIFY(images->image(path).isNull());
        QVERIFY(!images->pending(path));
        QCOMPARE(requestsFor(path), 1);
        QVERIFY(!g_warnings.filter(QStringLiteral("Images: слишком большой файл")).isEmpty());
    }

    void failingServerIsAskedFourTimesAtTheRetrySpacing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("junk"); // 200 with a body that is no picture
        QTest::newRow("500") << 500 << false;
        QTest::newRow("undecodable body") << 200 << true;
    }

    void failingServerIsAskedFourTimesAtTheRetrySpacing()
    {
        QFETCH(int, status);
        QFETCH(bool, junk);
        const QString path = unique(QStringLiteral("png"));
        const QString key = path + QStringLiteral("?token=SECRET456");
        if (junk)
            service.putFile(path, "<html>not a picture</html>", "image/png");
        else
            service.fail("GET", path, status);

        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        const auto logged = connect(&service, &TestService::requestLogged, this, [&](int index) {
            if (service.log().at(index).path == path.toLatin1())
                at << clock.elapsed();
        });
        QVERIFY(images->image(key).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!images->pending(key), 20000);
        disconnect(logged);

        QCOMPARE(at.size(), 4);
        for (int i = 0; i < 3; ++i) {
            const qint64 gap = at.at(i + 1) - at.at(i);
            QVERIFY2(gap >= Images::kRetryDelayMs[size_t(i)] * kScale,
                qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
        }
        // Given up: asked again at once, nothing starts.
        QVERIFY(images->image(key).isNull());
        QVERIFY(!images->pending(key));
        QCOMPARE(requestsFor(path), 4);

        const QStringList failed = g_warnings.filter(QStringLiteral("Images: не загрузилось"));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.at(0).contains(path), qPrintable(failed.at(0)));
        for (const QString &w : std::as_const(g_warnings))
            QVERIFY2(!w.contains(QStringLiteral("SECRET456")) && !w.contains(QStringLiteral("token=")), qPrintable(w));
    }

    void recoversOnRetry()
    {
        const QString path = put(picture(30, 20));
        service.fail("GET", path, 503, QByteArray(), 2);
        QVERIFY(!load(path).isNull());
        QCOMPARE(requestsFor(path), 3);
    }

    // ---------------------------------------------------------------- decoding

    void largeStillsAreDecodedSmall_data()
    {
        QTest::addColumn<QSize>("sent");
        QTest::addColumn<bool>("turned"); // recorded sideways
        QTest::addColumn<QSize>("kept");
        QTest::newRow("4000 x 3000") << QSize(4000, 3000) << false << QSize(1600, 1200);
        QTest::newRow("3000 x 4000") << QSize(3000, 4000) << false << QSize(1200, 1600);
        QTest::newRow("4000 x 3000 sideways") << QSize(4000, 3000) << true << QSize(1200, 1600);
        QTest::newRow("7000 x 1000") << QSize(7000, 1000) << false << QSize(1600, 228);
        QTest::newRow("2400 x 1800") << QSize(2400, 1800) << false << QSize(1600, 1200);
        QTest::newRow("1600 x 900 stays") << QSize(1600, 900) << false << QSize(1600, 900);
    }

    void largeStillsAreDecodedSmall()
    {
        QFETCH(QSize, sent);
        QFETCH(bool, turned);
        QFETCH(QSize, kept);
        const QString path = unique(QStringLiteral("jpg"));
        const QByteArray jpeg = encoded(picture(sent.width(), sent.height()), "JPEG", 80);
        service.putFile(path, turned ? sideways(jpeg) : jpeg, "image/jpeg");
        // A full-size decode of 4000 x 3000 needs 48 MB; allowing 30 MB only
        // lets a decoder through that works at the reduced size.
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(30);
        const QImage still = load(path);
        QImageReader::setAllocationLimit(limit);
        QCOMPARE(still.size(), kept);
        QCOMPARE(requestsFor(path), 1);
        // The corner mark is still in the top left corner (top right, turned).
        const QColor corner = still.pixelColor(turned ? kept.width() * 15 / 16 : kept.width() / 16, kept.height() / 16);
        QVERIFY2(corner.red() > 200 && corner.green() > 200 && corner.blue() < 80, qPrintable(corner.name()));
    }

    // A picture's canvas decides its size, whatever its first frame says: a
    // sticker of a few dozen bytes may declare thousands of pixels a side.
    // A canvas past the bound is refused as a body that does not decode.
    void canvasDecidesTheSize_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("kept"); // invalid: refused
        QTest::newRow("GIF still, 5600 x 5600") << gifOnCanvas(QSize(5600, 5600), 1) << "gif" << QSize();
        QTest::newRow("GIF still, 20000 x 1500") << gifOnCanvas(QSize(20000, 1500), 1) << "gif" << QSize();
        QTest::newRow("animated GIF, 5600 x 5600") << gifOnCanvas(QSize(5600, 5600), 3) << "gif" << QSize();
        QTest::newRow("GIF still, 3200 x 800") << gifOnCanvas(QSize(3200, 800), 1) << "gif" << QSize(1600, 400);
        QTest::newRow("animated GIF, 800 x 3200") << gifOnCanvas(QSize(800, 3200), 3) << "gif" << QSize(400, 1600);
        QTest::newRow("animated WebP, 5600 x 5600") << webpOnCanvas(QSize(5600, 5600), 3) << "webp" << QSize();
        QTest::newRow("animated WebP, 20000 x 1500") << webpOnCanvas(QSize(20000, 1500), 3) << "webp" << QSize();
        QTest::newRow("animated WebP, 3200 x 1600") << webpOnCanvas(QSize(3200, 1600), 3) << "webp" << QSize(1600, 800);
    }

    void canvasDecidesTheSize()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, ext);
        QFETCH(QSize, kept);
        const QString path = unique(ext);
        service.putFile(path, body, "image/" + ext.toLatin1());
        const QImage still = load(path);
        if (!kept.isValid()) {
            QVERIFY2(still.isNull(), qPrintable(QStringLiteral("%1 x %2").arg(still.width()).arg(still.height())));
            QVERIFY(!images->holds(path));
            QCOMPARE(requestsFor(path), 4);
            return;
        }
        QCOMPARE(still.size(), kept);
        // Frames are bounded the same way.
        QVERIFY(images->frame(path).width() <= 1600 && images->frame(path).height() <= 1600);
    }

    // Pictures from outside are decoded only as the raster formats they
    // are sent in, told by their bytes, never by their name or type: an SVG
    // (which may draw any local file it names) or a TIFF is refused, and a
    // PNG named as a JPEG still shows.
    void onlyRasterBodiesAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("drawn");
        const QString local = work.filePath(QStringLiteral("local-red.png"));
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(local);
        const QByteArray svg
            = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"64\" height=\"64\"><image x=\"0\" y=\"0\" width=\"64\" height=\"64\" "
                             "xlink:href=\"%1\"/></svg>")
                  .arg(local)
                  .toUtf8();
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
        gzip.write(svg);
        gzip.closeWriteChannel();
        const QByteArray svgz = gzip.waitForFinished(20000) ? gzip.readAllStandardOutput() : QByteArray();
        QTest::newRow("SVG as a JPEG") << svg << "jpg" << QByteArray("image/jpeg") << false;
        QTest::newRow("SVG as an SVG") << svg << "svg" << QByteArray("image/svg+xml") << false;
        QTest::newRow("gzipped SVG") << svgz << "svgz" << QByteArray("image/svg+xml") << false;
        QTest::newRow("TIFF as a PNG") << encoded(red, "TIFF") << "png" << QByteArray("image/png") << false;
        QTest::newRow("PNG as a JPEG") << encoded(red, "PNG") << "jpg" << QByteArray("image/jpeg") << true;
        QTest::newRow("JPEG as a GIF") << encoded(red, "JPEG") << "gif" << QByteArray("image/gif") << true;
    }

    void onlyRasterBodiesAreDecoded()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, ext);
        QFETCH(QByteArray, type);
        QFETCH(bool, drawn);
        QVERIFY(body.size() > 16);
        const QString path = unique(ext);
        service.putFile(path, body, type);
        const QImage still = load(path);
        if (!drawn) {
            QVERIFY(still.isNull());
            QVERIFY(images->frame(path).isNull());
            QCOMPARE(requestsFor(path), 4);
            return;
        }
        QCOMPARE(still.size(), QSize(64, 64));
        QVERIFY(still.pixelColor(32, 32).red() > 200);
    }

    void exifOrientationIsApplied()
    {
        // A JPEG recorded sideways: 40 x 20 stored.
        const QString path = unique(QStringLiteral("jpg"));
        service.putFile(path, sideways(encoded(picture(40, 20), "JPEG", 90)), "image/jpeg");
        const QImage still = load(path);
        QCOMPARE(still.size(), QSize(20, 40));
        // The yellow mark of the top left corner is now top right.
        const QColor mark = still.pixelColor(17, 2);
        QVERIFY2(mark.red() > 200 && mark.green() > 200 && mark.blue() < 80, qPrintable(mark.name()));
    }

    // Pictures are decoded, converted and scaled while every thread of Qt's
    // global pool is held: the work is all done on the threads of our own,
    // never handed to the pool the GUI thread paints with, where it would
    // make that thread's paints wait behind it. Qt's own smooth scaling and
    // its conversion of a large translucent picture would wait for that pool.
    void picturesNeverWaitForQtsPool_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("kept");
        QImage translucent(2400, 1800, QImage::Format_ARGB32);
        translucent.fill(QColor(40, 120, 200, 160));
        QTest::newRow("JPEG 4000 x 3000") << encoded(picture(4000, 3000), "JPEG", 80) << "jpg" << QSize(1600, 1200);
        QTest::newRow("translucent PNG 2400 x 1800") << encoded(translucent) << "png" << QSize(1600, 1200);
        QTest::newRow("translucent WebP 2400 x 1800")
            << encoded(translucent, "WEBP", 80) << "webp" << QSize(1600, 1200);
        QTest::newRow("GIF still, 2000 x 2000") << gifOnCanvas(QSize(2000, 2000), 1) << "gif" << QSize(1600, 1600);
        QTest::newRow("translucent PNG 1000 x 800, kept whole")
            << encoded(translucent.copy(0, 0, 1000, 800)) << "png" << QSize(1000, 800);
    }

    void picturesNeverWaitForQtsPool()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, ext);
        QFETCH(QSize, kept);
        const QString path = unique(ext);
        service.putFile(path, body, "image/" + ext.toLatin1());
        const QImage large = picture(1600, 1200).convertToFormat(QImage::Format_ARGB32_Premultiplied);

        QImage shrunk;
        const std::unique_ptr<QThread> scaler(
            QThread::create([&] { shrunk = pictures::shrunk(large, QSize(401, 299)); }));
        const auto joined = qScopeGuard([&] { scaler->wait(); });
        const HeldPool held;
        QTRY_VERIFY(held.full());

        scaler->start();
        QTRY_VERIFY_WITH_TIMEOUT(scaler->isFinished(), 10000);
        QCOMPARE(shrunk.size(), QSize(401, 299));
        const QImage still = load(path);
        QCOMPARE(still.size(), kept);
        QCOMPARE(still.format(), QImage::Format_ARGB32_Premultiplied);
    }

    // The frames of a large animation are decoded and scaled for their box
    // while every thread of Qt's global pool is held, as stills are.
    void animationNeverWaitsForQtsPool_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("ext");
        QTest::newRow("GIF on 2000 x 2000") << gifOnCanvas(QSize(2000, 2000), 3) << "gif";
        QTest::newRow("WebP on 2000 x 2000") << webpOnCanvas(QSize(2000, 2000), 3) << "webp";
    }

    void animationNeverWaitsForQtsPool()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, ext);
        images->setTimeScale(1.0);
        const QString path = unique(ext);
        service.putFile(path, body, "image/" + ext.toLatin1());
        QVERIFY(!load(path).isNull());

        const HeldPool held;
        QTRY_VERIFY(held.full());
        const QSize box(600, 600);
        QList<QSize> sizes;
        connect(images, &Images::frameChanged, this, [&] { sizes << images->frame(path, box).size(); });
        images->frame(path, box);
        QTRY_VERIFY_WITH_TIMEOUT(sizes.size() >= 3, 10000);
        for (const QSize &size : std::as_const(sizes))
            QCOMPARE(size, box);
    }

    // Shrinking averages the area each new pixel covers: exact on even
    // areas (translucent ones too) and on stripes whose share it knows,
    // within a few steps of Qt's smooth scaling elsewhere, and Qt's own
    // when growing.
    void shrinkingAveragesTheArea_data()
    {
        QTest::addColumn<QImage>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QList<QRgb>>("row"); // the first row exactly, repeating; empty: compare with Qt
        QImage even(301, 203, QImage::Format_ARGB32_Premultiplied);
        even.fill(qPremultiply(qRgba(200, 120, 40, 90)));
        QImage stripes(300, 200, QImage::Format_RGB32);
        for (int x = 0; x < 300; ++x) {
            for (int y = 0; y < 200; ++y)
                stripes.setPixel(x, y, x % 2 ? 0xff000000 : 0xffffffff);
        }
        QImage detailed = picture(1000, 750);
        {
            QPainter p(&detailed);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::red, 3));
            for (int i = 0; i < 40; ++i)
                p.drawLine(i * 25, 0, 1000 - i * 20, 750);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
            p.drawText(QRect(0, 300, 1000, 200), Qt::AlignCenter, QStringLiteral("Фото с мелкими деталями"));
        }
        QTest::newRow("even translucent, odd ratio") << even << QSize(97, 61) << QList<QRgb>{even.pixel(0, 0)};
        QTest::newRow("even to one pixel") << even << QSize(1, 1) << QList<QRgb>{even.pixel(0, 0)};
        QTest::newRow("stripes by three") << stripes << QSize(100, 50) << QList<QRgb>{0xffaaaaaa, 0xff555555};
        QTest::newRow("stripes by two") << stripes << QSize(150, 200) << QList<QRgb>{0xff808080};
        QTest::newRow("detailed, quarter") << detailed << QSize(250, 188) << QList<QRgb>{};
        QTest::newRow("detailed, odd ratio") << detailed << QSize(333, 251) << QList<QRgb>{};
        QTest::newRow("detailed, a pixel less") << detailed << QSize(999, 749) << QList<QRgb>{};
        QTest::newRow("growing") << stripes << QSize(450, 260) << QList<QRgb>{};
    }

    void shrinkingAveragesTheArea()
    {
        QFETCH(QImage, from);
        QFETCH(QSize, to);
        QFETCH(QList<QRgb>, row);
        const QImage out = pictures::shrunk(from, to);
        QCOMPARE(out.size(), to);
        QCOMPARE(out.format(), from.format());
        if (!row.isEmpty()) {
            for (int y = 0; y < to.height(); ++y) {
                for (int x = 0; x < to.width(); ++x) {
                    const QRgb want = row.at(x % row.size());
                    const QRgb got = out.pixel(x, y);
                    const int off = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                        std::abs(qBlue(got) - qBlue(want)), std::abs(qAlpha(got) - qAlpha(want))});
                    // Stripes of two grey levels may round either way.
                    QVERIFY2(off <= (row.size() > 1 || qRed(want) == 0x80 ? 1 : 0),
                        qPrintable(QStringLiteral("%1,%2: %3 for %4").arg(x).arg(y).arg(got, 8, 16).arg(want, 8, 16)));
                }
            }
            return;
        }
        const QImage qts = from.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        qint64 total = 0;
        int worst = 0;
        for (int y = 0; y < to.height(); ++y) {
            for (int x = 0; x < to.width(); ++x) {
                const QRgb a = out.pixel(x, y);
                const QRgb b = qts.pixel(x, y);
                for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    total += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        }
        const double mean = double(total) / (3.0 * to.width() * to.height());
        QVERIFY2(mean <= 0.5 && worst <= 8, qPrintable(QStringLiteral("mean %1, worst %2").arg(mean).arg(worst)));
    }

    void lruEvictionUnderBudget()
    {
        const qint64 one = 100 * 100 * 4;
        images->setBudget(2 * one + one / 2);
        const QString a = put(picture(100, 100, Qt::red));
        const QString b = put(picture(100, 100, Qt::green));
        const QString c = put(picture(100, 100, Qt::blue));
        QVERIFY(!load(a).isNull());
        QVERIFY(!load(b).isNull());
        // Neither is on screen any more: both may go.
        QTRY_VERIFY(!images->shown(a) && !images->shown(b));
        QVERIFY(!images->image(a).isNull()); // a is now the more recent, and on screen
        QVERIFY(!load(c).isNull());
        QVERIFY(images->holds(a));
        QVERIFY(!images->holds(b));
        QVERIFY(images->holds(c));
        QCOMPARE(images->stillBytes(), 2 * one);

        // A budget below one picture: the one just loaded still stays.
        images->setBudget(one / 2);
        QTRY_VERIFY(!images->shown(a) && !images->shown(c));
        const QString d = put(picture(100, 100, Qt::gray));
        QVERIFY(!load(d).isNull());
        QVERIFY(images->holds(d));
        QVERIFY(!images->holds(a) && !images->holds(c));
        QCOMPARE(images->stillBytes(), one);

        // An evicted picture loads again (from the disk cache or the service).
        QVERIFY(images->image(b).isNull());
        QVERIFY(images->pending(b));
        QVERIFY(!load(b).isNull());
    }

    // Pictures shown together are never evicted for each other, even over
    // the budget: four photos on screen under a budget that holds two
    // settle instead of being fetched and decoded again without end.
    void picturesOnScreenTogetherSettle()
    {
        images->setTimeScale(1.0);
        const QByteArray body = encoded(picture(1600, 1200), "JPEG", 80);
        images->setBudget(2 * 1600 * 1200 * 4 + 1000);
        QStringList paths;
        for (int i = 0; i < 4; ++i) {
            paths << unique(QStringLiteral("jpg"));
            service.putFile(paths.last(), body, "image/jpeg");
        }
        // A view painting all four, and painting again whenever one arrives.
        const auto paint = [&] {
            for (const QString &path : std::as_const(paths))
                images->image(path);
        };
        connect(images, &Images::ready, this, [&] { QTimer::singleShot(0, images, paint); });
        QSignalSpy ready(images, &Images::ready);
        paint();
        const auto allHeld = [&] {
            return std::all_of(paths.begin(), paths.end(), [&](const QString &p) { return images->holds(p); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allHeld(), 20000);
        const int stored = int(ready.size());
        paint();
        QVERIFY(allHeld());
        // Nothing was pushed out by the last arrival: another paint starts
        // no download.
        for (const QString &path : std::as_const(paths))
            QVERIFY(!images->pending(path));
        QVERIFY(images->stillBytes() > 2 * 1600 * 1200 * 4);
        QCOMPARE(ready.size(), stored);

        // Once they leave the screen the budget holds again: the next
        // picture pushes out the least recently shown.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::none_of(paths.begin(), paths.end(), [&](const QString &p) { return images->shown(p); }), 5000);
        const QStringList gone = paths;
        paths = QStringList{put(picture(10, 10))};
        paint();
        QTRY_VERIFY_WITH_TIMEOUT(allHeld(), 20000);
        QCOMPARE(std::count_if(gone.begin(), gone.end(), [&](const QString &p) { return images->holds(p); }), 2);
        QVERIFY(images->stillBytes() <= 2 * 1600 * 1200 * 4 + 1000);
    }

    // A fling through a chat of photos asks for more stills within moments
    // than the budget holds. Those that left the screen go as soon as they
    // count as off it, with no other picture arriving, the least recently
    // asked first, until the budget holds; one still asked for all along
    // stays, and nothing is fetched again.
    void budgetHoldsOnceAFlingIsOver()
    {
        // Three seconds on screen: the four loads fit in them on a busy machine.
        images->setTimeScale(2.0);
        const qint64 one = 100 * 100 * 4;
        images->setBudget(2 * one + one / 2);
        QStringList paths;
        for (const QColor colour : {Qt::red, Qt::green, Qt::blue, Qt::gray})
            paths << put(picture(100, 100, colour));
        // The first stays on screen: its view asks for it again and again.
        QTimer screen;
        connect(&screen, &QTimer::timeout, this, [&] { images->image(paths.first()); });
        screen.start(50);
        for (const QString &path : std::as_const(paths))
            QVERIFY(!load(path).isNull());
        QCOMPARE(images->stillBytes(), 4 * one);

        QTRY_VERIFY_WITH_TIMEOUT(images->stillBytes() <= 2 * one + one / 2, 10000);
        QCOMPARE(images->stillBytes(), 2 * one);
        QVERIFY(images->holds(paths.at(0)));
        QVERIFY(!images->holds(paths.at(1)) && !images->holds(paths.at(2)));
        QVERIFY(images->holds(paths.at(3)));
        for (const QString &path : std::as_const(paths))
            QCOMPARE(requestsFor(path), 1);
    }

    // ---------------------------------------------------------------- animation

    void frameDelays_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<int>("interval");
        QTest::newRow("GIF 0 ms plays at 100") << "gif"
                                               << "0" << 100;
        QTest::newRow("GIF 10 ms plays at 100") << "gif"
                                                << "1" << 100;
        QTest::newRow("GIF 50 ms") << "gif"
                                   << "5" << 50;
        QTest::newRow("WebP 10 ms plays at 100") << "webp"
                                                 << "10x1000" << 100;
        QTest::newRow("WebP 11 ms") << "webp"
                                    << "11x1000" << 11;
    }

    void frameDelays()
    {
        QFETCH(QString, format);
        QFETCH(QString, delay);
        QFETCH(int, interval);
        images->setTimeScale(1.0);
        const QByteArray body = animated(colouredFrames(3, 16), delay, format);
        QVERIFY(!body.isEmpty());
        const QString path = unique(format);
        service.putFile(path, body, "image/" + format.toLatin1());

        QSignalSpy changed(images, &Images::frameChanged);
        QVERIFY(!load(path).isNull());
        images->frame(path);
        // The first frame comes from the decoder pool, soon after the ask.
        QTRY_VERIFY(changed.size() >= 1);
        QCOMPARE(changed.at(0).at(0).toString(), path);
        QTRY_COMPARE(images->frameInterval(path), interval);

        // Four more frames take at least four delays.
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT((images->frame(path), changed.size() >= 5), 10000);
        QVERIFY2(clock.elapsed() >= 4 * interval - 4, qPrintable(QString::number(clock.elapsed())));
        // Frames move on: not every one looks like the first.
        const QImage later = images->frame(path);
        QCOMPARE(later.size(), QSize(16, 16));
        QCOMPARE(requestsFor(path), 1);
    }

    // An animation on screen is decoded away from the GUI thread, at the size
    // it is drawn: while it plays the GUI thread never stands still for
    // 50 ms, and the frames it gets are no larger than the box they fill.
    void animationPlaysOffTheGuiThread_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("ext");
        QTest::newRow("GIF of specks on 2000 x 2000") << gifOnCanvas(QSize(2000, 2000), 3) << "gif";
        QTest::newRow("WebP of specks on 2000 x 2000") << webpOnCanvas(QSize(2000, 2000), 3) << "webp";
        QList<QImage> frames;
        for (int i = 0; i < 3; ++i) {
            QImage f(2000, 2000, QImage::Format_RGB32);
            QPainter p(&f);
            for (int x = 0; x < 2000; x += 8)
                p.fillRect(x, 0, 4 + (x + i * 16) % 5, 2000, QColor::fromHsv((x + 120 * i) % 360, 200, 230));
            p.end();
            frames << f;
        }
        QTest::newRow("GIF of whole frames, 2000 x 2000")
            << animated(frames, QStringLiteral("10"), QStringLiteral("gif")) << "gif";
    }

    void animationPlaysOffTheGuiThread()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, ext);
        QVERIFY(!body.isEmpty() && body.size() <= 8388608);
        images->setTimeScale(1.0);
        const QString path = unique(ext);
        service.putFile(path, body, "image/" + ext.toLatin1());
        QVERIFY(!load(path).isNull());

        const QSize box(160, 160);
        FrameView view(images, path, box);
        QList<QSize> sizes;
        connect(images, &Images::frameChanged, &view, [&] { sizes << images->frame(path, box).size(); });
        const LoopWatch watch;
        view.show();
        // Thirty frames of 100 ms: three seconds on screen.
        QTRY_VERIFY_WITH_TIMEOUT(sizes.size() >= 30, 20000);
        qInfo("longest GUI thread stop while playing: busy %.1f ms, %lld ms between two turns",
            double(watch.longestBusyUs) / 1000.0, watch.longestGapMs);
        QVERIFY2(watch.longestBusyUs < 50000,
            qPrintable(QStringLiteral("the GUI thread was busy %1 ms at a stretch (%2 ms between two turns)")
                           .arg(double(watch.longestBusyUs) / 1000.0)
                           .arg(watch.longestGapMs)));
        for (const QSize &size : std::as_const(sizes))
            QCOMPARE(size, box);
    }

    // Frames follow the largest box their callers ask for since the last
    // frame; a caller naming no box wants them the size of the still.
    void framesFollowTheLargestBox()
    {
        const QString path = unique(QStringLiteral("gif"));
        service.putFile(path, gifOnCanvas(QSize(400, 400), 3), "image/gif");
        QVERIFY(!load(path).isNull());
        QList<QSize> boxes{QSize(40, 40), QSize(100, 100)};
        QSize seen;
        connect(images, &Images::frameChanged, this, [&] {
            for (const QSize &box : std::as_const(boxes))
                seen = images->frame(path, box).size();
        });
        images->frame(path, boxes.first());
        QTRY_COMPARE(seen, QSize(100, 100));
        boxes = {QSize(40, 40), QSize()};
        QTRY_COMPARE(seen, QSize(400, 400));
        boxes = {QSize(40, 40)};
        QTRY_COMPARE(seen, QSize(40, 40));
    }

    void animationsOffGiveTheStill()
    {
        const QByteArray body = animated(colouredFrames(3, 16), QStringLiteral("5"), QStringLiteral("gif"));
        const QString path = unique(QStringLiteral("gif"));
        service.putFile(path, body, "image/gif");
        QSettings().setValue(QStringLiteral("animations"), false);
        QSignalSpy changed(images, &Images::frameChanged);
        const QImage still = load(path);
        QVERIFY(!still.isNull());
        QCOMPARE(images->frame(path), still);
        QCOMPARE(images->frameInterval(path), -1);
        QCOMPARE(changed.size(), 0);
    }

    void singleFrameGifIsAStill()
    {
        const QByteArray body = animated(colouredFrames(1, 16), QStringLiteral("5"), QStringLiteral("gif"));
        const QString path = unique(QStringLiteral("gif"));
        service.putFile(path, body, "image/gif");
        QSignalSpy changed(images, &Images::frameChanged);
        QVERIFY(!load(path).isNull());
        QVERIFY(!images->frame(path).isNull());
        QCOMPARE(images->frameInterval(path), -1);
        QCOMPARE(changed.size(), 0);
    }

    void tooLargeGifNeverAnimates()
    {
        // Nine frames of grey noise do not compress: well over 8 MiB.
        QList<QImage> frames;
        QRandomGenerator rng(7);
        for (int i = 0; i < 9; ++i) {
            QImage f(1024, 1024, QImage::Format_Grayscale8);
            for (int y = 0; y < f.height(); ++y)
                rng.fillRange(reinterpret_cast<quint32 *>(f.scanLine(y)), f.bytesPerLine() / 4);
            frames << f;
        }
        const QByteArray body = animated(frames, QStringLiteral("5"), QStringLiteral("gif"));
        QVERIFY2(body.size() > 8388608, qPrintable(QString::number(body.size())));
        const QString path = unique(QStringLiteral("gif"));
        service.putFile(path, body, "image/gif");

        QSignalSpy changed(images, &Images::frameChanged);
        const QImage still = load(path);
        QCOMPARE(still.size(), QSize(1024, 1024));
        QCOMPARE(images->frame(path), still);
        QCOMPARE(images->frameInterval(path), -1);
        QCOMPARE(changed.size(), 0);
    }

    void unaskedAnimationIsSweptAndStartsOver()
    {
        const QByteArray body = animated(colouredFrames(4, 16), QStringLiteral("5"), QStringLiteral("gif"));
        const QString path = unique(QStringLiteral("gif"));
        service.putFile(path, body, "image/gif");
        QVERIFY(!load(path).isNull());
        // The frame each run of the animation shows first, and whether it
        // was then playing.
        QList<QImage> firsts;
        QList<bool> playing;
        bool fresh = true;
        connect(images, &Images::frameChanged, this, [&] {
            if (fresh) {
                firsts << images->frame(path);
                playing << (images->frameInterval(path) > 0);
            }
            fresh = false;
        });
        QSignalSpy changed(images, &Images::frameChanged);
        images->frame(path);
        QTRY_COMPARE(firsts.size(), 1);
        QVERIFY(playing.at(0));
        // Nobody asks: the sweep drops it.
        QTRY_COMPARE_WITH_TIMEOUT(images->frameInterval(path), -1, 5000);
        QVERIFY(changed.size() >= 1);
        // The next ask starts from the first frame again.
        fresh = true;
        images->frame(path);
        QTRY_COMPARE(firsts.size(), 2);
        QCOMPARE(firsts.at(1), firsts.at(0));
        QVERIFY(playing.at(1));
        QCOMPARE(requestsFor(path), 1);
    }

    // ---------------------------------------------------------------- disk

    void diskCacheHoldsMediaOnly()
    {
        const QString path = put(picture(50, 50));
        QVERIFY(!load(path).isNull());
        QNetworkAccessManager *net = Api::get()->net();
        QVERIFY(net->cache());
        // Written off the GUI thread, soon after the picture is stored.
        QTRY_VERIFY(net->cache()->metaData(QUrl(service.origin() + path)).isValid());

        // A plain GET under the REST prefix, with nothing asking it not to be
        // stored, still stays out of the media cache.
        const QString rest = QStringLiteral("/api/public-%1.png").arg(++serial);
        service.putFile(rest, encoded(picture(10, 10), "PNG"), "image/png");
        QNetworkReply *reply = net->get(QNetworkRequest(QUrl(service.origin() + rest)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
        QVERIFY(!net->cache()->metaData(QUrl(service.origin() + rest)).isValid());

        // Usage counts the picture cache and the poster files; clearing
        // empties both and forgets the stills.
        const QString posters
            = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters");
        QVERIFY(QDir().mkpath(posters));
        QFile poster(posters + QStringLiteral("/p.jpg"));
        QVERIFY(poster.open(QIODevice::WriteOnly));
        poster.write(QByteArray(1000, 'x'));
        poster.close();
        const qint64 pictures = net->cache()->cacheSize();
        QVERIFY(pictures > 0);
        QCOMPARE(images->diskUsage(), pictures + 1000);

        images->clearAll();
        QCOMPARE(images->diskUsage(), 0);
        QVERIFY(!QFileInfo::exists(posters));
        QVERIFY(!images->holds(path));
        QCOMPARE(images->stillBytes(), 0);
        QVERIFY(!load(path).isNull());
        QCOMPARE(requestsFor(path), 2);
    }

    // A media path may answer with anything; only a body that decoded as a
    // picture is written to the disk cache.
    void onlyPicturesReachTheDiskCache_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("page") << QByteArray("<html><body>tokens</body></html>") << QByteArray("text/html");
        QTest::newRow("JSON") << QByteArray("{\"accessToken\":\"SECRET\"}") << QByteArray("application/json");
        QTest::newRow("text named as a picture") << QByteArray("plain words") << QByteArray("image/png");
    }

    void onlyPicturesReachTheDiskCache()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        const QString path = unique(QStringLiteral("png"));
        service.putFile(path, body, type);
        QVERIFY(images->image(path).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!images->pending(path), 20000);
        QCOMPARE(requestsFor(path), 4);
        QAbstractNetworkCache *cache = Api::get()->net()->cache();
        cacheSettled();
        QVERIFY(!cache->metaData(QUrl(service.origin() + path)).isValid());
        QVERIFY(!cache->data(QUrl(service.origin() + path)));
        // A picture beside it is kept.
        const QString good = put(picture(10, 10));
        QVERIFY(!load(good).isNull());
        QTRY_VERIFY(cache->metaData(QUrl(service.origin() + good)).isValid());
    }

    // Other plain downloads on the shared manager (saved attachments) pass
    // the disk cache by: the loader did not ask for them.
    void otherDownloadsAreNotKept()
    {
        const QString path = put(picture(16, 16));
        QNetworkAccessManager *net = Api::get()->net();
        QNetworkReply *reply = net->get(QNetworkRequest(QUrl(service.origin() + path)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(!reply->readAll().isEmpty());
        reply->deleteLater();
        cacheSettled();
        QVERIFY(!net->cache()->metaData(QUrl(service.origin() + path)).isValid());
        // The loader asking for the same picture fetches and keeps it.
        QVERIFY(!load(path).isNull());
        QCOMPARE(requestsFor(path), 2);
        QTRY_VERIFY(net->cache()->metaData(QUrl(service.origin() + path)).isValid());
    }

    // Pictures still being decoded when the loader goes are never delivered
    // to it.
    void goneWhileDecoding()
    {
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            const QString path = unique(QStringLiteral("jpg"));
            service.putFile(path, encoded(picture(3000, 2000), "JPEG", 85), "image/jpeg");
            paths << path;
        }
        QSignalSpy ready(images, &Images::ready);
        for (const QString &path : std::as_const(paths))
            QVERIFY(images->image(path).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(ready.size() >= 1, 20000);
        delete images;
        images = nullptr;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // A new loader has all of them at once from the disk cache or the
        // service, whichever the first one had got to.
        images = new Images(this);
        images->setTimeScale(kScale);
        for (const QString &path : std::as_const(paths))
            QCOMPARE(load(path).size(), QSize(3000, 2000).scaled(1600, 1600, Qt::KeepAspectRatio));
    }

    // The picture is received, decoded and written to the disk cache while
    // the GUI thread never returns to its event loop (as when it is busy
    // laying out a window): nothing of the transfer waits for that thread,
    // which gets only the finished picture once it is back.
    void receivedWhileTheGuiThreadIsBusy()
    {
        // A service of its own thread, so it answers while this one is busy.
        ThreadedService away;
        const QString origin = away.origin();
        QVERIFY(!origin.isEmpty());
        const QString path = unique(QStringLiteral("jpg"));
        away.run([&](TestService &s) { s.putFile(path, encoded(picture(3000, 2000), "JPEG", 85), "image/jpeg"); });
        const auto back = qScopeGuard([&] { ServiceLogin::pointAt(service); });
        qputenv("TARV_API_BASE", origin.toUtf8());

        QSignalSpy ready(images, &Images::ready);
        QVERIFY(images->image(path).isNull());
        QAbstractNetworkCache *disk = Api::get()->net()->cache();
        const QDeadlineTimer deadline(20000);
        bool kept = false;
        while (!kept && !deadline.hasExpired()) {
            kept = disk->metaData(QUrl(origin + path)).isValid();
            if (!kept)
                QThread::msleep(2);
        }
        QVERIFY(kept);
        QVERIFY(ready.isEmpty());
        QVERIFY(!images->holds(path));
        QTRY_VERIFY_WITH_TIMEOUT(images->holds(path), 10000);
        QCOMPARE(images->image(path).size(), QSize(3000, 2000).scaled(1600, 1600, Qt::KeepAspectRatio));
    }

    // A loader that goes while its download is still on its way hears
    // nothing of it, and the next loader fetches the picture anew.
    void goneWhileReceiving()
    {
        const QString path = put(picture(40, 30));
        service.hold("GET", path, 1);
        QVERIFY(images->image(path).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        delete images;
        images = nullptr;
        service.release();
        images = new Images(this);
        images->setTimeScale(kScale);
        QCOMPARE(load(path).size(), QSize(40, 30));
        QCOMPARE(requestsFor(path), 2);
    }

    void clearAllLetsDownloadsInFlightFinish()
    {
        const QString path = put(picture(12, 12));
        service.hold("GET", path);
        QVERIFY(images->image(path).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        images->clearAll();
        service.release();
        QTRY_VERIFY_WITH_TIMEOUT(images->holds(path), 10000);
    }
};

QTEST_MAIN(TestImages)
#include "test_images.moc"
