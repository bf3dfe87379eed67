/*
 * Switches starting with the session on and off by writing or deleting one desktop entry.
 * setAutostart ties the steps together: it asks for the program, has the entry built around the
 * escaped path, and then stores it. An empty entry signals a path that cannot be used and stops
 * the write. Nothing is remembered between calls, so switching on again rewrites the entry for the
 * program running now.
 */
#include "settings/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace settings {

namespace {

// One argument of an Exec line: quoted, with the characters that keep a
// meaning inside quotes escaped, "%" doubled so that it is no field code,
// and then the value escaped as every string of a desktop entry is.
QString execArgument(const QString &path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        if (c == u'%')
            quoted += u'%';
    }
    quoted = u'"' + quoted + u'"';
    // This second pass must come last, as it also doubles the backslashes added above. The path
    // /a$b first becomes "/a\$b" and then "/a\\$b"; a single backslash ends up as four.
    return quoted.replace(u'\\', QStringLiteral("\\\\"));
}

// Line feeds count as control characters; one in the path would end the Exec line early and start
// a new line of the entry.
bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

QString autostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/tarvelo.desktop");
}

QString autostartProgram()
{
    // Inside an AppImage the executable's own path lies in a temporary mount that is gone after
    // exit, so the image file is preferred.
    const QString image = qEnvironmentVariable("APPIMAGE");
    return image.isEmpty() ? QCoreApplication::applicationFilePath() : image;
}

QByteArray autostartEntry(const QString &program)
{
    if (program.isEmpty() || hasControl(program))
        return QByteArray();
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Тарвело\n"
                                         "Exec=%1 --tray\n"
                                         "Icon=tarvelo\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(program));
    return entry.toUtf8();
}

bool setAutostart(bool on)
{
    const QString path = autostartFile();
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    const QByteArray entry = autostartEntry(autostartProgram());
    if (entry.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile replaces the target only on commit. A failed write makes commit() return false and
    // leaves an earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry);
    return file.commit();
}

} // namespace settings
