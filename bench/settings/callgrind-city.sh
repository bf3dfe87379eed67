#!/bin/sh
# Instructions of one keystroke into the city dialog's search field, counted
# by callgrind inside the measured keystrokes only, beside those of the same
# keystroke into a field with nothing connected and of the pause timer's
# restart alone. The dialog's extra cost per key should be about the restart
# (goal: "dialog − bare" near "restart").
#
#   bench/settings/callgrind-city.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_city
[ -x "$bin" ] || { echo "no $bin: build the target bench_city first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
keys=200

count() {
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" --collect-atstart=no \
        --toggle-collect='*measuredKeys*' "$bin" --callgrind "$1" "$keys" >"$out/log.$1" 2>&1 \
        || { cat "$out/log.$1" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$1"
}

dialog=$(count dialog)
bare=$(count bare)
restart=$(count restart)
awk -v d="$dialog" -v b="$bare" -v r="$restart" -v n="$keys" 'BEGIN {
    printf "instructions per keystroke: dialog %.0f, bare field %.0f, dialog - bare %.0f; timer restart alone %.0f\n",
        d / n, b / n, (d - b) / n, r / n
}'
