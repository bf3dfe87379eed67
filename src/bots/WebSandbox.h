#pragma once
// Whether the web engine may start. Its sandbox stays on in normal use: only
// QTWEBENGINE_DISABLE_SANDBOX=1 in the environment the process started with
// turns it off, and this program never sets that variable itself. Without
// it, a kernel that forbids the sandbox or a process running as root would
// make the engine refuse to start or abort, so no web page is opened then,
// and the user is told what stands in the way and how to clear it.

#include <QByteArray>
#include <QString>

namespace websandbox {

// What keeps the engine's sandbox from working.
enum class Block {
    None,
    Root,              // the process runs as root
    AppArmor,          // kernel.apparmor_restrict_unprivileged_userns = 1
    UsernsClone,       // kernel.unprivileged_userns_clone = 0
    MaxUserNamespaces, // user.max_user_namespaces = 0
};

// The kernel's word, from the contents of its switches that forbid
// unprivileged user namespaces (an unreadable file reads as empty, which
// forbids nothing); the first that forbids is named.
Block kernelBlock(
    const QByteArray &apparmorRestrict, const QByteArray &usernsClone, const QByteArray &maxUserNamespaces);
// The same, read from the switches' files under procSys.
Block probe(const QString &procSys);

// Start-up, before the application object: takes the environment as it is
// now, and the folder the kernel's switches are read from (each time a mini
// app opens, so that a switch the user has just changed counts). Prints one
// warning line on stderr when the sandbox is switched off.
void record(const QString &procSys = QStringLiteral("/proc/sys"));
// QTWEBENGINE_DISABLE_SANDBOX=1 at start (read on first use when record()
// did not run).
bool disabledByUser();
// What keeps the engine from running now: None when its sandbox is off by
// the user's word, or when neither root nor the kernel stands in the way.
Block block();
bool usable();
// What the user is told when a mini app cannot open for it, plain text: the
// cause, and what to do about it. Both empty for None.
QString refusal(Block block);
QString advice(Block block);
// The command in the advice that clears a kernel's block, on a line of its
// own; empty for None and Root.
QString command(Block block);

} // namespace websandbox
