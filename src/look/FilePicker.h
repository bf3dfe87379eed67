// The program's file pickers: Qt's own file dialog (never the desktop's),
// dressed like the other standard dialogs, in Russian, with its columns
// sized to fit. Each kind of file (attachments, story frames, photos,
// tracks, gift pictures) opens in the folder last used for that kind,
// remembered in the settings file, or in the user's home the first time.
#pragma once

#include <QString>
#include <QStringList>

class QFileInfo;
class QWidget;

namespace dialogs {

// What the picker's type column says of a file, in Russian: "Папка", or
// the kind and the extension ("Изображение PNG", "Архив ZIP", "Файл XYZ").
QString fileType(const QFileInfo &info);

// The folder a picker of this kind opens in: the one remembered for the
// kind while it still exists, else the home folder.
QString startFolder(const QString &kind);

// One existing file, or an empty string when the user cancelled (or the
// parent went while the picker was open).
QString openFile(QWidget *parent, const QString &kind, const QString &caption, const QString &filter = {});

// Existing files of one folder; empty when cancelled.
QStringList openFiles(QWidget *parent, const QString &kind, const QString &caption, const QString &filter = {});

// An existing folder, starting in start when it is given; empty when
// cancelled.
QString openFolder(QWidget *parent, const QString &kind, const QString &caption, const QString &start = {});

} // namespace dialogs
