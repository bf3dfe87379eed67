#!/bin/sh
# Instructions per scroll step (one wheel notch, the frame grabbed) and per
# mouse move of the shared-media list with 50 and with 5,000 entries, on the
# grid (media) and on rows (files), counted by callgrind inside the measured
# steps only. The two totals should be about equal: a step paints what comes
# into view and a move what its hover changed, not the list.
#
#   bench/manage/callgrind_medialist.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_medialist
steps=40
[ -x "$bin" ] || { echo "no $bin: build the target bench_medialist first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# count N TAB KIND FUNCTION
count() {
    name="$1.$2.$3"
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$name" --collect-atstart=no \
        --toggle-collect="*$4*" "$bin" --callgrind "$1" "$2" "$3" >"$out/log.$name" 2>&1 \
        || { cat "$out/log.$name" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$name"
}

for tab in 0 1; do
    for kind in scroll move; do
        fn=scrollSteps
        [ "$kind" = move ] && fn=mouseMoves
        # The warm-up calls are counted too: 20 of them before the measured ones.
        small=$(count 50 "$tab" "$kind" "$fn")
        large=$(count 5000 "$tab" "$kind" "$fn")
        awk -v s="$small" -v l="$large" -v n="$((steps + 20))" -v t="$tab" -v k="$kind" 'BEGIN {
            printf "tab %d, instructions per %-6s   50 entries %12.0f   5000 entries %12.0f   ratio %.3f\n",
                t, k, s / n, l / n, l / s
        }'
    done
done
