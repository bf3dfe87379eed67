// What attachments cost the client.
//
// 1. Adding five 24-megapixel photos to the composer, as JPEG and as PNG:
//    the time to make their pending entries (name, size, preview) and the
//    peak resident memory while doing so, above what the process held before;
//    then the same as the composer does it, the previews decoded by the
//    loader's workers: the time until adding returns and until every preview
//    is ready.
// 2. One 500 MB upload to the test service program (a process of its own, so
//    its copy of the body is not counted): the client's resident memory
//    before, at its highest while the file goes out, and after, and the time.
//
//   bench_attach              both
//   bench_attach --photos     only the first
//   bench_attach --upload MB  only the second, with a file of MB megabytes

#include "chat/PendingFile.h"
#include "chat/ThumbLoader.h"
#include "core/Api.h"
#include "core/Session.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak: the kernel sets the high-water mark to the current size.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void photos(const QTemporaryDir &dir)
{
    QImage big(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x)
            line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x ^ y) >> 2) & 255);
    }
    for (const char *format : {"JPEG", "PNG"}) {
        const QString first = dir.filePath(QStringLiteral("big0.") + QString::fromLatin1(format).toLower());
        big.save(first, format, format == QByteArray("JPEG") ? 90 : -1);
        QStringList paths{first};
        for (int i = 1; i < 5; ++i) {
            paths.append(dir.filePath(QStringLiteral("big%1.%2").arg(i).arg(QString::fromLatin1(format).toLower())));
            QFile::copy(first, paths.last());
        }
        if (format == QByteArray("PNG"))
            big = QImage(); // nothing of the source picture left in the figures
        const long before = statusKb("VmRSS");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        QList<PendingFile> added;
        for (const QString &p : std::as_const(paths))
            added.append(PendingFile::make(p, false));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const long peak = statusKb("VmHWM");
        std::printf("add five 24 MP %-4s (%.1f MB each): %.0f ms, %.0f ms per photo; peak +%ld kB over %ld kB; "
                    "previews %dx%d\n",
            format, double(QFileInfo(first).size()) / 1e6, ms, ms / 5, peak - before, before,
            added.first().thumb.width(), added.first().thumb.height());

        // As the composer adds them: the entries at once, the previews from
        // the loader's workers.
        const long asyncBefore = statusKb("VmRSS");
        resetPeak();
        ThumbLoader loader;
        int ready = 0;
        QEventLoop wait;
        QObject::connect(&loader, &ThumbLoader::ready, [&](quint64, const QImage &thumb) {
            ready += thumb.isNull() ? 0 : 1;
            if (loader.outstanding() == 0)
                wait.quit();
        });
        timer.restart();
        for (const QString &p : std::as_const(paths)) {
            const PendingFile f = PendingFile::describe(p, false);
            loader.request(f.ticket, f.path);
        }
        const double returned = double(timer.nsecsElapsed()) / 1e6;
        wait.exec();
        const double done = double(timer.nsecsElapsed()) / 1e6;
        std::printf("  on the loader's workers: add returns after %.1f ms, all %d previews ready after %.0f ms; "
                    "peak +%ld kB\n",
            returned, ready, done, statusKb("VmHWM") - asyncBefore);
    }
}

bool upload(const QTemporaryDir &dir, int megabytes)
{
    QTemporaryDir fixtures;
    const QString fixture = fixtures.filePath(QStringLiteral("f.json"));
    QFile fx(fixture);
    fx.open(QIODevice::WriteOnly);
    fx.write(R"({"users":[{"id":"u-me","displayName":"Я","username":"me"}],"chats":[],"messages":[]})");
    fx.close();
    QProcess service;
    service.start(QStringLiteral(TARV_TEST_SERVICE), {QStringLiteral("--fixtures"), fixture});
    if (!service.waitForReadyRead(10000)) {
        std::printf("upload: the test service did not start\n");
        return false;
    }
    const QString origin = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(service.readLine().trimmed());
    qputenv("TARV_API_BASE", origin.toUtf8());

    // Tokens from the service's control interface.
    QNetworkRequest req(QUrl(origin + QStringLiteral("/control/tokens")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *tokens = Api::get()->net()->post(req, R"({"userId":"u-me"})");
    QEventLoop wait;
    QObject::connect(tokens, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    const QJsonObject t = QJsonDocument::fromJson(tokens->readAll()).object();
    tokens->deleteLater();
    Session::get()->save(t.value("accessToken").toString(), t.value("refreshToken").toString(), QStringLiteral("u-me"));

    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.resize(qint64(megabytes) * 1024 * 1024); // sparse: read back as zeros
    }
    const long before = statusKb("VmRSS");
    long highest = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { highest = std::max(highest, statusKb("VmRSS")); });
    sampler.start(20);
    QElapsedTimer timer;
    timer.start();
    Reply got;
    Api::get()->postFile(QStringLiteral("/files/upload"), path, QStringLiteral("file"), nullptr, [&](const Reply &r) {
        got = r;
        wait.quit();
    });
    wait.exec();
    sampler.stop();
    const double seconds = double(timer.elapsed()) / 1000;
    const long after = statusKb("VmRSS");
    std::printf("upload %d MB: status %d in %.1f s (%.0f MB/s); client RSS %ld kB before, highest %ld kB "
                "(+%ld kB), %ld kB after\n",
        megabytes, got.status, seconds, megabytes / std::max(seconds, 0.001), before, highest, highest - before,
        after);
    service.kill();
    service.waitForFinished();
    return got.ok();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir dir;
    const bool onlyPhotos = args.contains(QStringLiteral("--photos"));
    const int up = args.indexOf(QStringLiteral("--upload"));
    if (up < 0)
        photos(dir);
    if (!onlyPhotos)
        return upload(dir, up >= 0 ? args.value(up + 1).toInt() : 500) ? 0 : 1;
    return 0;
}
