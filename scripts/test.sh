#!/usr/bin/env bash
# Builds the project and runs every test. With --sanitize, builds a second tree under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer and runs the suite there too,
# then runs every fuzz target for a bounded time (or number of runs).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/install-deps.sh

passed=0
failed=0
# run_ctest DIR: runs the suite of a build tree and adds its counts to the totals.
run_ctest() {
  local log
  log=$(mktemp)
  local status=0
  ctest --test-dir "$1" -j"$jobs" --output-on-failure 2>&1 | tee "$log" || status=$?
  local total fails
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${fails:-0}))
  failed=$((failed + ${fails:-0}))
  return "$status"
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
run_ctest build

if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVEL_BUILD_TESTS=ON \
        -DKORVEL_SANITIZE=address,undefined >/dev/null
  cmake --build build-asan -j"$jobs"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  run_ctest build-asan

  # Every fuzz target for a bounded number of runs from its seed corpus, under the sanitizers.
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DKORVEL_BUILD_FUZZ=ON -DKORVEL_SANITIZE=address,undefined -DKORVEL_BUILD_TESTS=OFF \
        -DKORVEL_BUILD_TOOLS=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target korvel_fuzzers
  # Each target runs for KORVEL_FUZZ_SECONDS (default 60) from its seed corpus; with
  # KORVEL_FUZZ_RUNS set, for that many runs instead.
  if [ -n "${KORVEL_FUZZ_RUNS:-}" ]; then
    bound=(-runs="$KORVEL_FUZZ_RUNS")
  else
    bound=(-max_total_time="${KORVEL_FUZZ_SECONDS:-60}")
  fi
  for fuzzer in build-fuzz/fuzz/*_fuzzer; do
    name=$(basename "$fuzzer" _fuzzer)
    scratch=build-fuzz/fuzz/scratch/$name
    mkdir -p "$scratch"
    echo "fuzzing $name (${bound[*]})"
    # The targets' scratch files stay in the build tree even when a run ends abruptly.
    mkdir -p build-fuzz/fuzz/tmp
    if TMPDIR="$PWD/build-fuzz/fuzz/tmp" "$fuzzer" "${bound[@]}" -seed=1 "$scratch" \
        "fuzz/corpus/$name" >"$scratch.log" 2>&1; then
      passed=$((passed + 1))
      grep -E '^Done [0-9]+ runs' "$scratch.log" | tail -n 1 || true
    else
      failed=$((failed + 1))
      tail -n 40 "$scratch.log"
    fi
  done
fi

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
