// The desktop update manifest, outside "/api" and without a token, answered
// from the data member "updateManifest": an object or an array is served as
// JSON, a string as it stands (a body that is not JSON), and without the
// member the manifest is not found (404). Tests change it with seed() or
// "POST /control/seed".
//
// Update packages under "/downloads/", also without a token, from the data
// member "updatePackages": {"/downloads/desktop/NAME": {"file": "/abs/path",
// "mode": MODE, "after": N}}. The file is streamed from disk, so a package of
// hundreds of megabytes costs the service no memory. A "Range: bytes=N-" or
// "bytes=N-M" request gets 206 with "Content-Range", a start at or past the
// end 416. MODE misbehaves on purpose:
//   "range" (or none)  as above
//   "whole"            ignores Range: always 200 with the whole file
//   "404", "416"       answers that status, without a body worth reading
//   "stall"            sends N bytes of the body, then nothing, keeping the connection
//   "close"            sends N bytes of the body, then closes the connection
//   "flip"             changes the byte at file offset N (default: the middle)

#include "RoutesUpdate.h"

#include "TestService.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace {

// Writes one answer from a file as the socket drains, so no more than a few
// chunks are ever buffered.
class PackageStream : public QObject {
public:
    PackageStream(QTcpSocket *socket, const QString &path, qint64 from, qint64 length)
        : QObject(socket)
        , m_socket(socket)
        , m_file(path)
        , m_position(from)
        , m_left(length)
    {
    }

    qint64 stopAfter = -1; // body bytes to send before stopping; -1 all
    bool closeAtStop = false;
    qint64 flipAt = -1; // file offset of the changed byte

    void begin(const QByteArray &head)
    {
        if (!m_file.open(QIODevice::ReadOnly) || !m_file.seek(m_position)) {
            m_socket->abort();
            return;
        }
        connect(m_socket, &QTcpSocket::bytesWritten, this, &PackageStream::pump);
        m_socket->write(head);
        pump();
    }

private:
    void pump()
    {
        constexpr qint64 kChunk = 256 * 1024;
        while (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() < 4 * kChunk) {
            if (m_left == 0)
                return finish();
            if (stopAfter >= 0 && m_sent >= stopAfter)
                return stop();
            qint64 want = qMin(kChunk, m_left);
            if (stopAfter >= 0)
                want = qMin(want, stopAfter - m_sent);
            QByteArray chunk = m_file.read(want);
            if (chunk.isEmpty()) {
                m_socket->abort(); // the file shrank under us: say so by a broken answer
                return;
            }
            if (flipAt >= m_position && flipAt < m_position + chunk.size())
                chunk[flipAt - m_position] = char(chunk[flipAt - m_position] ^ 0x5a);
            m_position += chunk.size();
            m_left -= chunk.size();
            m_sent += chunk.size();
            m_socket->write(chunk);
        }
    }

    void finish()
    {
        disconnect(m_socket, nullptr, this, nullptr);
        deleteLater();
    }

    void stop()
    {
        disconnect(m_socket, nullptr, this, nullptr);
        if (closeAtStop)
            m_socket->disconnectFromHost(); // after what is buffered went out
        // A stalled answer keeps its socket open and sends nothing more.
        deleteLater();
    }

    QPointer<QTcpSocket> m_socket;
    QFile m_file;
    qint64 m_position = 0;
    qint64 m_left = 0;
    qint64 m_sent = 0;
};

// The first byte a "bytes=N-" or "bytes=N-M" range asks for and its last
// (-1: to the end); false for anything else, which is then ignored.
bool parseRange(const QByteArray &header, qint64 *first, qint64 *last)
{
    if (!header.startsWith("bytes=") || header.contains(','))
        return false;
    const QByteArray spec = header.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash <= 0)
        return false; // "bytes=-N" (the last N bytes) is not served
    bool ok = false;
    *first = spec.left(dash).toLongLong(&ok);
    if (!ok || *first < 0)
        return false;
    const QByteArray end = spec.mid(dash + 1);
    *last = -1;
    if (!end.isEmpty()) {
        *last = end.toLongLong(&ok);
        if (!ok || *last < *first)
            return false;
    }
    return true;
}

QByteArray head(int status, qint64 length, const TestService::Headers &extra)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + TestService::reason(status) + "\r\n";
    out += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
    for (const auto &h : extra)
        out += h.first + ": " + h.second + "\r\n";
    return out + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

TestService::Response unsatisfiable(qint64 size)
{
    TestService::Response r = TestService::Response::empty(416);
    r.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
    return r;
}

TestService::Response package(const TestService::Call &c)
{
    const QString path = QUrl::fromPercentEncoding(c.request.path);
    const QJsonObject entry
        = c.service->data().value(QStringLiteral("updatePackages")).toObject().value(path).toObject();
    const QString file = entry.value(QStringLiteral("file")).toString();
    const QString mode = entry.value(QStringLiteral("mode")).toString(QStringLiteral("range"));
    const qint64 size = QFile(file).size();
    if (file.isEmpty() || !QFile::exists(file) || mode == QLatin1String("404"))
        return TestService::Response::error(404, QStringLiteral("not found"));
    if (mode == QLatin1String("416"))
        return unsatisfiable(size);

    qint64 first = 0;
    qint64 last = -1;
    const bool ranged = mode != QLatin1String("whole") && parseRange(c.request.header("Range"), &first, &last);
    if (ranged && first >= size)
        return unsatisfiable(size);
    if (!ranged)
        first = 0;
    if (last < 0 || last >= size)
        last = size - 1;
    const qint64 length = last - first + 1;
    TestService::Headers extra;
    if (ranged) {
        extra.append({"Content-Range",
            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size)});
    }
    const qint64 after = entry.value(QStringLiteral("after")).toInteger(-1);

    TestService::Response r;
    r.raw = [=](QTcpSocket *socket) {
        auto *stream = new PackageStream(socket, file, first, length);
        if (mode == QLatin1String("stall") || mode == QLatin1String("close")) {
            stream->stopAfter = qMax<qint64>(0, after);
            stream->closeAtStop = mode == QLatin1String("close");
        }
        if (mode == QLatin1String("flip"))
            stream->flipAt = after >= 0 ? after : size / 2;
        stream->begin(head(ranged ? 206 : 200, length, extra));
    };
    return r;
}

} // namespace

void addUpdateRoutes(TestService &service)
{
    service.route(
        "GET", QStringLiteral("/downloads/desktop/linux.json"),
        [](const TestService::Call &c) {
        const QJsonValue manifest = c.service->data().value(QStringLiteral("updateManifest"));
        if (manifest.isString()) {
            TestService::Response r;
            r.contentType = "text/plain; charset=utf-8";
            r.body = manifest.toString().toUtf8();
            return r;
        }
        if (manifest.isObject() || manifest.isArray())
            return TestService::Response::json(manifest);
        return TestService::Response::error(404, QStringLiteral("not found"));
        },
        TestService::Auth::None);
    service.route("GET", QStringLiteral("/downloads/**"), package, TestService::Auth::None);
}
