#pragma once
// A message view of fixed size bound to the store, which is signed in as
// "u-me" against the in-process test service seeded from a fixture file, with
// the service's hub ready to push events. The store's clock is pinned to
// 2026-12-12 12:00 UTC (15:00 in the tests' Moscow time). Header-only; needs
// tarv_chat, tarv_core and tarv_test_service.

#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class BoundView {
public:
    static constexpr qint64 kNow = 1797076800000; // 2026-12-12T12:00:00Z
    static inline const QString kMe = QStringLiteral("u-me");

    TestService service;
    TestHub *hub = nullptr;
    std::unique_ptr<MessageView> view;

    // Starts the service with the fixture (a file under
    // tests/service/fixtures), signs in, loads the chat list and shows a
    // view of that size. False when any step failed.
    [[nodiscard]] bool start(const QString &fixture, QSize size = QSize(800, 600))
    {
        QString problem;
        const bool loaded
            = service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/") + fixture, &problem);
        [&] { QVERIFY2(loaded, qPrintable(problem)); }();
        return loaded && startSeeded(size);
    }

    // The same with the data the service was seeded with already.
    [[nodiscard]] bool startSeeded(QSize size = QSize(800, 600))
    {
        [&] {
            QVERIFY(ServiceLogin::startSignedIn(service, kMe));
            hub = new TestHub(&service);
            QVERIFY(reloadChats());
            view = std::make_unique<MessageView>();
            view->resize(size);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view.get()));
            }();
        return !QTest::currentTestFailed();
    }

    // Forgets the store's lists and loads the chat list again.
    [[nodiscard]] bool reloadChats()
    {
        Store *store = Store::get();
        store->clear();
        Store::get()->setClock([] { return kNow; });
        QSignalSpy chats(store, &Store::chatsChanged);
        store->loadChats();
        [&] { QVERIFY(chats.wait(10000)); }();
        return !QTest::currentTestFailed();
    }

    // Loads the key's newest messages into the store (when not loaded yet);
    // for a comment thread the channel's first, which hold the thread's post.
    [[nodiscard]] static bool load(const QString &key)
    {
        Store *store = Store::get();
        QString channel;
        if (Store::isComments(key, &channel) && !load(channel))
            return false;
        if (store->messageLists.contains(key))
            return true;
        QSignalSpy changed(store, &Store::messagesChanged);
        store->loadMessages(key);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(changed.contains(QVariantList{key}), 10000); }();
        return !QTest::currentTestFailed();
    }

    // Loads the key's messages and binds the view to it.
    [[nodiscard]] bool open(const QString &key)
    {
        if (!load(key))
            return false;
        view->setChat(key);
        return true;
    }

    // Connects the client's hub.
    [[nodiscard]] bool goLive()
    {
        Hub *client = Hub::get();
        if (!client->live) {
            client->start();
            [&] { QTRY_VERIFY_WITH_TIMEOUT(client->live, 10000); }();
        }
        return !QTest::currentTestFailed();
    }

    // Pushes a hub event to the client and waits until the client got it.
    [[nodiscard]] bool push(const QString &target, const QJsonObject &payload)
    {
        bool seen = false;
        const auto link = QObject::connect(
            Hub::get(), &Hub::event, Hub::get(), [&](const QString &t) { seen = seen || t == target; });
        [&] {
            QCOMPARE(hub->push(target, {payload}), 1);
            QTRY_VERIFY_WITH_TIMEOUT(seen, 10000);
            }();
        QObject::disconnect(link);
        return !QTest::currentTestFailed();
    }

    // A message object as the service sends it.
    static QJsonObject message(
        const QString &id, const QString &chat, const QString &sender, const QString &content, qint64 msSinceEpoch)
    {
        return {{"id", id}, {"chatId", chat}, {"senderId", sender}, {"senderUsername", sender.mid(2)},
            {"content", content},
            {"sentAt", QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs)}};
    }
};
