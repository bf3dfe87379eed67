// Installing the verified package and starting the new program: an AppImage
// is swapped in place by one rename, a Debian package goes to dpkg through
// the privileged installer. Each path tests again, right before it acts, the
// very bytes it hands on.

#include "update/Updater.h"

#include "update/UpdatePlatform.h"
#include "update/UpdaterTexts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

const QString kNoWrite = QStringLiteral("Нет прав на запись в папку с программой");
const QString kNoReplace = QStringLiteral("Не удалось заменить программу");
const QString kNoPkexec = QStringLiteral("Нет pkexec — поставьте пакет вручную: %1");
const QString kInstallFailed = QStringLiteral("Не удалось поставить пакет обновления");
const QString kNoRestart = QStringLiteral("Не удалось перезапустить — откройте программу заново");
const QString kManual = QStringLiteral("Эта копия собрана вручную — обновите её так же");

// The "Package" and "Version" fields as dpkg-deb prints them.
QString field(const QString &fields, const QString &name)
{
    const QString prefix = name + QStringLiteral(": ");
    for (const QString &line : fields.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

} // namespace

void Updater::install()
{
    if (state != Ready || installing)
        return;
    const int kind = UpdatePlatform::get().kind();
    if (kind == 2) {
        fail(kManual, true);
        return;
    }
    const QString package = zipPath();
    if (!QFileInfo(package).isFile()) {
        fail(updatertext::corrupt(), true);
        return;
    }
    installing = true;
    emit changed();
    if (kind == 0)
        installAppImage(package);
    else
        installPackage(package);
}

void Updater::installFailed(const QString &text)
{
    installing = false;
    fail(text, true);
}

void Updater::installAppImage(const QString &package)
{
    const QString target = qEnvironmentVariable("APPIMAGE");
    const QString fresh = target + QStringLiteral(".new");
    copyVerified(package, fresh, [this, package, target, fresh](bool written, bool matches) {
        if (!written) {
            QFile::remove(fresh);
            installFailed(kNoWrite);
            return;
        }
        if (!matches) {
            QFile::remove(fresh);
            QFile::remove(package);
            installFailed(updatertext::corrupt());
            return;
        }
        // One rename swaps the file even while the old one runs.
        if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(fresh);
            installFailed(kNoReplace);
            return;
        }
        QFile::remove(package);
        relaunch(target);
    });
}

void Updater::installPackage(const QString &package)
{
    verify(package, [this, package](bool matches) {
        if (!matches) {
            QFile::remove(package);
            installFailed(updatertext::corrupt());
            return;
        }
        // The control fields must name this program and the offered version
        // before anything runs with root rights.
        QProcess *reader = UpdatePlatform::get().fieldsProcess(package, this);
        connect(reader, &QProcess::finished, this, [this, reader, package](int code, QProcess::ExitStatus status) {
            reader->deleteLater();
            const QString fields = QString::fromUtf8(reader->readAllStandardOutput());
            if (status != QProcess::NormalExit || code != 0) {
                installFailed(kInstallFailed);
                return;
            }
            if (field(fields, QStringLiteral("Package")) != QLatin1String("tarvelo")
                || field(fields, QStringLiteral("Version")) != offer.version) {
                QFile::remove(package);
                installFailed(updatertext::corrupt());
                return;
            }
            runInstaller(package);
        });
        connect(reader, &QProcess::errorOccurred, this, [this, reader](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            reader->deleteLater();
            installFailed(kInstallFailed);
        });
        reader->start(QIODevice::ReadOnly);
    });
}

void Updater::runInstaller(const QString &package)
{
    QProcess *process = UpdatePlatform::get().installProcess(package, this);
    // dpkg talks a lot; what it says is not kept, but must not fill the pipe.
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyRead, process, [process] { process->readAll(); });
    connect(process, &QProcess::finished, this, [this, process, package](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0) {
            QFile::remove(package);
            relaunch(UpdatePlatform::get().installedProgram());
            return;
        }
        // The authentication dialog was dismissed or refused: try again later.
        if (status == QProcess::NormalExit && (code == 126 || code == 127)) {
            installing = false;
            setState(Ready);
            return;
        }
        installFailed(kInstallFailed);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, package](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        installFailed(kNoPkexec.arg(package));
    });
    process->start(QIODevice::ReadWrite);
}

void Updater::relaunch(const QString &program)
{
    if (!UpdatePlatform::get().startWaiter(QCoreApplication::applicationPid(), program, offer.version)) {
        installFailed(kNoRestart);
        return;
    }
    emit quitRequested();
}
