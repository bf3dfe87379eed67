#include "chat/TopicBar.h"

TopicBar::TopicBar(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

void TopicBar::setGroup(const QString &groupId)
{
    group = groupId;
    refresh();
}

void TopicBar::setCurrent(const QString &topicId) { current = topicId; }

void TopicBar::refresh() { hide(); }
