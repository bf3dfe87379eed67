/*
 * Builds the system commands for checking and installing a package and for restarting the program,
 * and tells which kind of installation is running. Callers go through get, which prefers a
 * replacement layer over the built-in one; the virtual paths are what such a layer can change.
 */
#include "update/UpdatePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {

// Returns a reference to the pointer, so use can assign through it. The layer is not owned or
// deleted here and must outlive its use.
UpdatePlatform *&replaced()
{
    static UpdatePlatform *layer = nullptr;
    return layer;
}

// The restart waiter: polls the old process, then becomes the new program.
// The values stay positional arguments, never part of the script's text.
const QString kWaiter = QStringLiteral(R"(while kill -0 "$1" 2>/dev/null; do sleep 0.3; done; exec "$2" "--updated=$3")");

} // namespace

UpdatePlatform &UpdatePlatform::get()
{
    static UpdatePlatform system;
    return replaced() ? *replaced() : system;
}

void UpdatePlatform::use(UpdatePlatform *replacement) { replaced() = replacement; }

int UpdatePlatform::kind() const
{
    // Tested first, so a set variable wins over the program's folder.
    if (!qEnvironmentVariable("APPIMAGE").isEmpty())
        return 0;
    return appDir().startsWith(QLatin1String("/opt/tarvelo")) ? 1 : 2;
}

QProcess *UpdatePlatform::installProcess(const QString &package, QObject *parent) const
{
    auto *process = new QProcess(parent);
    process->setProgram(installer());
    process->setArguments({QStringLiteral("/usr/bin/dpkg"), QStringLiteral("-i"), package});
    return process;
}

QProcess *UpdatePlatform::fieldsProcess(const QString &package, QObject *parent) const
{
    auto *process = new QProcess(parent);
    process->setProgram(QStringLiteral("/usr/bin/dpkg-deb"));
    process->setArguments({QStringLiteral("-f"), package, QStringLiteral("Package"), QStringLiteral("Version")});
    return process;
}

bool UpdatePlatform::startWaiter(qint64 pid, const QString &program, const QString &version) const
{
    // After "-c" and the script, "sh" becomes $0, which makes the pid $1, the program $2 and the
    // version $3.
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), kWaiter, QStringLiteral("sh"), QString::number(pid), program, version},
        QDir::currentPath());
}

QString UpdatePlatform::appDir() const { return QCoreApplication::applicationDirPath(); }

QString UpdatePlatform::installer() const { return QStringLiteral("/usr/bin/pkexec"); }

QString UpdatePlatform::installedProgram() const { return QStringLiteral("/usr/bin/tarvelo"); }
