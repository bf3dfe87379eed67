#pragma once
// Waiting on the client's hub in tests against the test service: until it
// is live, and for a round trip that proves every earlier invocation of the
// client handled and every event it caused arrived.

#include "core/Hub.h"
#include "service/TestHub.h"

#include <QTest>

namespace hubwaits {

// Starts the hub unless it is live and waits until it is; false on time-out.
inline bool live(Hub *hub)
{
    if (!hub->live) {
        hub->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(hub->live, 10000); }();
    }
    return !QTest::currentTestFailed();
}

// The service handles a connection's frames in order, so once the answer
// to "Sync" is here everything the client sent before it was handled.
inline bool sync(Hub *hub, TestHub *th)
{
    if (!live(hub))
        return false;
    bool done = false;
    const auto link = QObject::connect(hub, &Hub::event, hub, [&](const QString &t) { done = done || t == u"Synced"; });
    th->handle(QStringLiteral("Sync"),
        [](TestHub::Call &call) { call.hub->push(QStringLiteral("Synced"), {}, call.invocation.userId); });
    [&] {
        QVERIFY(hub->invoke(QStringLiteral("Sync"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        }();
    QObject::disconnect(link);
    return !QTest::currentTestFailed();
}

} // namespace hubwaits
