#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer), replays the kept inputs of fuzz/corpus/<target>/ and then fuzzes each
# target for a short while. Exits non-zero when any input crashes, hangs or leaks;
# the input is left in the work directory, to be kept in fuzz/corpus/<target>/ (the
# card engine's inputs are kept in tests/data/cards/fuzz/).
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
# Every fuzz/<target>.cpp is a target.
targets=()
for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
build=build-fuzz
work=${FUZZ_WORK_DIR:-$build/fuzz-work}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found; the fuzz targets need clang" >&2
  exit 2
fi

CXX=clang++ cmake -S . -B "$build" -DQL_FUZZ=ON -DQL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
for t in "${targets[@]}"; do
  kept=fuzz/corpus/$t
  # The card engine keeps its fuzz inputs beside its tests.
  if [ "$t" = fuzz_cards ] && [ ! -d "$kept" ]; then kept=tests/data/cards/fuzz; fi
  new=$work/$t/corpus
  artifacts=$work/$t/artifacts/
  mkdir -p "$new" "$artifacts"
  if [ ! -d "$kept" ]; then kept=$new; fi
  echo "== $t: replaying $(find "$kept" -type f | wc -l) kept inputs"
  if ! "$build/$t" -runs=0 -timeout=10 -artifact_prefix="$artifacts" "$kept" >"$work/$t/replay.log" 2>&1; then
    echo "fuzz.sh: $t failed on a kept input; see $work/$t/replay.log" >&2
    tail -n 40 "$work/$t/replay.log" >&2
    status=1
    continue
  fi
  echo "== $t: fuzzing for $seconds s"
  # Inputs up to 12 kB; the coast reader's up to 140 kB, so that the fuzzer reaches
  # nesting as deep as the JSON library would recurse into (65,000 lists, 130 kB).
  max_len=12000
  if [ "$t" = fuzz_coast ]; then max_len=140000; fi
  # New inputs go to the work directory; the kept ones are read as a second corpus.
  if ! "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$new" "$kept" >"$work/$t/fuzz.log" 2>&1; then
    echo "fuzz.sh: $t found a failing input in $artifacts; see $work/$t/fuzz.log" >&2
    tail -n 40 "$work/$t/fuzz.log" >&2
    status=1
    continue
  fi
  grep -E '^stat::number_of_executed_units' "$work/$t/fuzz.log" | sed "s/^/   $t /" || true
done
exit $status
