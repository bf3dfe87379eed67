#include "media/Files.h"

#include "core/Api.h"
#include "look/Prefs.h"
#include "media/MediaEngine.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString kKey = QStringLiteral("downloadDir");
const QString kFailed = QStringLiteral("Файл не скачался");
// What a file is called when neither its name nor its URL gives a usable one.
const QString kFallbackName = QStringLiteral("файл");
// Enough for any real folder; a bound so a folder that refuses every name
// cannot keep the loop going.
const int kMaxCandidates = 100000;
// What a download may hold before the disk takes it.
constexpr qint64 kReadBuffer = 512 * 1024;

std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> f;
    return f;
}

void problem(const QString &text)
{
    if (sink())
        sink()(text);
    else
        qWarning().noquote() << "files:" << text;
}

// A name from outside as a bare file name: only what follows the last
// directory separator, without control characters, with the characters that
// other systems refuse replaced; empty when nothing usable is left.
QString clean(QString name)
{
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString out;
    out.reserve(name.size());
    for (const QChar c : std::as_const(name)) {
        if (c.category() == QChar::Other_Control)
            continue;
        static const QString refused = QStringLiteral(":*?\"<>|");
        out.append(refused.contains(c) ? QLatin1Char('_') : c);
    }
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        return {};
    return out;
}

// The n-th candidate for a name: the name itself, then "base (k).suffix"
// with k counting from first.
QString candidate(const QString &dir, const QString &name, int n, int first)
{
    if (n == 0)
        return dir + QLatin1Char('/') + name;
    const QFileInfo info(name);
    QString path = dir + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(" (%1)").arg(first + n - 1);
    if (!info.suffix().isEmpty())
        path += QLatin1Char('.') + info.suffix();
    return path;
}

} // namespace

namespace files {

QString folder()
{
    const QString stored = QSettings().value(kKey).toString();
    if (!stored.isEmpty())
        return stored;
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/Тарвело");
}

bool setFolder(const QString &dir)
{
    return prefs::save(kKey, dir.isEmpty() ? QVariant() : QVariant(dir));
}

QString reserve(const QString &dir, const QString &name, int first)
{
    for (int n = 0; n < kMaxCandidates; ++n) {
        const QString path = candidate(dir, name, n, first);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return {}; // not taken, just impossible to create
    }
    return {};
}

void stream(QNetworkReply *reply, const QString &path, std::function<void(Saved)> done)
{
    // Without a bound the network thread reads the socket as fast as it can
    // and keeps whatever the disk has not taken yet: a whole file in memory.
    reply->setReadBufferSize(kReadBuffer);
    // The bytes go to a hidden temporary file that replaces the reserved
    // empty one only when everything arrived and was written.
    auto *out = new QSaveFile(path, reply);
    out->setDirectWriteFallback(false);
    if (!out->open(QIODevice::WriteOnly)) {
        reply->abort();
        reply->deleteLater();
        QFile::remove(path);
        done(Saved::WriteFailed);
        return;
    }

    auto writeOk = std::make_shared<bool>(true);
    auto drain = [reply, out, writeOk] {
        QByteArray const bytes = reply->readAll();
        if (*writeOk && !bytes.isEmpty() && out->write(bytes) != bytes.size())
            *writeOk = false;
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, drain, writeOk] {
        drain();
        if (!*writeOk)
            reply->abort(); // no use fetching what cannot be stored
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, out, path, drain, writeOk, done = std::move(done)] {
        drain();
        reply->deleteLater();
        if (!*writeOk || reply->error() != QNetworkReply::NoError) {
            out->cancelWriting();
            QFile::remove(path);
            done(*writeOk ? Saved::FetchFailed : Saved::WriteFailed);
            return;
        }
        if (!out->commit()) {
            QFile::remove(path);
            done(Saved::WriteFailed);
            return;
        }
        done(Saved::Done);
    });
}

QString safeName(const Attachment &attachment)
{
    QString name = clean(attachment.name);
    if (name.isEmpty())
        name = clean(QFileInfo(QUrl(attachment.url).path(QUrl::FullyDecoded)).fileName());
    return name.isEmpty() ? kFallbackName : name;
}

void setProblemSink(std::function<void(const QString &)> f) { sink() = std::move(f); }

void save(const Attachment &attachment)
{
    const QString dir = folder();
    QDir().mkpath(dir);

    const QString raw = attachment.url.startsWith(QLatin1Char('/')) ? Api::base() + attachment.url : attachment.url;
    const QUrl url(raw);
    // Only the service, https hosts and files the client made itself.
    if (raw.isEmpty() || !MediaEngine::allowed(url.toString(QUrl::FullyEncoded))) {
        problem(kFailed);
        return;
    }

    const QString path = reserve(dir, safeName(attachment));
    if (path.isEmpty()) {
        problem(kFailed);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, Api::userAgentFor(url));
    stream(Api::get()->net()->get(request), path, [path](Saved saved) {
        if (saved != Saved::Done) {
            problem(kFailed);
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
}

} // namespace files
