#include "stickers/ChatGreeting.h"

#include "look/Theme.h"

#include <QFontMetrics>

ChatGreeting::ChatGreeting(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

void ChatGreeting::setChat(const QString &id)
{
    chatId = id;
    refresh();
}

void ChatGreeting::refresh() {}

QSize ChatGreeting::cardSize(int availableWidth) const
{
    const int title = QFontMetrics(Theme::get()->font(15, 600)).height();
    return {qMin(320, availableWidth), title + 44};
}
