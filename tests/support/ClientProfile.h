#pragma once
// Files a test writes into a profile folder before it starts the program
// itself: owner-only like the program's own, and the session file that
// signs the program in with tokens the test service issued.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes bytes to path (its folders made), readable by the owner only;
// false when that did not work out.
inline bool writeOwnerFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.write(bytes) == bytes.size();
}

// The session of a signed-in user where the program looks for it under a
// profile whose XDG data folder is dataHome.
inline bool writeSession(const QString &dataHome, const QString &access, const QString &refresh, const QString &user)
{
    const QByteArray keys = (access + '\n' + refresh + '\n' + user).toUtf8().toBase64();
    return writeOwnerFile(dataHome + QStringLiteral("/Tarvelo/Tarvelo/session.ini"),
        "[General]\nkeys=@ByteArray(" + keys + ")\n");
}
