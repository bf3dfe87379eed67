#include "look/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSettings>

namespace prefs {

namespace {

struct Cached {
    bool value = false;
    bool fallback = false;
};

QHash<QString, Cached> &cache()
{
    static QHash<QString, Cached> values;
    return values;
}

void reread()
{
    QSettings settings;
    for (auto it = cache().begin(); it != cache().end(); ++it)
        it->value = settings.value(it.key(), it->fallback).toBool();
}

// Writers that go around setFlag (a page that uses QSettings itself, another
// run of the program) still reach the cache: the folder of the settings file
// and the file itself are watched, and the cached keys read again when either
// changes. QSettings replaces the file on every write, so the file is
// watched anew each time.
void watchSettingsFile()
{
    static QFileSystemWatcher *watcher = nullptr;
    if (watcher || !QCoreApplication::instance())
        return;
    const QString file = QSettings().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    watcher = new QFileSystemWatcher(QCoreApplication::instance());
    watcher->addPath(folder);
    if (QFileInfo::exists(file))
        watcher->addPath(file);
    auto changed = [file] {
        if (!watcher->files().contains(file) && QFileInfo::exists(file))
            watcher->addPath(file);
        reread();
    };
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, changed);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, changed);
}

} // namespace

bool flag(const char *key, bool fallback)
{
    const QString name = QString::fromUtf8(key ? key : "");
    // QSettings answers an empty key with an invalid value (false) and a
    // warning, but no setting has that name: it is simply absent.
    if (name.isEmpty())
        return fallback;
    return QSettings().value(name, fallback).toBool();
}

bool cachedFlag(const char *key, bool fallback)
{
    const QString name = QString::fromUtf8(key ? key : "");
    if (name.isEmpty())
        return fallback;
    auto it = cache().constFind(name);
    if (it == cache().constEnd()) {
        watchSettingsFile();
        it = cache().insert(name, Cached{flag(key, fallback), fallback});
    }
    return it->value;
}

void setFlag(const char *key, bool value)
{
    const QString name = QString::fromUtf8(key ? key : "");
    if (name.isEmpty())
        return;
    QSettings().setValue(name, value);
    auto it = cache().find(name);
    if (it != cache().end())
        it->value = value;
}

} // namespace prefs
