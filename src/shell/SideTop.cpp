#include "shell/SideTop.h"

#include <QPainter>

#include "look/Theme.h"

SideTop::SideTop(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(56);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize SideTop::sizeHint() const
{
    return {320, 56};
}

void SideTop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::get()->background);
}
