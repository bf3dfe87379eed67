// The channel bar that stands in for the composer row (a reader's mute
// toggle, an unused bot's start button), the keyboard buttons under bot
// messages, the header's call button and the call bar's join.

#include "chat/ChatPane.h"

#include "bots/MiniApp.h"
#include "calls/CallBar.h"
#include "calls/Calls.h"
#include "chat/ChatHeader.h"
#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "look/WebLink.h"
#include "stickers/ChatGreeting.h"

#include <QApplication>
#include <QFrame>
#include <QJsonArray>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace {

enum class BarMode { Normal, Mute, Start };

bool isAdmin(const Chat &chat)
{
    return chat.myRole == QLatin1String("Owner") || chat.myRole == QLatin1String("Admin");
}

// A refusal's reason at the point of the press. Shown on the next turn of
// the event loop: the focus coming back from a menu that just closed would
// take a tooltip shown now straight down again.
void showTip(QPoint at, const QString &text)
{
    if (text.isEmpty())
        return;
    QTimer::singleShot(0, qApp, [at, text] { QToolTip::showText(at, text); });
}

} // namespace

void ChatPane::connectBars()
{
    connect(view, &MessageView::botKey, this, &ChatPane::pressBotKey);
    connect(header, &ChatHeader::callAsked, this, &ChatPane::callMenu);
    connect(callBar, &CallBar::joinAsked, this, &ChatPane::joinFromBar);
    connect(greeting, &ChatGreeting::shownChanged, this, &ChatPane::updateChannelBar);
    connect(Theme::get(), &Theme::changed, this, [this] {
        if (channelButton)
            updateChannelBar();
    });
}

void ChatPane::updateChannelBar()
{
    Store *store = Store::get();
    const Chat *chat = store->chat(openChatId);
    BarMode mode = BarMode::Normal;
    if (chat && chat->type == QLatin1String("Channel") && !isAdmin(*chat)) {
        mode = BarMode::Mute;
    } else if (chat && chat->isDirect() && chat->members.value(chat->peerId).isBot && !greeting->isHidden()
        && store->messages(openChatId).isEmpty()) {
        // The greeting shows while the bot chat is empty; the first message
        // (the local copy of "/start" included) ends the start mode at once.
        mode = BarMode::Start;
    }
    startButton = mode == BarMode::Start;

    if (!channelButton) {
        channelButton = new QPushButton(plate);
        channelButton->setObjectName(QStringLiteral("channelBar"));
        channelButton->setFlat(true);
        channelButton->setCursor(Qt::PointingHandCursor);
        // 46 rather than 44: with the plate's border the plate is then 48
        // high, the least its 24 px corners need to stay round.
        channelButton->setMinimumHeight(46);
        channelButton->hide();
        plate->layout()->addWidget(channelButton);
        connect(channelButton, &QPushButton::clicked, this, &ChatPane::channelBarClicked);
    }
    if (mode == BarMode::Normal) {
        channelButton->hide();
        row->show();
        return;
    }
    row->hide();
    channelButton->show();
    channelButton->setText(startButton ? QStringLiteral("НАЧАТЬ")
            : chat->isMuted            ? QStringLiteral("Включить звук")
                                       : QStringLiteral("Без звука"));
    const Theme *t = Theme::get();
    channelButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 15px; font-weight: 600; border: none; "
                       "border-radius: 22px; background: transparent; }QPushButton:hover { background: %2; }")
            .arg(t->accent.name(QColor::HexRgb), t->hover.name(QColor::HexArgb)));
}

void ChatPane::channelBarClicked()
{
    Store *store = Store::get();
    if (startButton) {
        store->send(openChatId, QStringLiteral("/start"), false, QString());
        updateChannelBar();
        return;
    }
    const Chat *chat = store->chat(openChatId);
    if (!chat)
        return;
    store->setMuted(openChatId, !chat->isMuted);
    QTimer::singleShot(0, this, &ChatPane::updateChannelBar);
}

void ChatPane::pressBotKey(const Message &message, const BotButton &key)
{
    const Chat *chat = Store::get()->chat(message.chatId);
    if (!key.webApp.isEmpty()) {
        // Only a bot of the chat may open a mini app: anyone else could put
        // a "web app" key under a message of their own.
        const Person sender = chat ? chat->members.value(message.senderId) : Person();
        if (!chat || !sender.isBot)
            return;
        QString title = sender.displayName;
        if (title.isEmpty())
            title = chat->title(Store::get()->me());
        if (title.isEmpty())
            title = QStringLiteral("Мини-приложение");
        MiniApp::open(this, message.senderId, message.chatId, key.webApp, title);
        return;
    }
    if (!key.url.isEmpty()) {
        // Keys open only web pages, never a local file or another program.
        weblink::open(QUrl(key.url, QUrl::TolerantMode));
        return;
    }
    if (!key.callbackData.isEmpty()) {
        // Not sent while the hub is away; the answer comes back as events.
        Hub::get()->invoke(
            QStringLiteral("SendCallbackQuery"), QJsonArray{message.chatId, message.id, key.callbackData});
    }
}

void ChatPane::callMenu(QPoint at)
{
    const Chat *chat = Store::get()->chat(openChatId);
    if (!chat || chat->type == QLatin1String("Channel"))
        return;
    if (!chat->isDirect()) {
        joinGroup(GroupCall::Call, at);
        return;
    }
    // The menu's loop may outlive the chat record and the pane.
    const QString peer = chat->peerId;
    const QString id = chat->id;
    const QString title = chat->title(Store::get()->me());
    const QString avatar = chat->shownAvatar();
    const Theme *t = Theme::get();
    QPointer<ChatPane> alive(this);
    QMenu menu(this);
    QAction *audio
        = menu.addAction(icons::icon(QStringLiteral("phone"), t->secondaryText), QStringLiteral("Аудиозвонок"));
    QAction *video
        = menu.addAction(icons::icon(QStringLiteral("video"), t->secondaryText), QStringLiteral("Видеозвонок"));
    QAction *chosen = menu.exec(at);
    if (!alive || !chosen || (chosen != audio && chosen != video))
        return;
    Calls *calls = Calls::get();
    if (!calls->start(peer, id, title, avatar, chosen == video))
        showTip(at, calls->hintText);
}

void ChatPane::joinGroup(GroupCall::Mode mode, QPoint at)
{
    Store *store = Store::get();
    const Chat *chat = store->chat(baseChatId.isEmpty() ? openChatId : baseChatId);
    if (!chat)
        return;
    GroupCall *group = GroupCall::get();
    if (group->start(chat->id, chat->title(store->me()), mode))
        return;
    showTip(at, Calls::get()->state != Calls::Idle ? QStringLiteral("Сначала завершите звонок") : group->hintText);
}

void ChatPane::joinFromBar(bool live)
{
    const QRect bar = callBar->geometry();
    const QPoint centre((bar.left() + bar.right()) / 2, (bar.top() + bar.bottom()) / 2);
    joinGroup(live ? GroupCall::LiveWatch : GroupCall::Call, mapToGlobal(centre));
}
