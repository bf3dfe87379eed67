// Memory while a story frame of 60 MB is published: the peak resident size
// of the process during the upload next to the idle figure. The body is
// streamed from disk, so the two stay close. The receiving end is a small
// loopback sink that reads and drops the bytes (the test service keeps whole
// bodies for its log, which would measure the service, not the client).

#include "core/Session.h"
#include "stories/StoryComposer.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The current resident size in kB, from the kernel's view of the process.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Answers 200 once the announced body has arrived, keeping none of it.
class Sink : public QTcpServer {
public:
    Sink()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                auto need = std::make_shared<qint64>(-1);
                auto head = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [s, need, head] {
                    while (s->bytesAvailable() > 0) {
                        const QByteArray chunk = s->read(1 << 16);
                        if (*need < 0) {
                            head->append(chunk);
                            const qsizetype end = head->indexOf("\r\n\r\n");
                            if (end < 0)
                                continue;
                            const QByteArray lower = head->left(end).toLower();
                            const qsizetype at = lower.indexOf("content-length:");
                            *need = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                            *need -= head->size() - end - 4;
                            head->clear();
                        } else {
                            *need -= chunk.size();
                        }
                        if (*need <= 0) {
                            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                     "Connection: close\r\n\r\n{}");
                            s->disconnectFromHost();
                            return;
                        }
                    }
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

int main(int argc, char *argv[])
{
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    QStandardPaths::setTestModeEnabled(true);

    Sink sink;
    if (!sink.listen(QHostAddress::LocalHost))
        return 1;
    qputenv("TARV_API_BASE", QStringLiteral("http://127.0.0.1:%1").arg(sink.serverPort()).toUtf8());
    Session::get()->access = QStringLiteral("bench-token");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.mp4"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 % 251);
        for (int i = 0; i < 60; ++i)
            f.write(block);
    }

    QWidget window;
    window.resize(1200, 800);
    window.show();
    QPointer<StoryComposer> c = StoryComposer::openWith(&window, {path});
    // Idle: the composer open with its frame, nothing in flight.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        app.processEvents(QEventLoop::AllEvents, 50);
    const long idle = rssKb();

    long peak = idle;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, rssKb()); });
    sample.start(5);
    QElapsedTimer took;
    took.start();
    c->publish();
    while (c && took.elapsed() < 120000)
        app.processEvents(QEventLoop::AllEvents, 20);
    sample.stop();
    std::printf("publish 60 MB frame: %s in %lld ms\n", c ? "NOT DONE" : "done", qint64(took.elapsed()));
    std::printf("rss idle %ld kB, peak during upload %ld kB, growth %ld kB\n", idle, peak, peak - idle);
    return c ? 1 : 0;
}
