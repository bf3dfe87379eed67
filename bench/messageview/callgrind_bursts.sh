#!/bin/sh
# Instructions of the message view's paint pass in which 20 reaction chips
# come into view at once: VIP chips (each starts its burst) beside plain ones,
# counted by callgrind inside the measured passes only.
#
#   bench/messageview/callgrind_bursts.sh [build folder]   (default: build)
set -eu
build=${1:-build}
bin=$build/benchmarks/bench_messageview
rounds=${ROUNDS:-10}
[ -x "$bin" ] || { echo "no $bin: build the target bench_messageview first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for kind in Vip Plain; do
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$kind" --collect-atstart=no \
        --toggle-collect="*paint${kind}Pass*" "$bin" --callgrind-bursts "$rounds" >"$out/log" 2>&1 \
        || { cat "$out/log" >&2; exit 1; }
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.$kind")
    awk -v t="$total" -v n="$rounds" -v k="$kind" \
        'BEGIN { printf "instructions per paint pass, 20 %s chips coming into view: %.0f\n", k == "Vip" ? "VIP" : "plain", t / n }'
done
