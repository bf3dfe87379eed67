#pragma once

// Boolean preferences of the program's settings file.
namespace prefs {

// The value stored under `key` (UTF-8), or `fallback` when the key is absent.
// Reads the settings file anew on every call; a null key is the empty key.
bool flag(const char *key, bool fallback);

// The same value for readers on the paint path, kept in memory: read from the
// settings file on the first call, then updated by setFlag at once and by any
// other change of the settings file soon after it is written. GUI thread only.
bool cachedFlag(const char *key, bool fallback);

// Stores `value` under `key` and updates the cached value at once.
void setFlag(const char *key, bool value);

} // namespace prefs
