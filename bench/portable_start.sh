#!/usr/bin/env bash
# Start-up of the portable program against the Debian package's, in one run,
# alternating, under its own Xvfb: start to first frame (the window showing its
# #111111 background) and peak memory (VmHWM, read half a second after the
# first frame), as medians and ratios. Goal: both within 1.10 × the package's.
#
#   bench/portable_start.sh PACKAGE-PROGRAM PORTABLE-PROGRAM XTOOL [ROUNDS]
#
# PACKAGE-PROGRAM: usr/bin/velmo-ui-installer of the .deb (dpkg-deb -x it);
# PORTABLE-PROGRAM: velmo-ui-installer in the unpacked portable folder;
# XTOOL: build/tools/velmo-xtool. Each round starts with a fresh home.
set -euo pipefail
deb=$1 portable=$2 xtool=$3 rounds=${4:-9}
work=$(mktemp -d)
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -1 "$work/display")

measure() {  # program -> "seconds kilobytes"
  rm -rf "${work:?}/home"; mkdir -p "$work/home"
  local t0 pid win="" first=""
  t0=$(date +%s.%N)
  env -i PATH="$PATH" DISPLAY="$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/home" "$1" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 3000); do
    [ -n "$win" ] || win=$(DISPLAY=$display xdotool search --pid "$pid" --name 'Velmo UI Installer' 2>/dev/null | head -1 || true)
    if [ -n "$win" ] && [ "$(DISPLAY=$display "$xtool" pixel "$win" 5 5 2>/dev/null)" = 111111 ]; then
      first=$(awk -v a="$(date +%s.%N)" -v b="$t0" 'BEGIN {print a - b}'); break
    fi
    sleep 0.01
  done
  sleep 0.5
  local peak; peak=$(awk '/^VmHWM:/{print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  [ -n "$first" ] || { echo "$1 never showed its first frame" >&2; exit 1; }
  echo "$first $peak"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >"$work/deb"; : >"$work/portable"
for _ in $(seq "$rounds"); do
  measure "$deb" >>"$work/deb"
  measure "$portable" >>"$work/portable"
  printf '.' >&2
done
echo >&2
df=$(cut -d' ' -f1 "$work/deb" | median) dm=$(cut -d' ' -f2 "$work/deb" | median)
pf=$(cut -d' ' -f1 "$work/portable" | median) pm=$(cut -d' ' -f2 "$work/portable" | median)
printf 'package:  first frame %.3f s, peak memory %.1f MiB\n' "$df" "$(awk -v k="$dm" 'BEGIN {print k / 1024}')"
printf 'portable: first frame %.3f s, peak memory %.1f MiB\n' "$pf" "$(awk -v k="$pm" 'BEGIN {print k / 1024}')"
rf=$(awk -v a="$pf" -v b="$df" 'BEGIN {print a / b}') rm=$(awk -v a="$pm" -v b="$dm" 'BEGIN {print a / b}')
verdict() { awk -v r="$1" 'BEGIN {print (r <= 1.10 ? "met" : "MISSED")}'; }
printf 'portable / package: first frame %.2f x (goal <= 1.10: %s), peak memory %.2f x (goal <= 1.10: %s)\n' \
  "$rf" "$(verdict "$rf")" "$rm" "$(verdict "$rm")"
