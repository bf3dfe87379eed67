#include "LongAnswers.h"

#include "TestHub.h"
#include "TestService.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>
#include <functional>

namespace {

constexpr qint64 kPiece = 256 * 1024;
// Unsent bytes the socket may hold before the next piece is made.
constexpr qint64 kWindow = 1024 * 1024;

// Writes what `next` makes to the socket as fast as the socket sends it,
// until `next` makes nothing or the connection ends; goes with the socket.
class Spout : public QObject {
public:
    Spout(QTcpSocket *socket, std::function<QByteArray()> next)
        : QObject(socket)
        , m_socket(socket)
        , m_next(std::move(next))
    {
        connect(socket, &QTcpSocket::bytesWritten, this, &Spout::pour);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        pour();
    }

private:
    void pour()
    {
        while (!m_done && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() < kWindow) {
            const QByteArray piece = m_next();
            if (piece.isEmpty()) {
                m_done = true;
                deleteLater();
                return;
            }
            m_socket->write(piece);
        }
    }

    QTcpSocket *m_socket;
    std::function<QByteArray()> m_next;
    bool m_done = false;
};

// Bytes [from, from + n) of a text of `total` bytes that begins with head,
// ends with tail and is "x" in between.
QByteArray filler(qint64 from, qint64 n, qint64 total, const QByteArray &head, const QByteArray &tail)
{
    QByteArray out(qsizetype(n), 'x');
    for (qint64 i = from; i < std::min<qint64>(from + n, head.size()); ++i)
        out[qsizetype(i - from)] = head.at(qsizetype(i));
    const qint64 tailFrom = total - tail.size();
    for (qint64 i = std::max(from, tailFrom); i < from + n; ++i)
        out[qsizetype(i - from)] = tail.at(qsizetype(i - tailFrom));
    return out;
}

// The head of an unmasked server frame: a text frame first, continuations
// after it, the last one final.
QByteArray frameHead(bool first, bool last, qint64 length)
{
    QByteArray h;
    h += char((last ? 0x80 : 0x00) | (first ? 0x01 : 0x00));
    if (length < 126) {
        h += char(length);
    } else if (length < 65536) {
        h += char(126);
        h += char((length >> 8) & 0xff);
        h += char(length & 0xff);
    } else {
        h += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            h += char((length >> shift) & 0xff);
    }
    return h;
}

} // namespace

void addLongAnswerRoute(TestService &service)
{
    service.route("GET", QStringLiteral("/api/long-answer/{bytes}"), [](const TestService::Call &c) {
        const QByteArray head = "{\"data\":\"";
        const QByteArray tail = "\"}";
        const qint64 total = std::max<qint64>(c.args.at(0).toLongLong(), head.size() + tail.size());
        const bool stated = c.request.queryValue(QStringLiteral("stated")) == QLatin1String("1");
        TestService::Response r;
        r.raw = [head, tail, total, stated](QTcpSocket *socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                + (stated ? "Content-Length: " + QByteArray::number(total) : QByteArray("Transfer-Encoding: chunked"))
                + "\r\n\r\n");
            qint64 sent = 0;
            bool ended = stated; // a stated length needs no last chunk
            new Spout(socket, [=]() mutable {
                if (sent == total) {
                    if (ended)
                        return QByteArray();
                    ended = true;
                    return QByteArray("0\r\n\r\n");
                }
                const qint64 n = std::min(kPiece, total - sent);
                const QByteArray piece = filler(sent, n, total, head, tail);
                sent += n;
                return stated ? piece : QByteArray::number(n, 16) + "\r\n" + piece + "\r\n";
            });
        };
        return r;
    });
}

int sendLongHubMessage(TestService &service, TestHub &hub, qint64 bytes, qint64 frameBytes, int connection)
{
    const QByteArray head = "{\"type\":1,\"target\":\"Long\",\"arguments\":[\"";
    const QByteArray tail = "\"]}\x1e";
    const qint64 total = std::max<qint64>(bytes, head.size() + tail.size());
    const qint64 frame = std::max<qint64>(frameBytes, 1);
    int n = 0;
    for (const TestHub::Connection &c : hub.connections()) {
        if (!c.socket || !c.handshaken || (connection != 0 && c.id != connection))
            continue;
        QTcpSocket *tcp = service.tcpOf(c.socket);
        if (!tcp)
            continue;
        qint64 sent = 0;      // bytes of the message made so far
        qint64 frameLeft = 0; // of the frame being made
        new Spout(tcp, [=]() mutable {
            if (sent == total)
                return QByteArray();
            QByteArray out;
            if (frameLeft == 0) {
                frameLeft = std::min(frame, total - sent);
                out = frameHead(sent == 0, sent + frameLeft == total, frameLeft);
            }
            const qint64 size = std::min(kPiece, frameLeft);
            out += filler(sent, size, total, head, tail);
            sent += size;
            frameLeft -= size;
            return out;
        });
        ++n;
    }
    return n;
}
