#!/usr/bin/env bash
# Builds the Debian packages (libkorvel<N>, libkorvel-dev, korvel, python3-korvel) into
# build-deb/packages.
#   scripts/package.sh           # build them
#   scripts/package.sh --check   # then install them into this machine, use them as a user
#                                # would, and remove them again (needs root or sudo; CI does this)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build-deb}
out=$PWD/$build/packages

# The system prefix; no run path, the libraries are where the dynamic linker looks.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DKORVEL_INSTALL_RPATH=OFF -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_PYTHON=ON \
      -DKORVEL_PYTHON=/usr/bin/python3 >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
mapfile -t debs < <(ls "$out"/*.deb)
for deb in "${debs[@]}"; do
  echo "== $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Architecture Depends Section
  dpkg-deb --contents "$deb" | awk '{print "   " $6 ($7 ? " " $7 " " $8 : "")}' | grep -v '/$'
done

[ "${1:-}" = "--check" ] || exit 0

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
mapfile -t names < <(for deb in "${debs[@]}"; do dpkg-deb --field "$deb" Package; done)
for name in "${names[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; then
    echo "$name is installed on this machine already; not touching it" >&2
    exit 1
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-deb-check.XXXXXX")
remove_packages() {
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq "${names[@]}" >/dev/null || true
  rm -rf "$work"
}
trap remove_packages EXIT

$sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
  "${debs[@]}" >/dev/null
# The tool from the system path, with the libraries found by the dynamic linker alone.
[ "$(command -v korvel)" = /usr/bin/korvel ] || { echo "korvel is not /usr/bin/korvel" >&2; exit 1; }
env -u LD_LIBRARY_PATH korvel --help >/dev/null
env -u LD_LIBRARY_PATH korvel demo "$work/card"
korvel check "$work/card" >/dev/null
# Clients built against the installed headers and libraries, found without being told where.
cmake -S tests/install/client -B "$work/cmake-client" >/dev/null
grep -q '^Korvel_DIR:PATH=/usr/lib/.*cmake/Korvel$' "$work/cmake-client/CMakeCache.txt"
cmake --build "$work/cmake-client" >/dev/null
"$work/cmake-client/korvel_client"
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++17 tests/install/client/main.cpp -o "$work/pkg-config-client" \
  $(pkg-config --cflags --libs korvel)
"$work/pkg-config-client"
# The Python module from the system interpreter's own path, used as a script would.
(cd "$work" && env -u PYTHONPATH /usr/bin/python3 -c "import korvel; print(korvel.__file__)" |
  grep -q '^/usr/lib/python3/dist-packages/korvel/')
env -u PYTHONPATH /usr/bin/python3 -c "import korvel, sys
with korvel.Card(sys.argv[1]) as card: assert card.check().ok and len(card.tracks) > 0" "$work/card"

remove_packages
trap - EXIT
for name in "${names[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; then
    echo "$name is still installed" >&2
    exit 1
  fi
done
[ ! -e /usr/bin/korvel ] && [ ! -e /usr/include/korvel ] && [ ! -e /usr/lib/python3/dist-packages/korvel ] || { echo "files left behind" >&2; exit 1; }
echo "Debian packages: built, installed, used and removed"
