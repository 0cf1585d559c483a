#!/bin/sh
# Builds the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs it. Any report of a
# sanitizer makes the failing test, and so this script, fail.
#
#   scripts/ci_sanitize.sh            # engine, imaging, GIF, CLI tests
#   TRIMVANE_SANITIZE_GUI=ON scripts/ci_sanitize.sh   # the window's tests too
set -eu
cd "$(dirname "$0")/.."

BUILD_DIR=${SANITIZE_BUILD_DIR:-build-asan}
JOBS=${JOBS:-$(nproc)}
GUI=${TRIMVANE_SANITIZE_GUI:-OFF}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DTRIMVANE_SANITIZE=ON -DTRIMVANE_BUILD_GUI="$GUI" -DTRIMVANE_WERROR="${TRIMVANE_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

# allocator_may_return_null: tests that ask for more memory than exists
# expect std::bad_alloc, not a sanitizer abort. Leaks count as failures.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS UBSAN_OPTIONS
export QT_QPA_PLATFORM=offscreen

cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 900
