#!/usr/bin/env python3
"""Starts the real program with each command-line hook against the local test
service and checks what the hook leaves behind: its picture, its report file,
or the way the program ends.

    run_hooks.py TARVELO SERVICE FIXTURE

Run under tests/isolated xvfb (one private display for every run). Every run
of the program gets a profile and an instance name of its own, so the runs go
side by side; those that end by themselves are waited for, the others are
stopped once their last file has appeared.

Every wait here is for a fact (a port printed, a program ended, a file
complete, a request logged) while the program it waits on still runs; none
has a time limit of its own. A loaded machine only makes the runs slower, and
CTest's limit for the whole test stands behind them.
"""

import base64
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

TARVELO, SERVICE, FIXTURE = (os.path.abspath(p) for p in sys.argv[1:4])
ME = "u-me"
POLL = 0.05  # seconds between two looks at a fact

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


# ---------------------------------------------------------------- pictures

def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4, 0: 1, 4: 2}[colour]
    if depth != 8 or interlace:
        raise ValueError("unexpected PNG layout")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) if channels >= 3 else (line[x],) * 3
                     for x in range(0, stride, channels)])
        prev = line
    return width, height, rows


def png_size(path):
    """(width, height) from a PNG's header."""
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])


def region_difference(a, b, box):
    """Mean absolute channel difference of two pictures inside box (x, y, w, h)."""
    x0, y0, w, h = box
    total = 0
    for y in range(y0, y0 + h):
        ra, rb = a[2][y], b[2][y]
        for x in range(x0, x0 + w):
            total += sum(abs(p - q) for p, q in zip(ra[x], rb[x]))
    return total / (w * h * 3)


def darkness(pic, box):
    """Mean brightness (0..255) inside box."""
    x0, y0, w, h = box
    total = sum(sum(pic[2][y][x]) for y in range(y0, y0 + h) for x in range(x0, x0 + w))
    return total / (w * h * 3)


# ---------------------------------------------------------------- service

class Service:
    def __init__(self, root, seed=None):
        self.out = open(os.path.join(root, "service.out"), "w+")
        self.proc = subprocess.Popen([SERVICE, "--fixtures", FIXTURE], stdout=self.out,
                                     stderr=subprocess.DEVNULL)
        port = ""
        while not port:
            self.out.seek(0)
            port = self.out.readline().strip()
            if not port:
                if self.proc.poll() is not None:
                    raise SystemExit("the test service did not start")
                time.sleep(POLL)
        self.origin = "http://127.0.0.1:" + port
        if seed:
            self.post("/control/seed", seed)

    def post(self, path, body):
        req = urllib.request.Request(self.origin + path, method="POST", data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req) as reply:
            text = reply.read()
        return json.loads(text) if text else None

    def get(self, path, token=False):
        headers = {}
        if token:
            tokens = self.post("/control/tokens", {"userId": ME})
            headers["Authorization"] = "Bearer " + tokens["accessToken"]
        req = urllib.request.Request(self.origin + path, headers=headers)
        with urllib.request.urlopen(req) as reply:
            return json.loads(reply.read())

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


# ---------------------------------------------------------------- program runs

class Run:
    """One start of the program in a profile of its own."""

    def __init__(self, root, name, service, args, signed_in=True):
        self.dir = os.path.join(root, name)
        for sub in ("home", "config", "data", "cache", "runtime", "files"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        self.files = os.path.join(self.dir, "files")
        if signed_in:
            tokens = service.post("/control/tokens", {"userId": ME})
            session = os.path.join(self.dir, "data", "Tarvelo", "Tarvelo")
            os.makedirs(session, mode=0o700)
            keys = base64.b64encode("\n".join([tokens["accessToken"], tokens["refreshToken"], ME])
                                    .encode()).decode()
            fd = os.open(os.path.join(session, "session.ini"), os.O_WRONLY | os.O_CREAT, 0o600)
            os.write(fd, ("[General]\nkeys=@ByteArray(%s)\n" % keys).encode())
            os.close(fd)
        env = dict(os.environ)
        env.update(HOME=os.path.join(self.dir, "home"), XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_DATA_HOME=os.path.join(self.dir, "data"), XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"),
                   USERNAME="tarv-hooks-%d-%s" % (os.getpid(), name), TARV_API_BASE=service.origin)
        self.args = [a.replace("{files}", self.files) for a in args]
        self.started = time.time()
        self.log = open(os.path.join(self.dir, "client.err"), "w")
        self.proc = subprocess.Popen([TARVELO] + self.args, cwd=self.files, env=env,
                                     stdout=subprocess.DEVNULL, stderr=self.log)
        self.ended = None

    def path(self, name):
        return os.path.join(self.files, name)

    def wait_exit(self):
        """The exit code, once the program has ended by itself."""
        code = self.proc.wait()
        self.ended = time.time()
        return code

    def wait_files(self, *names):
        """Whether every named file appeared while the program kept running."""
        while True:
            if all(complete(self.path(n)) for n in names):
                return self.proc.poll() is None
            if self.proc.poll() is not None:
                return False
            time.sleep(POLL)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def complete(path):
    """Whether the file is there in full: reports are renamed into place
    whole; a picture is written in place, so it is complete once it ends
    with its closing chunk."""
    if not os.path.exists(path):
        return False
    if not path.endswith(".png"):
        return True
    with open(path, "rb") as f:
        return f.read().endswith(b"IEND\xaeB`\x82")


def report(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    root = tempfile.mkdtemp(prefix="tarv-hooks-")
    service = Service(root)
    with open(FIXTURE) as f:
        fixture = json.load(f)
    solo_chats = fixture["chats"] + [{"id": "g-solo", "type": "Group", "name": "Одиночка", "memberCount": 1,
                                      "members": [{"id": ME, "username": "me"}],
                                      "createdAt": "2026-11-01T12:00:00Z"}]
    solo_root = os.path.join(root, "solo")
    os.makedirs(solo_root)
    solo_service = Service(solo_root, {"chats": solo_chats})
    # Saved messages with one note, for the deletion hook.
    saved_chats = fixture["chats"] + [{"id": "d-self", "type": "Direct", "name": "",
                                       "members": [{"id": ME, "username": "me"}],
                                       "createdAt": "2026-11-01T12:00:00Z"}]
    saved_messages = fixture["messages"] + [{"id": "s1", "chatId": "d-self", "senderId": ME, "senderUsername": "me",
                                             "content": "заметка", "sentAt": "2026-12-10T08:00:00Z",
                                             "isRead": True}]
    saved_root = os.path.join(root, "saved")
    os.makedirs(saved_root)
    saved_service = Service(saved_root, {"chats": saved_chats, "messages": saved_messages})
    try:
        runs = {
            "base": Run(root, "base", service, ["--grab={files}/base.png"]),
            "toast": Run(root, "toast", service, ["--grab={files}/one.png", "--grab={files}/two.png",
                                                  "--toast=Проверка тоста"]),
            "search": Run(root, "search", service, ["--search=Новости", "--grab={files}/search.png"]),
            "open": Run(root, "open", service, ["--open=коман", "--then-open=НОВОСТИ",
                                                "--grab={files}/open.png"]),
            "quiet": Run(root, "quiet", service, [
                "--open=g-te", "--info", "--grab-manage={files}/manage.png|2",
                "--notify=анна", "--notify=нет такого чата", "--compose={files}/a.png;;{files}/b.png",
                "--call-preview=ringing", "--screen-picker",
                "--group-test={files}/group.txt", "--group-test={files}/missing/group.txt",
                "--call-selftest={files}/self.txt", "--call-selftest={files}/missing/self.txt"]),
            "settings": Run(root, "settings", service, ["--grab-settings={files}/card.png|3",
                                                        "--grab-settings=|5.png"]),
            "trayin": Run(root, "trayin", service, ["--tray-quit-test"]),
            "trayout": Run(root, "trayout", service, ["--tray-quit-test"], signed_in=False),
            "solo": Run(solo_root, "solo", solo_service, ["--group-test={files}/group.txt"]),
            "selfdelete": Run(saved_root, "selfdelete", saved_service, ["--open=d-self", "--self-delete-test"]),
        }

        # --grab=: the window's picture; two of them write one file.
        r = runs["toast"]
        check(r.wait_exit() == 0, "--grab= ends the program with exit code 0")
        one, two = os.path.exists(r.path("one.png")), os.path.exists(r.path("two.png"))
        check(one != two, "two --grab= timers write exactly one file (one=%s two=%s)" % (one, two))
        base_run = runs["base"]
        check(base_run.wait_exit() == 0, "--grab= alone ends with exit code 0")
        base = read_png(base_run.path("base.png"))
        check(base[0] >= 760 and base[1] >= 520, "the grab is the whole window (%dx%d)" % base[:2])

        # --toast=: a dark notice above the bottom centre of the window.
        toast = read_png(r.path("one.png" if one else "two.png"))
        w, h = toast[0], toast[1]
        box = (w // 2 - 40, h - 96 - 30, 80, 20)
        check(darkness(toast, box) < 90 and darkness(base, box) > 150,
              "--toast= shows the dark notice (%.0f against %.0f)" % (darkness(toast, box), darkness(base, box)))

        # --search= and --open=: the chat list shows the filter and the chosen
        # row; the area away from the side panel stays as it was.
        side = (10, 140, 250, 300)
        far = (w - 300, 200, 200, 200)
        for name, what in (("search", "--search= filters the chat list"),
                           ("open", "--open= and --then-open= select a row")):
            rr = runs[name]
            check(rr.wait_exit() == 0, name + " run ends by its --grab=")
            pic = read_png(rr.path(name + ".png"))
            # The search leaves the pane as it was; the opened chat shows in it.
            far_ok = region_difference(pic, base, far) > 0.5 if name == "open" else \
                region_difference(pic, base, far) < 0.5
            check(region_difference(pic, base, side) > 1 and far_ok,
                  "%s (side %.2f, far %.2f)" % (what, region_difference(pic, base, side),
                                                region_difference(pic, base, far)))

        # The quiet hooks must leave the program running when the last of them has run.
        q = runs["quiet"]
        check(q.wait_files("group.txt", "self.txt", "manage.png"),
              "open, info, grab-manage, notify, compose, call preview, screen picker and both self-tests ran "
              "without ending the program")
        group = report(q.path("group.txt"))
        check(group == "group Команда people=3 members=3\nno solo group".encode(),
              "--group-test= without a group of one: %r" % group)
        selftest = report(q.path("self.txt"))
        # The call module beside the program: its devices, the offer's
        # events (from both self-tests, which share the one run) and the two
        # pictures, camera then shared screen.
        lines = selftest.decode().split("\n")
        events = [l for l in lines if l.startswith("event ")]
        rest = [l for l in lines if not l.startswith("event ")]
        expected = ["available=1 ", "start=1",
                    "device mic [0] Встроенный микрофон", "device mic [1] Гарнитура\tUSB",
                    "device speaker [0] Динамики", "device speaker [1] HDMI — монитор",
                    "device camera [cam0] Встроенная камера", "device camera [cam1] USB-камера",
                    "camera=1", "local frame=1280x720", "screen=1", "after screen frame=1920x1080", "stopped"]
        check(rest == expected and lines[9:9 + len(events)] == events,
              "--call-selftest= reports the call module's run: %r" % selftest)
        check(any(e.startswith("event sdp 0|offer|v=0") for e in events)
              and any(e.startswith("event ice 0|0|0|candidate:") for e in events),
              "--call-selftest= records the offer and its candidates: %r" % events)
        check(not selftest.endswith(b"\n") and not group.endswith(b"\n"), "report files have no final newline")
        check(not os.path.exists(q.path("missing")), "unwritable report paths leave no file")
        sizes = [png_size(q.path(n)) if os.path.exists(q.path(n)) else None
                 for n in ("self-cam.png", "self-screen.png")]
        check(sizes == [(1280, 720), (1920, 1080)], "the self-test saves the camera and screen frames: %r" % sizes)
        # The dialog is at least 640 x 480 whatever the window's size.
        manage = png_size(q.path("manage.png")) if os.path.exists(q.path("manage.png")) else (0, 0)
        check(manage[0] >= 640 and manage[1] >= 480, "--grab-manage= saves the management dialog: %r" % (manage,))
        q.stop()

        # --grab-settings=: the card's picture; "|5.png" is one file name.
        s = runs["settings"]
        check(s.wait_files("card.png", "|5.png"), "--grab-settings= saves the card (also under the name \"|5.png\")")
        if os.path.exists(s.path("card.png")):
            card = read_png(s.path("card.png"))
            check(340 <= card[0] < base[0] and card[1] < base[1],
                  "the card without the window around it (%dx%d)" % card[:2])
        s.stop()

        # --tray-quit-test: signed in, the first close only puts the window
        # away and the tray menu's quit ends the program 2 s later; signed
        # out, the first close quits.
        t = runs["trayin"]
        code = t.wait_exit()
        took = (t.ended or time.time()) - t.started
        check(code == 0 and took >= 4.5, "--tray-quit-test signed in quits through the tray menu "
                                         "(code %s after %.1f s)" % (code, took))
        t = runs["trayout"]
        code = t.wait_exit()
        check(code == 0, "--tray-quit-test on the sign-in view quits (code %s)" % code)

        # --group-test= with a group of one: joins it, leaves after 15 s and
        # writes the report. This service names no media server, so the join
        # ends with its note and the one tile of the user.
        g = runs["solo"]
        check(g.wait_files("group.txt"), "--group-test= with a solo group writes its report")
        solo = report(g.path("group.txt"))
        check(solo == "\n".join(["group Команда people=3 members=3", "group Одиночка people=1 members=1",
                                 "join Одиночка",
                                 "changed note=Подключаемся к звонку… tiles=1",
                                 "changed note=Сервер звонков недоступен tiles=1"]).encode(),
              "--group-test= joins the solo group: %r" % solo)
        g.stop()

        # --select-last=: the selection bar lies over the chat header in the
        # picture; the same chat without the hook shows the header. These
        # two start once the others are done: the hook's moment (3 s after
        # the chat opens) must come before the grab's (5 s after start).
        runs["plain"] = Run(root, "plain", service, ["--open=d-anna", "--grab={files}/plain.png"])
        runs["select"] = Run(root, "select", service, ["--open=d-anna", "--select-last=3",
                                                       "--grab={files}/select.png"])
        p, sel = runs["plain"], runs["select"]
        check(p.wait_exit() == 0 and sel.wait_exit() == 0, "the --select-last= runs end by their --grab=")
        if os.path.exists(p.path("plain.png")) and os.path.exists(sel.path("select.png")):
            plain, selected = read_png(p.path("plain.png")), read_png(sel.path("select.png"))
            head = (plain[0] - 420, 0, 400, 110)
            check(region_difference(plain, selected, head) > 1,
                  "--select-last= shows the bar over the header (%.2f)" % region_difference(plain, selected, head))

        # --self-delete-test: the note it sends to saved messages is deleted
        # through its own question, and nothing else.
        d = runs["selfdelete"]
        deletes = []
        while d.proc.poll() is None:
            deletes = [i for i in saved_service.get("/control/hub/log") if i["target"] == "DeleteMessageFor"]
            if deletes:
                break
            time.sleep(POLL)
        time.sleep(1.5)  # a second deletion would follow at once
        log = saved_service.get("/control/hub/log")
        deletes = [i for i in log if i["target"] == "DeleteMessageFor"]
        sent = [i["arguments"][0]["content"] for i in log if i["target"] == "SendMessage"]
        check(sent == ["тест удаления"], "--self-delete-test sends its note: %r" % sent)
        check(len(deletes) == 1 and deletes[0]["arguments"][0] == "d-self" and deletes[0]["arguments"][3] is True,
              "--self-delete-test deletes one message for everyone: %r" % deletes)
        left = [m["content"] for m in saved_service.get("/api/chats/d-self/messages", token=True)]
        check(left == ["заметка"], "only the note of the hook is gone: %r" % left)
        d.stop()
    finally:
        for r in list(locals().get("runs", {}).values()):
            r.stop()
        service.stop()
        solo_service.stop()
        saved_service.stop()
        if not failures:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("kept for inspection:", root)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
