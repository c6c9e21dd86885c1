#!/usr/bin/env bash
# Runs the browser tests of the page of `korvel serve` (web/tests) in Debian's headless
# Chromium against the korvel binary given as the first argument. The test runner's npm
# packages come from web/package-lock.json (npm ci, again only when the lock file changed).
# Screenshots land in build/page-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/tools/korvel/korvel}")
artifacts="$PWD/build/page-artifacts"
mkdir -p "$artifacts"
cd web
if ! cmp -s package-lock.json node_modules/.korvel-installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.korvel-installed-lock
fi
# Bounded, so that a test that cannot finish fails the run instead of holding it.
KORVEL_TOOL="$tool" KORVEL_ARTIFACTS="$artifacts" timeout --kill-after=10 600 \
  node --test --test-reporter=tap tests/
