// Menus in the theme's colours: one style sheet, put on each menu as Qt
// polishes it (before its first size is taken), and put again on every live
// menu when the theme changes.

#include "look/Menus.h"
#include "look/AppFilter.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>

#include "look/Theme.h"

namespace {

QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Watches the application for menus being polished. Polishing happens once
// per widget, so the look-up costs one type test per new widget.
class MenuWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            if (auto *menu = qobject_cast<QMenu *>(watched))
                menus::dress(menu);
        }
        return false;
    }
};

} // namespace

namespace menus {

QString styleSheet(const Theme *t)
{
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 6px 0; font-size: 14px; }"
                          "QMenu::item { padding: 7px 20px 7px 10px; background: transparent; }"
                          "QMenu::item:selected { background: %4; }"
                          "QMenu::item:disabled { color: %5; }"
                          "QMenu::icon { padding-left: 10px; }"
                          "QMenu::separator { height: 1px; background: %3; margin: 5px 10px; }"
                          "QMenu::indicator { width: 16px; height: 16px; padding-left: 8px; }"
                          "QMenu::right-arrow { width: 10px; height: 10px; padding-right: 8px; }")
        .arg(rgba(t->panel), rgba(t->text), rgba(t->border), rgba(t->panelHover), rgba(t->muted));
}

void dress(QMenu *menu)
{
    if (!menu)
        return;
    const QString sheet = styleSheet(Theme::get());
    // Setting the same sheet again would repolish the menu for nothing.
    if (menu->styleSheet() != sheet)
        menu->setStyleSheet(sheet);
}

bool install()
{
    bool now = false;
    if (!look::installAppFilter<MenuWatch>(&now))
        return false;
    if (!now)
        return true;
    QObject::connect(Theme::get(), &Theme::changed, qApp, [] {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *menu = qobject_cast<QMenu *>(w))
                dress(menu);
        }
    });
    return true;
}

} // namespace menus
