#pragma once
// The main window against the test service with a live hub, signed in as
// the pane world's user with a second account (Олег, who shares the group
// with them) parked: what the composer's reliability tests drive. The
// window's own conversation pane sends; the hub's log and the service's
// stored messages say what arrived.

#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "pane/PaneWorld.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "shell/MainWindow.h"
#include "support/ServiceLogin.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct SendRig {
    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;

    ChatPane *pane() const { return window->pane(); }

    // Starts the service with the world and the hub's handlers.
    [[nodiscard]] bool start()
    {
        service.seed(paneworld::world());
        if (!ServiceLogin::start(service))
            return false;
        QStandardPaths::setTestModeEnabled(true);
        th = new TestHub(&service);
        live = addLiveRoutes(service, *th);
        th->handle(QStringLiteral("MarkRead"), [](TestHub::Call &) {});
        for (const char *target : {"StartTyping", "StopTyping"})
            th->handle(QLatin1String(target), [](TestHub::Call &) {});
        return dir.isValid();
    }

    // A new window signed in as the world's user, the other account parked,
    // with its hub live and its chat list in.
    [[nodiscard]] bool open()
    {
        Session *s = Session::get();
        s->parked.clear();
        const TestService::Tokens other = service.issueTokens(paneworld::kOleg);
        s->parked.append(Session::Parked{paneworld::kOleg, other.access, other.refresh, QStringLiteral("Олег"),
            QString(), QString(), false});
        s->saveParked();
        ServiceLogin::signIn(service, paneworld::kMe);
        window = std::make_unique<MainWindow>();
        window->resize(1000, 700);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        return settledAs(paneworld::kMe, 0);
    }

    // The window is up for id: its profile and chats in, its hub live; after
    // more chat-list requests than `lists`.
    bool settledAs(const QString &id, qsizetype lists)
    {
        Store *store = Store::get();
        return QTest::qWaitFor(
            [&] {
                return window->pages->currentWidget() == window->mainPage && store->profile.id == id
                    && Hub::get()->live && Session::get()->userId == id
                    && service.requests("GET", QStringLiteral("/api/chats")).size() > lists
                    && store->chatsState() == Store::ChatsState::Loaded;
            },
            15000);
    }

    bool switchTo(const QString &id)
    {
        const qsizetype lists = service.requests("GET", QStringLiteral("/api/chats")).size();
        window->switchAccount(id);
        return settledAs(id, lists) && hubwaits::sync(Hub::get(), th);
    }

    // Opens the chat in the window's pane once its messages are in.
    bool openChat(const QString &key)
    {
        pane()->open(key);
        return QTest::qWaitFor([&] { return Store::get()->messageLists.contains(key); }, 10000);
    }

    // The contents the hub took for sending from user (empty: anyone) to chat
    // (empty: any), oldest first.
    QStringList hubSent(const QString &chatId = QString(), const QString &user = QString()) const
    {
        QStringList out;
        for (const TestHub::Invocation &i : th->invocations(QStringLiteral("SendMessage"))) {
            const QJsonObject o = i.arguments.at(0).toObject();
            if ((chatId.isEmpty() || o.value("chatId").toString() == chatId) && (user.isEmpty() || i.userId == user))
                out.append(o.value("content").toString());
        }
        return out;
    }

    // The messages the service stored in chat with that content.
    int storedCount(const QString &chatId, const QString &content)
    {
        int n = 0;
        for (const QJsonValue &v : service.data().value("messages").toArray()) {
            const QJsonObject m = v.toObject();
            n += m.value("chatId").toString() == chatId && m.value("content").toString() == content;
        }
        return n;
    }

    // The stored messages in chat whose content contains needle.
    QStringList storedWith(const QString &chatId, const QString &needle)
    {
        QStringList out;
        for (const QJsonValue &v : service.data().value("messages").toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value("chatId").toString() == chatId && m.value("content").toString().contains(needle))
                out.append(m.value("content").toString());
        }
        return out;
    }

    // A small file of its own in the test's folder.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // A PNG in the test's folder.
    QString picture(const QString &name, const QColor &colour)
    {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        return image.save(path, "PNG") ? path : QString();
    }
};

// The file names of a pending list.
inline QStringList pendingNames(const QList<PendingFile> &list)
{
    QStringList out;
    for (const PendingFile &f : list)
        out.append(f.name);
    return out;
}
