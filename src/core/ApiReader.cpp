#include "core/ApiReader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace {

// Above this a stated length gets no room ahead: the body grows as it comes.
constexpr qint64 kMaxReserve = 64 * 1024 * 1024;

// Appends what the reply holds to body, read straight into it. The room for
// the whole body is taken once, from the stated length: a long list (2.5 MB
// for 5,000 chats) then costs one block of fresh memory instead of a
// readAll() copy per piece plus the body's regrowth, which is most of its
// transfer in a program that has just started. A compressed answer comes
// without a length (the network layer drops the compressed one) and the
// body grows as it comes, as it also would past a length that fell short.
void takeAvailable(QNetworkReply *reply, QByteArray &body)
{
    if (body.capacity() == 0) {
        const qint64 stated = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (stated > 0 && stated <= kMaxReserve)
            body.reserve(qsizetype(stated));
    }
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype before = body.size();
    body.resize(before + qsizetype(available));
    const qint64 got = reply->read(body.data() + before, available);
    body.resize(before + qsizetype(std::max<qint64>(got, 0)));
}

} // namespace

ApiReader::ApiReader(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("ApiReader"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    // The manager is the worker's child, so it goes with it, on its thread.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ApiReader::~ApiReader()
{
    m_thread.quit();
    m_thread.wait();
}

void ApiReader::get(const QNetworkRequest &request, Api::ReadAny read, Api::LandedAny landed)
{
    ++m_inFlight;
    QMetaObject::invokeMethod(m_worker, [this, request, read = std::move(read), landed = std::move(landed)] {
        if (!m_net) {
            m_net = new QNetworkAccessManager(m_worker);
            m_net->setTransferTimeout(Api::kTransferTimeoutMs);
        }
        QNetworkReply *reply = m_net->sendCustomRequest(request, QByteArrayLiteral("GET"));
        // Taken as it arrives: the copy out of the reply's buffer overlaps the
        // transfer instead of following it, and the buffer's freed pieces are
        // used again for what arrives next.
        auto body = std::make_shared<QByteArray>();
        connect(reply, &QNetworkReply::readyRead, m_worker, [reply, body] { takeAvailable(reply, *body); });
        connect(reply, &QNetworkReply::finished, m_worker, [this, reply, body, read, landed] {
            takeAvailable(reply, *body);
            Reply r = Reply::take(reply);
            r.body = std::move(*body);
            std::shared_ptr<void> result;
            if (r.ok() && read)
                result = read(r.body);
            QMetaObject::invokeMethod(
                this,
                [this, r, result = std::move(result), landed] {
                --m_inFlight;
                landed(r, result);
                },
                Qt::QueuedConnection);
        });
    });
}
