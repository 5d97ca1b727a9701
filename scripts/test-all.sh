#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: once as a normal build,
# once with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the programs
# alone, installs them and runs the example from the prefix; then the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --all
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The benchmarks are built (not run) with the Release build, so a change that breaks one shows here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQL_WERROR=ON -DQL_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" | tee -a "$log"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQL_SANITIZE=ON -DQL_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" | tee -a "$log"

bash scripts/check-install.sh --fresh

if command -v clang++ >/dev/null 2>&1; then
  bash scripts/fuzz.sh
else
  echo "test-all.sh: clang++ not found, fuzzing skipped"
fi

# Both test runs together (the fuzzers stop the script on a crash).
total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | awk '{s += $1} END {print s + 0}')
failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | awk '{s += $1} END {print s + 0}')
echo "tests: $((total - failed)) passed, $failed failed"
