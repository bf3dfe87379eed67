#!/bin/sh
# Instructions per full paint and per scroll step of the message view with a
# given count of loaded messages, counted by callgrind inside the measured
# passes only (the view bound and at the bottom, its caches warm; each step
# moves the list up by 40 px and paints). The rows on screen are the same
# whatever the count, so the figures of two counts should be about equal: a
# paint finds its first row without walking the rows before it.
#
#   bench/messageview/callgrind.sh COUNT...   figures for each count, and the
#                                             ratio of the last to the first
#   bench/messageview/callgrind.sh            the same for 50 and 5000
#
# Besides, the paint pass's own work apart from painting rows and wallpaper
# (finding the rows on screen, the jump button), per paint: a walk over all
# rows shows there long before it moves the totals.
#
# BUILD names the build folder (default: build), PASSES the paints and the
# steps counted (default: 20). Needs valgrind and the target bench_messageview.
set -eu
build=${BUILD:-build}
passes=${PASSES:-20}
bin=$build/benchmarks/bench_messageview
[ $# -gt 0 ] || set -- 50 5000
[ -x "$bin" ] || { echo "no $bin: build the target bench_messageview first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (make deps)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Inclusive instructions of one measured function in a callgrind output file.
cost() {
    callgrind_annotate --inclusive=yes --threshold=100 "$1" \
        | sed -n "s/^ *\([0-9,]*\) .*:$2(.*/\1/p" | head -n 1 | tr -d ,
}

results=
for n in "$@"; do
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$n" --collect-atstart=no \
        --toggle-collect='*measuredPaints*' --toggle-collect='*measuredSteps*' \
        "$bin" --callgrind "$n" "$passes" >"$out/log.$n" 2>&1 || { cat "$out/log.$n" >&2; exit 1; }
    paint=$(cost "$out/cg.$n" measuredPaints)
    step=$(cost "$out/cg.$n" measuredSteps)
    pass=$(cost "$out/cg.$n" 'MessageView::paintEvent')
    rows=$(cost "$out/cg.$n" 'MessageView::drawItem')
    wall=$(cost "$out/cg.$n" 'wallpaper::draw')
    [ -n "$paint" ] && [ -n "$step" ] && [ -n "$pass" ] && [ -n "$rows" ] && [ -n "$wall" ] \
        || { echo "no counts for $n messages" >&2; exit 1; }
    # Both measured runs paint once per pass.
    own=$(awk -v p="$pass" -v r="$rows" -v w="$wall" -v k="$passes" 'BEGIN { printf "%.0f", (p - r - w) / (2 * k) }')
    awk -v n="$n" -v p="$paint" -v s="$step" -v k="$passes" -v o="$own" 'BEGIN {
        printf "%6d messages: %12.0f instructions per full paint, %12.0f per scroll step\n", n, p / k, s / k
        printf "                paint pass apart from rows and wallpaper: %.0f per paint\n", o
    }'
    grep -h "messages," "$out/log.$n" | sed 's/^/                (/; s/$/)/'
    results="$results $n:$paint:$step:$own"
done
[ $# -gt 1 ] || exit 0
echo "$results" | awk '{
    split($1, a, ":"); split($NF, b, ":")
    printf "ratio %d / %d messages: full paint %.3f, scroll step %.3f (goal <= 1.2); paint pass apart from rows %.2f\n",
        b[1], a[1], b[2] / a[2], b[3] / a[3], b[4] / a[4]
}'
