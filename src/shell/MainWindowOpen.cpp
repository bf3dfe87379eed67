// Opening people and chats: the direct chat with a user by name or id, the
// join prompt of a public chat, the profile sheet, and the wait for a chat
// that the store does not hold yet.

#include "shell/MainWindow.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>

#include <memory>

#include "chat/ChatPane.h"
#include "core/Api.h"
#include "core/Store.h"
#include "manage/ProfileWindow.h"
#include "music/MusicView.h"
#include "shell/ChatList.h"

namespace {

constexpr int kToastMs = 4000;

QString replyId(const Reply &reply) { return reply.data().toObject().value(QLatin1String("id")).toString(); }

} // namespace

void MainWindow::connectOpening()
{
    // Made after the side panel's own handlers of the same signals, so the
    // search is cleared and the pane is current before anything opens.
    connect(chatList, &ChatList::openedUser, this, &MainWindow::openDirect);
    connect(musicView, &MusicView::writeTo, this, &MainWindow::openDirect);
    connect(chatList, &ChatList::joinAsked, this, &MainWindow::askJoin);
}

void MainWindow::openChat(const QString &chatId) { openChatAt(chatId, QString()); }

void MainWindow::openChatAt(const QString &chatId, const QString &messageId)
{
    // The pane is current before it opens the chat.
    rightStack->setCurrentWidget(pane());
    chatList->select(chatId);
    if (messageId.isEmpty())
        chatPane->open(chatId);
    else
        chatPane->openAt(chatId, messageId);
}

void MainWindow::openWhenLoaded(const QString &chatId)
{
    Store *store = Store::get();
    store->loadChats();
    // The connection owns itself through the callback: it ends the first
    // time a change of the chat list brings the chat.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(store, &Store::chatsChanged, this, [this, chatId, link] {
        if (!Store::get()->chat(chatId))
            return;
        QString const id = chatId;
        disconnect(*link);
        openChat(id);
    });
}

void MainWindow::directCreated(const Reply &reply)
{
    const QString id = replyId(reply);
    if (reply.ok() && !id.isEmpty())
        openWhenLoaded(id);
    else
        toast(reply.error(), kToastMs);
}

void MainWindow::openUsername(const QString &username)
{
    // An empty name would match every direct chat whose peer has no user name.
    if (!username.isEmpty()) {
        for (const Chat &chat : Store::get()->chats) {
            if (chat.type != QLatin1String("Direct"))
                continue;
            if (chat.members.value(chat.peerId).username.compare(username, Qt::CaseInsensitive) == 0) {
                openChat(chat.id);
                return;
            }
        }
    }
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/users/@") + Api::seg(username), QJsonObject(),
        guarded(this, [this](const Reply &reply) {
            QString const userId = replyId(reply);
            if (!reply.ok() || userId.isEmpty()) {
                toast(QStringLiteral("Не нашли такого пользователя"), kToastMs);
                return;
            }
            Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/direct"),
                QJsonObject{{QStringLiteral("targetUserId"), userId}},
                guarded(this, [this](Reply const &created) { directCreated(created); }));
        }));
}

void MainWindow::openDirect(const QString &userId)
{
    for (const Chat &chat : Store::get()->chats) {
        if (chat.type == QLatin1String("Direct") && chat.peerId == userId) {
            openChat(chat.id);
            return;
        }
    }
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/direct"),
        QJsonObject{{QStringLiteral("targetUserId"), userId}},
        guarded(this, [this](const Reply &created) { directCreated(created); }));
}

void MainWindow::askJoin(const QString &chatId, const QString &title, bool channel)
{
    const QString boxTitle = channel ? QStringLiteral("Канал") : QStringLiteral("Группа");
    const QString text
        = (channel ? QStringLiteral("Подписаться на канал «%1»?") : QStringLiteral("Вступить в группу «%1»?"))
              .arg(title);
    // The title is outside text: shown as written, never as markup.
    QPointer<QMessageBox> box
        = new QMessageBox(QMessageBox::Question, boxTitle, text, QMessageBox::Yes | QMessageBox::No, this);
    box->setTextFormat(Qt::PlainText);
    const int answer = box->exec();
    if (!box)
        return;
    delete box;
    if (answer != QMessageBox::Yes)
        return;

    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/%1/join").arg(Api::seg(chatId)),
        QJsonObject(), guarded(this, [this, chatId](const Reply &reply) {
            if (!reply.ok()) {
                toast(reply.error(), kToastMs);
                return;
            }
            search->clear();
            showChatSide();
            openWhenLoaded(chatId);
        }));
}

void MainWindow::showProfile(const QString &chatId, const QString &userId)
{
    ProfileWindow *sheet
        = userId.isEmpty() ? ProfileWindow::showChat(this, chatId) : ProfileWindow::showUser(this, userId);
    if (!sheet || sheet->property("wired").toBool())
        return;
    sheet->setProperty("wired", true);
    connect(sheet, &ProfileWindow::openChat, this, &MainWindow::openChat);
    connect(sheet, &ProfileWindow::goToMessage, this, &MainWindow::openChatAt);
}
