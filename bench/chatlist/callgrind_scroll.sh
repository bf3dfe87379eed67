#!/bin/sh
# Instructions per scroll step of the chat list with 100 and with 10,000
# chats, counted by callgrind inside the measured steps only. The two should
# be about equal: a step paints the rows that come into view, not the list.
#
#   bench/chatlist/callgrind_scroll.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_chatlist
steps=40
[ -x "$bin" ] || { echo "no $bin: build the target bench_chatlist first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" --collect-atstart=no \
        --toggle-collect='*scrollSteps*' "$bin" --callgrind "$1" "$steps" >"$out/log.$1" 2>&1 \
        || { cat "$out/log.$1" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$1"
}

small=$(count 100)
large=$(count 10000)
awk -v s="$small" -v l="$large" -v n="$steps" 'BEGIN {
    printf "instructions per scroll step:    100 chats %12.0f\n", s / n
    printf "                              10000 chats %12.0f\n", l / n
    printf "ratio 10000 / 100: %.3f\n", l / s
}'
