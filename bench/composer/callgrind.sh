#!/bin/sh
# Instructions per keystroke through the composer of a signed-in pane, for
# each draft size bench_composer_pane types into, counted by callgrind over
# the keystrokes alone (one dump per draft).
#
# BUILD names the build folder (default: build). Needs valgrind and the
# target bench_composer_pane.
set -eu
build=${BUILD:-build}
bin=$build/benchmarks/bench_composer_pane
keys=15
[ -x "$bin" ] || { echo "no $bin: build the target bench_composer_pane first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (make deps)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Valgrind 3.19 cannot read the line tables gold writes; the symbols suffice.
objcopy --strip-debug "$bin" "$out/bench" && bin=$out/bench

valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.%p" "$bin" >"$out/log" 2>&1 \
    || { cat "$out/log" >&2; exit 1; }
for f in "$out"/cg.*; do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$f")
    case $label in keys-*) ;; *) continue ;; esac
    chars=$(echo "$label" | cut -d- -f2)
    emoji=$(echo "$label" | cut -d- -f3)
    printf '%6d characters, %4d emoji: %d instructions per keystroke\n' "$chars" "$emoji" $((total / keys))
done | sort -n -k1,1 -k3,3
