#!/bin/sh
# Instructions per incoming message (hub event through the store and the
# chat list, without the paint) with 100 and with 10,000 chats, counted by
# callgrind inside the delivery only. Goal: 10,000 chats at most 1.5 times
# what 100 chats take.
#
#   bench/chatlist/callgrind_message.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_chatlist
rounds=40
[ -x "$bin" ] || { echo "no $bin: build the target bench_chatlist first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Valgrind 3.19 cannot read the line tables gold writes; the symbols suffice.
objcopy --strip-debug "$bin" "$out/bench" && bin=$out/bench

count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" --collect-atstart=no \
        --toggle-collect='*deliver*' "$bin" --callgrind-message "$1" "$rounds" >"$out/log.$1" 2>&1 \
        || { cat "$out/log.$1" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$1"
}

small=$(count 100)
large=$(count 10000)
# 4 warming messages, then `rounds` far down and `rounds` near the top.
awk -v s="$small" -v l="$large" -v n="$((2 * rounds + 4))" 'BEGIN {
    printf "instructions per incoming message (store + list):    100 chats %12.0f\n", s / n
    printf "                                                   10000 chats %12.0f\n", l / n
    r = l / s
    printf "ratio 10000 / 100: %.3f (goal <= 1.5: %s)\n", r, (r <= 1.5 ? "met" : "MISSED")
}'
