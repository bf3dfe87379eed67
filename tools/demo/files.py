#!/usr/bin/env python3
"""tools/demo/files.py IN.json OUT.json: gives the demo data the files its
messages send. Every "/demo/..." file that a message's attachment token names
("![voice](...)", "![file](...)", "![file:NAME](...)") and that the data's
"media" member does not carry yet is made here and added to "media" (served
by the test service as it stands); the rest of the data is copied unchanged.
Nothing is downloaded, and each run gives the same files:

  *.m4a   a voice message: a few seconds of speech-like sound (a voice with
          its pitch, vowels and pauses, synthesised here, a woman's or a
          man's as the sender's picture is, as long as its transcript takes
          to say), encoded as AAC by ffmpeg
  *.xlsx  a small real spreadsheet (an estimate with sums)
  *.yaml  a stand's configuration
  other   a picture: the plan of the dacha's plot, as PNG (the data name
          it "*.png", so that it is shown and saved as what it is)

A file that cannot be made (no ffmpeg) is left out and said so on stderr.
"""

import base64
import hashlib
import io
import json
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import wave
import zipfile
import zlib

TOKEN = re.compile(r"!\[(voice|file)(?::[^\]]*)?\]\((/demo/[^)|]+)")


def seeded(name):
    return random.Random(int.from_bytes(hashlib.sha256(name.encode()).digest()[:8], "big"))


# ---------------------------------------------------------------- voice

RATE = 16000
# Formants (Hz) of Russian vowels: а, о, у, э, и, ы.
VOWELS = [(730, 1150, 2500), (520, 880, 2400), (330, 760, 2300), (480, 1750, 2550), (290, 2200, 2950),
          (340, 1450, 2400)]


def resonator(freq, bandwidth):
    """Coefficients of a two-pole resonator at freq with unit gain at its peak."""
    r = math.exp(-math.pi * bandwidth / RATE)
    c = 2 * r * math.cos(2 * math.pi * freq / RATE)
    return (1 - r) * math.sqrt(1 - 2 * r * math.cos(4 * math.pi * freq / RATE) + r * r), c, -r * r


def speech(name, seconds, woman):
    """Samples (-1..1) of speech-like sound: phrases of words of syllables,
    each a consonant's noise and a voiced vowel through its formants, the
    pitch falling over each phrase."""
    rng = seeded(name)
    base = 205.0 if woman else 118.0
    total = int(seconds * RATE)
    out = [0.0] * total
    t = int(0.15 * RATE)
    phrase_start = t
    while t < total - int(0.3 * RATE):
        words = rng.randint(2, 5)
        for _ in range(words):
            for _ in range(rng.randint(1, 3)):
                syl = int(rng.uniform(0.14, 0.26) * RATE)
                if t + syl >= total - int(0.2 * RATE):
                    break
                formants = [resonator(f * (1.12 if woman else 1.0), 80 + 40 * k)
                            for k, f in enumerate(rng.choice(VOWELS))]
                state = [[0.0, 0.0] for _ in formants]
                onset = int(rng.uniform(0.02, 0.06) * RATE)
                phase = 0.0
                loud = rng.uniform(0.6, 1.0)
                for i in range(syl):
                    n = t + i
                    along = (n - phrase_start) / RATE
                    # Intonation: a gentle fall over the phrase, a little wobble.
                    f0 = base * (1.08 - 0.1 * min(along / 2.0, 1.0)) * (1 + 0.02 * math.sin(n / RATE * 31))
                    phase += f0 / RATE
                    pulse = 0.0
                    if phase >= 1.0:
                        phase -= 1.0
                        pulse = 1.0
                    if i < onset:
                        src = rng.uniform(-0.35, 0.35)  # the consonant: breath noise
                    else:
                        src = pulse + rng.uniform(-0.02, 0.02)
                    y = 0.0
                    for (g, a1, a2), st in zip(formants, state):
                        v = g * src + a1 * st[0] + a2 * st[1]
                        st[1], st[0] = st[0], v
                        y += v
                    x = (i - onset) / max(syl - onset, 1)
                    env = min(1.0, i / (0.012 * RATE)) * (1.0 if x < 0.6 else max(0.0, 1 - (x - 0.6) / 0.4))
                    out[n] = y * env * loud
                t += syl
            t += int(rng.uniform(0.04, 0.12) * RATE)  # between words
        t += int(rng.uniform(0.3, 0.55) * RATE)  # between phrases
        phrase_start = t
    peak = max(abs(v) for v in out) or 1.0
    return [0.8 * v / peak for v in out]


def voice(name, seconds, woman):
    samples = speech(name, seconds, woman)
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "in.wav")
        with wave.open(raw, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", int(v * 32767)) for v in samples))
        out = os.path.join(folder, "out.m4a")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", raw, "-c:a", "aac", "-b:a", "32k", "-ac", "1",
                        "-flags:a", "+bitexact", "-fflags", "+bitexact", "-map_metadata", "-1",
                        "-movflags", "+faststart", out], check=True)
        with open(out, "rb") as f:
            return "audio/mp4", f.read()


# ---------------------------------------------------------------- spreadsheet

def xlsx(title, header, rows):
    """An Office Open XML workbook of one sheet: the title, the header and the
    rows (text, quantity, unit, price); each row's sum and the total are
    formulas, with their values."""

    def cell(ref, value, formula=None):
        if formula:
            return '<c r="%s"><f>%s</f><v>%s</v></c>' % (ref, formula, value)
        if isinstance(value, (int, float)):
            return '<c r="%s"><v>%s</v></c>' % (ref, value)
        text = value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)

    lines = ['<row r="1">%s</row>' % cell("A1", title),
             '<row r="3">%s</row>' % "".join(cell("%s3" % c, h) for c, h in zip("ABCDE", header))]
    total = 0
    for k, (what, qty, unit, price) in enumerate(rows, 4):
        total += qty * price
        lines.append('<row r="%d">%s%s%s%s%s</row>' % (
            k, cell("A%d" % k, what), cell("B%d" % k, qty), cell("C%d" % k, unit), cell("D%d" % k, price),
            cell("E%d" % k, qty * price, "B%d*D%d" % (k, k))))
    last = 3 + len(rows)
    lines.append('<row r="%d">%s%s</row>' % (last + 1, cell("A%d" % (last + 1), "Итого"),
                                             cell("E%d" % (last + 1), total, "SUM(E4:E%d)" % last)))
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<cols><col min="1" max="1" width="46" customWidth="1"/><col min="2" max="5" width="12" customWidth="1"/></cols>'
             '<sheetData>%s</sheetData></worksheet>' % "".join(lines))
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" '
            'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Смета" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" '
            'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
            'Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": sheet,
    }
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", buf.getvalue()


ESTIMATE = ("Смета на ремонт веранды и замену кровли (металлочерепица)",
            ["Работа или материал", "Кол-во", "Ед.", "Цена, ₽", "Сумма, ₽"],
            [("Демонтаж старой кровли", 42, "м²", 250), ("Металлочерепица 0,5 мм", 46, "м²", 780),
             ("Обрешётка, брус 50×50", 60, "м.п.", 95), ("Гидроизоляционная мембрана", 45, "м²", 120),
             ("Монтаж кровли", 42, "м²", 650), ("Доска пола веранды, лиственница", 18, "м²", 2400),
             ("Покраска перил", 12, "м.п.", 350), ("Вывоз мусора", 1, "рейс", 4500)])


# ---------------------------------------------------------------- the rest

STAND = """# Стенд разработки: конфигурация, которую скинул Максим
stand:
  name: dev-3
  region: spb-1
services:
  api:
    image: registry.local/tarvelo/api:2.14.0
    replicas: 2
    port: 8080
    env:
      LOG_LEVEL: info
      FEATURE_STORIES: "on"
  hub:
    image: registry.local/tarvelo/hub:2.14.0
    replicas: 1
    port: 8081
  db:
    image: postgres:15
    volume: /srv/dev-3/pg
    port: 5432
monitoring:
  alerts: "#dev-3-alerts"
  retention_days: 14
"""


def png(width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def plan():
    """The plot seen from above: grass, the path, the house, the bath house,
    the beds and the apple trees, drawn on a light grid."""
    w, h = 480, 360
    house, bath = (60, 50, 230, 170), (330, 60, 420, 130)
    beds = [(70 + 60 * k, 240, 110 + 60 * k, 320) for k in range(5)]
    trees = [(380, 240), (425, 305), (445, 150)]

    def inside(x, y, r, pad=0):
        return r[0] - pad <= x < r[2] + pad and r[1] - pad <= y < r[3] + pad

    def pixel(x, y):
        if x < 6 or y < 6 or x >= w - 6 or y >= h - 6:
            return (120, 90, 60)  # the fence
        for r in [house, bath]:
            if inside(x, y, r):
                edge = not inside(x, y, r, -4)
                return (70, 70, 80) if edge else ((236, 222, 200) if r is house else (214, 180, 140))
        for r in beds:
            if inside(x, y, r):
                return (120, 84, 50) if (y // 8) % 2 else (140, 100, 60)
        for tx, ty in trees:
            d = math.hypot(x - tx, y - ty)
            if d < 26:
                return (60, 140, 70) if d > 6 else (110, 80, 50)
        if 262 <= x < 290 or (190 <= y < 210 and x >= 230):
            return (206, 196, 176)  # the path
        g = 170 + int(12 * math.sin(x * 0.13) * math.cos(y * 0.11))
        return (g - 60, g, g - 90) if x % 40 and y % 40 else (150, 180, 120)

    return "image/png", png(w, h, pixel)


def women(data):
    """Who is drawn as a woman: the senders whose picture says so."""
    out = set()
    for u in data.get("users", []):
        if "/person-w-" in (u.get("avatarUrl") or ""):
            out.add(u.get("id"))
    return out


def make(path, sender, data):
    name = path.rsplit("/", 1)[-1]
    if name.endswith(".m4a"):
        told = data.get("transcripts", {}).get(path, "")
        # As long as the words take to say, else a few seconds.
        seconds = max(3, round(len(told.split()) * 0.45)) if told else 3 + seeded(name).randint(0, 4)
        return voice(name, seconds, sender in women(data))
    if name.endswith(".xlsx"):
        return xlsx(*ESTIMATE)
    if name.endswith(".yaml") or name.endswith(".yml"):
        return "application/yaml", STAND.encode("utf-8")
    return plan()


def main():
    if len(sys.argv) != 3:
        print("usage: files.py IN.json OUT.json", file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    media = data.setdefault("media", {})
    wanted = {}
    for m in data.get("messages", []):
        for _, path in TOKEN.findall(m.get("content", "")):
            if path not in media and path not in wanted:
                wanted[path] = m.get("senderId", "")
    made = 0
    for path, sender in sorted(wanted.items()):
        try:
            mime, body = make(path, sender, data)
        except (OSError, subprocess.CalledProcessError) as e:
            print("files.py: %s left out: %s" % (path, e), file=sys.stderr)
            continue
        media[path] = {"type": mime, "base64": base64.b64encode(body).decode("ascii")}
        made += 1
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)
    print("files.py: %d files made" % made)
    return 0


if __name__ == "__main__":
    sys.exit(main())
