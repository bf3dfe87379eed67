#include "chat/ChatPane.h"

#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "look/Wallpaper.h"

#include <QPainter>

ChatPane::ChatPane(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    view = new MessageView(this);
    view->hide();
    connect(view, &MessageView::openProfile, this, &ChatPane::profileAsked);
}

void ChatPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    wallpaper::draw(p, rect(), Theme::get()->wallpaper);
}

void ChatPane::resizeEvent(QResizeEvent *) { view->setGeometry(rect()); }

void ChatPane::open(const QString &chatId)
{
    baseChatId = chatId;
    openChatId = chatId;
    if (chatId.isEmpty()) {
        view->hide();
        view->setChat(QString());
        return;
    }
    Store *store = Store::get();
    if (!store->messageLists.contains(chatId))
        store->loadMessages(chatId);
    view->setGeometry(rect());
    view->show();
    view->setChat(chatId);
}

void ChatPane::openAt(const QString &chatId, const QString &messageId)
{
    open(chatId);
    if (!chatId.isEmpty() && !messageId.isEmpty())
        view->focusMessage(messageId);
}
