#!/bin/sh
# Instructions the client spends while it idles on the chat list under the
# side panel's top bar (the music button's pulse is all that moves), counted
# by callgrind inside the idle wait alone: per second and per timer event.
# With --demo, on the demo's data, whose avatar rings turn as well. With
# --ticks, N ticks of the avatar rings on the demo's data (the pulse held
# between two of its runs), counted inside those ticks and the paints they
# ask for: per tick, beside the goal.
#
#   bench/pane/callgrind_idle.sh [SECONDS] [--demo]    default 10
#   bench/pane/callgrind_idle.sh --ticks [N]           default 40
#
# BUILD names the build folder (default: build). Needs valgrind, objcopy and
# the target bench_pane.
set -eu
build=${BUILD:-build}
goal=1100000
if [ "${1:-}" = "--ticks" ]; then
    ticks=${2:-40}
    mode="--ring-ticks $ticks"
    collect='*measuredTicks*'
else
    seconds=${1:-10}
    mode="--idle-list $seconds"
    [ "${2:-}" = "--demo" ] && mode="--idle-demo $seconds shown"
    collect='*measuredIdle*'
fi
bin=$build/benchmarks/bench_pane
[ -x "$bin" ] || { echo "no $bin: build the target bench_pane first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (make deps)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Valgrind 3.19 gives up on the debug information of a binary this large;
# the symbol table is enough to find the measured function.
objcopy --strip-debug "$bin" "$out/bench_pane"
valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
    --toggle-collect="$collect" "$out/bench_pane" $mode >"$out/log" 2>&1 \
    || { cat "$out/log" >&2; exit 1; }
name=$(echo "$collect" | tr -d '*')
total=$(callgrind_annotate --inclusive=yes --threshold=100 "$out/cg" \
    | sed -n "s/^ *\([0-9,]*\) .*$name(.*/\1/p" | head -n 1 | tr -d ,)
if [ -n "${ticks:-}" ]; then
    grep '^ring ticks:' "$out/log" || { cat "$out/log" >&2; exit 1; }
    measured=$(sed -n 's/^ring ticks: \([0-9]*\) measured.*/\1/p' "$out/log")
    awk -v t="$total" -v n="$measured" -v g="$goal" 'BEGIN {
        per = t / n
        printf "ring tick on the demo'"'"'s chat list: %d instructions (GUI thread, %d ticks) (goal <= %.1f M: %s)\n",
            per, n, g / 1e6, per <= g ? "met" : "MISSED" }'
    exit 0
fi
timers=$(sed -n 's/.*, \([0-9.]*\) timer events\/s over.*/\1/p' "$out/log" | head -n 1)
awk -v t="$total" -v s="$seconds" -v e="$timers" 'BEGIN {
    printf "chat list idle: %d instructions per second, %d per timer event (%.1f timer events/s)\n",
        t / s, t / (e * s), e }'
