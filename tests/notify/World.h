#pragma once
// A signed-in main window against the local test service with a live hub,
// for the notification and opening tests.

#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "shell/MainWindow.h"
#include "support/ServiceLogin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace world {

inline const QString kMe = QStringLiteral("u-me");

inline QJsonObject user(
    const QString &id, const QString &name, const QString &username, const QString &avatar = QString())
{
    QJsonObject u{{"id", id}, {"displayName", name}, {"username", username}};
    if (!avatar.isEmpty())
        u.insert("avatarUrl", avatar);
    return u;
}

inline QJsonObject chat(const QString &id, const QString &type, const QString &name, const QJsonArray &members,
    int unread = 0, bool muted = false)
{
    return {{"id", id}, {"type", type}, {"name", name}, {"members", members}, {"unreadCount", unread},
        {"isMuted", muted}, {"createdAt", "2026-11-20T12:00:00Z"}};
}

struct World {
    TestService service;
    std::unique_ptr<TestHub> hub;
    std::unique_ptr<MainWindow> window;

    // Starts the service and its hub and points the client at them.
    bool start()
    {
        if (!ServiceLogin::start(service))
            return false;
        hub = std::make_unique<TestHub>(&service);
        return true;
    }

    // Signs in as kMe and opens the main window; returns once the hub is
    // live and the store holds the chats kMe sees.
    void open(int chats)
    {
        ServiceLogin::signIn(service, kMe);
        QSignalSpy live(Hub::get(), &Hub::stateChanged);
        QSignalSpy me(Store::get(), &Store::meChanged);
        window = std::make_unique<MainWindow>();
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!me.isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(int(Store::get()->chats.size()), chats, 10000);
    }

    // Reloads the chat list and waits until it has arrived.
    void reload()
    {
        QSignalSpy changed(Store::get(), &Store::chatsChanged);
        Store::get()->loadChats();
        QVERIFY(changed.wait(10000));
    }

    QStringList paths(const QByteArray &method, const QString &pattern) const
    {
        QStringList out;
        for (const TestService::Request &r : service.requests(method, pattern))
            out.append(QString::fromLatin1(r.path));
        return out;
    }
};

} // namespace world
