#include "settings/SettingsKit.h"

#include <QPointer>
#include <QSettings>

#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Switch.h"

namespace settings {

bool savePref(const QString &key, const QVariant &value)
{
    QSettings file;
    const bool had = file.contains(key);
    const QVariant old = file.value(key);
    file.setValue(key, value);
    file.sync();
    if (file.status() == QSettings::NoError) {
        // Readers on the paint path keep booleans in memory: tell them now,
        // not when the file watcher next wakes up.
        if (value.typeId() == QMetaType::Bool)
            prefs::setFlag(key.toUtf8().constData(), value.toBool());
        return true;
    }
    // The file kept what it had: so does every reader in this run.
    if (had)
        file.setValue(key, old);
    else
        file.remove(key);
    emit Store::get()->problem(QStringLiteral("Не удалось сохранить настройку"));
    return false;
}

QWidget *prefRow(QWidget *parent, const char *key, const QString &title, const QString &subtitle, bool fallback,
    std::function<void(bool)> after)
{
    const QString name = QString::fromUtf8(key);
    auto toggle = std::make_shared<QPointer<Switch>>();
    QWidget *row = toggleRow(parent, title, subtitle, prefs::flag(key, fallback),
        [name, toggle, after = std::move(after)](bool on) {
        if (!savePref(name, on)) {
            if (Switch *s = *toggle) {
                const QSignalBlocker quiet(s);
                s->setChecked(!on);
            }
            return;
        }
        if (after)
            after(on);
    });
    *toggle = row->findChild<Switch *>();
    return row;
}

} // namespace settings
