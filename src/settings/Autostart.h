#pragma once

// Starting with the desktop session: a desktop entry in the user's autostart
// folder that runs the program hidden in the tray. Whether autostart is on is
// whether that file exists; it is no setting of its own.

#include <QByteArray>
#include <QString>

namespace settings {

// The entry's path: the user's configuration folder + "/autostart/tarvelo.desktop".
QString autostartFile();
// The program the entry starts: the running AppImage when there is one,
// else the running executable.
QString autostartProgram();
// The entry that starts `program` with "--tray", each line ended by a line
// feed, the path quoted and escaped so that a desktop reads it back as it
// was. Empty for a path with a control character, which no entry can hold.
QByteArray autostartEntry(const QString &program);
// On: writes the entry for autostartProgram() (creating the folder); off:
// deletes it (a missing file is no error). False when that did not happen.
bool setAutostart(bool on);

} // namespace settings
