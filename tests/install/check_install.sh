#!/usr/bin/env bash
# check_install.sh BUILD_DIR CLIENT_SOURCE SCRATCH LIBDIR BINDIR with-tool|without-tool
# Installs BUILD_DIR into SCRATCH/prefix, checks the install there, copies it to
# SCRATCH/moved, deletes the original and checks the copy the same way.
set -euo pipefail
build=$1 client=$2 scratch=$3 libdir=$4 bindir=$5 tool=$6
rm -rf "$scratch"
mkdir -p "$scratch"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# check_prefix PREFIX NAME: the tool and two clients, built and run against PREFIX.
check_prefix() {
  local prefix=$1 name=$2
  local work=$scratch/$name-work
  mkdir -p "$work"

  if [ "$tool" = with-tool ]; then
    "$prefix/$bindir/korvel" --help >"$work/help.txt" 2>&1 ||
      fail "$name: installed korvel --help: $(cat "$work/help.txt")"
    grep -q "demo" "$work/help.txt" || fail "$name: korvel --help lists no demo command"
    "$prefix/$bindir/korvel" demo "$work/card" >"$work/demo.txt" 2>&1 ||
      fail "$name: installed korvel demo: $(cat "$work/demo.txt")"
    "$prefix/$bindir/korvel" check "$work/card" >/dev/null ||
      fail "$name: the demo card fails korvel check"
  fi

  # A CMake client; Korvel must come from this prefix, not from anywhere else on the machine.
  cmake -S "$client" -B "$work/cmake-client" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.txt" 2>&1 ||
    fail "$name: configuring the CMake client: $(cat "$work/cmake.txt")"
  local found
  found=$(sed -n 's/^Korvel_DIR:PATH=//p' "$work/cmake-client/CMakeCache.txt")
  [ "$found" = "$prefix/$libdir/cmake/Korvel" ] || fail "$name: find_package(Korvel) found $found"
  cmake --build "$work/cmake-client" >"$work/build.txt" 2>&1 ||
    fail "$name: building the CMake client: $(cat "$work/build.txt")"
  "$work/cmake-client/korvel_client" | grep -q "CLSIDFromProgID ok" ||
    fail "$name: the CMake client did not run"

  # A client built with nothing but pkg-config's flags, run through the libdir it names.
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  local flags pc_libdir
  flags=$(pkg-config --cflags --libs korvel) || fail "$name: pkg-config knows no korvel"
  pc_libdir=$(pkg-config --variable=libdir korvel)
  [ "$(cd "$pc_libdir" && pwd -P)" = "$(cd "$prefix/$libdir" && pwd -P)" ] ||
    fail "$name: korvel.pc names libdir $pc_libdir"
  # shellcheck disable=SC2086 # the flags are words
  "${CXX:-c++}" -std=c++17 "$client/main.cpp" -o "$work/pkg-config-client" $flags \
    -Wl,-rpath,"$pc_libdir" >"$work/pc-build.txt" 2>&1 ||
    fail "$name: building with pkg-config flags '$flags': $(cat "$work/pc-build.txt")"
  "$work/pkg-config-client" | grep -q "CLSIDFromProgID ok" ||
    fail "$name: the pkg-config client did not run"
  unset PKG_CONFIG_PATH
  echo "$name: tool and clients work from $prefix"
}

# The prefix is chosen at install time, not when the tree was configured.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# The installed libraries carry no test seam.
seam=$(find "$scratch/prefix" -name 'libkorvel*.so*' -type f -exec nm -D --defined-only -C {} + |
       grep -E 'faults::|ForTesting|FaultEnv|platform::Env\b|InstallEnv' || true)
if [ -n "$seam" ]; then
  echo "installed libraries export test seams:"; echo "$seam"; exit 1
fi
check_prefix "$scratch/prefix" installed

# No installed text file may point back into the original prefix.
if grep -rIlF "$scratch/prefix" "$scratch/prefix"; then
  fail "the files above name the install prefix"
fi
cp -a "$scratch/prefix" "$scratch/moved"
rm -rf "$scratch/prefix" "$scratch"/installed-work
check_prefix "$scratch/moved" moved
echo "installed package works, in place and moved"
