#include "shell/ChatList.h"

#include <QPainter>

#include "look/Theme.h"

ChatList::ChatList(QWidget *parent)
    : QWidget(parent)
{
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ChatList::setFilter(const QString &text)
{
    filter = text;
}

void ChatList::setFolder(const QString &folderId)
{
    folder = folderId;
}

void ChatList::select(const QString &chatId)
{
    selected = chatId;
}

void ChatList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::get()->background);
}
