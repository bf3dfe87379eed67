#pragma once
// What the updater's download and install tests share: the package source
// served by the test service, the offer that names it, and sha256sum as the
// independent judge of the bytes.

#include "service/TestService.h"
#include "update/Updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace updatefixture {

inline const QString kPackagePath = QStringLiteral("/downloads/desktop/Tarvelo-1.0.13.AppImage");

// The digest as the system's sha256sum prints it; empty when it failed.
inline QString sha256sum(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {QStringLiteral("--"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A Debian package with these control fields, built by dpkg-deb in
// `folder`; empty when that failed.
inline QByteArray buildDeb(const QString &folder, const QString &package, const QString &version)
{
    const QString root = folder + QStringLiteral("/root-") + package + version;
    if (!QDir().mkpath(root + QStringLiteral("/DEBIAN")) || !QDir().mkpath(root + QStringLiteral("/opt/tarvelo")))
        return {};
    const QByteArray control = "Package: " + package.toUtf8() + "\nVersion: " + version.toUtf8()
        + "\nArchitecture: all\nMaintainer: Tarvelo <dev@tarvelo.example>\nDescription: updater test package\n";
    if (!writeFile(root + QStringLiteral("/DEBIAN/control"), control)
        || !writeFile(root + QStringLiteral("/opt/tarvelo/tarvelo"), "#!/bin/sh\n"))
        return {};
    const QString out = root + QStringLiteral(".deb");
    QProcess p;
    p.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, out});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return readFile(out);
}

// Serves `file` at `path` in `mode` ("range", "whole", "404", "416",
// "stall", "close", "flip"), `after` bytes into the answer where the mode
// needs it.
inline void servePackage(TestService &service, const QString &file, const QString &mode = QStringLiteral("range"),
    qint64 after = -1, const QString &path = kPackagePath)
{
    QJsonObject entry{{QStringLiteral("file"), file}, {QStringLiteral("mode"), mode}};
    if (after >= 0)
        entry.insert(QStringLiteral("after"), after);
    service.seed({{QStringLiteral("updatePackages"), QJsonObject{{path, entry}}}});
}

// The offer of version 1.0.13 for these bytes at `path` on the service.
inline Updater::Offer offerFor(const TestService &service, const QByteArray &bytes, const QString &path = kPackagePath)
{
    Updater::Offer o;
    o.version = QStringLiteral("1.0.13");
    o.url = service.origin() + path;
    o.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    o.size = bytes.size();
    return o;
}

} // namespace updatefixture
