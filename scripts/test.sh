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

# The page of `korvel serve` in a real headless Chromium; a run that ends without counting its
# tests (the runner or the browser failed to start) counts as one failure.
page_log=$(mktemp)
page_status=0
bash scripts/test-page.sh build/tools/korvel/korvel 2>&1 | tee "$page_log" || page_status=$?
page_pass=$(awk '/^# pass [0-9]+$/ {n = $3} END {print n + 0}' "$page_log")
page_fail=$(awk '/^# (fail|cancelled) [0-9]+$/ {n += $3} END {print n + 0}' "$page_log")
rm -f "$page_log"
if [ "$page_status" -ne 0 ] && [ "$page_fail" -eq 0 ]; then page_fail=1; fi
passed=$((passed + page_pass))
failed=$((failed + page_fail))

if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVEL_BUILD_TESTS=ON \
        -DKORVEL_SANITIZE=address,undefined -DKORVEL_WERROR=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan

  # The tests that run threads (the platform's mutexes and shared memory, the locks, the entry
  # points) and the stress tests, under ThreadSanitizer. Only these binaries are built; ctest
  # lists the others as *_NOT_BUILT, which are left out, as is the README example's run.
  threaded_tests=(korvel_platform_tests korvel_common_tests korvel_shell_tests korvel_stress_tests)
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=ON \
        -DKORVEL_SANITIZE=thread -DKORVEL_WERROR=ON -DKORVEL_BUILD_TOOLS=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target "${threaded_tests[@]}"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -E '_NOT_BUILT$|^readme_card_example$'

  # Every fuzz target for KORVEL_FUZZ_SECONDS (default 60) from its seed corpus, or for
  # KORVEL_FUZZ_RUNS inputs when set, up to $jobs at once; each prints its inputs per second.
  if [ -n "${KORVEL_FUZZ_RUNS:-}" ]; then
    bound=(--runs "$KORVEL_FUZZ_RUNS")
  else
    bound=(--seconds "${KORVEL_FUZZ_SECONDS:-60}")
  fi
  log=$(mktemp)
  bash scripts/fuzz.sh "${bound[@]}" --jobs "$jobs" | tee "$log" || true
  fuzz_counts=$(sed -n 's/^fuzz: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$log")
  rm -f "$log"
  read -r fuzz_passed fuzz_failed <<<"${fuzz_counts:-0 1}"
  passed=$((passed + fuzz_passed))
  failed=$((failed + fuzz_failed))
fi

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
