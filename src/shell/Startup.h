#pragma once
// What the process does before its window exists: the one-instance-per-user
// handshake.

#include <QByteArray>
#include <QString>

class QLocalServer;
class QWidget;

namespace startup {

// "tarvelo-desktop-" and the user's name (USERNAME, else USER).
QString serverName();
// The folder the instance's socket lives in: the runtime folder
// (XDG_RUNTIME_DIR) when it is this user's own and closed to others, else
// "tarvelo-<uid>" in the temporary folder, made owner-only when missing.
// Empty when neither can be trusted: a folder another user owns or can
// write to could hold anybody's socket.
QString privateFolder();
// The full path of the socket named `name` in that folder (in the temporary
// one when the runtime folder's path is too long for a socket's address);
// empty without one.
QString serverPath(const QString &name);
// Whether the process at the other end of a connected local socket runs as
// this user (the kernel's word for it, not anything the peer sends).
bool peerIsMe(qintptr descriptor);
// Tells a running instance of this user to show itself; true when one took
// the message. A listener of another user is never told anything.
bool tellRunning(const QString &path);
// Becomes the running instance: drops a stale entry at that path and
// listens, reachable by this user only. False when listening failed.
bool listen(QLocalServer &server, const QString &path);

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
