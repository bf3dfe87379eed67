#include "core/ApiReader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace {

// What the network thread may read ahead of the reader. The reader takes
// the answer as it comes, so more would only hold a second copy of it.
constexpr qint64 kReadAhead = qint64(4) << 20;

// One answer as it comes in, and its reading.
struct Incoming {
    QByteArray body;
    Api::BodyRead reading;
    // Buffers the body left behind as it grew, kept while the reading may
    // still look at bytes in them.
    QList<QByteArray> earlier;
    bool seen = false; // the reading has been shown the body

    // The reading goes first: it may still be reading bytes of the body.
    ~Incoming() { reading = {}; }

    // Appends what the reply holds to the body, read straight into it. The
    // room for the whole body is taken once, from the stated length: a long
    // list (2.5 MB for 5,000 chats) then costs one block of fresh memory
    // instead of a readAll() copy per piece plus the body's regrowth, which
    // is most of its transfer in a program that has just started. A
    // compressed answer comes without a length (the network layer drops the
    // compressed one) and the body grows as it comes, as it also would past
    // a length that fell short.
    void take(QNetworkReply *reply, qint64 stated)
    {
        if (!reply->isOpen())
            return; // aborted: nothing more to read
        // A longer stated length has had the reply aborted already.
        if (body.capacity() == 0 && stated > 0 && stated <= Api::kAnswerLimit)
            body.reserve(qsizetype(stated));
        // A byte past the bound is all it takes to know the answer is too
        // long; reading the rest would hold the bound twice over.
        const qint64 room = Api::kAnswerLimit + 1 - body.size();
        const qint64 available = std::min(reply->bytesAvailable(), room);
        if (available <= 0)
            return;
        const qsizetype before = body.size();
        // A body that moves keeps its old buffer for a reading that was
        // shown it: what was shown stays where it was.
        if (seen && before + available > body.capacity()) {
            earlier.append(body);
            body.reserve(std::max(before + qsizetype(available), 2 * body.capacity()));
        }
        body.resize(before + qsizetype(available));
        const qint64 got = reply->read(body.data() + before, available);
        body.resize(before + qsizetype(std::max<qint64>(got, 0)));
    }
};

// The body's length as the answer states it; -1 when it does not.
qint64 statedLength(QNetworkReply *reply)
{
    bool ok = false;
    const qint64 stated = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok ? stated : -1;
}

bool successful(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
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

void ApiReader::run(std::function<void(QNetworkAccessManager *)> job)
{
    QMetaObject::invokeMethod(m_worker, [this, job = std::move(job)] {
        if (!m_net) {
            m_net = new QNetworkAccessManager(m_worker);
            m_net->setTransferTimeout(Api::kTransferTimeoutMs);
        }
        job(m_net);
    });
}

void ApiReader::land(std::function<void()> f)
{
    // The destructor stops the thread before this object goes, so nothing
    // sent from there can outlive it; what it sent and was not run yet goes
    // with it.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void ApiReader::get(const QNetworkRequest &request, Api::ReadAny read, Api::LandedAny landed)
{
    ++m_inFlight;
    run([this, request, read = std::move(read), landed = std::move(landed)](QNetworkAccessManager *net) {
        QNetworkReply *reply = net->sendCustomRequest(request, QByteArrayLiteral("GET"));
        Api::limitAnswer(reply);
        reply->setReadBufferSize(kReadAhead);
        // Taken as it arrives: the copy out of the reply's buffer overlaps the
        // transfer instead of following it, and the buffer's freed pieces are
        // used again for what arrives next.
        auto in = std::make_shared<Incoming>();
        if (read)
            in->reading = read();
        connect(reply, &QNetworkReply::readyRead, m_worker, [reply, in] {
            in->take(reply, statedLength(reply));
            // The answer is bounded by what was taken of it, not by what
            // still waits in the reply.
            if (Api::cutIfLong(reply, in->body.size()))
                return;
            if (in->reading.arrived && successful(reply)) {
                in->seen = true;
                in->reading.arrived(in->body, statedLength(reply));
            }
        });
        connect(reply, &QNetworkReply::finished, m_worker, [this, reply, in, landed] {
            in->take(reply, statedLength(reply));
            Reply r = Reply::take(reply);
            std::shared_ptr<void> result;
            if (r.ok() && in->reading.read)
                result = in->reading.read(in->body);
            // What the reading holds goes now, not with the reply, and
            // before the body it may look at.
            in->reading = {};
            in->earlier.clear();
            if (r.netError != Reply::tooLong())
                r.body = std::move(in->body);
            in->body = {};
            land([this, r, result = std::move(result), landed] {
                --m_inFlight;
                landed(r, result);
            });
        });
    });
}
