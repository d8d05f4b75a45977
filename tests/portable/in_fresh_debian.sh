#!/usr/bin/env bash
# The portable program in a brand-new minimal Debian (debootstrap minbase) that
# has only the C library, its locales and the display client libraries: no
# SDL2, curl, libzip, fontconfig, libunibreak, pixman, gettext, and no
# ca-certificates; the test service's CA only at Fedora's path. Unpacked in a
# folder whose name holds a space and "ü", mounted read-only.
#
#   in_fresh_debian.sh SUITE TARBALL PORT TEST-SERVICE XTOOL
#
# The base systems are made once and kept in /var/tmp/velmo-portable (as
# ../shared/tools/fresh-debian keeps its own). Needs root (chroot, mounts),
# debootstrap and Debian's package mirror; without root it skips, loudly.
set -euo pipefail
suite=$1 tarball=$(realpath -m "$2") port=$3 service=$(realpath "$4") xtool=$(realpath "$5")
skip=77
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the portable test needs root (debootstrap, chroot, mounts)" >&2
  exit $skip
fi
. /etc/os-release
if [ "${ID:-}" != debian ] || [ "${VERSION_ID:-}" != 12 ]; then
  echo "SKIPPED: the portable program is built on Debian 12; this is ${PRETTY_NAME:-another system}" >&2
  exit $skip
fi
[ -f "$tarball" ] || { echo "no tarball at $tarball (the portable.build test makes it)" >&2; exit 1; }

display_libs=(libx11-6 libxext6 libxcursor1 libxi6 libxfixes3 libxrandr2 libxss1 libxkbcommon0
              libwayland-client0 libwayland-cursor0 libwayland-egl1 libdecor-0-0 libdrm2 libgbm1)
cache=/var/tmp/velmo-portable
base=$cache/base-$suite.tar
mkdir -p "$cache"
if [ ! -f "$base" ]; then
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
  build=$(mktemp -d "$cache/build-XXXXXX")
  echo "making the $suite base system (once): minbase with ${display_libs[*]} and locales" >&2
  if ! debootstrap --variant=minbase --include="$(IFS=,; echo "${display_libs[*]},locales")" "$suite" "$build" "$mirror" \
       >"$cache/debootstrap-$suite.log" 2>&1; then
    tail -20 "$cache/debootstrap-$suite.log" >&2; rm -rf "$build"; exit 1
  fi
  chroot "$build" localedef -i de_DE -f UTF-8 de_DE.UTF-8
  tar -C "$build" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$build"
fi

root=$(mktemp -d "$cache/run-$suite-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  for m in "$root/tmp/.X11-unix" "$root/home/player/Meine Spiele ü" "$root/dev" "$root/proc"; do
    umount -l "$m" 2>/dev/null || true
  done
  rm -rf --one-file-system "$root" "$root.unpacked" "$root.listed"
}
trap cleanup EXIT
tar -C "$root" -xf "$base"

failures=0
check() {  # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# What the system must not have, so that nothing of it can stand in for the folder's own.
for lib in libSDL2-2.0.so.0 libcurl.so.4 libzip.so.4 libfontconfig.so.1 libunibreak.so.1 libpixman-1.so.0 libintl.so.8; do
  if [ -n "$(find "$root/usr/lib" "$root/usr/lib64" -name "$lib*" 2>/dev/null)" ]; then
    echo "the $suite base system has $lib: not the bare system this test needs" >&2; exit 1
  fi
done
[ ! -e "$root/etc/ssl/certs/ca-certificates.crt" ] || { echo "the base system has ca-certificates" >&2; exit 1; }

# The folder, unpacked and mounted read-only where the player keeps games.
mkdir -p "$root.unpacked" "$root/home/player/Meine Spiele ü" "$root/tmp/.X11-unix" "$root/etc/pki/tls/certs"
tar -C "$root.unpacked" -xzf "$tarball"
(cd "$root.unpacked" && find . | sort) >"$root.listed"
mount --bind "$root.unpacked" "$root/home/player/Meine Spiele ü"
mount -o remount,ro,bind "$root/home/player/Meine Spiele ü"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
app_dir=$(cd "$root.unpacked" && echo velmo-ui-installer-*)
app="/home/player/Meine Spiele ü/$app_dir/velmo-ui-installer"

# The loopback service, its CA at Fedora's path only; a game folder to install into.
work=$(mktemp -d)
mkdir -p "$work/fixture" "$root/home/player/Game/Interface/AddOns"
echo "## Title: Velmo UI" >"$work/fixture/VelmoUI.toc"
: >"$root/home/player/Game/Wow.exe"
"$service" --ca-out "$work/ca.pem" --port "$port" --fixture "$work/fixture" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening' "$work/service.log" && break; sleep 0.1; done
grep -q '^listening' "$work/service.log" || { cat "$work/service.log"; exit 1; }
cp "$work/ca.pem" "$root/etc/pki/tls/certs/ca-bundle.crt"

run() {  # env assignments..., --, arguments: runs the program in the system as the player would
  local -a vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  chroot "$root" /usr/bin/env -i HOME=/home/player PATH=/usr/bin:/bin "${vars[@]}" "$app" "$@"
}
expect() {  # status, output pattern (grep -E), command...: the command's status and output (both streams)
  local want=$1 pattern=$2 got=0; shift 2
  "$@" >"$work/out" 2>&1 || got=$?
  if [ "$got" -ne "$want" ] || ! grep -qE -- "$pattern" "$work/out"; then
    echo "  status $got (wanted $want), output:"; sed 's/^/  | /' "$work/out"; return 1
  fi
}

check "--help in German" expect 0 '^Aufruf: velmo-ui-installer' run LANG=de_DE.UTF-8 LANGUAGE=de -- --help
check "--version" expect 0 '^velmo-ui-installer \(Velmo UI Installer\) [0-9]' run -- --version
check "--check sees the loopback service through the system's trust store" \
  expect 10 '^Not installed yet; --update installs it' run -- --check --folder /home/player/Game
check "--update installs the add-on" expect 0 '' run -- --update --folder /home/player/Game
check "the add-on is installed" test -f "$root/home/player/Game/Interface/AddOns/VelmoUI/VelmoUI.toc"
check "SSL_CERT_FILE wins over the system's store" \
  expect 1 'SSL_CERT_FILE' run SSL_CERT_FILE=/nowhere.pem -- --check --folder /home/player/Game
mv "$root/etc/pki/tls/certs/ca-bundle.crt" "$work/moved.pem"
check "no trust store is a sentence, not an unchecked connection" \
  expect 1 'trusted certificates were not found' run -- --check --folder /home/player/Game
mv "$work/moved.pem" "$root/etc/pki/tls/certs/ca-bundle.crt"

# The menu entry, with the folder's absolute path.
entry=$root/home/player/.local/share/applications/io.gitlab.velmo.VelmoUIInstaller.desktop
check "--add-to-menu" expect 0 'applications/io.gitlab.velmo.VelmoUIInstaller.desktop' run -- --add-to-menu
check "the entry starts this copy" grep -qxF "Exec=\"$app\"" "$entry"
check "the entry is valid" desktop-file-validate "$entry"
check "the icons are there" test -f "$root/home/player/.local/share/icons/hicolor/256x256/apps/io.gitlab.velmo.VelmoUIInstaller.png"
check "--remove-from-menu" expect 0 'Removed' run -- --remove-from-menu
check "the entry is gone" test ! -e "$entry"

# The window under Xvfb, its socket bound into the system.
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -1 "$work/display")
run DISPLAY="$display" -- >"$work/window.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
window="" drawn=""
for _ in $(seq 300); do
  [ -n "$window" ] || window=$(DISPLAY=$display xdotool search --pid "$app_pid" --name 'Velmo UI Installer' 2>/dev/null | head -1 || true)
  if [ -n "$window" ] && [ "$(DISPLAY=$display "$xtool" pixel "$window" 5 5 2>/dev/null)" = 111111 ]; then drawn=1; break; fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
check "the window opens and shows the page" test -n "$drawn"
if [ -n "$drawn" ]; then
  check "the page has text on it" bash -c "DISPLAY=$display '$xtool' ink $window 111111 0 0 400 200 | grep -qE '^[0-9]+ [0-9]+'"
  check "the window has its class and icon" bash -c "DISPLAY=$display '$xtool' identity $window | grep -q 'class=io.gitlab.velmo.VelmoUIInstaller.*icon=[1-9]'"
  DISPLAY=$display "$xtool" close "$window" || true
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
fi
check "the window printed nothing (no fontconfig, no noise)" test ! -s "$work/window.log"
[ -s "$work/window.log" ] && sed 's/^/  | /' "$work/window.log"
check "nothing was written beside the program" bash -c "cd '$root.unpacked' && find . | sort | cmp -s - '$root.listed' && tar -dzf '$tarball'"
rm -rf "$work"

if [ $failures -ne 0 ]; then echo "$failures check(s) failed in Debian $suite"; exit 1; fi
echo "all checks passed in Debian $suite"
