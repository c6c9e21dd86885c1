#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every one on a tmpfs directory and on a disk
# directory, pinned to one core, printing per operation the time ratio against raw POSIX I/O
# of the same bytes (median and spread of interleaved rounds), the platform calls (library /
# minimum) and the system calls (library / raw). Takes a few minutes; not part of CI.
#   scripts/bench.sh                      # /dev/shm and a directory under the build tree
#   TMPFS_DIR=/mnt/ram DISK_DIR=/var/tmp CPU=3 scripts/bench.sh [--only=audio,list,album,card]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_BENCH=ON \
      -DKORVEL_BUILD_PYTHON=ON -DKORVEL_PYTHON=/usr/bin/python3 >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvel_bench korvel_card_write_bench korvel_python \
      >/dev/null

tmpfs_dir=${TMPFS_DIR:-/dev/shm}
disk_dir=${DISK_DIR:-$PWD/$build/bench-disk}
# The last core unless told otherwise: the machine is shared, so the load is printed too.
cpu=${CPU:-$(($(nproc) - 1))}
mkdir -p "$disk_dir"
echo "cores $(nproc), pinned to core $cpu, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for dir in "$tmpfs_dir" "$disk_dir"; do
  kind=$(stat -f -c %T "$dir")
  echo "==================== $dir ($kind) ===================="
  taskset -c "$cpu" "$build/bench/korvel_bench" --dir="$dir" "$@"
  # A track written from Python against the card API's C++ (the system interpreter the module
  # is built for).
  PYTHONPATH="$PWD/$build/python/release" taskset -c "$cpu" /usr/bin/python3 bench/python_bench.py \
    "$build/bench/korvel_card_write_bench" "$dir"
done
