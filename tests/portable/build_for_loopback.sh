#!/usr/bin/env bash
# The portable test's tarball: tools/portable.sh for the loopback service, with no CA of its own
# (the program must trust the system's store). Skips (77) where tools/portable.sh does not build.
#   build_for_loopback.sh SOURCE-ROOT HOST:PORT
set -uo pipefail
bash "$1/tools/portable.sh" -DVELMO_SERVICE_HOST="$2" -DVELMO_SERVICE_CA=
status=$?
[ $status -eq 3 ] && { echo "SKIPPED: see above" >&2; exit 77; }
exit $status
