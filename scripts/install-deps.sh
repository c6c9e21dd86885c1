#!/usr/bin/env bash
# Installs what building, testing and benchmarking the project needs, from Debian's packages.
# Safe to run again: it installs only what is missing.
set -euo pipefail

# Building and testing; clang for the fuzz targets; clang-format and clang-tidy for
# scripts/lint.sh; dpkg-dev (dpkg-shlibdeps) and file for the Debian packages of scripts/package.sh.
# locales: the sources from which tests generate locales the machine lacks (localedef).
# libvips-dev: decoding, scaling and encoding of thumbnail pictures.
# libutf8proc-dev, libhowardhinnant-date-dev: the tool's character widths, the card API's calendar dates.
# python3-dev, pybind11-dev, python3-pytest, mypy: the Python module, its tests and type stubs
# (built for the system interpreter, /usr/bin/python3).
# libcpp-httplib-dev: the HTTP server of `korvel serve`; chromium: its page's browser tests.
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev googletest
          libcli11-dev nlohmann-json3-dev clang libclang-rt-dev clang-format clang-tidy
          dpkg-dev file locales libvips-dev libutf8proc-dev libhowardhinnant-date-dev
          python3-dev pybind11-dev python3-pytest mypy libcpp-httplib-dev chromium
          help2man man-db)
# help2man, man-db: the tool's manual page, made from its own help, and a reader to test it.
# Node.js and npm run the browser tests; a machine that has them from elsewhere keeps its own.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi
