#pragma once

// The small sheet in which a VIP user picks the badge shown after their
// name: the emoji picker embedded in a card. A standard emoji is handed back
// as itself, a custom emoji as "![e](" + its sticker id + ")"; either pick
// closes the sheet. Escape or a click outside closes it without a pick.

#include <QString>

#include <functional>

#include "look/ModalCard.h"

class EmojiPanel;

namespace settings {

class BadgeSheet : public ModalCard {
    Q_OBJECT
public:
    EmojiPanel *picker = nullptr;

    BadgeSheet(QWidget *parent, std::function<void(const QString &)> onResult);
    ~BadgeSheet() override;
};

} // namespace settings
