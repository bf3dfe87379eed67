#pragma once
// What the updater needs of the system to tell how it was installed, to
// install a package and to start the program again. Every program is named
// by its absolute path and gets an argument list: nothing goes through a
// shell or is looked up in PATH. Tests put a layer of their own in place.

#include <QString>
#include <QStringList>

class QObject;
class QProcess;

class UpdatePlatform {
public:
    virtual ~UpdatePlatform() = default;

    // The layer in use: the system's unless a test put another in place.
    static UpdatePlatform &get();

    // 0 AppImage ("APPIMAGE" is set), 1 Debian package (the program lives
    // under /opt/tarvelo), 2 anything else.
    int kind() const;

    // A process, not yet started, that installs the package with root
    // rights: the installer with "/usr/bin/dpkg", "-i" and the package.
    QProcess *installProcess(const QString &package, QObject *parent) const;
    // A process, not yet started, that prints the package's "Package" and
    // "Version" control fields.
    QProcess *fieldsProcess(const QString &package, QObject *parent) const;
    // Starts, detached, a shell that waits until process `pid` has gone and
    // then runs `program` with the single argument "--updated=<version>".
    bool startWaiter(qint64 pid, const QString &program, const QString &version) const;

    // The folder of the running program.
    virtual QString appDir() const;
    // The program that runs dpkg with root rights.
    virtual QString installer() const;
    // The program a package install puts in place.
    virtual QString installedProgram() const;

protected:
    // Puts a layer in place of the system's (null: the system's again).
    // Only a subclass can, and only tests define one.
    static void use(UpdatePlatform *replacement);
};
