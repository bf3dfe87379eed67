#!/bin/sh
# Instructions of dissolving rows: sampling the tallest row (a ten-cell album
# with text, 1400 px wide) into its dust, and painting one frame of ten dusts
# of 6000 particles, counted by callgrind inside the measured steps only.
#
#   bench/messageview/callgrind_dust.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_dust
rounds=${ROUNDS:-5}
[ -x "$bin" ] || { echo "no $bin: build the target bench_dust first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for step in sampleTallest paintDustFrame; do
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$step" --collect-atstart=no \
        --toggle-collect="*${step}*" "$bin" --callgrind "$rounds" >"$out/log" 2>&1 \
        || { cat "$out/log" >&2; exit 1; }
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$step")
    # One warm-up call and one more sampling run outside the rounds.
    if [ "$step" = sampleTallest ]; then calls=$((rounds + 2)); else calls=$((rounds + 1)); fi
    awk -v t="$total" -v n="$calls" -v s="$step" \
        'BEGIN { printf "instructions per %s: %.0f\n", s == "sampleTallest" ? "sampling of the tallest row" : "frame of ten dusts of 6000 particles", t / n }'
done
