/*
 * Delegates painting to ChatPane::paintEmpty, which must cover the whole rectangle because
 * WA_OpaquePaintEvent turns off background erasing.
 */
#include "shell/PaneBlank.h"

#include <QPainter>

#include "chat/ChatPane.h"
#include "look/Theme.h"

PaneBlank::PaneBlank(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void PaneBlank::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ChatPane::paintEmpty(p, rect());
}
