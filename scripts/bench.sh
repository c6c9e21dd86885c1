#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every one on a tmpfs directory and on a disk
# directory, printing each run's table of ratios against raw I/O, calls and memory.
#   scripts/bench.sh                     # /dev/shm and a directory under the build tree
#   TMPFS_DIR=/mnt/ram DISK_DIR=/var/tmp scripts/bench.sh [benchmark flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_BENCH=ON \
      -DKORVEL_BUILD_PYTHON=ON -DKORVEL_PYTHON=/usr/bin/python3 >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvel_bench korvel_card_write_bench korvel_python \
      >/dev/null

tmpfs_dir=${TMPFS_DIR:-/dev/shm}
disk_dir=${DISK_DIR:-$PWD/$build/bench-disk}
mkdir -p "$disk_dir"
for dir in "$tmpfs_dir" "$disk_dir"; do
  kind=$(stat -f -c %T "$dir")
  echo "==================== $dir ($kind) ===================="
  "$build/bench/korvel_bench" --dir="$dir" --benchmark_min_time=${MIN_TIME:-0.5} "$@"
  # A track written from Python against the card API's C++ (the system interpreter the module
  # is built for).
  PYTHONPATH="$PWD/$build/python/release" /usr/bin/python3 bench/python_bench.py \
    "$build/bench/korvel_card_write_bench" "$dir"
done
