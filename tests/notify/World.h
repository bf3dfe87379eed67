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

inline QString const kMe = QStringLiteral("u-me");

inline QJsonObject user(QString const &id, QString const &name, QString const &username,
                        QString const &avatar = QString())
{
    QJsonObject u{{"id", id}, {"displayName", name}, {"username", username}};
    if (!avatar.isEmpty())
        u.insert("avatarUrl", avatar);
    return u;
}

inline QJsonObject chat(QString const &id, QString const &type, QString const &name, QJsonArray const &members,
                        int unread = 0, bool muted = false)
{
    return {{"id", id},         {"type", type},          {"name", name}, {"members", members},
            {"unreadCount", unread}, {"isMuted", muted}, {"createdAt", "2026-11-20T12:00:00Z"}};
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

    QStringList paths(QByteArray const &method, QString const &pattern) const
    {
        QStringList out;
        for (TestService::Request const &r : service.requests(method, pattern))
            out.append(QString::fromLatin1(r.path));
        return out;
    }
};

} // namespace world
