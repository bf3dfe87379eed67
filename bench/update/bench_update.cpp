// The update download of a large package over loopback, against the test
// service run as its own program, so that only the client's cost is in this
// process: throughput beside curl's for the same file, the growth of peak
// memory, `changed` signals per second, and the longest stall of the event
// loop (a 10 ms probe timer) while downloading and while verifying.
//   bench_update [MEGABYTES]   (default 300)

#include "update/Updater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The one path ties three things together: it is the key under which the service is told of the
// package, the URL curl fetches and the URL of the offer.
const QString kPath = QStringLiteral("/downloads/desktop/Tarvelo-1.0.13.AppImage");

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Callers pass the name with its colon, so the extra character skipped is the tab after
        // it, and trimming drops the padding: "VmHWM:\t  123456 kB" gives 123456.
        if (line.startsWith(name))
            return line.mid(qstrlen(name) + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Writes `megabytes` of pseudo-random bytes a megabyte at a time and returns
// their digest, so that the file never sits in this process's memory.
QString makePackage(const QString &path, qint64 megabytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The fixed seed yields the same bytes, and so the same digest, for a given size on every run.
    QRandomGenerator random(300);
    // The buffer can start uninitialized because fillRange overwrites all of it: 1048576 / 4 =
    // 262144 words.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < megabytes; ++i) {
        random.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
        hash.addData(piece);
        // A short write, such as on a full disk, returns an empty digest, which main takes as
        // failure.
        if (f.write(piece) != piece.size())
            return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Sends the body as JSON and waits in a local event loop until the reply finishes, which makes the
// call synchronous for main.
bool post(QNetworkAccessManager &net, const QString &url, const QJsonObject &body)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = net.post(request, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion is only scheduled here, so the reply can still be asked for its error on the next
    // line.
    reply->deleteLater();
    return reply->error() == QNetworkReply::NoError;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come before anything asks for a standard path, so that the run works in Qt's test
    // locations and not in the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-bench-update"));
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("package.bin"));
    const QString digest = makePackage(file, megabytes);
    if (digest.isEmpty()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    // Matches the 1 MiB pieces makePackage writes: 300 << 20 = 314572800 bytes. The end of the
    // download is recognized by this exact count.
    const qint64 size = megabytes << 20;

    QProcess service;
    service.start(QStringLiteral(TARV_TEST_SERVICE), {});
    if (!service.waitForStarted() || !service.waitForReadyRead(20000)) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    const QString origin = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(service.readLine().trimmed());
    // Both variables are set before the first Updater::get(), so whatever reads them from then on
    // sees the loopback service and a path in the temporary directory.
    qputenv("TARV_API_BASE", origin.toUtf8());
    qputenv("APPIMAGE", work.filePath(QStringLiteral("old.AppImage")).toUtf8());
    {
        QNetworkAccessManager net;
        // Only the file's path is sent, not its bytes, so the package stays out of this process's
        // memory.
        const QJsonObject packages{{kPath, QJsonObject{{QStringLiteral("file"), file}}}};
        if (!post(net, origin + QStringLiteral("/control/seed"), {{QStringLiteral("updatePackages"), packages}})) {
            std::fprintf(stderr, "cannot seed the test service\n");
            return 1;
        }
    }

    // curl, for the same file from the same server.
    QElapsedTimer clock;
    clock.start();
    const int curl = QProcess::execute(QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), origin + kPath});
    const double curlSeconds = clock.nsecsElapsed() / 1e9;
    const QString curlFile = work.filePath(QStringLiteral("curl.bin"));
    clock.restart();
    // The second run writes to disk, as the updater does, which makes it the fairer comparison;
    // the first shows the transfer alone.
    const int curlDisk = QProcess::execute(QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-o"), curlFile, origin + kPath});
    const double curlDiskSeconds = clock.nsecsElapsed() / 1e9;
    QFile::remove(curlFile);

    Updater *u = Updater::get();
    // The offer is filled in by hand and the state set to Available, so download() can run without
    // a check for updates before it.
    Updater::Offer offer;
    offer.version = QStringLiteral("1.0.13");
    offer.url = origin + kPath;
    offer.sha256 = digest;
    offer.size = size;
    u->offer = offer;
    u->state = Updater::Available;
    // Clears what an earlier run may have left, so the download starts from an empty directory.
    QDir(Updater::dir()).removeRecursively();

    qint64 changedCount = 0;
    QObject::connect(u, &Updater::changed, [&] { ++changedCount; });
    QElapsedTimer probe;
    qint64 bytesIn = 0; // when the last byte was on disk; verification runs after
    qint64 stallDownload = 0;
    qint64 stallVerify = 0;
    QTimer tick;
    tick.setInterval(10);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // An idle loop gives gaps of about 10 ms; a handler that blocks for 80 ms delays the next
        // tick and shows up as a gap of at least 80.
        const qint64 gap = probe.nsecsElapsed() / 1000000;
        probe.restart();
        // bytesIn stays 0 until the last byte has arrived, which picks the phase. A gap that spans
        // the switch is counted under verification, as the choice is made when the tick fires.
        qint64 &worst = bytesIn == 0 ? stallDownload : stallVerify;
        worst = qMax(worst, gap);
    });

    QEventLoop loop;
    QObject::connect(u, &Updater::changed, &loop, [&] {
        // Taken once, at the first signal that reports the full size; later signals find bytesIn
        // set and leave it alone.
        if (bytesIn == 0 && u->received == size)
            bytesIn = clock.nsecsElapsed();
        if (u->state != Updater::Downloading)
            loop.quit();
    });
    const qint64 rssBefore = statusKb("VmRSS:");
    const qint64 peakBefore = statusKb("VmHWM:");
    clock.restart();
    probe.start();
    tick.start();
    u->download();
    loop.exec();
    const qint64 totalNs = clock.nsecsElapsed();
    tick.stop();
    // If the download ended before all bytes came in, the whole time counts as download and
    // verification prints as 0.00 s.
    const qint64 downloadNs = bytesIn ? bytesIn : totalNs;
    const qint64 peakAfter = statusKb("VmHWM:");

    const double seconds = downloadNs / 1e9;
    const double mb = double(size) / (1 << 20);
    std::printf("package: %lld MB over loopback, state %d%s%s\n", static_cast<long long>(megabytes), int(u->state),
        u->error.isEmpty() ? "" : ", ", qPrintable(u->error));
    std::printf("download to disk: %.2f s, %.0f MB/s; curl to a file: %.2f s, %.0f MB/s (exit %d); "
                "curl to /dev/null: %.2f s, %.0f MB/s (exit %d)\n",
        seconds, mb / seconds, curlDiskSeconds, mb / curlDiskSeconds, curlDisk, curlSeconds, mb / curlSeconds, curl);
    std::printf("verification: %.2f s\n", (totalNs - downloadNs) / 1e9);
    // Growth is the peak after the download less the resident size before it. VmHWM covers the
    // process's whole life, so when the two peaks are equal, the maximum was reached before the
    // download began.
    std::printf("peak RSS growth: %.1f MB (RSS before %.1f MB, peak before %.1f MB, after %.1f MB)\n",
        (peakAfter - rssBefore) / 1024.0, rssBefore / 1024.0, peakBefore / 1024.0,
        peakAfter / 1024.0);
    std::printf("changed signals: %lld, %.0f per second\n", static_cast<long long>(changedCount),
        changedCount / (totalNs / 1e9));
    std::printf("longest event-loop stall (10 ms probe): download %lld ms, verification %lld ms\n",
        static_cast<long long>(stallDownload), static_cast<long long>(stallVerify));
    QDir(Updater::dir()).removeRecursively();
    service.kill();
    service.waitForFinished();
    // The figures are printed for a failed update too; only a package that reached Ready gives
    // exit code 0.
    return u->state == Updater::Ready ? 0 : 1;
}
