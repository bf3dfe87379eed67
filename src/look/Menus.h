// The one place that dresses the program's menus: every QMenu, submenus and
// the menus Qt builds itself (a line edit's context menu) included, wears
// the theme's colours instead of the desktop's, and is dressed again when
// the theme changes while it exists.
#pragma once

#include <QString>

class QMenu;
class Theme;

namespace menus {

// The style sheet of a menu in the theme's current colours.
QString styleSheet(const Theme *theme);

// Dresses one menu now (its submenus inherit the sheet). Menus are dressed
// by themselves once install() has run; this is for a menu that must look
// right before it is first shown, such as one grabbed into a picture.
void dress(QMenu *menu);

// Makes every menu of the application dress itself as it is polished, and
// redresses the live ones on Theme::changed. Theme::get() calls it until a
// widget application exists; true once installed (further calls do nothing).
bool install();

} // namespace menus
