#!/bin/sh
# Builds the tests with ThreadSanitizer in build-tsan/ and runs the ones
# where files are reduced on several threads at once: trimvane-cli -j N,
# the thorough GIF mode (its writer thread and the standard result made
# beside the plan), the outside-program runner stopped from other threads,
# and the shared limits and palette mode. Any race report fails the test
# (trimvane-cli, built the same way, then exits 66 and its test fails).
set -eu
cd "$(dirname "$0")/.."

BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
JOBS=${JOBS:-$(nproc)}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DTRIMVANE_TSAN=ON -DTRIMVANE_BUILD_GUI=OFF \
    -DTRIMVANE_WERROR="${TRIMVANE_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=1:second_deadlock_stack=1"
export TSAN_OPTIONS

cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 900 \
    -R 'ParallelCli|ParallelGroups|ThoroughGif|GifBudgetRunTest|CliTest.ThoroughGif|FastPolls|Limits.ReadAndSetFromManyThreads|Dither.PaletteModeIsPerThread'
