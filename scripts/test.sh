#!/usr/bin/env bash
# Builds the project and runs every test. With --sanitize, builds a second tree under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer and runs the suite there too.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVEL_BUILD_TESTS=ON \
        -DKORVEL_SANITIZE=address,undefined >/dev/null
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure

  # Every fuzz target for a bounded number of runs from its seed corpus, under the sanitizers.
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DKORVEL_BUILD_FUZZ=ON -DKORVEL_SANITIZE=address,undefined -DKORVEL_BUILD_TESTS=OFF \
        -DKORVEL_BUILD_TOOLS=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target korvel_fuzzers
  runs=${KORVEL_FUZZ_RUNS:-20000}
  for fuzzer in build-fuzz/fuzz/*_fuzzer; do
    name=$(basename "$fuzzer" _fuzzer)
    scratch=build-fuzz/fuzz/scratch/$name
    mkdir -p "$scratch"
    echo "fuzzing $name for $runs runs"
    "$fuzzer" -runs="$runs" -seed=1 "$scratch" "fuzz/corpus/$name" 2>&1 | tail -n 2
  done
fi
