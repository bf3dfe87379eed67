/*
 * Creates, uses and deletes a TestService on a worker thread by sending lambdas to an anchor
 * object that lives there. Each call blocks its caller until the lambda has finished, so calling
 * run from that thread would deadlock.
 */
#include "ThreadedService.h"

ThreadedService::ThreadedService()
{
    m_thread.setObjectName(QStringLiteral("TestService"));
    m_thread.start();
    m_anchor.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &m_anchor,
        [this] {
        m_service = new TestService();
        if (m_service->start())
            m_origin = m_service->origin();
        },
        Qt::BlockingQueuedConnection);
}

ThreadedService::~ThreadedService()
{
    QMetaObject::invokeMethod(
        &m_anchor, [this] { delete m_service; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ThreadedService::run(const std::function<void(TestService &)> &f)
{
    QMetaObject::invokeMethod(
        &m_anchor, [this, &f] { f(*m_service); }, Qt::BlockingQueuedConnection);
}
