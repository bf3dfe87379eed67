// The one place that dresses Qt's standard dialogs and tooltips: message
// boxes, input dialogs, file pickers and every tooltip wear the theme's
// colours whatever style sheet their parent carries (a panel's light-on-dark
// text would otherwise be inherited onto a light box), their buttons look
// like the program's own and carry no icons of the platform style, and all
// of them are dressed again when the theme changes while they are open.
#pragma once

#include <QString>

class QWidget;
class Theme;

namespace dialogs {

// The style sheet of a standard dialog in the theme's current colours.
QString styleSheet(const Theme *theme);

// The style sheet of a tooltip in the theme's current colours.
QString tipSheet(const Theme *theme);

// Dresses one dialog (QMessageBox, QInputDialog, QFileDialog or another
// QDialog holding a QDialogButtonBox) now: sheet, palette, buttons without
// icons, the message box's picture in the program's own icon. Done by itself
// for every such dialog once install() has run.
void dress(QWidget *dialog);

// Makes every standard dialog and tooltip of the application dress itself as
// it is polished and shown, keeps Qt's own (non-native) dialogs in use, and
// redresses the live ones on Theme::changed. Theme::get() calls it until a
// widget application exists; true once installed.
bool install();

// Installs Qt's own Russian catalogue (embedded), which gives the standard
// dialogs' buttons, the file picker's labels, columns and folder names their
// Russian texts. Once per process; true when the catalogue is in force.
bool translateQt();

} // namespace dialogs
