#!/bin/sh
# Instructions of the group call grid, counted by callgrind inside the
# measured calls only (5 of each): layout(), one full paint and one frame
# arrival for one tile, for 1, 4, 16 and 49 tiles, at 980x660 and 1920x1080,
# at device pixel ratio 1 and 2, frames sized to the tiles or at 720p. A frame
# arrival should cost about the same at 49 tiles as at 4: it repaints its tile.
#
#   bench/calls/callgrind_grid.sh [build folder] [ops]   (default: build, "layout paint frame")
set -eu
build=${1:-build}
ops=${2:-layout paint frame}
bin=$build/benchmarks/bench_groupgrid
[ -x "$bin" ] || { echo "no $bin: build the target bench_groupgrid first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() { # op tiles width height frames dpr
    f="$out/cg.$1.$2.$3.$5.$6"
    QT_SCALE_FACTOR=$6 valgrind --tool=callgrind --callgrind-out-file="$f" --collect-atstart=no \
        --toggle-collect="*grid$(echo "$1" | sed 's/^./\U&/')*" "$bin" --callgrind "$1" "$2" "$3" "$4" "$5" \
        >"$out/log" 2>&1 || { cat "$out/log" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$f"
}

printf "%-7s %5s %10s %6s %4s %16s\n" op tiles window frames dpr "instr per call"
for op in $ops; do
    for dpr in 1 2; do
        for size in "980 660" "1920 1080"; do
            for frames in tile 720; do
                for n in 1 4 16 49; do
                    set -- $size
                    total=$(count "$op" "$n" "$1" "$2" "$frames" "$dpr")
                    printf "%-7s %5d %5sx%-4s %6s %4d %16.0f\n" "$op" "$n" "$1" "$2" "$frames" "$dpr" \
                        "$(echo "$total / 5" | bc -l)"
                done
            done
        done
    done
done
