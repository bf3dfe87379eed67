#include "chat/ChatPane.h"

ChatPane::ChatPane(QWidget *parent)
    : QWidget(parent)
{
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
