/*
 * Builds a switch row bound to one stored preference: the flag gives the starting state, a toggle
 * is saved first, and only a successful save reaches the caller's callback.
 */
#include "settings/SettingsKit.h"

#include <QPointer>

#include "look/Prefs.h"
#include "look/Switch.h"

namespace settings {

QWidget *prefRow(QWidget *parent, const char *key, const QString &title, const QString &subtitle, bool fallback,
    std::function<void(bool)> after)
{
    const QString name = QString::fromUtf8(key);
    auto toggle = std::make_shared<QPointer<Switch>>();
    QWidget *row = toggleRow(parent, title, subtitle, prefs::flag(key, fallback),
        [name, toggle, after = std::move(after)](bool on) {
        if (!prefs::save(name, on)) {
            if (Switch *s = *toggle) {
                // Blocked signals keep the revert from running this handler again and saving the
                // old value.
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
