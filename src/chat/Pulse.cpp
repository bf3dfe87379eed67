#include "chat/Pulse.h"

Pulse::Pulse(QWidget *parent, QWidget *anchorWidget, std::function<bool()> show)
    : QWidget(parent)
    , anchor(anchorWidget)
    , shown(std::move(show))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(0, 0);
}
