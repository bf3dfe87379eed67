#!/bin/sh
# Instructions per wheel step of the picker's emoji tab, top to bottom, for a
# catalogue of one section, the shipped catalogue and one that lists every
# emoji of the pack, counted by callgrind inside the measured steps only. A
# step paints the rows in view, so the three should be about equal (goal: at
# most 1.2 times the one-section figure).
#
#   bench/picker/callgrind_paint.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_picker
[ -x "$bin" ] || { echo "no $bin: build the target bench_picker first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" --collect-atstart=no \
        --toggle-collect='*wheelSteps*' "$bin" --callgrind "$1" >"$out/log.$1" 2>&1 \
        || { cat "$out/log.$1" >&2; exit 1; }
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$1")
    steps=$(sed -n 's/.* \([0-9]*\) steps$/\1/p' "$out/log.$1" | tail -1)
    # The two warm-up steps are counted too.
    echo "$total $((steps + 2))"
}

set -- $(count one) $(count shipped) $(count all)
awk -v o="$1" -v on="$2" -v s="$3" -v sn="$4" -v a="$5" -v an="$6" 'BEGIN {
    printf "instructions per wheel step: one section %12.0f (%d steps)\n", o / on, on
    printf "                             shipped     %12.0f (%d steps)\n", s / sn, sn
    printf "                             whole pack  %12.0f (%d steps)\n", a / an, an
    printf "ratio to one section: shipped %.3f, whole pack %.3f (goal <= 1.2)\n", (s / sn) / (o / on), (a / an) / (o / on)
}'
