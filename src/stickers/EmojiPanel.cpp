#include "stickers/EmojiPanel.h"

EmojiPanel::EmojiPanel(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    hide();
}

void EmojiPanel::popupReaction(const QPoint &global) { Q_UNUSED(global); }
