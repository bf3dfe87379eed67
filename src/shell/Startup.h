#pragma once
// What the process does before its window exists: the web engine's sandbox
// check and the one-instance-per-user handshake.

#include <QByteArray>
#include <QString>

class QLocalServer;
class QWidget;

namespace startup {

// Whether the kernel forbids the web engine's sandbox, given the contents of
// the switches that forbid unprivileged user namespaces (AppArmor's
// restriction and Debian's clone switch); an unreadable file reads as empty.
bool sandboxMustBeOff(const QByteArray &apparmorRestrict, const QByteArray &usernsClone);
// Reads the switches and records the answer for the mini-app window
// (websandbox::record); it changes no environment variable.
void probeSandbox();

// "tarvelo-desktop-" and the user's name (USERNAME, else USER).
QString serverName();
// Tells a running instance to show itself; true when one took the message.
bool tellRunning(const QString &name);
// Becomes the running instance: drops a stale entry of that name and
// listens, reachable by this user only. False when listening failed.
bool listen(QLocalServer &server, const QString &name);

// Makes SIGTERM and SIGINT (a log-out, a shutdown, kill) end the program
// through the event loop's normal quit, so that whatever quitting saves (the
// drafts) is saved. Call once, after the application exists.
void quitOnSignals();

// Makes a top-level window's native window and backing store at its present
// size, before it is shown, and has the pool fault the store's memory in
// while the GUI thread goes on: the window's first paint then writes to
// pages that are there already, not to a fault per page. Does nothing more
// where the store is no image in memory.
void prefaultBackingStore(QWidget *window);

// For the start-up benchmark (bench/startup), which sets
// TARV_BENCH_FIRST_PAINT: one line on stderr, "tarvelo: <what> at <ns>",
// with the CLOCK_MONOTONIC time in nanoseconds. Nothing otherwise.
void mark(const char *what);

} // namespace startup
