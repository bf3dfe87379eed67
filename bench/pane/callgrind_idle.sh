#!/bin/sh
# Instructions the client spends while it idles on the chat list under the
# side panel's top bar (the music button's pulse is all that moves), counted
# by callgrind inside the idle wait alone: per second and per timer event.
# With --demo, on the demo's data, whose avatar rings turn as well.
#
#   bench/pane/callgrind_idle.sh [SECONDS] [--demo]    default 10
#
# BUILD names the build folder (default: build). Needs valgrind, objcopy and
# the target bench_pane.
set -eu
build=${BUILD:-build}
seconds=${1:-10}
mode="--idle-list $seconds"
[ "${2:-}" = "--demo" ] && mode="--idle-demo $seconds shown"
bin=$build/benchmarks/bench_pane
[ -x "$bin" ] || { echo "no $bin: build the target bench_pane first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (make deps)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Valgrind 3.19 gives up on the debug information of a binary this large;
# the symbol table is enough to find the measured function.
objcopy --strip-debug "$bin" "$out/bench_pane"
valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
    --toggle-collect='*measuredIdle*' "$out/bench_pane" $mode >"$out/log" 2>&1 \
    || { cat "$out/log" >&2; exit 1; }
total=$(callgrind_annotate --inclusive=yes --threshold=100 "$out/cg" \
    | sed -n 's/^ *\([0-9,]*\) .*measuredIdle(.*/\1/p' | head -n 1 | tr -d ,)
timers=$(sed -n 's/.*, \([0-9.]*\) timer events\/s over.*/\1/p' "$out/log" | head -n 1)
awk -v t="$total" -v s="$seconds" -v e="$timers" 'BEGIN {
    printf "chat list idle: %d instructions per second, %d per timer event (%.1f timer events/s)\n",
        t / s, t / (e * s), e }'
