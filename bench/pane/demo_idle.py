#!/usr/bin/env python3
"""What the demo client costs while nothing happens, measured from outside.

Starts a private Xvfb display with a stand-in system tray (an owner of the
tray selection, so that closing the window hides it to the tray as on a
desktop), runs `tools/demo/run-demo.sh` on it, lets the client settle on the
chat list, and then counts over SECONDS each:

  shown      the window open on the chat list (the demo's animated avatar
             rings and the top bar's music button are what moves);
  minimised  the window minimised, as a window manager does it (unmapped,
             its WM_STATE iconic), then shown again;
  tray       the window closed to the tray.

Wake-ups are the context switches (voluntary and involuntary) of all the
client's threads, from /proc/PID/task/*/status; processor time is utime +
stime from /proc/PID/stat (threads that ended meanwhile included). Figures
are printed beside the goals with met/MISSED, the shown window's wake-ups
beside the rhythm of what moves (20 ring ticks a second, and the pulse's
33 ms frames for 960 ms of every 4 s).

    bench/pane/demo_idle.py [--build BUILD] [--seconds 60] [--settle 20] [--rounds 1] [--threads]

With --rounds N the shown window is measured N times in a row and their
median is judged as well: one busy minute of the machine moves a single
round by a tenth of a per cent.

Needs a build (BUILD, default ./build) with the client, the test service and
the demo pictures, and Xvfb. Everything it starts is stopped at the end.
"""

import argparse
import ctypes
import ctypes.util
import glob
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# Wake-ups a second and per cent of a core; None: no goal.
GOALS = {"shown": (None, 2.0), "minimised": (2.0, None), "tray": (2.0, None)}
# The timer wake-ups of what moves on the shown window: the rings' ticker and
# the pulse's frames.
RHYTHM = 1000.0 / 50 + (960.0 / 33) / 4


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X:
    """The few Xlib calls needed: own the tray selection, find and close a window."""

    def __init__(self, display):
        self.lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 \
            + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        lib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_void_p)]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = None
        for _ in range(50):  # the server may still be starting
            self.dpy = lib.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.1)
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = lib.XDefaultRootWindow(self.dpy)

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name.encode(), 0)

    def own_tray(self):
        # A tray host owns this selection; the client then hides to it.
        self.tray = self.lib.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.lib.XSetSelectionOwner(self.dpy, self.atom("_NET_SYSTEM_TRAY_S0"), self.tray, 0)
        self.lib.XSync(self.dpy, 0)

    def cardinal(self, window, name):
        kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), \
            ctypes.c_void_p()
        if self.lib.XGetWindowProperty(self.dpy, window, self.atom(name), 0, 1, 0, 0, ctypes.byref(kind),
                                       ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                       ctypes.byref(data)) != 0 or not data.value:
            return None
        value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if n.value else None
        self.lib.XFree(data)
        return value

    def main_window(self, pid):
        """The largest viewable top-level window of the process."""
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), \
            ctypes.c_uint()
        self.lib.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count))
        best, area = None, 0
        for i in range(count.value):
            w = children[i]
            if self.cardinal(w, "_NET_WM_PID") != pid:
                continue
            attrs = WindowAttributes()
            self.lib.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs))
            if attrs.map_state == 2 and attrs.width * attrs.height > area:
                best, area = w, attrs.width * attrs.height
        if children:
            self.lib.XFree(children)
        return best

    def iconify(self, window, iconic):
        """What a window manager does to minimise a window and to show it
        again: unmap it (map it) and say so in its WM_STATE."""
        state = (ctypes.c_long * 2)(3 if iconic else 1, 0)  # IconicState / NormalState, no icon window
        atom = self.atom("WM_STATE")
        self.lib.XChangeProperty(self.dpy, window, atom, atom, 32, 0, state, 2)
        (self.lib.XUnmapWindow if iconic else self.lib.XMapWindow)(self.dpy, window)
        self.lib.XFlush(self.dpy)

    def close(self, window):
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)


def switches(pid):
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended while it was read
    return total


def per_thread(pid):
    """Context switches and processor seconds of each thread, keyed by
    "name (tid)"."""
    out = {}
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                text = f.read()
            with open(status[:-len("status")] + "stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        name = re.search(r"^Name:\s*(.*)$", text, re.M).group(1)
        n = sum(int(v) for v in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s*(\d+)$", text, re.M))
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        out["%s (%s)" % (name, status.split("/")[-2])] = (n, cpu)
    return out


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def client_pid(binary, display):
    for exe in glob.glob("/proc/[0-9]*/exe"):
        try:
            if os.path.realpath(exe) != binary:
                continue
            pid = int(exe.split("/")[2])
            with open("/proc/%d/environ" % pid, "rb") as f:
                if b"DISPLAY=" + display.encode() + b"\0" in f.read():
                    return pid
        except OSError:
            continue
    return None


def verdict(name, wakeups, cpu):
    goal_wake, goal_cpu = GOALS[name]
    met = (goal_wake is None or wakeups <= goal_wake) and (goal_cpu is None or cpu <= goal_cpu)
    goals = ([] if goal_wake is None else ["<= %.0f wake-ups/s" % goal_wake]) \
        + ([] if goal_cpu is None else ["<= %.1f %% of a core" % goal_cpu])
    rhythm = ", what moves: %.1f timer wake-ups/s" % RHYTHM if name == "shown" else ""
    return "goal %s: %s%s" % (" and ".join(goals), "met" if met else "MISSED", rhythm)


def measure(name, pid, seconds, show_threads=False):
    s0, c0, t0, p0 = switches(pid), cpu_seconds(pid), time.monotonic(), per_thread(pid)
    time.sleep(seconds)
    s1, c1, t1, p1 = switches(pid), cpu_seconds(pid), time.monotonic(), per_thread(pid)
    wall = t1 - t0
    # A pool thread that ends meanwhile takes its count along; the threads
    # alive at the end, each from its start, are counted then.
    by_threads = sum(n - p0.get(key, (0, 0))[0] for key, (n, _) in p1.items())
    wakeups = max(s1 - s0, by_threads) / wall
    cpu = 100.0 * (c1 - c0) / wall
    print("%-9s %6.1f wake-ups/s, %5.2f %% of one core over %.0f s (%s)"
          % (name, wakeups, cpu, wall, verdict(name, wakeups, cpu)), flush=True)
    if show_threads:
        for key in sorted(p1, key=lambda k: p0.get(k, (0, 0))[0] - p1[k][0]):
            n0, c0 = p0.get(key, (0, 0))
            n1, c1 = p1[key]
            if n1 != n0:
                print("    %-32s %6.1f /s, %5.2f %%" % (key, (n1 - n0) / wall, 100.0 * (c1 - c0) / wall))
    return wakeups, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--settle", type=float, default=20)
    ap.add_argument("--threads", action="store_true", help="also print each thread's wake-ups")
    ap.add_argument("--rounds", type=int, default=1,
                    help="measure the shown window this many times in a row and judge their median")
    args = ap.parse_args()
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(os.path.join(repo, args.build) if not os.path.isabs(args.build) else args.build)
    binary = os.path.realpath(os.path.join(build, "src/shell/tarvelo"))

    work = tempfile.mkdtemp(prefix="demo-idle-")
    xvfb, display, x = None, None, None
    for _ in range(3):  # a display another program holds without its lock makes Xvfb give up
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                                 "-nolisten", "tcp"], pass_fds=[write_fd], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        display = ":" + os.read(read_fd, 64).decode().strip()
        os.close(read_fd)
        try:
            x = X(display)
            break
        except RuntimeError:
            xvfb.terminate()
            xvfb.wait()
    if x is None:
        sys.exit("Xvfb did not start")
    demo = None
    try:
        x.own_tray()
        env = dict(os.environ, DISPLAY=display, BUILD=build, QT_QPA_PLATFORM="xcb")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # the tray is the X one above
        env.pop("WAYLAND_DISPLAY", None)
        demo = subprocess.Popen([os.path.join(repo, "tools/demo/run-demo.sh")], env=env,
                                stdout=open(os.path.join(work, "demo.out"), "w"), stderr=subprocess.STDOUT,
                                start_new_session=True)
        pid = None
        deadline = time.monotonic() + 60
        while pid is None and time.monotonic() < deadline:
            time.sleep(0.2)
            pid = client_pid(binary, display)
        if pid is None:
            sys.exit("the client did not start; see " + work)
        window = None
        while window is None and time.monotonic() < deadline:
            time.sleep(0.2)
            window = x.main_window(pid)
        if window is None:
            sys.exit("the client showed no window")
        time.sleep(args.settle)
        try:
            rounds = [measure("shown", pid, args.seconds, args.threads) for _ in range(max(1, args.rounds))]
            if len(rounds) > 1:
                wakeups = statistics.median(r[0] for r in rounds)
                cpu = statistics.median(r[1] for r in rounds)
                print("shown     %6.1f wake-ups/s, %5.2f %% of one core, the median of %d rounds (%s)"
                      % (wakeups, cpu, len(rounds), verdict("shown", wakeups, cpu)), flush=True)
            x.iconify(window, True)
            time.sleep(5)
            measure("minimised", pid, args.seconds, args.threads)
            x.iconify(window, False)
            time.sleep(5)
            x.close(window)
            time.sleep(5)
            if x.main_window(pid) is not None:
                print("(the window is still shown after closing it)")
            measure("tray", pid, args.seconds, args.threads)
        except FileNotFoundError:
            sys.exit("the client ended while it was measured; see " + work)
    finally:
        if demo is not None:
            try:
                os.killpg(demo.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            demo.wait()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
