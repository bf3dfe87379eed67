#include "core/ApiReader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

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
        connect(reply, &QNetworkReply::readyRead, m_worker, [reply, body] { body->append(reply->readAll()); });
        connect(reply, &QNetworkReply::finished, m_worker, [this, reply, body, read, landed] {
            body->append(reply->readAll());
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
