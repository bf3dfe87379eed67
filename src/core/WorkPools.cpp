// Thread pools of our own, apart from the one Qt paints with.

#include "core/WorkPools.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace workpools {

QThreadPool *make(QObject *owner, int threads)
{
    auto *pool = new QThreadPool(owner);
    pool->setMaxThreadCount(std::max(1, threads));
    return pool;
}

QThreadPool *errands()
{
    // Never destroyed: work may still be handed over while the application
    // object goes; finished once it has, as the global pool is.
    static QThreadPool *const pool = [] {
        QThreadPool *made = make(nullptr, QThread::idealThreadCount());
        qAddPostRoutine([] { pool->waitForDone(); });
        return made;
    }();
    return pool;
}

} // namespace workpools
