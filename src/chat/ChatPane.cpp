#include "chat/ChatPane.h"

#include "look/Theme.h"
#include "look/Wallpaper.h"

#include <QPainter>

ChatPane::ChatPane(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ChatPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    wallpaper::draw(p, rect(), Theme::get()->wallpaper);
}

void ChatPane::open(const QString &chatId)
{
    baseChatId = chatId;
    openChatId = chatId;
}

void ChatPane::openAt(const QString &chatId, const QString &messageId)
{
    Q_UNUSED(messageId);
    open(chatId);
}
