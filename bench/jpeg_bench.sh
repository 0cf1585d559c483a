#!/bin/sh
# JPEG re-encoding speed and size on the largest photo of the corpus, against
# libjpeg-turbo's own djpeg | cjpeg -quality 75 -optimize and ImageMagick's
# convert -quality 75, measured in the same run, runs interleaved so that
# load from other work hits every tool alike. Prints the median wall time of
# REPS runs (default 9), the median CPU time, and the output sizes, with
# ratios against djpeg | cjpeg. Needs python3 for the measuring.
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
LOAD=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)

# Wall time and CPU time (user + system of the tool's processes) of each
# run, measured by python3 around the command. On a busy machine the wall
# time of a two-process pipeline gains from the second process's share of
# the processors, so the CPU time is printed as well.
python3 - "$REPS" "$WORK" "$CLI" "$SRC" "$CONVERT" <<'PY'
import resource, subprocess, sys, time
reps, work, cli, src, convert = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
commands = {
    "ours": [cli, "-o", work + "/ours", "-q", "75", src],
    "cjpeg": ["sh", "-c", 'djpeg "$1" | cjpeg -quality 75 -optimize > "$2"', "sh", src, work + "/cjpeg.jpg"],
    "convert": [convert, src, "-quality", "75", work + "/convert.jpg"],
}
def run(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
for cmd in commands.values():  # warm-up: page cache, dynamic loader
    run(cmd)
results = {name: [] for name in commands}
for _ in range(reps):  # interleaved, so that load from other work hits every tool alike
    for name, cmd in commands.items():
        results[name].append(run(cmd))
with open(work + "/times", "w") as f:
    for name, rows in results.items():
        walls = sorted(r[0] for r in rows)
        cpus = sorted(r[1] for r in rows)
        f.write("%s %d %d\n" % (name, walls[len(walls) // 2] * 1e6, cpus[len(cpus) // 2] * 1e6))
PY
field() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$WORK/times"; }
T_OURS=$(field ours 2); C_OURS=$(field ours 3)
T_CJPEG=$(field cjpeg 2); C_CJPEG=$(field cjpeg 3)
T_CONVERT=$(field convert 2); C_CONVERT=$(field convert 3)
S_OURS=$(wc -c <"$WORK/ours/${NAME%.*}.jpg")
S_CJPEG=$(wc -c <"$WORK/cjpeg.jpg")
S_CONVERT=$(wc -c <"$WORK/convert.jpg")

ICC=none
if djpeg -icc "$WORK/src.icc" "$SRC" >/dev/null 2>&1 && [ -s "$WORK/src.icc" ]; then
    ICC="$(wc -c <"$WORK/src.icc") bytes (kept by trimvane-cli, dropped by djpeg | cjpeg)"
fi

echo "source: $NAME, $(wc -c <"$SRC") bytes, ICC profile: $ICC"
echo "$REPS runs each, medians; load average before: $LOAD"
awk -v to="$T_OURS" -v tc="$T_CJPEG" -v tv="$T_CONVERT" -v co="$C_OURS" -v cc="$C_CJPEG" -v cv="$C_CONVERT" \
    -v so="$S_OURS" -v sc="$S_CJPEG" -v sv="$S_CONVERT" 'BEGIN {
    printf "%-36s %8s %8s %11s %10s %10s %10s\n", "tool", "wall ms", "cpu ms", "size bytes", "wall/cjpeg", "cpu/cjpeg", "size/cjpeg"
    printf "%-36s %8.1f %8.1f %11d %10.3f %10.3f %10.4f\n", "trimvane-cli -q 75", to / 1000, co / 1000, so, to / tc, co / cc, so / sc
    printf "%-36s %8.1f %8.1f %11d %10.3f %10.3f %10.4f\n", "djpeg | cjpeg -quality 75 -optimize", tc / 1000, cc / 1000, sc, 1, 1, 1
    printf "%-36s %8.1f %8.1f %11d %10.3f %10.3f %10.4f\n", "convert -quality 75", tv / 1000, cv / 1000, sv, tv / tc, cv / cc, sv / sc
    printf "\ntargets: wall <= 1.15 x cjpeg: %s (cpu: %s); faster than convert: %s; size <= cjpeg: %s\n",
        (to <= 1.15 * tc ? "met" : "MISSED"), (co <= 1.15 * cc ? "met" : "MISSED"), (to < tv ? "met" : "MISSED"),
        (so <= sc ? "met" : "MISSED")
}'
