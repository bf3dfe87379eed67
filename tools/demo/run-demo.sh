#!/usr/bin/env bash
# Runs the client signed in against the local test service with the demo
# data (tests/service/fixtures/demo.json, with the avatars drawn by
# tarvelo-demo-pictures and the messages' files made by files.py at every
# start, and the bot's mini app served over https on loopback with a
# certificate only the demo profile trusts). Builds nothing: it uses what is in
# the build folder (BUILD, default ./build). The client runs in a profile of
# its own under the build folder (HOME, XDG folders, settings, session,
# caches), never the user's own, and under an instance name of its own, so a
# Tarvelo already running is left alone. The service stops when the client
# exits. Arguments are passed on to the client (e.g. --grab=shot.png; from
# make: make demo ARGS="--grab=shot.png"). One demo runs per build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD:-$repo/build}
case $build in /*) ;; *) build=$repo/$build ;; esac
service_bin=$build/tests/service/tarvelo-test-service
pictures_bin=$build/tests/service/tarvelo-demo-pictures
client_bin=$build/src/shell/tarvelo
demo_user=u-me

# The web engine refuses its sandbox when run as root, and the client never
# switches it off itself, so the bot's mini app would not open. The demo, and
# only the demo, switches it off then, through the engine's own variable.
web_sandbox_off=
if [ "$(id -u)" -eq 0 ]; then
  web_sandbox_off=QTWEBENGINE_DISABLE_SANDBOX=1
  echo "run-demo: running as root: mini apps run without the web engine's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)" >&2
fi

for f in "$service_bin" "$pictures_bin" "$client_bin"; do
  if [ ! -x "$f" ]; then
    echo "run-demo: $f is missing; build first (make build)" >&2
    exit 1
  fi
done

# One demo per build folder: a second one would delete the running demo's
# profile and session under it. The lock is held for the whole run (by this
# shell and the programs it starts) and goes with the last of them.
lock=$build/demo.lock
exec 9>>"$lock"
if ! flock -n 9; then
  echo "run-demo: a demo is already running on $build; close it first (or use another BUILD folder)" >&2
  exit 1
fi

profile=$build/demo-profile
rm -rf "$profile"
mkdir -p "$profile"/{home,config,data,cache,runtime}
chmod 700 "$profile" "$profile/runtime"
# Every program of the demo has the profile's private runtime folder (Qt
# asks for one, and says so on stderr when there is none).
export XDG_RUNTIME_DIR=$profile/runtime

# The people and groups get their pictures, drawn afresh for every run, and
# the messages the files they send (voice messages, a spreadsheet, a
# configuration, a plan).
fixtures=$profile/demo.json
"$pictures_bin" "$repo/tests/service/fixtures/demo.json" "$fixtures" >/dev/null
python3 "$here/files.py" "$fixtures" "$fixtures" >/dev/null

# The weather bot's mini app is served over https on loopback, with a
# certificate of an authority made here and trusted only in the profile's
# own certificate database, only for 127.0.0.1 and localhost
# (tools/demo/demo-tls.sh).
tls_args=()
if "$here/demo-tls.sh" "$profile/tls" "$profile/home/.pki/nssdb" >"$profile/tls.log" 2>&1; then
  tls_args=(--tls "$profile/tls")
else
  echo "run-demo: no https origin for the bot's mini app; it will not open:" >&2
  cat "$profile/tls.log" >&2
fi

# The update on offer: the demo data names version 1.0.13; its AppImage is
# made here, in the profile, and served by the test service, and APPIMAGE
# names the "installed" program, also in the profile. So the update strip and
# card can go the whole way: download, verification, the swap in place and
# the restart, which runs the package (it only says so and ends).
appimage=$profile/home/Applications/Tarvelo.AppImage

service_pid=
sfu_pid=
cleanup() {
  for pid in $service_pid $sfu_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# The group calls' media server: the fake one of the tests (node, with the
# packages the build installed), with two people in the call of "Созвон".
# Without node or its packages the demo runs on, and joining a call says
# that the call server is not there.
media_origin=
sfu_script=$build/tests/calls/livekit/fake-sfu.cjs
if command -v node >/dev/null && [ -f "$sfu_script" ] && [ -d "$build/tests/calls/livekit/node_modules/ws" ]; then
  node "$sfu_script" --scene demo --detached </dev/null >"$profile/sfu.out" 2>"$profile/sfu.err" &
  sfu_pid=$!
  for _ in $(seq 200); do
    media_port=$(head -n 1 "$profile/sfu.out" 2>/dev/null | sed -n 's/^{"port":\([0-9]*\)}$/\1/p')
    [ -n "$media_port" ] && break
    kill -0 "$sfu_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "${media_port:-}" ]; then
    media_origin=http://127.0.0.1:$media_port
  else
    echo "run-demo: the fake media server did not start; group calls will not connect" >&2
  fi
else
  echo "run-demo: no fake media server (node or its packages missing); group calls will not connect" >&2
fi

python3 - "$fixtures" "$profile" "$appimage" "$media_origin" <<'PY'
import hashlib, json, os, sys
fixtures, profile, appimage, media_origin = sys.argv[1:5]
with open(fixtures, encoding="utf-8") as f:
    data = json.load(f)
if media_origin:
    data["mediaServer"] = {"url": media_origin, "token": "fake-media-token"}

# The data are made on a fixed clock; moved by whole minutes to the real one,
# its stories have not expired and its "5 minutes ago" is five minutes ago.
# DEMO_CLOCK=fixed keeps the times as made.
import re
from datetime import datetime, timezone
stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$")
fmt = "%Y-%m-%dT%H:%M:%S.%fZ"
def parse(s):
    return datetime.strptime(s if "." in s else s[:-1] + ".0Z", fmt).replace(tzinfo=timezone.utc)
made = data.get("demoNow")
if os.environ.get("DEMO_CLOCK") != "fixed" and isinstance(made, str) and stamp.match(made):
    shift = datetime.now(timezone.utc).replace(second=0, microsecond=0) - parse(made).replace(second=0, microsecond=0)
    def move(v):
        if isinstance(v, dict):
            return {k: move(x) for k, x in v.items()}
        if isinstance(v, list):
            return [move(x) for x in v]
        if isinstance(v, str) and stamp.match(v):
            t = parse(v) + shift
            return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)
        return v
    data = move(data)
os.makedirs(os.path.dirname(appimage), exist_ok=True)
with open(appimage, "w") as f:
    f.write("#!/bin/sh\necho 'Tarvelo 1.0.12 (demo)'\n")
os.chmod(appimage, 0o755)
manifest = data.get("updateManifest")
if isinstance(manifest, dict):
    package = os.path.join(profile, "Tarvelo-1.0.13.AppImage")
    script = (b"#!/bin/sh\n"
              b"echo 'Tarvelo 1.0.13 (demo package): the update is installed' >&2\n"
              b"exit 0\n")
    # Padded to a size whose download one can follow for a moment.
    body = script + bytes(8 * 1024 * 1024 - len(script))
    with open(package, "wb") as f:
        f.write(body)
    path = "/downloads/desktop/Tarvelo-1.0.13.AppImage"
    manifest["appimage"] = {"url": path, "sha256": hashlib.sha256(body).hexdigest(), "size": len(body)}
    data["updatePackages"] = {path: {"file": package}}
with open(fixtures, "w", encoding="utf-8") as f:
    json.dump(data, f, ensure_ascii=False)
PY


# --demo: the people of the direct chats and the bots answer what is written to them.
"$service_bin" --fixtures "$fixtures" --demo ${tls_args[@]+"${tls_args[@]}"} >"$profile/service.out" 2>"$profile/service.err" &
service_pid=$!
port=
for _ in $(seq 200); do
  port=$(head -n 1 "$profile/service.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run-demo: the test service did not start:" >&2
    cat "$profile/service.err" >&2
    exit 1
  fi
  sleep 0.05
done
if ! [[ $port =~ ^[0-9]+$ ]]; then
  echo "run-demo: no port from the test service" >&2
  exit 1
fi
origin=http://127.0.0.1:$port

# A signed-in session: tokens from the service's control interface, written
# where the client keeps its session, owner-only like the client does.
read -r access refresh < <(python3 - "$origin" "$demo_user" <<'PY'
import json, sys, urllib.request
req = urllib.request.Request(sys.argv[1] + "/control/tokens", method="POST",
                             data=json.dumps({"userId": sys.argv[2]}).encode(),
                             headers={"Content-Type": "application/json"})
t = json.load(urllib.request.urlopen(req, timeout=10))
print(t.get("accessToken", ""), t.get("refreshToken", ""))
PY
) || true
if [ -z "${access:-}" ] || [ -z "${refresh:-}" ]; then
  echo "run-demo: the test service issued no tokens" >&2
  exit 1
fi
session_dir=$profile/data/Tarvelo/Tarvelo
mkdir -p "$session_dir"
chmod 700 "$profile/data/Tarvelo" "$session_dir"
keys=$(printf '%s\n%s\n%s' "$access" "$refresh" "$demo_user" | base64 -w0)
(umask 077 && printf '[General]\nkeys=@ByteArray(%s)\n' "$keys" >"$session_dir/session.ini")

# DEMO_CALL=u-maria (make demo DEMO_CALL=u-maria) rings the demo user from
# that contact once the client is on the hub; the contact's scripted side
# answers an acceptance with its own synthetic picture.
if [ -n "${DEMO_CALL:-}" ]; then
  python3 - "$origin" "$demo_user" "$DEMO_CALL" "d-${DEMO_CALL#u-}" <<'PY' &
import json, sys, time, urllib.request
origin, user, contact, chat = sys.argv[1:5]
body = json.dumps({"userId": user, "from": contact, "chatId": chat, "video": True}).encode()
for _ in range(60):
    time.sleep(1)
    req = urllib.request.Request(origin + "/control/call/ring", method="POST", data=body,
                                 headers={"Content-Type": "application/json"})
    try:
        if json.load(urllib.request.urlopen(req, timeout=5)).get("reached", 0) > 0:
            break
    except OSError:
        pass
PY
fi

# The instance name is the build folder's own: a demo of another build
# folder is another program, not a second start of this one (which would
# only raise this one's window and quit).
instance=tarvelo-demo-${USER:-user}-$(printf '%s' "$build" | sha1sum | cut -c1-12)

env HOME="$profile/home" \
  XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
  USERNAME="$instance" \
  TARV_API_BASE="$origin" \
  APPIMAGE="$appimage" \
  ${web_sandbox_off:+"$web_sandbox_off"} \
  "$client_bin" "$@"
