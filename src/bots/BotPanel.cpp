#include "bots/BotPanel.h"

#include <QPushButton>

BotPanel::BotPanel(QWidget *parent, QWidget *host)
    : QWidget(parent)
{
    for (QPushButton **b : {&appButton, &commandsButton, &keysButton}) {
        *b = new QPushButton(host);
        (*b)->hide();
    }
    hide();
}

void BotPanel::setChat(const QString &chatKey) { key = chatKey; }
