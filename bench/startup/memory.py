#!/usr/bin/env python3
"""Resident memory per chat of the real client with a long chat list.

The client starts as a returning user against the local test service seeded
with 100 and with 5,000 chats (the fixture of startup.py), on a private Xvfb
display with a session bus of its own, and its resident size (VmRSS) is read
3 s after it first painted rows of its chat list: by then the whole list is
read and what follows the first paint (pictures, replies, the hub) has come
in. The figure is the difference between the two counts' resident sizes,
divided by the difference in chats, beside its goal.

    bench/startup/memory.py [--build BUILD] [--counts 100,5000] [--runs 3] [--settle 3]

Each count is started --runs times after one untimed start; the median
resident size of each count is used.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402  (the fixture, the display, the bus and the client runs)

GOAL_KIB = 4.0  # resident KiB per chat, below


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--counts", default="100,5000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds after the first painted rows")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    for f in (os.path.join(build, "src/shell/tarvelo"), os.path.join(build, "tests/service/tarvelo-test-service")):
        if not os.access(f, os.X_OK):
            sys.exit("memory: %s is missing; build first" % f)
    if not shutil.which("Xvfb"):
        sys.exit("memory: Xvfb is missing")
    counts = [int(c) for c in args.counts.split(",")]
    if len(counts) < 2:
        sys.exit("memory: give two chat counts at least")

    work = tempfile.mkdtemp(prefix="tarvelo-memory-")
    os.chmod(work, 0o700)
    xvfb, display = startup.start_xvfb()
    bus, bus_address = startup.start_session_bus()
    if bus_address:
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    try:
        resident = {}
        for count in counts:
            path = os.path.join(work, "fixture-%d.json" % count)
            with open(path, "w") as f:
                json.dump(startup.fixture(count), f, ensure_ascii=False)
            startup.client_run(build, path, display, work, 0)  # warm-up, untimed
            kb = [startup.client_run(build, path, display, work, r + 1, settle=args.settle)[1]
                  for r in range(max(args.runs, 1))]
            resident[count] = statistics.median(kb)
            print("%5d chats: resident %.1f MiB %.*fs after the first painted rows (median of %d; %s KiB)"
                  % (count, resident[count] / 1024, 0 if args.settle == int(args.settle) else 1, args.settle,
                     len(kb), ", ".join(str(k) for k in kb)))
        c0, c1 = counts[0], counts[-1]
        per_chat = (resident[c1] - resident[c0]) / (c1 - c0)
        print("resident memory per chat between %d and %d chats: %.2f KiB (goal < %.0f KiB): %s"
              % (c0, c1, per_chat, GOAL_KIB, "met" if per_chat < GOAL_KIB else "MISSED"))
    finally:
        if bus:
            startup.stop(bus)
        startup.stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
