#!/usr/bin/env python3
"""Reads the Exec key of a desktop entry the way a desktop does, without the
client's code, and prints its arguments as a JSON list.

The value is first unescaped as a string value (\\s, \\n, \\t, \\r, \\\\),
then split into arguments: a quoted argument may hold a backslash only before
'"', '`', '$' and '\\'; then "%%" becomes "%" and any other field code is an
error. A mistake in how the client quotes a path makes this fail or print a
different path.
"""
import json
import sys

VALUE_ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}


def unescape_value(value):
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\":
            if i + 1 >= len(value) or value[i + 1] not in VALUE_ESCAPES:
                sys.exit("bad string escape in: " + value)
            out.append(VALUE_ESCAPES[value[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_exec(line):
    args, current, i = [], None, 0
    while i < len(line):
        c = line[i]
        if c == " ":
            if current is not None:
                args.append(current)
                current = None
            i += 1
            continue
        if current is None:
            current = ""
        if c == '"':
            i += 1
            while True:
                if i >= len(line):
                    sys.exit("unterminated quote in: " + line)
                c = line[i]
                if c == "\\":
                    if i + 1 >= len(line) or line[i + 1] not in '"`$\\':
                        sys.exit("bad escape inside quotes in: " + line)
                    current += line[i + 1]
                    i += 2
                elif c == '"':
                    i += 1
                    break
                else:
                    current += c
                    i += 1
            continue
        if c in "\t\n\"'\\><~|&;$*?#()`":
            sys.exit("reserved character outside quotes in: " + line)
        current += c
        i += 1
    if current is not None:
        args.append(current)
    return args


def expand(arg):
    out, i = "", 0
    while i < len(arg):
        if arg[i] == "%":
            if i + 1 < len(arg) and arg[i + 1] == "%":
                out += "%"
                i += 2
                continue
            sys.exit("field code in: " + arg)
        out += arg[i]
        i += 1
    return out


def main(path):
    group, execs = None, []
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.startswith("Exec="):
                execs.append(line[len("Exec="):])
    if len(execs) != 1:
        sys.exit("expected one Exec key, found %d" % len(execs))
    args = [expand(a) for a in split_exec(unescape_value(execs[0]))]
    json.dump(args, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
