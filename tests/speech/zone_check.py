#!/usr/bin/env python3
"""Independent reckoning of wall-clock times for the away-status lines.

Reads lines "MODE MOMENT NOW [ZONE]" from stdin, MOMENT and NOW as UTC ISO
8601 texts, and prints one line per input:
  in    MOMENT NOW ZONE  ->  "SAME HH:MM WEEKDAY" in ZONE ("-" or an empty
                             zone means Europe/Moscow; an unknown zone means
                             the local zone of this process, taken from TZ)
  local MOMENT NOW       ->  "SAME HH:MM DAY MONTH" in the local zone (TZ)
SAME is 1 when MOMENT falls on the same calendar day as NOW there, else 0;
WEEKDAY is 1 for Monday to 7 for Sunday.
"""
import os
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo, ZoneInfoNotFoundError


def utc(text):
    return datetime.fromisoformat(text.replace("Z", "+00:00")).astimezone(timezone.utc)


def local_zone():
    return ZoneInfo(os.environ.get("TZ", "UTC").lstrip(":"))


def zone_of(name):
    if name in ("", "-"):
        name = "Europe/Moscow"
    try:
        return ZoneInfo(name)
    except (ZoneInfoNotFoundError, ValueError):
        return local_zone()


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    mode, moment, now = parts[0], utc(parts[1]), utc(parts[2])
    zone = zone_of(parts[3] if len(parts) > 3 else "") if mode == "in" else local_zone()
    at, cur = moment.astimezone(zone), now.astimezone(zone)
    same = 1 if at.date() == cur.date() else 0
    if mode == "in":
        print(f"{same} {at:%H:%M} {at.isoweekday()}")
    else:
        print(f"{same} {at:%H:%M} {at.day} {at.month}")
