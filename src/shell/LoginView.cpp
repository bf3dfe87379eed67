#include "shell/LoginView.h"

#include <QPainter>

#include "look/Theme.h"

LoginView::LoginView(QWidget *parent)
    : QWidget(parent)
{
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void LoginView::begin()
{
    update();
}

void LoginView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::get()->background);
}
