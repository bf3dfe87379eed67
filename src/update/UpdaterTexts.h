#pragma once
// The updater's messages that more than one of its files shows.

#include <QString>

namespace updatertext {

inline QString saveFailed() { return QStringLiteral("Не удалось сохранить файл обновления"); }
inline QString corrupt() { return QStringLiteral("Файл обновления повреждён — скачаем заново"); }

} // namespace updatertext
