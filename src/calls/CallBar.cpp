#include "calls/CallBar.h"

CallBar::CallBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(0);
    hide();
}

void CallBar::setChat(const QString &id)
{
    chatId = id;
    hide();
}
