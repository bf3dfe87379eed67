#!/bin/sh
# Instructions for one paint of a screen of pictures in the message view (a
# ten-cell album and two single photos of 1600 x 1200), counted by callgrind
# inside the measured paints only.
#
#   bench/messageview/callgrind_pictures.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_messageview
rounds=10
[ -x "$bin" ] || { echo "no $bin: build the target bench_messageview first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
    --toggle-collect='*paintScreenOfPictures*' "$bin" --callgrind-paint "$rounds" >"$out/log" 2>&1 \
    || { cat "$out/log" >&2; exit 1; }
total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg")
awk -v t="$total" -v n="$rounds" 'BEGIN { printf "instructions per paint of a screen of pictures: %.0f\n", t / n }'
