#!/usr/bin/env bash
# Builds the project (warnings are errors) and runs every test. With --sanitize, also:
#  - builds a second tree under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
#    and runs the suite there;
#  - builds the multi-threaded and the stress tests under ThreadSanitizer and runs them;
#  - runs every fuzz target for a bounded time (or number of runs), as many at once as there
#    are cores.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/install-deps.sh

passed=0
failed=0
# run_ctest DIR [CTEST_ARGS...]: runs the suite of a build tree and adds its counts to the totals.
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  local status=0
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure "$@" 2>&1 | tee "$log" || status=$?
  local total fails
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${fails:-0}))
  failed=$((failed + ${fails:-0}))
  return "$status"
}

# run_pytest BUILD_DIR: the Python module's tests (python/tests) against the test build of the
# module in that tree, with the system interpreter the module is built for (a python3 of
# another installation, first on PATH, could not load it). Adds its counts to the totals.
run_pytest() {
  local log status=0
  log=$(mktemp)
  PYTHONPATH="$PWD/$1/python/testing" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests 2>&1 | tee "$log" || status=$?
  local summary
  summary=$(tail -n 1 "$log")
  rm -f "$log"
  local ok bad
  ok=$(grep -oE '[0-9]+ passed' <<<"$summary" | grep -oE '[0-9]+' || true)
  bad=$({ grep -oE '[0-9]+ (failed|errors?)' <<<"$summary" || true; } | awk '{n += $1} END {print n + 0}')
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0}))
  # pytest exits 5 when it ran no test: that is a failure here.
  if [ "$status" -ne 0 ] || [ "${ok:-0}" -eq 0 ]; then
    [ "${bad:-0}" -gt 0 ] || failed=$((failed + 1))
    return 1
  fi
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=ON \
      -DKORVEL_BUILD_PYTHON=ON -DKORVEL_PYTHON=/usr/bin/python3 -DKORVEL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
run_ctest build
run_pytest build

if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVEL_BUILD_TESTS=ON \
        -DKORVEL_SANITIZE=address,undefined -DKORVEL_WERROR=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan

  # The tests that run threads (the platform's mutexes and shared memory, the locks, the entry
  # points) and the stress tests, under ThreadSanitizer. Only these binaries are built; ctest
  # lists the others as *_NOT_BUILT, which are left out.
  threaded_tests=(korvel_platform_tests korvel_common_tests korvel_shell_tests korvel_stress_tests)
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=ON \
        -DKORVEL_SANITIZE=thread -DKORVEL_WERROR=ON -DKORVEL_BUILD_TOOLS=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target "${threaded_tests[@]}"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -E '_NOT_BUILT$'

  # Every fuzz target for a bounded number of runs from its seed corpus, under the sanitizers.
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DKORVEL_BUILD_FUZZ=ON -DKORVEL_SANITIZE=address,undefined -DKORVEL_BUILD_TESTS=OFF \
        -DKORVEL_BUILD_TOOLS=OFF -DKORVEL_WERROR=ON >/dev/null
  cmake --build build-fuzz -j"$jobs" --target korvel_fuzzers
  # Each target runs for KORVEL_FUZZ_SECONDS (default 60) from its seed corpus; with
  # KORVEL_FUZZ_RUNS set, for that many runs instead. Each target is one process on one core,
  # so up to $jobs of them run side by side, each for its full time.
  if [ -n "${KORVEL_FUZZ_RUNS:-}" ]; then
    bound=(-runs="$KORVEL_FUZZ_RUNS")
  else
    bound=(-max_total_time="${KORVEL_FUZZ_SECONDS:-60}")
  fi
  # The targets' scratch files stay in the build tree even when a run ends abruptly.
  mkdir -p build-fuzz/fuzz/tmp
  # fuzz_one FUZZER: one bounded run; its exit status lands next to its log.
  fuzz_one() {
    local name scratch status=0
    name=$(basename "$1" _fuzzer)
    scratch=build-fuzz/fuzz/scratch/$name
    mkdir -p "$scratch"
    TMPDIR="$PWD/build-fuzz/fuzz/tmp" "$1" "${bound[@]}" -seed=1 "$scratch" \
      "fuzz/corpus/$name" >"$scratch.log" 2>&1 || status=$?
    echo "$status" >"$scratch.status"
  }
  fuzzers=(build-fuzz/fuzz/*_fuzzer)
  rm -f build-fuzz/fuzz/scratch/*.status
  for fuzzer in "${fuzzers[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "fuzzing $(basename "$fuzzer" _fuzzer) (${bound[*]})"
    fuzz_one "$fuzzer" &
  done
  wait
  for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer" _fuzzer)
    scratch=build-fuzz/fuzz/scratch/$name
    if [ "$(cat "$scratch.status" 2>/dev/null)" = 0 ]; then
      passed=$((passed + 1))
      echo "$name: $(grep -E '^Done [0-9]+ runs' "$scratch.log" | tail -n 1 || true)"
    else
      failed=$((failed + 1))
      echo "$name: FAILED"
      tail -n 40 "$scratch.log"
    fi
  done
fi

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
