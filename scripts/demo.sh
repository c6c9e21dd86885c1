#!/usr/bin/env bash
# The main job: builds the korvel tool and makes, lists and checks a sample card in a
# temporary directory (kept, so that you can try the other commands on it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korvel_cli korvel_example
card="$(mktemp -d "${TMPDIR:-/tmp}/korvel-demo.XXXXXX")/card"
./build/tools/korvel/korvel demo "$card"
echo
echo "The sample card is in $card; try: ./build/tools/korvel/korvel info $card/QPD00001.KVA"
