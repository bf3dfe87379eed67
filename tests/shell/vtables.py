#!/usr/bin/env python3
"""Which of the program's classes make the loader look Qt's functions up at start.

Every entry of a class's virtual table that names a function in Qt's
libraries is one symbol the loader looks up when the program starts. The
program's QObject and widget classes derive through LocalObject/LocalWidget,
whose forwarders are the only tables that name QObject's and QWidget's own
functions. This reads the program's dynamic relocations (readelf) and its
symbols (nm), finds the table each relocation lies in, and fails with the
classes whose tables name them themselves:

  - a table naming any of QWidget's functions (a widget derived from a Qt
    widget class directly);
  - a table whose Qt entries are all QObject's functions (a class derived
    from QObject directly). A class derived from another Qt class (a model,
    a style, a device) names that class's functions too and is not counted.

    tests/shell/vtables.py PROGRAM
"""

import bisect
import collections
import re
import shutil
import subprocess
import sys

# QAbstractButton's paintEvent is abstract: a forwarder to it cannot be made.
ALLOWED = {"Switch"}
FORWARDERS = ("LocalObject<", "LocalWidget<")


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.split("\n")))


def tables(program):
    """{class: [Qt function names its table's relocations name]}"""
    symbols = []
    for line in run("nm", "-C", "--defined-only", "-S", program).splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[3].startswith("vtable for "):
            symbols.append((int(parts[0], 16), int(parts[1], 16), parts[3][len("vtable for "):]))
    symbols.sort()
    starts = [s[0] for s in symbols]
    relocations = []
    for line in run("readelf", "-rW", program).splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[2] == "R_X86_64_64" and "@Qt_6" in fields[4]:
            relocations.append((int(fields[0], 16), fields[4].split("@")[0]))
    names = demangle(sorted({name for _, name in relocations}))
    found = collections.defaultdict(list)
    for offset, name in relocations:
        i = bisect.bisect_right(starts, offset) - 1
        if i >= 0 and symbols[i][0] <= offset < symbols[i][0] + symbols[i][1]:
            found[symbols[i][2]].append(names[name])
    return symbols, found


def offenders(found):
    bad = []
    for cls, functions in sorted(found.items()):
        if cls.startswith(FORWARDERS) or cls.split("::")[-1] in ALLOWED:
            continue
        owners = {re.sub(r"^non-virtual thunk to ", "", f).split("::")[0] for f in functions}
        if "QWidget" in owners:
            bad.append("%s: %d entries name QWidget's functions; derive it through LocalWidget<...>"
                       % (cls, sum(1 for f in functions if "QWidget::" in f)))
        elif owners == {"QObject"}:
            bad.append("%s: %d entries name QObject's functions; derive it through LocalObject<QObject>"
                       % (cls, len(functions)))
    return bad


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for tool in ("readelf", "nm", "c++filt"):
        if not shutil.which(tool):
            print("SKIP: %s is missing" % tool)
            return 0
    symbols, found = tables(sys.argv[1])
    if not symbols:
        print("SKIP: the program carries no symbol table")
        return 0
    # The reading itself is checked: some table always names Qt's functions
    # (the forwarders' at least), or the relocations were not matched.
    if not found:
        print("FAIL: no table names Qt's functions; the relocations were not read")
        return 1
    forwarders = [c for c in found if c.startswith(FORWARDERS)]
    bad = offenders(found)
    for line in bad:
        print("FAIL:", line)
    total = sum(len(v) for v in found.values())
    print("%d tables name %d of Qt's functions; %d of them are the forwarders'"
          % (len(found), total, len(forwarders)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
