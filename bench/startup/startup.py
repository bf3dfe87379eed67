#!/usr/bin/env python3
"""Start-up of the real client against the local test service.

For each chat count (default 100 and 5,000) the script writes a fixture for
one account, starts tarvelo-test-service with it, signs the account in (tokens
from the service's control interface, written where the client keeps its
session), starts the client once untimed as a returning user would have
before, then starts it again on a private Xvfb display and takes the time from
exec to the chat list's first paint with rows (the client prints that moment
when TARV_BENCH_FIRST_PAINT is set), and, among the phases, the moment the
whole list was in ("chat list got all chats": a long first list shows its
first screen before the rest is read). Beside it: the time a bare QWidget
window (bare_window, built beside this script: Qt alone, none of the
client's code) takes to its first paint on the same display, and the client's resident memory once
the list is shown. The ratio to the bare window pairs each client start
with a bare window started just before it.

The service is asked for the chat list once before each client start, as a
service that has been running for a while would have been; --cold-service
leaves it fresh, so that its slower first answer counts too (the untimed
start, which would ask it, is left out then, and the timed one is a first).

    bench/startup/startup.py [--build BUILD] [--counts 100,5000] [--runs 3] [--cold-service]
                             [--wrap "perf record -g -o p.data"]

Needs a build (BUILD, default ./build), Xvfb and dbus-daemon (a display and a
session bus, as a desktop has). Every process it starts runs in a profile of
its own under a temporary folder and is stopped at the end.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from datetime import datetime, timedelta, timezone

ME = "u-me"
BASE = datetime(2026, 12, 1, 12, 0, 0, tzinfo=timezone.utc)
MARK = "tarvelo: chat list painted rows at "
WHOLE = "chat list got all chats"
PHASE = "tarvelo: "  # "tarvelo: <phase> at <ns>", printed by the client on the way
SETTLE_S = 2.0  # after the first rows are painted, before the memory is read: pictures and replies come in


def iso(t):
    return t.strftime("%Y-%m-%dT%H:%M:%S.000Z")


def fixture(count):
    """One account with `count` chats: two of three direct, the rest groups of three."""
    users = [{"id": ME, "displayName": "Я Тестов", "username": "me", "isOnline": True}]
    chats = []
    for i in range(count):
        t = BASE - timedelta(minutes=7 * i)
        if i % 3:
            peer = "u-%05d" % i
            users.append({"id": peer, "displayName": "Собеседник %d" % i, "username": "user%05d" % i,
                          "isOnline": i % 5 == 0})
            members = [users[0], users[-1]]
            kind, name = "Direct", ""
        else:
            members = [users[0]]
            for k in range(2):
                uid = "u-%05d-%d" % (i, k)
                users.append({"id": uid, "displayName": "Участник %d" % k, "username": "m%05d%d" % (i, k)})
                members.append(users[-1])
            kind, name = "Group", "Группа номер %d" % i
        cid = "c-%05d" % i
        sender = members[-1]
        chats.append({
            "id": cid, "type": kind, "name": name, "members": members,
            "createdAt": iso(t - timedelta(days=30)),
            "unreadCount": i % 4,
            "lastMessage": {"id": cid + "-m", "chatId": cid, "senderId": sender["id"],
                            "senderUsername": sender["username"], "content": "сообщение номер %d" % i,
                            "sentAt": iso(t)},
        })
    return {"users": users, "chats": chats, "messages": [], "folders": {}, "contactNames": {}}


def start_xvfb():
    # "-noreset": a display server resets itself whenever its last client
    # leaves, and here every program timed is its only client. The reset
    # builds the screen anew in fresh memory, so the first frames drawn
    # after it pay for every page of the screen they touch, which a desktop's
    # long-running server has long since paid. On this kind of virtual
    # machine that is 10 to 30 us a page, about 50 ms for one window, and only
    # a program that paints more than one frame before it is timed (the
    # client, whose rows come in a later frame than the bare window's first)
    # waited for it.
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    if not display:
        proc.kill()
        sys.exit("startup: Xvfb did not start")
    return proc, ":" + display


def start_session_bus():
    """A D-Bus session bus, as a desktop session has. Without one, the first
    Qt call that wants it (the accessibility bridge, when a window is first
    shown) has libdbus fork the program to look for dbus-launch, and the
    fork's copy-on-write then charges the program a fault for each page it
    writes afterwards. Returns (process, address), or (None, None) without
    dbus-daemon."""
    if not shutil.which("dbus-daemon"):
        print("startup: no dbus-daemon, so no session bus: figures include the autolaunch attempt", file=sys.stderr)
        return None, None
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        proc.kill()
        sys.exit("startup: dbus-daemon did not start")
    return proc, address


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def bare_first_paint(binary, env, *args):
    t0 = time.monotonic_ns()
    out = subprocess.run([binary, *args], env=env, capture_output=True, text=True, timeout=60).stdout
    for line in out.splitlines():
        if line.startswith("first paint "):
            return (int(line.split()[2]) - t0) / 1e6
    sys.exit("startup: bare_window printed no first paint")


def chat_list_ms(origin, token):
    """Time the test service takes to answer GET /api/chats in full."""
    t0 = time.monotonic_ns()
    req = urllib.request.Request(origin + "/api/chats", headers={"Authorization": "Bearer " + token})
    urllib.request.urlopen(req, timeout=60).read()
    return (time.monotonic_ns() - t0) / 1e6


GOAL_RATIO = 2.0  # the client's first rows against the bare window's first paint, best and median


def relocations(binary):
    """What the loader applies to the program at start: (records of .rela.dyn, of .rela.plt (bound lazily, on
    first call), packed relative relocations and the words that hold them), from readelf; None without it."""
    if not shutil.which("readelf"):
        return None
    out = subprocess.run(["readelf", "-rW", binary], capture_output=True, text=True).stdout
    rela = plt = packed = words = 0
    for line in out.splitlines():
        if not line.startswith("Relocation section"):
            continue
        n = int(line.split(" contains ")[1].split()[0])
        if "'.rela.plt'" in line:
            plt = n
        elif "'.relr.dyn'" in line:
            words = n
        else:
            rela += n
    for line in out.splitlines():
        if line.strip().endswith(" offsets") and line.strip().split()[0].isdigit():
            packed += int(line.split()[0])
    return rela, plt, packed, words


def print_relocations(label, binary):
    r = relocations(binary)
    if r is None:
        print("%s: readelf is missing; no relocation count" % label)
        return
    rela, plt, packed, words = r
    print("%s: %d dynamic relocation records (%d applied at start, %d call slots bound on first call)%s"
          % (label, rela + plt + words, rela, plt,
             "; %d relative ones packed into %d words" % (packed, words) if words else ""))


SETTLE_EXEC_S = 0.3  # a quiet moment before each timed start, client and bare alike


def client_run(build, fixture_path, display, work, run, wrap=(), warm=True, before=None, settle=SETTLE_S):
    """Starts service and client once; returns (ms to the first rows, resident KiB settle seconds after them,
    phases, the service's first chat list answer in ms or None, what before() returned). before, when given,
    runs once the service is ready, just before the client starts, after the same pause."""
    service_bin = os.path.join(build, "tests/service/tarvelo-test-service")
    client_bin = os.path.join(build, "src/shell/tarvelo")
    profile = os.path.join(work, "profile-%d" % run)
    for sub in ("home", "config", "data", "cache", "runtime"):
        os.makedirs(os.path.join(profile, sub), mode=0o700, exist_ok=True)
    service = subprocess.Popen([service_bin, "--fixtures", fixture_path], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    client = None
    try:
        port = service.stdout.readline().strip()
        if not port.isdigit():
            sys.exit("startup: no port from the test service")
        origin = "http://127.0.0.1:" + port
        req = urllib.request.Request(origin + "/control/tokens", method="POST",
                                     data=json.dumps({"userId": ME}).encode(),
                                     headers={"Content-Type": "application/json"})
        tokens = json.load(urllib.request.urlopen(req, timeout=10))
        # A service that has just started answers its first long chat list
        # far slower than it does later (its own memory is fresh too): a
        # real one has been running for long. Unless told otherwise, the
        # list is asked for once before the client starts.
        service_ms = chat_list_ms(origin, tokens["accessToken"]) if warm else None
        session_dir = os.path.join(profile, "data/Tarvelo/Tarvelo")
        os.makedirs(session_dir, mode=0o700, exist_ok=True)
        keys = base64.b64encode(("%s\n%s\n%s" % (tokens["accessToken"], tokens["refreshToken"], ME)).encode())
        fd = os.open(os.path.join(session_dir, "session.ini"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("[General]\nkeys=@ByteArray(%s)\n" % keys.decode())

        env = dict(os.environ, HOME=os.path.join(profile, "home"), XDG_CONFIG_HOME=os.path.join(profile, "config"),
                   XDG_DATA_HOME=os.path.join(profile, "data"), XDG_CACHE_HOME=os.path.join(profile, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(profile, "runtime"), USERNAME="tarvelo-bench-%d-%d" % (os.getpid(), run),
                   TARV_API_BASE=origin, DISPLAY=display, QT_QPA_PLATFORM="xcb", TARV_BENCH_FIRST_PAINT="1")
        # A returning user: the program has run in this profile before and
        # left what a start leaves (the device id, the settings every start
        # stores, its cache folders), or the timed start would be a first
        # one, writing all of it. That start is not timed.
        if warm:
            first = subprocess.Popen([client_bin], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True)
            try:
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline:
                    line = first.stderr.readline()
                    if not line or line.startswith(MARK):
                        break
            finally:
                stop(first)
        bare_ms = None
        if before:
            time.sleep(SETTLE_EXEC_S)
            bare_ms = before()
        time.sleep(SETTLE_EXEC_S)
        t0 = time.monotonic_ns()
        client = subprocess.Popen(list(wrap) + [client_bin], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        painted = None
        phases = []
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            line = client.stderr.readline()
            if not line:
                break
            if line.startswith(PHASE) and " at " in line:
                name, _, ns = line[len(PHASE):].rpartition(" at ")
                if ns.strip().isdigit():
                    phases.append((name, (int(ns) - t0) / 1e6))
            if line.startswith(MARK):
                painted = int(line[len(MARK):].strip())
            # A long list shows its first screen before the rest is read:
            # the moment the whole list is there is taken too.
            if painted is not None and any(name == WHOLE for name, _ in phases):
                break
        if painted is None:
            sys.exit("startup: the client never painted its chat list")
        # The client's marks and this clock are both CLOCK_MONOTONIC.
        time.sleep(max(0.0, (painted - time.monotonic_ns()) / 1e9 + settle))
        return (painted - t0) / 1e6, resident_kb(client.pid), phases, service_ms, bare_ms
    finally:
        if client is not None:
            stop(client)
        stop(service)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--counts", default="100,5000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--wrap", default="", help="a command the client runs under, such as a profiler")
    ap.add_argument("--cold-service", action="store_true",
                    help="start the client against a test service that has not answered a chat list yet")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    bare = os.path.join(build, "bench/startup/bare_window")
    for f in (bare, os.path.join(build, "src/shell/tarvelo"), os.path.join(build, "tests/service/tarvelo-test-service")):
        if not os.access(f, os.X_OK):
            sys.exit("startup: %s is missing; build first" % f)
    if not shutil.which("Xvfb"):
        sys.exit("startup: Xvfb is missing")

    print_relocations("client", os.path.join(build, "src/shell/tarvelo"))
    print_relocations("bare window", bare)
    work = tempfile.mkdtemp(prefix="tarvelo-startup-")
    os.chmod(work, 0o700)
    xvfb, display = start_xvfb()
    bus, bus_address = start_session_bus()
    if bus_address:
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus_address  # for the client and the bare window alike
    try:
        bare_env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                        HOME=work, XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work)
        bare_env.pop("TARV_BENCH_FIRST_PAINT", None)
        bare_first_paint(bare, bare_env)  # fonts and libraries into the page cache
        bare_ms = statistics.median(bare_first_paint(bare, bare_env) for _ in range(max(args.runs, 1)))
        print("bare QWidget window (Qt alone): first paint %.0f ms (median of %d, back to back)" % (bare_ms, args.runs))
        shared_ms = statistics.median(bare_first_paint(bare, bare_env, "--share-gl") for _ in range(max(args.runs, 1)))
        print("the same with the shared OpenGL context the web engine needs: %.0f ms (%.2fx)"
              % (shared_ms, shared_ms / bare_ms))
        figures = []
        for count in [int(c) for c in args.counts.split(",")]:
            path = os.path.join(work, "fixture-%d.json" % count)
            with open(path, "w") as f:
                json.dump(fixture(count), f, ensure_ascii=False)
            wrap = args.wrap.split()
            warm = not args.cold_service
            client_run(build, path, display, work, 0, wrap, warm)  # warm-up
            # Each client start is paired with a bare window started in the
            # same state of the machine: once the service is ready, each
            # after the same pause. Bare windows started back to back (the
            # line at the top) share the machine with the last one's exit,
            # and this machine drifts by tens of ms within a minute.
            runs = [client_run(build, path, display, work, r + 1, wrap, warm,
                               before=lambda: bare_first_paint(bare, bare_env)) for r in range(max(args.runs, 1))]
            beside = [r[4] for r in runs]
            ms = statistics.median(r[0] for r in runs)
            kb = statistics.median(r[1] for r in runs)
            ratios = [r[0] / b for r, b in zip(runs, beside)]
            figures.append((count, kb))
            print("%5d chats: first chat list paint %.0f ms (median of %d) = %.2fx the bare window;"
                  " resident %.1f MiB" % (count, ms, args.runs, statistics.median(ratios), kb / 1024))
            # Best against best of the same interleaved runs, and the median
            # of the paired ratios: both are held to the goal.
            best = min(r[0] for r in runs) / min(beside)
            median = statistics.median(ratios)
            print("       ratio to the bare window: best %.2fx (%.0f ms / %.0f ms), median %.2fx (goal <= %.0fx): %s"
                  % (best, min(r[0] for r in runs), min(beside), median, GOAL_RATIO,
                     "met" if best <= GOAL_RATIO and median <= GOAL_RATIO else "MISSED"))
            print("       each start beside a bare window started just before it (median %.0f ms): ratios %.2f to %.2f;"
                  " %.2fx the back-to-back bare window" % (statistics.median(beside), min(ratios), max(ratios), ms / bare_ms))
            # Where the time goes: each phase's median time after exec.
            names = [name for name, _ in runs[0][2]]
            line = []
            for name in names:
                times = [dict(r[2]).get(name) for r in runs]
                times = [t for t in times if t is not None]
                if times:
                    line.append("%s %.0f" % (name, statistics.median(times)))
            print("       ms after exec: " + ", ".join(line))
            if warm:
                print("       the test service, started anew for each run, took %.0f ms (median) for its first chat"
                      " list, asked before the client started" % statistics.median(r[3] for r in runs))
            else:
                print("       the test service answered the client's chat list as its first (--cold-service)")
        if len(figures) >= 2:
            (c0, k0), (c1, k1) = figures[0], figures[-1]
            print("resident memory per chat between %d and %d chats: %.1f KiB (store, list and everything else)"
                  % (c0, c1, (k1 - k0) / (c1 - c0)))
    finally:
        if bus:
            stop(bus)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
