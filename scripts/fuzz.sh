#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs every build-fuzz/*_fuzzer in turn,
# one process at a time.
#
#   sh scripts/fuzz.sh time   each target for FUZZ_SECONDS (default 300),
#                             then a table of what each run did (make fuzz)
#   sh scripts/fuzz.sh runs   each target for FUZZ_RUNS executions
#                             (default 20000; make fuzz-smoke)
#
# Seeds: the public corpus folder of the target's type (<type>_fuzzer reads
# $TRIMVANE_CORPUS/<type>, default ../shared/corpus; every gif... target
# reads the gif folder), and the inputs a fuzzer once failed on, kept in
# tests/fuzz/regressions/<target>/. Without the corpus a target starts from
# those and from what earlier runs found.
#
# Work folder (FUZZ_WORK; default build-fuzz/work for timed runs and
# build-fuzz/found for the smoke run, both outside git): new inputs go to
# <work>/<target>/, and later runs start from them; a crash, timeout or
# out-of-memory input goes to <work>/<target>-crash-... and fails the script.
#   FUZZ_ARGS   extra libFuzzer options
set -eu
cd "$(dirname "$0")/.."
mode=${1:-runs}
CORPUS="${TRIMVANE_CORPUS:-../shared/corpus}"
case "$mode" in
  time)
    SECONDS_EACH="${FUZZ_SECONDS:-300}"
    WORK="${FUZZ_WORK:-build-fuzz/work}"
    # An input that takes 10 s with these small limits does not end
    # quickly: a finding.
    limit="-max_total_time=$SECONDS_EACH -timeout=10" ;;
  runs)
    RUNS="${FUZZ_RUNS:-20000}"
    WORK="${FUZZ_WORK:-build-fuzz/found}"
    limit="-runs=$RUNS -timeout=60" ;;
  *) echo "usage: $0 time|runs" >&2; exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRIMVANE_FUZZ=ON -DTRIMVANE_BUILD_GUI=OFF -DTRIMVANE_BUILD_TESTS=ON -DTRIMVANE_WERROR="${TRIMVANE_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz --target fuzzers -j "$(nproc)"

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
regressions=$(pwd)/tests/fuzz/regressions
table="$WORK/last-run.txt"
printf '%-16s %8s %12s %9s %7s %12s %7s %8s %8s  %s\n' target seconds executions "exec/s" "CPU s" "exec/CPU s" cov features corpus result >"$table"

# CPU seconds (user + system) used so far by the programs this shell ran
# ("times" must run in this shell itself, not in a command substitution).
children_cpu() {
  times >"$WORK/.times"
  awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    print t }' "$WORK/.times"
}

status=0
for target in build-fuzz/*_fuzzer; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  type=${name%_fuzzer}
  # The GIF pipeline targets (gifopt_fuzzer, ...) take the GIF files as seeds.
  case "$type" in gif*) type=gif ;; esac
  found="$WORK/$name"
  mkdir -p "$found"
  set -- "$found"
  [ -d "$CORPUS/$type" ] && set -- "$@" "$(cd "$CORPUS/$type" && pwd)"
  [ -d "$regressions/$name" ] && set -- "$@" "$regressions/$name"
  echo "== $name: $limit; seeds: $*"
  log="$WORK/$name.log"
  children_cpu >"$WORK/.cpu0"
  # Inputs are capped at 64 KiB so that each run stays short; a longer seed
  # is read cut short, which the readers must take anyway.
  # shellcheck disable=SC2086
  if (cd build-fuzz && "./$name" $limit -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$WORK/$name-" ${FUZZ_ARGS:-} "$@") >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  children_cpu >"$WORK/.cpu1"
  cpu=$(cat "$WORK/.cpu1" "$WORK/.cpu0" | awk 'NR == 1 { a = $1 } NR == 2 { printf "%.1f", a - $1 }')
  rm -f "$WORK/.times" "$WORK/.cpu0" "$WORK/.cpu1"
  grep -e 'INITED' -e 'DONE' -e '^Done' -e '^stat::' "$log" || true
  [ "$result" = ok ] || tail -n 60 "$log"
  # The last status line: "#N DONE cov: C ft: F corp: K/..." and the stats.
  awk -v name="$name" -v result="$result" -v cpu="$cpu" '
    /^Done [0-9]+ runs in [0-9]+ second/ { runs = $2; secs = $5 }
    /^stat::number_of_executed_units:/ { runs = $2 }
    /^#[0-9]+/ { for (i = 2; i < NF; i++) { if ($i == "cov:") cov = $(i + 1); if ($i == "ft:") ft = $(i + 1);
                   if ($i == "corp:") { split($(i + 1), c, "/"); corp = c[1] } } }
    END {
      rate = secs > 0 ? sprintf("%.0f", runs / secs) : "-"; percpu = cpu > 0 ? sprintf("%.0f", runs / cpu) : "-"
      printf "%-16s %8s %12s %9s %7s %12s %7s %8s %8s  %s\n", name, secs, runs, rate, cpu, percpu, cov, ft, corp, result
    }' "$log" >>"$table"
done
echo
cat "$table"
exit $status
