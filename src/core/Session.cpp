#include "core/Session.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString const kDevice = QStringLiteral("device");
QString const kKeys = QStringLiteral("keys");
QString const kParked = QStringLiteral("parked");

QString str(QJsonObject const &o, QString const &key)
{
    QJsonValue const v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

} // namespace

Session *Session::get()
{
    static Session *instance = new Session(); // lives until the process ends
    return instance;
}

QString Session::standardPath()
{
    QString const dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/session.ini");
}

Session::Session(QString const &file)
    : m_path(file.isEmpty() ? standardPath() : file)
{
    load();
}

void Session::secure() const
{
    QFileInfo const info(m_path);
    QString const dir = info.absolutePath();
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Create the file owner-only from the start (no window under the umask),
    // or tighten one that already exists. QSettings replaces it through a
    // save file that keeps these permissions.
    QByteArray const native = QFile::encodeName(info.absoluteFilePath());
    int const fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

void Session::load()
{
    secure();
    QSettings s(m_path, QSettings::IniFormat);

    device = s.value(kDevice).toString();
    if (device.isEmpty()) {
        device = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.setValue(kDevice, device);
    }

    parked.clear();
    QJsonArray const list = QJsonDocument::fromJson(QByteArray::fromBase64(s.value(kParked).toByteArray())).array();
    for (QJsonValue const &v : list) {
        QJsonObject const o = v.toObject();
        Parked p;
        p.userId = str(o, QStringLiteral("userId"));
        p.access = str(o, QStringLiteral("access"));
        p.refresh = str(o, QStringLiteral("refresh"));
        p.name = str(o, QStringLiteral("name"));
        p.avatar = str(o, QStringLiteral("avatar"));
        p.phone = str(o, QStringLiteral("phone"));
        p.vip = o.value(QStringLiteral("vip")).toBool(false);
        if (!p.refresh.isEmpty())
            parked.append(p);
    }

    access.clear();
    refresh.clear();
    userId.clear();
    QByteArray const keys = QByteArray::fromBase64(s.value(kKeys).toByteArray());
    if (!keys.isEmpty()) {
        QList<QByteArray> const parts = keys.split('\n');
        if (parts.size() >= 3) {
            access = QString::fromUtf8(parts.at(0));
            refresh = QString::fromUtf8(parts.at(1));
            userId = QString::fromUtf8(parts.at(2));
        }
    }
}

void Session::save(QString const &newAccess, QString const &newRefresh, QString const &newUserId)
{
    access = newAccess;
    refresh = newRefresh;
    if (!newUserId.isEmpty())
        userId = newUserId;
    secure();
    {
        QSettings s(m_path, QSettings::IniFormat);
        QByteArray const keys = access.toUtf8() + '\n' + refresh.toUtf8() + '\n' + userId.toUtf8();
        s.setValue(kKeys, keys.toBase64());
        s.sync();
    }
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

void Session::clear(QString const &reason)
{
    qInfo() << "вход стёрт:" << reason;
    access.clear();
    refresh.clear();
    userId.clear();
    secure();
    QSettings s(m_path, QSettings::IniFormat);
    s.remove(kKeys);
    s.sync();
}

void Session::saveParked()
{
    QJsonArray list;
    for (Parked const &p : parked) {
        list.append(QJsonObject{
            {QStringLiteral("userId"), p.userId},
            {QStringLiteral("access"), p.access},
            {QStringLiteral("refresh"), p.refresh},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("avatar"), p.avatar},
            {QStringLiteral("phone"), p.phone},
            {QStringLiteral("vip"), p.vip},
        });
    }
    secure();
    QSettings s(m_path, QSettings::IniFormat);
    if (list.isEmpty())
        s.remove(kParked);
    else
        s.setValue(kParked, QJsonDocument(list).toJson(QJsonDocument::Compact).toBase64());
    s.sync();
}

bool Session::activate(QString const &id, QString const &name, QString const &avatar, QString const &phone,
                       bool vip)
{
    if (parked.isEmpty())
        return false;
    qsizetype found = -1;
    for (qsizetype i = 0; i < parked.size(); ++i) {
        if (parked.at(i).userId == id)
            found = i;
    }
    if (found < 0)
        return false;
    Parked const chosen = parked.takeAt(found);
    if (!access.isEmpty() && !refresh.isEmpty() && userId != id)
        parked.insert(0, Parked{userId, access, refresh, name, avatar, phone, vip});
    saveParked();
    save(chosen.access, chosen.refresh, chosen.userId);
    return true;
}

bool Session::resumeNext()
{
    if (parked.isEmpty())
        return false;
    Parked const next = parked.takeFirst();
    saveParked();
    save(next.access, next.refresh, next.userId);
    return true;
}

void Session::forget(QString const &id)
{
    qsizetype const before = parked.size();
    parked.removeIf([&](Parked const &p) { return p.userId == id; });
    if (parked.size() != before)
        saveParked();
}

void Session::park(QString const &name, QString const &avatar, QString const &phone, bool vip)
{
    if (access.isEmpty() || refresh.isEmpty())
        return;
    forget(userId);
    parked.insert(0, Parked{userId, access, refresh, name, avatar, phone, vip});
    saveParked();
    clear(QStringLiteral("отложен ради нового аккаунта"));
}

int Session::limit(bool vip) const
{
    if (vip)
        return 5;
    for (Parked const &p : parked) {
        if (p.vip)
            return 5;
    }
    return 2;
}
