#include "chat/PinnedBar.h"

PinnedBar::PinnedBar(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

void PinnedBar::setChat(const QString &chatKey)
{
    key = chatKey;
    refresh();
}

void PinnedBar::refresh() { hide(); }
