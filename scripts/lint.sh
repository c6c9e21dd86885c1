#!/usr/bin/env bash
# The checks a change must pass besides the tests: every C++ file of the tree formatted with
# .clang-format, and clang-tidy (.clang-tidy) over the library and the tool, in parallel over
# the compile database of the build tree.
#   scripts/lint.sh            # both
#   scripts/lint.sh --format   # only the format check
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}

mapfile -d '' sources < <(git ls-files -z -- '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"

[ "${1:-}" = "--format" ] && exit 0
# The compile database (configuring is enough: the tree has no generated headers).
cmake -S . -B "$build" >/dev/null
echo "clang-tidy: src/ and tools/"
run-clang-tidy -quiet -p "$build" -j"$(nproc)" "^$PWD/(src|tools)/.*\\.cpp\$" >"$build/clang-tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -v '^clang-tidy-[0-9]* ' |
    grep -v 'warnings generated' | head -n 200
  echo "clang-tidy found problems (full log: $build/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: no findings"
