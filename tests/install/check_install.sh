#!/usr/bin/env bash
# check_install.sh BUILD_DIR CLIENT_SOURCE SCRATCH
set -euo pipefail
build=$1 client=$2 scratch=$3
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$client" -B "$scratch/client" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/client" >/dev/null
"$scratch/client/korvel_client" | grep -q "CLSIDFromProgID ok"
# pkg-config gives the flags a Makefile client needs.
PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig:$scratch/prefix/lib/x86_64-linux-gnu/pkgconfig" \
  pkg-config --cflags --libs korvel | grep -q -- "-lkorvel"
# The installed libraries carry no test seam.
seam=$(find "$scratch/prefix" -name 'libkorvel*.so*' -type f -exec nm -D --defined-only -C {} + |
       grep -E 'faults::|ForTesting|FaultEnv|platform::Env\b|InstallEnv' || true)
if [ -n "$seam" ]; then
  echo "installed libraries export test seams:"; echo "$seam"; exit 1
fi
echo "installed package works"
