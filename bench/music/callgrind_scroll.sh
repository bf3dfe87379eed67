#!/bin/sh
# Instructions of the music section's scroll steps from the middle of the
# list, counted by callgrind in the paints only, with 100 and with 10,000
# tracks, and their ratio: a scroll step paints what is visible, so the
# ratio should stay near 1
# (goal: at most 1.2).
#
#   bench/music/callgrind_scroll.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_musicview
[ -x "$bin" ] || { echo "no $bin: build the target bench_musicview first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Valgrind 3.19 cannot read the line tables gold writes; the symbols suffice.
objcopy --strip-debug "$bin" "$out/bench" && bin=$out/bench

count() { # rows
    f="$out/cg.$1"
    valgrind --tool=callgrind --callgrind-out-file="$f" --collect-atstart=no \
        --toggle-collect='MusicView::paintEvent*' "$bin" --callgrind "$1" >"$out/log" 2>&1 \
        || { cat "$out/log" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$f"
}

small=$(count 100)
large=$(count 10000)
printf "paint instructions over 22 paints from the middle of the list: %d tracks %s, %d tracks %s\n" 100 "$small" 10000 "$large"
printf "per paint with 10000 tracks: %d\n" "$((large / 22))"
printf "ratio 10000/100: %.3f (goal <= 1.2)\n" "$(echo "$large / $small" | bc -l)"
