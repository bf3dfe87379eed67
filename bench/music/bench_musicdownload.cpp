// Downloading a large track over loopback into the music folder, against the
// test service run as its own program, so that only the client's cost is in
// this process: the time, the growth of peak memory (the file is streamed to
// disk, never held whole) and the longest stall of the event loop (a 10 ms
// probe timer).
//   bench_musicdownload [MEGABYTES]   (default 60)

#include "core/Session.h"
#include "core/Store.h"
#include "music/MusicDownload.h"
#include "RoutesMusicTracks.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *name)
{
    // Gives -1 when the file cannot be opened or has no line with that name.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The extra character skipped is the tab when the name is passed with its colon, as main
        // does, or the colon itself without it; trimmed() takes the remaining blanks. "VmRSS:", a
        // tab and "51200 kB" thus becomes 51200.
        if (line.startsWith(name))
            return line.mid(qstrlen(name) + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Sends the JSON and waits in a local event loop until the reply has finished. A failure only ever
// clears *ok, so one flag can serve several calls and be tested once after the last.
QJsonObject post(QNetworkAccessManager &net, const QString &url, const QJsonObject &body, bool *ok)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = net.post(request, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion waits for control to return to an event loop, so the reply can still be read below.
    reply->deleteLater();
    *ok = *ok && reply->error() == QNetworkReply::NoError;
    // A body that is not a JSON object comes back as an empty object.
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Whether the file holds exactly the bytes the service generated.
bool sameBytes(const QString &path, qint64 size)
{
    QFile f(path);
    // The size is compared first, so a cut or overlong file fails without being read.
    if (!f.open(QIODevice::ReadOnly) || f.size() != size)
        return false;
    constexpr qint64 kPiece = 1 << 20;
    for (qint64 at = 0; at < size; at += kPiece) {
        // Compares 1 MiB at a time, each piece generated again from its offset, so neither copy is
        // held whole; qMin shortens a last piece that is not full.
        const qint64 n = qMin(kPiece, size - at);
        if (f.read(n) != musicFileBytes(at, n))
            return false;
    }
    return true;
}

// Takes the folder the download opens instead of the desktop.
class FolderCatcher : public QObject {
    Q_OBJECT
public slots:
    // Has to stay a slot with this name: QDesktopServices finds it through the string "open" given
    // in main.
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

} // namespace

int main(int argc, char **argv)
{
    // The download lands in the music folder of a throw-away HOME.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // The environment is changed before the application object exists, because Qt chooses its
    // platform plugin while constructing it, and so that no path is worked out from the real home
    // first.
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char *xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(xdg, (home.path() + QLatin1Char('/') + QLatin1String(xdg)).toLocal8Bit());
    QDir().mkpath(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"));
    // The XDG rules want the runtime folder open to its owner alone, and Qt warns about one with
    // other permissions.
    QFile::setPermissions(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-bench-musicdownload"));
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 60;
    // Megabytes here are units of 1,048,576 bytes: the default 60 gives 62,914,560.
    const qint64 size = megabytes << 20;

    QProcess service;
    service.start(QStringLiteral(TARV_TEST_SERVICE), {});
    // The service's first line of output is its port, so waiting for output also waits until the
    // address below can be built.
    if (!service.waitForStarted() || !service.waitForReadyRead(20000)) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    const QString origin = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(service.readLine().trimmed());
    qputenv("TARV_API_BASE", origin.toUtf8());
    {
        // This manager lives only in this block, so it is gone before memory and time are
        // measured.
        QNetworkAccessManager net;
        bool ok = true;
        // The three tables are linked by key: track t1 leads to a download address, whose last
        // part, big.mp3, names the file entry. Only the size is sent; the service makes the bytes
        // itself.
        post(net, origin + QStringLiteral("/control/seed"),
            {{QStringLiteral("musicTracks"), QJsonObject{{QStringLiteral("t1"), QJsonObject{{QStringLiteral("id"), "t1"}}}}},
                {QStringLiteral("musicDownloads"),
                    QJsonObject{{QStringLiteral("t1"),
                        QJsonObject{{QStringLiteral("url"), QStringLiteral("/media/downloads/big.mp3")},
                            {QStringLiteral("fileName"), QStringLiteral("big.mp3")}}}}},
                {QStringLiteral("musicFiles"),
                    QJsonObject{{QStringLiteral("big.mp3"), QJsonObject{{QStringLiteral("size"), size}}}}}},
            &ok);
        const QJsonObject tokens
            = post(net, origin + QStringLiteral("/control/tokens"), {{QStringLiteral("userId"), "u-me"}}, &ok);
        if (!ok) {
            std::fprintf(stderr, "cannot seed the test service\n");
            return 1;
        }
        Session::get()->save(tokens.value(QStringLiteral("accessToken")).toString(),
            tokens.value(QStringLiteral("refreshToken")).toString(), QStringLiteral("u-me"));
    }

    // The folder that opens when the file is complete stays closed here.
    FolderCatcher opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QEventLoop loop;
    QString outcome;
    // The same signal carries the notice that the file is being prepared and the final one. The
    // first is skipped by its exact text; any other text, success or failure, ends the wait and is
    // printed as the outcome.
    QObject::connect(Store::get(), &Store::problem, &loop, [&](const QString &text) {
        if (text != QStringLiteral("Готовлю файл…")) {
            outcome = text;
            loop.quit();
        }
    });
    QElapsedTimer probe;
    qint64 stall = 0;
    QTimer tick;
    tick.setInterval(10);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Measures the gap between two ticks, not the lateness alone: a free loop shows about 10
        // ms, and one blocked for 80 ms shows about 80.
        stall = qMax(stall, probe.nsecsElapsed() / 1000000);
        probe.restart();
    });

    const qint64 rssBefore = statusKb("VmRSS:");
    const qint64 peakBefore = statusKb("VmHWM:");
    QElapsedTimer clock;
    clock.start();
    // The probe must run before the first tick, which reads it.
    probe.start();
    tick.start();
    musicui::fetchTrack(QStringLiteral("t1"), QStringLiteral("high"));
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    tick.stop();
    // Read before sameBytes, whose own buffers would otherwise count towards the peak.
    const qint64 peakAfter = statusKb("VmHWM:");

    const QString path = musicui::musicFolder() + QStringLiteral("/big.mp3");
    const bool whole = sameBytes(path, size);
    std::printf("track: %lld MB over loopback: %s; file %s\n", static_cast<long long>(megabytes),
        qPrintable(outcome), whole ? "complete and identical" : "WRONG");
    std::printf("time: %.2f s, %.0f MB/s\n", seconds, megabytes / seconds);
    // Growth is the peak afterwards minus the memory in use before. The kernel's peak never falls,
    // so with 50 MB in use, an earlier peak of 55 and 55 afterwards, this prints 5 although the
    // download set no new peak; the separate figures let the reader tell.
    std::printf("peak RSS growth: %.1f MB (RSS before %.1f MB, peak before %.1f MB, after %.1f MB)\n",
        (peakAfter - rssBefore) / 1024.0, rssBefore / 1024.0, peakBefore / 1024.0, peakAfter / 1024.0);
    std::printf("folder opened: %s\n", opened.urls.isEmpty() ? "no" : qPrintable(opened.urls.first().toLocalFile()));
    std::printf("longest event-loop stall (10 ms probe): %lld ms\n", static_cast<long long>(stall));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    service.kill();
    service.waitForFinished();
    // Only the comparison of the bytes decides the exit code; slow times or long stalls are just
    // printed.
    return whole ? 0 : 1;
}

#include "bench_musicdownload.moc"
