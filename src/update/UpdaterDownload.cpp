// The package download: resumed from the part file with a range request,
// streamed to disk chunk by chunk, then verified and renamed to the package
// file.

#include "update/Updater.h"

#include "core/Api.h"
#include "update/UpdaterTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const QString kInterrupted = QStringLiteral("Загрузка прервалась — нажмите «Обновить», чтобы продолжить");
constexpr qint64 kReadAhead = 2 * 1024 * 1024;
const QString kIncomplete = QStringLiteral("Файл обновления скачался не целиком — попробуйте ещё раз");

// Everything in the update folder but the part file of the offered version
// goes: older packages, their part files and any sub-folder.
void clean(const QString &folder, const QString &keep)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == keep)
            continue;
        // A link is removed itself, never what it points at.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

void Updater::download()
{
    // Asked for while a check runs: the download waits for its outcome,
    // and starts when the check leaves an offer to fetch.
    if (state == Checking) {
        downloadAfterCheck = true;
        return;
    }
    if (offer.version.isEmpty() || state == Downloading || state == Ready)
        return;
    error.clear();
    // A package verified for this offer, kept after a failed install, is
    // not fetched again.
    const QString package = zipPath();
    if (knownGood(package)) {
        received = total = QFileInfo(package).size();
        setState(Ready);
        return;
    }
    const QString part = partPath();
    clean(dir(), QFileInfo(part).fileName());

    if (file.isOpen())
        file.close();
    file.setFileName(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        fail(updatertext::saveFailed());
        return;
    }
    // A part file longer than the package holds something else: start over.
    if (offer.size > 0 && file.size() > offer.size)
        file.resize(0);
    resumeBase = received = file.size();
    total = offer.size;
    sawFirstChunk = false;
    cancelled = false;
    writeFailed = false;
    oversized = false;

    // All bytes are on disk already: a range request would only be refused.
    if (offer.size > 0 && received == offer.size) {
        file.close();
        setState(Downloading);
        settle();
        return;
    }

    const QUrl url(offer.url);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", Api::userAgentFor(url).toUtf8());
    // The bytes must arrive as stored: a compressed answer cannot be resumed.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (received > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(received) + '-');
    reply = Api::get()->net()->get(request);
    // The network thread reads no further ahead than this, so a disk
    // slower than the network holds the sender back instead of the package
    // piling up in memory.
    reply->setReadBufferSize(kReadAhead);
    setState(Downloading);
    connect(reply, &QNetworkReply::readyRead, this, &Updater::onChunk);
    connect(reply, &QNetworkReply::downloadProgress, this, &Updater::onProgress);
    connect(reply, &QNetworkReply::finished, this, &Updater::finishDownload);
}

void Updater::cancel()
{
    if (!reply)
        return;
    cancelled = true;
    reply->abort();
}

void Updater::onChunk()
{
    if (reply)
        absorb(reply);
}

void Updater::absorb(QNetworkReply *from)
{
    // An aborted reply is closed and has nothing more to give.
    if (!from->isReadable())
        return;
    const int status = from->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status > 399 || writeFailed)
        return;
    if (!sawFirstChunk) {
        sawFirstChunk = true;
        // The server ignored the range and sends the whole file.
        if (received > 0 && status == 200) {
            file.resize(0);
            file.seek(0);
            received = resumeBase = 0;
        }
    }
    const QByteArray bytes = from->readAll();
    if (bytes.isEmpty())
        return;
    // More than the offer's size is not the offered package: no need to
    // fetch the rest of it, however much a server would send.
    if (offer.size > 0 && received + bytes.size() > offer.size) {
        oversized = true;
        from->abort();
        return;
    }
    if (file.write(bytes) != bytes.size()) {
        // A full disk: stop rather than go on with a hole in the file.
        writeFailed = true;
        from->abort();
        return;
    }
    received += bytes.size();
    emit changed();
}

void Updater::onProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesReceived);
    if (offer.size > 0)
        total = offer.size;
    else if (bytesTotal > 0)
        total = bytesTotal + resumeBase;
}

void Updater::finishDownload()
{
    if (!reply)
        return;
    QNetworkReply *ended = reply;
    reply = nullptr;
    ended->deleteLater();

    const int status = ended->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status <= 399)
        absorb(ended);
    file.close();
    if (writeFailed) {
        fail(updatertext::saveFailed());
        return;
    }
    if (oversized) {
        QFile::remove(partPath());
        fail(kIncomplete);
        return;
    }
    // Only the user's cancel is a quiet end; a transfer timeout aborts the
    // reply the same way but is a failure to report.
    if (ended->error() == QNetworkReply::OperationCanceledError && cancelled) {
        setState(Available);
        return;
    }
    // 416: nothing is left to send past the part file; what it holds decides.
    if (status != 416 && ended->error() != QNetworkReply::NoError) {
        fail(kInterrupted);
        return;
    }
    settle();
}

void Updater::settle()
{
    const QString part = partPath();
    const qint64 size = QFileInfo(part).size();
    if (offer.size > 0 && size != offer.size) {
        // A shorter file is resumed next time; a longer one holds something else.
        if (size > offer.size)
            QFile::remove(part);
        fail(kIncomplete);
        return;
    }
    verify(part, [this, part](bool matches) {
        if (!matches) {
            QFile::remove(part);
            fail(updatertext::corrupt());
            return;
        }
        const QString package = zipPath();
        QFile::remove(package);
        if (!QFile::rename(part, package)) {
            fail(updatertext::saveFailed());
            return;
        }
        rememberGood(package);
        received = total = QFileInfo(package).size();
        setState(Ready);
    });
}
