#!/usr/bin/env bash
# Installs every Debian package the project needs, when missing. Idempotent.
# The one place that knows the project's dependencies.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config clang libclang-rt-dev
  # core
  libcurl4-openssl-dev libzip-dev zlib1g-dev nlohmann-json3-dev libssl-dev libyaml-cpp-dev
  # window (libGL is linked; SDL opens libEGL and libGLESv2 at run time for GLES on Wayland;
  # pixman fills and blits the software renderer's rectangles and glyphs)
  libsdl2-dev libpixman-1-dev libimgui-dev libgl-dev libegl1 libgles2 libfreetype-dev libx11-dev fonts-noto-core
  # tests
  # (libdecor's plugin draws the title bar of a native Wayland window under Weston)
  googletest libgtest-dev libcpp-httplib-dev openssl xvfb weston libdecor-0-plugin-1-cairo xdotool ca-certificates
  # benchmarks
  curl unzip zip time
  # desktop integration and the Debian package: icon rendering, validators, dpkg-shlibdeps
  # (cpack runs file to find the binaries it hands to dpkg-shlibdeps)
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
  # the package's manual page and changelog (gzip), Debian's package checks, and reading the installed page;
  # systemd only for systemd-analyze, which checks the packaged user timer and service (nothing is started)
  gzip lintian man-db systemd
)

# --list: print the packages, one a line, and install nothing.
if [ "${1:-}" = --list ]; then printf '%s\n' "${packages[@]}"; exit 0; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
