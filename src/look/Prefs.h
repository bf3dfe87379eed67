#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

// Preferences of the program's settings file: booleans read on the paint
// path, and the one checked way every setting is written.
namespace prefs {

// The value stored under `key` (UTF-8), or `fallback` when the key is absent.
// Reads the settings file anew on every call; a null key is the empty key.
bool flag(const char *key, bool fallback);

// The same value for readers on the paint path, kept in memory: read from the
// settings file on the first call, then updated by setFlag at once and by any
// other change of the settings file soon after it is written. GUI thread only.
bool cachedFlag(const char *key, bool fallback);

// Stores `value` under `key`, unless the file holds it already, and updates
// the cached value at once.
void setFlag(const char *key, bool value);

// One setting to write: a key and its new value; an invalid value removes
// the key.
using Entry = std::pair<QString, QVariant>;

// Writes the settings together and checks that the file took them. When it
// did not, every key gets its old value back (or stays absent), the failure
// is told through the problem sink, and the result is false: a setting is
// never shown as changed when it was not stored. Cached flags follow a
// stored change at once.
bool save(const QList<Entry> &entries);
bool save(const QString &key, const QVariant &value);

// Where a setting that was not stored is told to the user; until one is
// set it is only logged.
void setProblemSink(std::function<void(const QString &)> sink);

// The number of times save() has written the settings file so far, stored
// or not, for tests and benchmarks.
int writes();

} // namespace prefs
