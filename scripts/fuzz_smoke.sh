#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each for a fixed number of
# executions, seeded from the public corpus folder of its type
# (<type>_fuzzer reads ../shared/corpus/<type>, or $TRIMVANE_CORPUS/<type>;
# every gif... target reads the gif folder). Without the corpus a target
# starts from nothing.
# New inputs the fuzzer finds go to build-fuzz/found/<target>/; a crash
# leaves its input in build-fuzz/ and fails the script.
#   FUZZ_RUNS   executions per target (default 20000)
#   FUZZ_ARGS   extra libFuzzer options
set -eu
cd "$(dirname "$0")/.."
RUNS="${FUZZ_RUNS:-20000}"
CORPUS="${TRIMVANE_CORPUS:-../shared/corpus}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRIMVANE_FUZZ=ON -DTRIMVANE_BUILD_GUI=OFF -DTRIMVANE_BUILD_TESTS=ON >/dev/null
cmake --build build-fuzz --target fuzzers -j "$(nproc)"

status=0
for target in build-fuzz/*_fuzzer; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  type=${name%_fuzzer}
  # The GIF pipeline target (gifopt_fuzzer) takes the GIF files as seeds.
  case "$type" in gif*) type=gif ;; esac
  found="build-fuzz/found/$name"
  mkdir -p "$found"
  seeds=""
  [ -d "$CORPUS/$type" ] && seeds=$(cd "$CORPUS/$type" && pwd)
  echo "== $name: $RUNS runs${seeds:+, seeds from $seeds}"
  # Inputs are capped at 64 KiB so that each run stays short; a longer seed
  # is read cut short, which the readers must take anyway.
  # shellcheck disable=SC2086
  if ! (cd build-fuzz && "./$name" -runs="$RUNS" -max_len=65536 -timeout=60 -rss_limit_mb=2048 \
        -print_final_stats=1 ${FUZZ_ARGS:-} "found/$name" ${seeds:+"$seeds"}); then
    echo "== $name FAILED"
    status=1
  fi
done
exit $status
