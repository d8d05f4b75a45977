#!/usr/bin/env bash
# Builds the portable program, for every x86_64 desktop Linux with glibc 2.35 or newer:
#   build-portable/velmo-ui-installer-<version>-linux-x86_64.tar.gz
# Its arguments go to CMake as they are (e.g. -DVELMO_SERVICE_HOST=127.0.0.1:8443).
# VELMO_PORTABLE_DIR names another output folder (the build is in its build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The floor comes from Debian 12's C library and GCC: a newer release's would need a newer glibc.
. /etc/os-release
[ "${ID:-}" = debian ] && [ "${VERSION_ID:-}" = 12 ] ||
  { echo "portable.sh: the portable program is built on Debian 12; this is ${PRETTY_NAME:-another system}" >&2; exit 3; }
out=${VELMO_PORTABLE_DIR:-$root/build-portable}
bash tools/setup.sh
mkdir -p "$out/build"
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DVELMO_PORTABLE=ON -DVELMO_BUILD_TESTS=OFF \
  -DVELMO_BUILD_BENCH=OFF "$@" >"$out/build/configure.log" 2>&1 || { cat "$out/build/configure.log"; exit 1; }
cmake --build "$out/build" -j "${VELMO_JOBS:-$(nproc)}"
bash packaging/portable/bundle.sh "$out/build" "$out"
