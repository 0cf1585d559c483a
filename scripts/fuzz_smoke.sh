#!/bin/sh
# A short run of every fuzz target (CI): FUZZ_RUNS executions each (default
# 20000). See scripts/fuzz.sh.
exec sh "$(dirname "$0")/fuzz.sh" runs
