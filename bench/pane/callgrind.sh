#!/bin/sh
# Instructions per open of a chat in the conversation pane until the message
# view's first paint (opens alternate between two chats of the same size, so
# each is a switch), counted by callgrind inside the measured opens only.
#
#   bench/pane/callgrind.sh COUNT...   figures for each count, and the ratio
#                                      of the last to the first
#   bench/pane/callgrind.sh            the same for 50, 500 and 5000
#
# BUILD names the build folder (default: build), OPENS the opens counted
# (default: 10). Needs valgrind, objcopy and the target bench_pane.
set -eu
build=${BUILD:-build}
opens=${OPENS:-10}
bin=$build/benchmarks/bench_pane
[ $# -gt 0 ] || set -- 50 500 5000
[ -x "$bin" ] || { echo "no $bin: build the target bench_pane first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (make deps)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Valgrind 3.19 gives up on the debug information of a binary this large;
# the symbol table is enough to find the measured function.
objcopy --strip-debug "$bin" "$out/bench_pane"
bin=$out/bench_pane

first=
for n in "$@"; do
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$n" --collect-atstart=no \
        --toggle-collect='*measuredOpens*' "$bin" --callgrind "$n" "$opens" >"$out/log.$n" 2>&1 \
        || { cat "$out/log.$n" >&2; exit 1; }
    total=$(callgrind_annotate --inclusive=yes --threshold=100 "$out/cg.$n" \
        | sed -n 's/^ *\([0-9,]*\) .*measuredOpens(.*/\1/p' | head -n 1 | tr -d ,)
    per=$((total / opens))
    [ -n "$first" ] || first=$per
    echo "$n messages: $per instructions per open"
done
awk -v a="$first" -v b="$per" 'BEGIN { printf "ratio last/first: %.2f\n", b / a }'
