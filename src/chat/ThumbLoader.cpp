#include "chat/ThumbLoader.h"

#include "chat/PendingFile.h"

#include <QMetaObject>

namespace {

// A full-size PNG passes through memory whole before it is scaled (its
// reader cannot scale while decoding): two at a time bound that.
constexpr int kWorkers = 2;

} // namespace

ThumbLoader::ThumbLoader(QObject *parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(kWorkers);
}

ThumbLoader::~ThumbLoader()
{
    // Answers already posted to this object are discarded with it; the
    // running decodes must end before it goes, as they post to it.
    m_pool.clear();
    m_pool.waitForDone();
}

void ThumbLoader::request(quint64 ticket, const QString &path)
{
    ++m_outstanding;
    m_pool.start([this, ticket, path] {
        const QImage thumb = PendingFile::thumbnail(path);
        QMetaObject::invokeMethod(
            this,
            [this, ticket, thumb] {
                --m_outstanding;
                emit ready(ticket, thumb);
            },
            Qt::QueuedConnection);
    });
}
