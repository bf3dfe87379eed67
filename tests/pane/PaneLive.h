#pragma once
// The pane's tests against the service with a live hub: the world seeded,
// signed in as the world's user, the live routes, reads and typing taken
// quietly, the hub connected and the chat list loaded.

#include "chat/ChatPane.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "pane/PaneHost.h"
#include "pane/PaneWorld.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

// False (with the failed check reported) when any step did not come about;
// loaded is a chat the list must hold before it returns.
[[nodiscard]] inline bool startPaneLive(TestService &service, const QJsonObject &fixtures, TestHub *&th,
    std::shared_ptr<LiveControl> &live, const QString &loaded)
{
    service.seed(fixtures);
    if (!ServiceLogin::startSignedIn(service, paneworld::kMe))
        return false;
    th = new TestHub(&service);
    live = addLiveRoutes(service, *th);
    th->handle(QStringLiteral("MarkRead"), [](TestHub::Call &) {});
    for (const char *target : {"StartTyping", "StopTyping"})
        th->handle(QLatin1String(target), [](TestHub::Call &) {});
    if (!hubwaits::live(Hub::get()))
        return false;
    Store::get()->loadChats();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(Store::get()->chat(loaded), 10000); }();
    return !QTest::currentTestFailed();
}

// The first argument of every emission a spy caught, as text (the toasts of
// Store::problem).
inline QStringList firstTexts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toString());
    return out;
}

// What a pane test against the live service holds: the service and its hub,
// the live routes, the store, and the window with its pane.
struct PaneRig {
    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    Store *store = nullptr;
    std::unique_ptr<QWidget> window;
    ChatPane *pane = nullptr;

    // A new window and pane with every reply in, the hub in step and the
    // service's and hub's logs empty; false (with the failed check
    // reported) when a step did not come about.
    [[nodiscard]] bool freshPane()
    {
        [&] {
            QVERIFY(hostPane(window, pane));
            ServiceLogin::settle();
            QVERIFY(hubwaits::sync(Hub::get(), th));
        }();
        service.clearLog();
        th->clearLog();
        return !QTest::currentTestFailed();
    }
};

// The loaded message of key with that id, or an empty one.
inline Message storedMessage(const QString &key, const QString &id)
{
    for (const Message &m : Store::get()->messages(key))
        if (m.id == id)
            return m;
    return Message();
}

// Opens key in the pane and waits until the store holds the messages of
// what the pane then shows and every reply is in.
inline void openAndLoad(ChatPane *pane, const QString &key)
{
    pane->open(key);
    QTRY_VERIFY_WITH_TIMEOUT(Store::get()->messageLists.contains(pane->openChatId), 10000);
    ServiceLogin::settle();
}
