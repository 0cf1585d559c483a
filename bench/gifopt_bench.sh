#!/bin/sh
# GIF path benchmark: output size and wall time of trimvane-cli on the
# animations of the public corpus, against gifsicle -O1 (and -O2, -O3 for
# size), measured in the same run.
#
#   bench/gifopt_bench.sh [BUILD_DIR] [GIF_DIR] [REPEATS]
#
# Prints one line per file (bytes: source, ours, gifsicle -O1/-O2/-O3, ours
# against -O1) and the totals, then the wall times (best of REPEATS) of
#   ours, one process for all files (how the run works),
#   ours, one process per file, and
#   gifsicle -O1, one process per file.
set -eu

BUILD_DIR=${1:-build}
SRC_DIR=${2:-$(dirname "$0")/../../shared/corpus/gif/animations}
REPEATS=${3:-3}
CLI="$BUILD_DIR/trimvane-cli"

[ -x "$CLI" ] || { echo "gifopt_bench: $CLI not built" >&2; exit 2; }
command -v gifsicle >/dev/null || { echo "gifopt_bench: gifsicle not found" >&2; exit 2; }
[ -d "$SRC_DIR" ] || { echo "gifopt_bench: no folder $SRC_DIR" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/gifopt_bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
mkdir -p "$WORK/ours" "$WORK/O1" "$WORK/O2" "$WORK/O3"

FILES=$(find "$SRC_DIR" -maxdepth 1 -type f -name '*.gif' | sort)
[ -n "$FILES" ] || { echo "gifopt_bench: no GIF files in $SRC_DIR" >&2; exit 2; }

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }

t_batch=""; t_each=""; t_O1=""
i=0
while [ "$i" -lt "$REPEATS" ]; do
  i=$((i + 1))
  rm -f "$WORK"/ours/* "$WORK"/O1/*
  s=$(now)
  # shellcheck disable=SC2086
  "$CLI" -o "$WORK/ours" $FILES >/dev/null 2>&1 || true
  t_batch="$t_batch $(elapsed "$s" "$(now)")"

  s=$(now)
  for f in $FILES; do "$CLI" -o "$WORK/ours" "$f" >/dev/null 2>&1 || true; done
  t_each="$t_each $(elapsed "$s" "$(now)")"

  s=$(now)
  for f in $FILES; do gifsicle -O1 "$f" -o "$WORK/O1/$(basename "$f")" 2>/dev/null || true; done
  t_O1="$t_O1 $(elapsed "$s" "$(now)")"
done
for f in $FILES; do
  gifsicle -O2 "$f" -o "$WORK/O2/$(basename "$f")" 2>/dev/null || true
  gifsicle -O3 "$f" -o "$WORK/O3/$(basename "$f")" 2>/dev/null || true
done

size() { if [ -f "$1" ]; then wc -c < "$1" | tr -d ' '; else echo 0; fi; }

printf '%-52s %10s %10s %10s %10s %10s %8s\n' file source ours O1 O2 O3 ours/O1
for f in $FILES; do
  b=$(basename "$f")
  printf '%s %s %s %s %s %s\n' "$b" "$(size "$f")" "$(size "$WORK/ours/$b")" "$(size "$WORK/O1/$b")" \
    "$(size "$WORK/O2/$b")" "$(size "$WORK/O3/$b")"
done | awk '
  { printf "%-52s %10d %10d %10d %10d %10d %8.3f\n", $1, $2, $3, $4, $5, $6, ($4 > 0 ? $3 / $4 : 0);
    s += $2; o += $3; a += $4; b += $5; c += $6 }
  END { printf "%-52s %10d %10d %10d %10d %10d %8.3f\n", "TOTAL", s, o, a, b, c, o / a;
        printf "ours/O2 %.3f  ours/O3 %.3f  ours/source %.3f\n", o / b, o / c, o / s }'

# shellcheck disable=SC2086
tb=$(best $t_batch); te=$(best $t_each); t1=$(best $t_O1)
printf 'wall time (best of %s): ours batch %.3f s, ours per file %.3f s, gifsicle -O1 per file %.3f s\n' \
  "$REPEATS" "$tb" "$te" "$t1"
awk -v b="$tb" -v e="$te" -v o="$t1" 'BEGIN { printf "time ratio ours/O1: batch %.3f, per file %.3f\n", b / o, e / o }'
