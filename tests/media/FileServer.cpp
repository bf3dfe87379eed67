/*
 * Answers GET requests on the loopback interface with files from one folder, whole or cut to a
 * single byte range. A request head may arrive in several pieces, so each socket keeps its unread
 * bytes in its own "request" property: every arrival is appended there, and serve() then takes one
 * complete head off the front. The connection stays open after a reply, so later requests on the
 * same socket go the same way.
 */
#include "FileServer.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

FileServer::FileServer(const QString &root, QObject *parent)
    : QTcpServer(parent)
    , m_root(root)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                socket->setProperty("request", socket->property("request").toByteArray() + socket->readAll());
                serve();
            });
        }
    });
    listen(QHostAddress::LocalHost);
}

QString FileServer::origin() const
{
    return isListening() ? QStringLiteral("http://127.0.0.1:%1").arg(serverPort()) : QString();
}

void FileServer::serve()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    QByteArray request = socket->property("request").toByteArray();
    const int end = request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Bytes after the blank line are kept as the start of the next request.
    socket->setProperty("request", request.mid(end + 4));
    const QString head = QString::fromLatin1(request.left(end));
    const QStringList line = head.section(QStringLiteral("\r\n"), 0, 0).split(QLatin1Char(' '));
    const QString path = line.value(1);
    served.append(path);

    // Only the last path segment counts: /media/a.mp4 opens a.mp4 directly under the root.
    QFile file(m_root + QLatin1Char('/') + path.section(QLatin1Char('/'), -1));
    if (line.value(0) != QLatin1String("GET") || path.contains(QLatin1String(".."))
        || !file.open(QIODevice::ReadOnly)) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const QByteArray body = file.readAll();
    qint64 from = 0;
    qint64 to = body.size() - 1;
    const auto range = QRegularExpression(QStringLiteral("(?im)^range:\\s*bytes=(\\d+)-(\\d*)")).match(head);
    if (range.hasMatch()) {
        from = range.captured(1).toLongLong();
        // An open end, as in bytes=900-, keeps the last byte, and a given end is capped there. Of
        // a 1000-byte file, bytes=900-2000 sends 900 to 999, 100 bytes.
        if (!range.captured(2).isEmpty())
            to = qMin(to, range.captured(2).toLongLong());
    }
    const QByteArray part = body.mid(from, to - from + 1);
    QByteArray reply = range.hasMatch() ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    reply += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(part.size())
        + "\r\n";
    if (range.hasMatch())
        reply += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
            + QByteArray::number(body.size()) + "\r\n";
    socket->write(reply + "\r\n" + part);
}
