#!/bin/sh
# Instructions of one scroll step of the settings root page and of one flip
# of its gallery, with 2 and with 200 photos of 4000×3000, counted by
# callgrind inside the measured steps only. The photo is drawn from the
# gallery's scaled copy, so the figures for 200 photos should be about those
# for 2 (goal: a ratio near 1).
#
#   bench/settings/callgrind.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_settings
[ -x "$bin" ] || { echo "no $bin: build the target bench_settings first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QT_QPA_PLATFORM=offscreen "$bin" --make-photo "$out/photo.jpg"

count() {
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1.$2" --collect-atstart=no \
        --toggle-collect='*measuredSteps*' "$bin" --callgrind "$1" "$2" "$out/photo.jpg" >"$out/log.$1.$2" 2>&1 \
        || { cat "$out/log.$1.$2" >&2; exit 1; }
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$1.$2")
    steps=$(sed -n 's/.*: \([0-9]*\) steps.*/\1/p' "$out/log.$1.$2" | tail -1)
    scaled=$(sed -n 's/.* \([0-9]*\) pictures scaled.*/\1/p' "$out/log.$1.$2" | tail -1)
    echo "$total $steps $scaled"
}

set -- $(count scroll 2) $(count scroll 200) $(count flip 2) $(count flip 200)
awk -v a="$1" -v an="$2" -v as="$3" -v b="$4" -v bn="$5" -v bs="$6" \
    -v c="$7" -v cn="$8" -v cs="$9" -v d="${10}" -v dn="${11}" -v ds="${12}" 'BEGIN {
    printf "instructions per scroll step:   2 photos %12.0f, 200 photos %12.0f, ratio %.3f\n", a / an, b / bn, (b / bn) / (a / an)
    printf "instructions per flip:          2 photos %12.0f, 200 photos %12.0f, ratio %.3f\n", c / cn, d / dn, (d / dn) / (c / cn)
    printf "pictures scaled during the steps: %d %d %d %d (goal 0)\n", as, bs, cs, ds
}'
