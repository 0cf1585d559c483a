#!/bin/sh
# JPEG re-encoding speed and size on the largest photo of the corpus, against
# libjpeg-turbo's own djpeg | cjpeg -quality 75 -optimize and ImageMagick's
# convert -quality 75, measured in the same run, runs interleaved so that
# load from other work hits every tool alike. Prints the median wall time of
# REPS runs (default 9) and the output sizes, with ratios against
# djpeg | cjpeg.
#
# Usage: bench/jpeg_bench.sh [BUILD_DIR]      (REPS=n to change the count)
# Targets: time <= 1.15 x djpeg|cjpeg, faster than convert, size <= cjpeg.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
REPS=${REPS:-9}
CORPUS=${TRIMVANE_CORPUS:-$ROOT/../shared/corpus}
CLI=$BUILD/trimvane-cli

[ -d "$CORPUS/jpeg" ] || { echo "corpus $CORPUS/jpeg not found"; exit 1; }
cmake --build "$BUILD" --target trimvane-cli >/dev/null
for tool in djpeg cjpeg; do
    command -v "$tool" >/dev/null || { echo "$tool not found (libjpeg-turbo-progs)"; exit 1; }
done
# The Debian binary itself, not a wrapper that may stand earlier on PATH.
CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=$(command -v convert)

SRC=$(ls -S "$CORPUS"/jpeg/*.jpg | head -n 1)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/ours"
NAME=$(basename "$SRC")

now_us() { date +%s%6N; }

run_ours() { "$CLI" -o "$WORK/ours" -q 75 "$SRC" >/dev/null 2>&1; }
run_cjpeg() { djpeg "$SRC" | cjpeg -quality 75 -optimize >"$WORK/cjpeg.jpg"; }
run_convert() { "$CONVERT" "$SRC" -quality 75 "$WORK/convert.jpg"; }

# One warm-up run each (page cache, dynamic loader).
run_ours; run_cjpeg; run_convert

: >"$WORK/ours.t"; : >"$WORK/cjpeg.t"; : >"$WORK/convert.t"
i=0
while [ "$i" -lt "$REPS" ]; do
    for t in ours cjpeg convert; do
        start=$(now_us)
        "run_$t"
        end=$(now_us)
        echo $((end - start)) >>"$WORK/$t.t"
    done
    i=$((i + 1))
done

median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
T_OURS=$(median "$WORK/ours.t")
T_CJPEG=$(median "$WORK/cjpeg.t")
T_CONVERT=$(median "$WORK/convert.t")
S_OURS=$(wc -c <"$WORK/ours/${NAME%.*}.jpg")
S_CJPEG=$(wc -c <"$WORK/cjpeg.jpg")
S_CONVERT=$(wc -c <"$WORK/convert.jpg")

ICC=none
if djpeg -icc "$WORK/src.icc" "$SRC" >/dev/null 2>&1 && [ -s "$WORK/src.icc" ]; then
    ICC="$(wc -c <"$WORK/src.icc") bytes (kept by trimvane-cli, dropped by djpeg | cjpeg)"
fi

echo "source: $NAME, $(wc -c <"$SRC") bytes, ICC profile: $ICC; $REPS runs each, median wall time"
awk -v to="$T_OURS" -v tc="$T_CJPEG" -v tv="$T_CONVERT" -v so="$S_OURS" -v sc="$S_CJPEG" -v sv="$S_CONVERT" 'BEGIN {
    printf "%-36s %10s %12s %10s %10s\n", "tool", "time ms", "size bytes", "time/cjpeg", "size/cjpeg"
    printf "%-36s %10.1f %12d %10.3f %10.4f\n", "trimvane-cli -q 75", to / 1000, so, to / tc, so / sc
    printf "%-36s %10.1f %12d %10.3f %10.4f\n", "djpeg | cjpeg -quality 75 -optimize", tc / 1000, sc, 1, 1
    printf "%-36s %10.1f %12d %10.3f %10.4f\n", "convert -quality 75", tv / 1000, sv, tv / tc, sv / sc
    printf "\ntargets: time <= 1.15 x cjpeg: %s; faster than convert: %s; size <= cjpeg: %s\n",
        (to <= 1.15 * tc ? "met" : "MISSED"), (to < tv ? "met" : "MISSED"), (so <= sc ? "met" : "MISSED")
}'
