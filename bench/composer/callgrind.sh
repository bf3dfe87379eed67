#!/bin/sh
# Instructions per keystroke through the composer of the shown main window
# on the demo's data (bench_composer_pane), counted by callgrind over the
# keystrokes alone, one dump per draft, each beside its goal:
#   letter, emoji, digit  a key in the middle of the demo-shaped draft
#                         (10,000 characters, 1,000 emoji, short paragraphs)
#                         whatever it begins with: at most 6,000,000
#   paragraph             a key in the middle of one paragraph of 10,000
#                         characters with 1,000 emoji: at most 50,000,000
# and what of it the stories bar and the chat list took (their reaction to
# the change of the chat list and their paint: nothing, as the open chat's
# row shows no draft). The turning rings and the send button's rings are
# left out: slowed down by valgrind, a keystroke would last many of their
# frames.
#
#   bench/composer/callgrind.sh            the four drafts
#   bench/composer/callgrind.sh NAME...    those alone (letter emoji digit paragraph)
#   bench/composer/callgrind.sh --sweep    also the drafts of 1,000 to 50,000
#                                          characters, at their end and middle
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
grep -m1 '^one keystroke' "$out/log" || true
for f in "$out"/cg.*; do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$f")
    case $label in keys-*) ;; *) continue ;; esac
    name=${label#keys-}
    per=$((total / keys))
    # Entry points only, so that nothing is counted twice: the stories bar's
    # and the chat list's reactions to the store and their paints.
    side=$(callgrind_annotate --inclusive=yes --threshold=100 "$f" 2>/dev/null \
        | awk '/(StoriesBar::chatsChanged|StoriesBar::paintEvent|ChatList::storeChanged|ChatList::paintEvent)\(/ \
               { gsub(",", "", $1); s += $1 } END { print s + 0 }')
    side=$((side / keys))
    case $name in
    letter | emoji | digit | sweep-10000-1000-middle) goal=6000000 ;;
    paragraph) goal=50000000 ;;
    *) goal= ;;
    esac
    verdict=
    if [ -n "$goal" ]; then
        if [ "$per" -le "$goal" ]; then verdict=" (goal <= $goal: met)"; else verdict=" (goal <= $goal: MISSED)"; fi
    fi
    printf '  %-24s %10d instructions per keystroke%s; stories bar and chat list: %d\n' "$name" "$per" "$verdict" "$side"
done | sort
grep 'painted\|during keys' "$out/log" || true
