#!/bin/sh
# The whole BMP path (load, optimal palette, ordered dither, save) through
# trimvane-cli on a generated 12-megapixel 24-bit BMP (4000 x 3000, the
# corpus photo scaled up), against ImageMagick doing the same job:
#   convert-im6.q16 in.bmp -colors 256 -ordered-dither o4x4 BMP3:out.bmp
# Runs are interleaved so that load from other work hits both alike; prints
# the median wall time and the user+system CPU time of REPS runs (default
# 5) and the ratio. Target: at least 5 x faster than ImageMagick.
#
# Usage: bench/bmp_path_bench.sh [BUILD_DIR]      (REPS=n to change the count)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
REPS=${REPS:-5}
CORPUS=${TRIMVANE_CORPUS:-$ROOT/../shared/corpus}
CLI=$BUILD/trimvane-cli
CONVERT=/usr/bin/convert-im6.q16
[ -x "$CONVERT" ] || CONVERT=/usr/bin/convert

SEED="$CORPUS/bmp/photos/derived-kodim23-bmp3-24bit.bmp"
[ -f "$SEED" ] || { echo "corpus photo $SEED not found"; exit 1; }
cmake --build "$BUILD" --target trimvane-cli >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/ours"
"$CONVERT" "$SEED" -resize '4000x3000!' -type TrueColor BMP3:"$WORK/in.bmp"

now_us() { date +%s%6N; }
# CPU seconds (user + system) of the children run so far, in microseconds.
cpu_us() { awk '{ print int(($16 + $17) * 1000000 / 100) }' /proc/$$/stat 2>/dev/null || echo 0; }

run_ours() { "$CLI" -o "$WORK/ours" "$WORK/in.bmp" >/dev/null 2>&1; }
run_convert() { "$CONVERT" "$WORK/in.bmp" -colors 256 -ordered-dither o4x4 BMP3:"$WORK/convert.bmp"; }

run_ours; run_convert   # warm-up: page cache, dynamic loader

: >"$WORK/ours.t"; : >"$WORK/convert.t"; : >"$WORK/ours.c"; : >"$WORK/convert.c"
i=0
while [ "$i" -lt "$REPS" ]; do
    for t in ours convert; do
        c0=$(cpu_us); start=$(now_us)
        "run_$t"
        end=$(now_us); c1=$(cpu_us)
        echo $((end - start)) >>"$WORK/$t.t"
        echo $((c1 - c0)) >>"$WORK/$t.c"
    done
    i=$((i + 1))
done

median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
T_OURS=$(median "$WORK/ours.t"); T_CONVERT=$(median "$WORK/convert.t")
C_OURS=$(median "$WORK/ours.c"); C_CONVERT=$(median "$WORK/convert.c")
S_OURS=$(wc -c <"$WORK/ours/in.bmp"); S_CONVERT=$(wc -c <"$WORK/convert.bmp")

echo "BMP path, 4000 x 3000 24-bit BMP ($(wc -c <"$WORK/in.bmp") bytes), median of $REPS runs, load $(cut -d' ' -f1 /proc/loadavg)"
awk -v to="$T_OURS" -v tc="$T_CONVERT" -v co="$C_OURS" -v cc="$C_CONVERT" -v so="$S_OURS" -v sc="$S_CONVERT" 'BEGIN {
    printf "  %-36s wall %7.3f s  cpu %7.3f s  out %9d bytes\n", "trimvane-cli", to / 1e6, co / 1e6, so
    printf "  %-36s wall %7.3f s  cpu %7.3f s  out %9d bytes\n", "convert -colors 256 -ordered-dither", tc / 1e6, cc / 1e6, sc
    printf "  speed-up: wall %.1f x, cpu %.1f x (target >= 5 x)\n", tc / to, (co > 0 ? cc / co : 0)
}'
