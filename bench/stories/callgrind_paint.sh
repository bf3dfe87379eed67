#!/bin/sh
# Instructions per paint of the stories bar with 10 and with 200 feed users,
# counted by callgrind inside the measured paints only. The two should be
# about equal: a paint draws the bubbles in view, not the whole feed.
#
#   bench/stories/callgrind_paint.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_storiesbar
paints=5
[ -x "$bin" ] || { echo "no $bin: build the target bench_storiesbar first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" --collect-atstart=no \
        --toggle-collect='*paintBar*' "$bin" --callgrind "$1" >"$out/log.$1" 2>&1 \
        || { cat "$out/log.$1" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$1"
}

small=$(count 10)
large=$(count 200)
awk -v s="$small" -v l="$large" -v n="$paints" 'BEGIN {
    printf "instructions per bar paint:  10 feed users %12.0f\n", s / n
    printf "                            200 feed users %12.0f\n", l / n
    printf "ratio 200 / 10: %.3f\n", l / s
}'
