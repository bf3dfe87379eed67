#!/bin/sh
# Instructions per keystroke through the composer of a signed-in pane, for
# each draft size bench_composer_pane types into, at its end and in its
# middle, counted by callgrind over the keystrokes alone (one dump per draft
# and place). A key in the middle of 10,000 characters with 1,000 emoji has
# a goal of at most 6,000,000 instructions. The send button's rings keep
# their 33 ms frames out of the count: slowed down by valgrind, a keystroke
# would last several of them.
#
#   bench/composer/callgrind.sh               every draft
#   bench/composer/callgrind.sh LENGTH EMOJI  that draft alone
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

valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.%p" "$bin" "$@" >"$out/log" 2>&1 \
    || { cat "$out/log" >&2; exit 1; }
for f in "$out"/cg.*; do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$f")
    case $label in keys-*) ;; *) continue ;; esac
    chars=$(echo "$label" | cut -d- -f2)
    emoji=$(echo "$label" | cut -d- -f3)
    place=$(echo "$label" | cut -d- -f4)
    per=$((total / keys))
    goal=
    if [ "$chars" = 10000 ] && [ "$emoji" = 1000 ] && [ "$place" = middle ]; then
        if [ "$per" -le 6000000 ]; then goal=' (goal <= 6000000: met)'; else goal=' (goal <= 6000000: MISSED)'; fi
    fi
    printf '%6d characters, %4d emoji, %-6s: %d instructions per keystroke%s\n' "$chars" "$emoji" "$place" "$per" "$goal"
done | sort -k1,1n -k3,3n -k5,5
