#include "look/Prefs.h"

#include <QSettings>

namespace prefs {

bool flag(const char* key, bool fallback)
{
    const QString name = QString::fromUtf8(key ? key : "");
    // QSettings answers an empty key with an invalid value (false) and a
    // warning, but no setting has that name: it is simply absent.
    if (name.isEmpty())
        return fallback;
    return QSettings().value(name, fallback).toBool();
}

} // namespace prefs
