#!/usr/bin/env bash
# Sets up, builds and starts the installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
exec ./build/installer/main/velmo-ui-installer
