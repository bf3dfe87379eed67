#pragma once

// Boolean preferences of the program's settings file.
namespace prefs {

// The value stored under `key` (UTF-8), or `fallback` when the key is absent.
// Reads the settings file anew on every call; a null key is the empty key.
bool flag(const char* key, bool fallback);

} // namespace prefs
