#pragma once
// Whether the web engine may start. Its sandbox stays on in normal use: only
// QTWEBENGINE_DISABLE_SANDBOX=1 in the environment the process started with
// turns it off, and this program never sets that variable itself. Without
// it, a kernel that forbids the sandbox or a process running as root would
// make the engine refuse to start or abort, so no web page is opened then.

namespace websandbox {

// Start-up, before the application object: takes the environment as it is
// now and whether the kernel forbids unprivileged user namespaces. Prints one
// warning line on stderr when the sandbox is switched off.
void record(bool kernelForbids);
// QTWEBENGINE_DISABLE_SANDBOX=1 at start (read on first use when record()
// did not run).
bool disabledByUser();
// The engine can run: its sandbox is off by the user's word, or it can work
// (not root, and the kernel does not forbid it).
bool usable();

} // namespace websandbox
