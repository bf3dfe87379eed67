#include "look/Prefs.h"

#include "look/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QtDebug>

#include <map>

namespace prefs {

namespace {

struct Cached {
    bool value = false;
    bool fallback = false;
};

// Looked up by the key as given: views ask on every frame of a turning ring,
// and a QString made of the key each time cost more than the look-up. Keys
// are plain ASCII names.
using Cache = std::map<QString, Cached, std::less<>>;

Cache &cache()
{
    static Cache values;
    return values;
}

void reread()
{
    QSettings settings;
    bool changed = false;
    for (auto &[key, cached] : cache()) {
        const bool value = settings.value(key, cached.fallback).toBool();
        changed = changed || value != cached.value;
        cached.value = value;
    }
    // The flags read here are drawn; views that are idle (a stopped clock,
    // say) hear of a change made outside the program's own switches only so.
    if (changed)
        emit Theme::get()->changed();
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

std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> tell;
    return tell;
}

int g_writes = 0;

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
    if (!key || !*key)
        return fallback;
    const QLatin1StringView name(key);
    auto it = cache().find(name);
    if (it == cache().end()) {
        watchSettingsFile();
        it = cache().emplace(QString(name), Cached{flag(key, fallback), fallback}).first;
    }
    return it->second.value;
}

void setFlag(const char *key, bool value)
{
    const QString name = QString::fromUtf8(key ? key : "");
    if (name.isEmpty())
        return;
    // Every write syncs the whole file to disk: a flag stored again with the
    // value it has (at each start, say) is not written.
    QSettings file;
    if (!file.contains(name) || file.value(name).toBool() != value)
        file.setValue(name, value);
    auto it = cache().find(name);
    if (it != cache().end())
        it->second.value = value;
}

bool save(const QList<Entry> &entries)
{
    struct Before {
        bool had = false;
        QVariant value;
    };
    QSettings file;
    QList<Before> before;
    before.reserve(entries.size());
    for (const auto &[key, value] : entries) {
        before.append({file.contains(key), file.value(key)});
        if (value.isValid())
            file.setValue(key, value);
        else
            file.remove(key);
    }
    ++g_writes;
    file.sync();
    if (file.status() == QSettings::NoError) {
        // Readers on the paint path keep booleans in memory: tell them now,
        // not when the file watcher next wakes up.
        for (const auto &[key, value] : entries) {
            auto it = cache().find(key);
            if (it != cache().end())
                it->second.value = value.isValid() ? value.toBool() : it->second.fallback;
        }
        return true;
    }
    // The file kept what it had: so does every reader in this run.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QString &key = entries.at(i).first;
        if (before.at(i).had)
            file.setValue(key, before.at(i).value);
        else
            file.remove(key);
    }
    const QString text = QStringLiteral("Не удалось сохранить настройку");
    if (sink())
        sink()(text);
    else
        qWarning("%s: %s", qPrintable(text), qPrintable(file.fileName()));
    return false;
}

bool save(const QString &key, const QVariant &value) { return save(QList<Entry>{{key, value}}); }

void setProblemSink(std::function<void(const QString &)> tell) { sink() = std::move(tell); }

int writes() { return g_writes; }

} // namespace prefs
