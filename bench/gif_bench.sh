#!/bin/sh
# GIF load and save without optimisation (bench/gif_roundtrip, one process
# per file) against gifsicle's plain copy (`gifsicle in.gif -o out.gif`),
# over the animations of the corpus, interleaved in the same run; then the
# LZW decoder and encoder throughput (bench/gif_lzw_bench, Google
# Benchmark). Prints the median total wall and CPU time of REPS rounds
# (default 5) and the ratios. Target: no slower than gifsicle.
#
# Usage: bench/gif_bench.sh [BUILD_DIR]      (REPS=n to change the count)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
REPS=${REPS:-5}
CORPUS=${TRIMVANE_CORPUS:-$ROOT/../shared/corpus}
ANIM="$CORPUS/gif/animations"
[ -d "$ANIM" ] || { echo "corpus folder $ANIM not found"; exit 1; }
cmake --build "$BUILD" --target gif_roundtrip >/dev/null
HAVE_LZW_BENCH=0
cmake --build "$BUILD" --target gif_lzw_bench >/dev/null 2>&1 && HAVE_LZW_BENCH=1

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/ours" "$WORK/gifsicle"

now_us() { date +%s%6N; }
cpu_us() { awk '{ print int(($16 + $17) * 1000000 / 100) }' /proc/$$/stat 2>/dev/null || echo 0; }

run_ours() { for f in "$ANIM"/*.gif; do "$BUILD/gif_roundtrip" "$f" "$WORK/ours/$(basename "$f")"; done; }
run_gifsicle() { for f in "$ANIM"/*.gif; do gifsicle "$f" -o "$WORK/gifsicle/$(basename "$f")" 2>/dev/null; done; }

run_ours; run_gifsicle   # warm-up: page cache, dynamic loader

: >"$WORK/ours.t"; : >"$WORK/gifsicle.t"; : >"$WORK/ours.c"; : >"$WORK/gifsicle.c"
i=0
while [ "$i" -lt "$REPS" ]; do
  for t in ours gifsicle; do
    c0=$(cpu_us); start=$(now_us)
    "run_$t"
    end=$(now_us); c1=$(cpu_us)
    echo $((end - start)) >>"$WORK/$t.t"
    echo $((c1 - c0)) >>"$WORK/$t.c"
  done
  i=$((i + 1))
done

median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
T_OURS=$(median "$WORK/ours.t"); T_GS=$(median "$WORK/gifsicle.t")
C_OURS=$(median "$WORK/ours.c"); C_GS=$(median "$WORK/gifsicle.c")
IN=$(cat "$ANIM"/*.gif | wc -c)
S_OURS=$(cat "$WORK"/ours/*.gif | wc -c); S_GS=$(cat "$WORK"/gifsicle/*.gif | wc -c)
N=$(ls "$ANIM"/*.gif | wc -l)

echo "GIF load + save, $N animations ($IN bytes), median of $REPS rounds, load $(cut -d' ' -f1 /proc/loadavg)"
awk -v to="$T_OURS" -v tg="$T_GS" -v co="$C_OURS" -v cg="$C_GS" -v so="$S_OURS" -v sg="$S_GS" 'BEGIN {
  printf "  %-28s wall %7.3f s  cpu %7.3f s  out %9d bytes\n", "gif_roundtrip (ours)", to / 1e6, co / 1e6, so
  printf "  %-28s wall %7.3f s  cpu %7.3f s  out %9d bytes\n", "gifsicle in.gif -o out.gif", tg / 1e6, cg / 1e6, sg
  printf "  gifsicle time / ours: wall %.2f x, cpu %.2f x (target >= 1)\n", tg / to, (co > 0 ? cg / co : 0)
}'

if [ "$HAVE_LZW_BENCH" = 1 ]; then
  echo "LZW throughput (pixels = pixels per second)"
  TRIMVANE_CORPUS="$CORPUS" "$BUILD/gif_lzw_bench" --benchmark_min_time=0.5 2>/dev/null |
    awk '/^BM_/ { for (i = 1; i <= NF; i++) if ($i ~ /^pixels=/) { v = substr($i, 8); printf "  %-28s %s pixels\n", $1, v } }'
fi
