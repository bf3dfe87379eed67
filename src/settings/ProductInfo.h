#pragma once

// Who stands behind the product, in one place: the two people the about page
// puts the user in touch with, the support mailbox, and the operator of
// personal data that the privacy policy names. The mailbox lives on the
// product's web host, the same host the root page shows.

#include <QString>

#include "settings/SettingsWindow.h"

namespace settings::product {

struct Member {
    const char *name;
    const char *role;
    const char *username; // the chat user name the row opens
};

inline constexpr Member kTeam[] = {
    {"Егор Лазарев", "основатель и разработчик", "egor_lazarev"},
    {"Вера Шумилова", "поддержка и сообщество", "vera_shum"},
};

inline constexpr char kOperator[]
    = "Оператор персональных данных — индивидуальный предприниматель Лазарев Егор Сергеевич, "
      "ОГРНИП 326774600123456, ИНН 772312345678.";

inline QString supportAddress() { return QStringLiteral("support@") + SettingsWindow::webHost(); }

} // namespace settings::product
