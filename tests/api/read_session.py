#!/usr/bin/env python3
"""Reads a Tarvelo session.ini without Qt and prints its content as JSON.

The client's own reader is not used, so a mistake in how the file is written
shows up here: device id, the active account's tokens (keys) and the parked
accounts, each decoded from QSettings' @ByteArray(...) notation and Base64.
"""
import base64
import configparser
import json
import sys


def qt_value(raw):
    raw = raw.strip()
    if len(raw) >= 2 and raw[0] == '"' and raw[-1] == '"':
        raw = raw[1:-1]
    if raw.startswith("@ByteArray(") and raw.endswith(")"):
        return raw[len("@ByteArray("):-1].encode("latin-1")
    return raw


def keys(text):
    """The three values: joined by line feeds, or a JSON array on one line
    when a value holds a line feed of its own."""
    if "\n" not in text:
        values = json.loads(text)
        if not (isinstance(values, list) and len(values) == 3 and all(isinstance(v, str) for v in values)):
            raise ValueError("keys: not three strings")
        return values
    return text.split("\n")


def main(path):
    ini = configparser.RawConfigParser(interpolation=None, strict=True)
    ini.optionxform = str
    with open(path, encoding="utf-8") as f:
        ini.read_file(f)
    general = ini["General"] if ini.has_section("General") else {}
    out = {"sections": ini.sections(), "names": sorted(general.keys())}
    if "device" in general:
        out["device"] = qt_value(general["device"])
    if "keys" in general:
        value = qt_value(general["keys"])
        text = base64.b64decode(value, validate=True).decode("utf-8")
        out["keys"] = keys(text)
    if "parked" in general:
        value = qt_value(general["parked"])
        out["parked"] = json.loads(base64.b64decode(value, validate=True).decode("utf-8"))
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
